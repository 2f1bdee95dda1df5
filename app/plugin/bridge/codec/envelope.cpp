/*
 * Maps a bridge frame to and from its JSON envelope through compile-time field tables: peers make
 * up pairs, the Tagged specialization names the frame variants, and an envelope record puts the
 * version beside the frame. Encoding writes that record through a size-limited writer; decoding
 * reads it back and then checks the version and the identities. Payloads pass through as views of
 * raw text, so the bytes given to a decoder must outlive the frame it returns. Whatever goes
 * wrong, the caller gets the same TransportInvalid.
 */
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

// Each record is an object of its fields or an array of all of them; the
// frame is its variant's name around its fields.
constexpr auto kPeerFields =
    json::fields(json::field("owner", &Peer::owner), json::field("connection", &Peer::connection));
using PeerForm = json::forms::RecordOf<Peer, kPeerFields, json::WholeArray>;
constexpr auto kPairFields = json::fields(json::field_as<PeerForm>("client", &Pair::client),
                                          json::field_as<PeerForm>("server", &Pair::server));
using PairForm = json::forms::RecordOf<Pair, kPairFields, json::WholeArray>;

// The envelope as read: its version beside the frame.
struct EnvelopeRecord {
  // Starts at 0, which the decoder refuses, so a record whose version was never filled in cannot
  // pass for version 1.
  std::uint8_t version = 0;
  Frame frame;
};
constexpr auto kEnvelopeFields = json::fields(json::field("version", &EnvelopeRecord::version),
                                              json::field("frame", &EnvelopeRecord::frame));
using EnvelopeForm = json::forms::RecordOf<EnvelopeRecord, kEnvelopeFields, json::WholeArray>;

}  // namespace veltrane::plugin::bridge::wire

namespace veltrane::json {

// Has to be declared ahead of the encode and decode functions, since a specialization must come
// before the first use that needs it.
template <>
struct Tagged<plugin::bridge::Frame> : ExternallyTagged, WholeArray {
  using Hello = plugin::bridge::Hello;
  using Paired = plugin::bridge::Paired;
  using Request = plugin::bridge::Request;
  using Response = plugin::bridge::Response;
  using Payload = plugin::bridge::wire::PayloadView;
  using PairForm = plugin::bridge::wire::PairForm;
  static constexpr std::string_view kName = "Frame";
  // A request travels as {"request":{"pair":{...},"number":7,"payload":{...}}}: the payload is
  // nested JSON, not a quoted string.
  static constexpr auto kVariants = variants(
      struct_variant<Hello>("hello", "Hello",
                            field_as<plugin::bridge::wire::PeerForm>("peer", &Hello::peer),
                            field_as<plugin::bridge::wire::RoleName>("role", &Hello::role)),
      struct_variant<Paired>("paired", "Paired", field_as<PairForm>("pair", &Paired::pair)),
      struct_variant<Request>("request", "Request", field_as<PairForm>("pair", &Request::pair),
                              field("number", &Request::number),
                              field_as<Payload>("payload", &Request::payload)),
      struct_variant<Response>("response", "Response", field_as<PairForm>("pair", &Response::pair),
                               field("number", &Response::number),
                               field_as<Payload>("payload", &Response::payload)));
};

}  // namespace veltrane::json

namespace veltrane::plugin::bridge {
namespace {

tl::unexpected<TransportInvalid> invalid() { return tl::unexpected(TransportInvalid{}); }

// All four identities must be nonzero, and the two sides must differ in both. Owners 5 and 5 fail
// even when the connections are 1 and 2.
bool pair_identities_valid(const Pair& pair) {
  return pair.client.owner != 0 && pair.client.connection != 0 && pair.server.owner != 0 &&
         pair.server.connection != 0 && pair.client.owner != pair.server.owner &&
         pair.client.connection != pair.server.connection;
}

bool identities_valid(const Frame& frame) {
  return std::visit(
      [](const auto& variant) {
        // The branch follows from the members a variant has: Hello has a peer, Request and
        // Response have a number, and Paired is left with its pair alone. A new variant is sorted
        // by the same test.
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

// Does not check identities, which is the receiver's part: a Request with number 0 is written here
// and refused by bridge_envelope_decode.
EnvelopeResult<std::string> bridge_envelope_encode(const Frame& frame) {
  return json::bounded_write_document<wire::EnvelopeForm>(editor_transport_writer(kEnvelopeLimit),
                                                          wire::EnvelopeRecord{1, frame})
      .map_error([](std::string_view) { return TransportInvalid{}; });
}

EnvelopeResult<Frame> bridge_envelope_decode(std::string_view bytes) {
  auto envelope =
      json::bounded_read_document<wire::EnvelopeRecord, wire::EnvelopeForm>(bytes, kEnvelopeLimit);
  // The test for a read failure must stay first, since the other two look into the envelope.
  if (!envelope || envelope->version != 1 || !identities_valid(envelope->frame)) return invalid();
  return envelope->frame;
}

EnvelopeResult<std::string_view> bridge_payload_decode(std::string_view payload) {
  if (payload.empty() || payload.size() > kEnvelopeLimit) return invalid();
  json::Reader reader(payload);
  // Takes one value and then lets finish refuse a second one: "1 2" fails, while "1 " answers "1".
  // The answer is a view into the caller's payload.
  auto raw = reader.capture_raw();
  if (!raw || !reader.finish()) return invalid();
  return *raw;
}

}  // namespace veltrane::plugin::bridge
