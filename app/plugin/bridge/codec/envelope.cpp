#include "app/plugin/bridge/codec/envelope.hpp"

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "core/base/enum_names.hpp"
#include "core/json/binding.hpp"
#include "core/json/forms.hpp"

namespace veltrane::plugin::bridge::wire {

// A frame's payload: the view of its JSON text inside the envelope bytes.
using PayloadView = json::forms::RawView;

// A role is its name, nothing else.
constexpr auto kRoleNames = base::enum_names<Role>("client", "server");
using RoleName = json::forms::NameOf<Role, kRoleNames>;

// The envelope as read: its version beside the frame.
struct EnvelopeRecord {
  std::uint8_t version = 0;
  Frame frame;
};

}  // namespace veltrane::plugin::bridge::wire

// Each record is an object of its fields or an array of all of them; the
// frame is its variant's name around its fields.
namespace veltrane::json {

template <>
struct Record<plugin::bridge::Peer> : WholeArray {
  using P = plugin::bridge::Peer;
  static constexpr std::string_view kName = "Peer";
  static constexpr auto kFields =
      fields(field("owner", &P::owner), field("connection", &P::connection));
};

template <>
struct Record<plugin::bridge::Pair> : WholeArray {
  using P = plugin::bridge::Pair;
  static constexpr std::string_view kName = "Pair";
  static constexpr auto kFields = fields(field("client", &P::client), field("server", &P::server));
};

template <>
struct Tagged<plugin::bridge::Frame> : ExternallyTagged, WholeArray {
  using Hello = plugin::bridge::Hello;
  using Paired = plugin::bridge::Paired;
  using Request = plugin::bridge::Request;
  using Response = plugin::bridge::Response;
  using Payload = plugin::bridge::wire::PayloadView;
  static constexpr std::string_view kName = "Frame";
  static constexpr auto kVariants = variants(
      struct_variant<Hello>("hello", "Hello", field("peer", &Hello::peer),
                            field_as<plugin::bridge::wire::RoleName>("role", &Hello::role)),
      struct_variant<Paired>("paired", "Paired", field("pair", &Paired::pair)),
      struct_variant<Request>("request", "Request", field("pair", &Request::pair),
                              field("number", &Request::number),
                              field_as<Payload>("payload", &Request::payload)),
      struct_variant<Response>("response", "Response", field("pair", &Response::pair),
                               field("number", &Response::number),
                               field_as<Payload>("payload", &Response::payload)));
};

template <>
struct Record<plugin::bridge::wire::EnvelopeRecord> : WholeArray {
  using E = plugin::bridge::wire::EnvelopeRecord;
  static constexpr std::string_view kName = "Envelope";
  static constexpr auto kFields = fields(field("version", &E::version), field("frame", &E::frame));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

tl::unexpected<TransportInvalid> invalid() { return tl::unexpected(TransportInvalid{}); }

bool pair_identities_valid(const Pair& pair) {
  return pair.client.owner != 0 && pair.client.connection != 0 && pair.server.owner != 0 &&
         pair.server.connection != 0 && pair.client.owner != pair.server.owner &&
         pair.client.connection != pair.server.connection;
}

bool identities_valid(const Frame& frame) {
  return std::visit(
      [](const auto& variant) {
        if constexpr (requires { variant.peer; }) {
          return variant.peer.owner != 0 && variant.peer.connection != 0;
        } else if constexpr (requires { variant.number; }) {
          return pair_identities_valid(variant.pair) && variant.number != 0;
        } else {
          return pair_identities_valid(variant.pair);
        }
      },
      frame);
}

}  // namespace

EnvelopeResult<std::string> bridge_envelope_encode(const Frame& frame) {
  return json::bounded_write_document(editor_transport_writer(kEnvelopeLimit),
                                      wire::EnvelopeRecord{1, frame})
      .map_error([](std::string_view) { return TransportInvalid{}; });
}

EnvelopeResult<Frame> bridge_envelope_decode(std::string_view bytes) {
  auto envelope = json::bounded_read_document<wire::EnvelopeRecord>(bytes, kEnvelopeLimit);
  if (!envelope || envelope->version != 1 || !identities_valid(envelope->frame)) return invalid();
  return envelope->frame;
}

EnvelopeResult<std::string_view> bridge_payload_decode(std::string_view payload) {
  if (payload.empty() || payload.size() > kEnvelopeLimit) return invalid();
  json::Reader reader(payload);
  auto raw = reader.capture_raw();
  if (!raw || !reader.finish()) return invalid();
  return *raw;
}

}  // namespace veltrane::plugin::bridge
