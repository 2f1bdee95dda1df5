#include "app/plugin/bridge/codec/envelope.hpp"

#include <array>
#include <charconv>
#include <span>

#include "app/plugin/bridge/codec/bounded_writer.hpp"
#include "app/plugin/bridge/codec/record_reader.hpp"
#include "core/json/reader.hpp"

namespace veltrane::plugin::bridge {
namespace {

using wire::read_record;
using wire::read_u64;

tl::unexpected<TransportInvalid> invalid() { return tl::unexpected(TransportInvalid{}); }

// --- writing ---------------------------------------------------------------

class EnvelopeText {
 public:
  EnvelopeText() : out_(editor_transport_writer(kEnvelopeLimit)) {}

  void raw(std::string_view text) { (void)out_.write(text); }
  void number(std::uint64_t value) {
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    (void)out_.write(digits.data(), static_cast<std::size_t>(end - digits.data()));
  }
  void peer(std::string_view key, const Peer& peer) {
    raw(key);
    raw("{\"owner\":");
    number(peer.owner);
    raw(",\"connection\":");
    number(peer.connection);
    raw("}");
  }
  void pair(const Pair& pair) {
    raw("\"pair\":{");
    peer("\"client\":", pair.client);
    raw(",");
    peer("\"server\":", pair.server);
    raw("}");
  }
  void numbered(std::string_view name, const Pair& pair, std::uint64_t number,
                std::string_view payload) {
    raw(name);
    this->pair(pair);
    raw(",\"number\":");
    this->number(number);
    raw(",\"payload\":");
    raw(payload);
    raw("}");
  }
  BoundedWriter& out() { return out_; }

 private:
  BoundedWriter out_;
};

// --- reading ---------------------------------------------------------------

constexpr std::array<std::string_view, 2> kPeerFields{"owner", "connection"};
constexpr std::array<std::string_view, 2> kPairFields{"client", "server"};

bool read_peer(json::Reader& reader, Peer& peer) {
  return read_record(reader, kPeerFields, [&](std::size_t i) {
    return read_u64(reader, i == 0 ? peer.owner : peer.connection);
  });
}

bool read_pair(json::Reader& reader, Pair& pair) {
  return read_record(reader, kPairFields, [&](std::size_t i) {
    return read_peer(reader, i == 0 ? pair.client : pair.server);
  });
}

bool read_role(json::Reader& reader, Role& role) {
  auto text = reader.read_string("role");
  if (!text) return false;
  if (*text == "client") {
    role = Role::client;
  } else if (*text == "server") {
    role = Role::server;
  } else {
    return false;
  }
  return true;
}

template <class Numbered>
bool read_numbered(json::Reader& reader, Numbered& frame) {
  static constexpr std::array<std::string_view, 3> kFields{"pair", "number", "payload"};
  return read_record(reader, kFields, [&](std::size_t i) {
    if (i == 0) return read_pair(reader, frame.pair);
    if (i == 1) return read_u64(reader, frame.number);
    auto raw = reader.capture_raw();
    if (!raw) return false;
    frame.payload = *raw;
    return true;
  });
}

// Externally tagged: an object with exactly one member named after the variant.
bool read_frame(json::Reader& reader, Frame& frame) {
  auto next = reader.peek();
  if (!next || *next != json::Next::Object || !reader.begin_object("frame")) return false;
  auto key = reader.next_key();
  if (!key || !*key) return false;
  const std::string name(**key);
  bool read = false;
  if (name == "hello") {
    static constexpr std::array<std::string_view, 2> kFields{"peer", "role"};
    Hello hello;
    read = read_record(reader, kFields, [&](std::size_t i) {
      return i == 0 ? read_peer(reader, hello.peer) : read_role(reader, hello.role);
    });
    frame = hello;
  } else if (name == "paired") {
    static constexpr std::array<std::string_view, 1> kFields{"pair"};
    Paired paired;
    read =
        read_record(reader, kFields, [&](std::size_t) { return read_pair(reader, paired.pair); });
    frame = paired;
  } else if (name == "request") {
    Request request;
    read = read_numbered(reader, request);
    frame = request;
  } else if (name == "response") {
    Response response;
    read = read_numbered(reader, response);
    frame = response;
  }
  if (!read) return false;
  auto after = reader.next_key();
  if (!after || *after) return false;
  return reader.end_object({}).has_value();
}

bool pair_identities_valid(const Pair& pair) {
  return pair.client.owner != 0 && pair.client.connection != 0 && pair.server.owner != 0 &&
         pair.server.connection != 0 && pair.client.owner != pair.server.owner &&
         pair.client.connection != pair.server.connection;
}

bool identities_valid(const Frame& frame) {
  if (const auto* hello = std::get_if<Hello>(&frame)) {
    return hello->peer.owner != 0 && hello->peer.connection != 0;
  }
  if (const auto* paired = std::get_if<Paired>(&frame)) return pair_identities_valid(paired->pair);
  if (const auto* request = std::get_if<Request>(&frame)) {
    return pair_identities_valid(request->pair) && request->number != 0;
  }
  const auto& response = std::get<Response>(frame);
  return pair_identities_valid(response.pair) && response.number != 0;
}

}  // namespace

std::string_view role_name(Role role) noexcept {
  return role == Role::client ? "client" : "server";
}

EnvelopeResult<std::string> bridge_envelope_encode(const Frame& frame) {
  EnvelopeText text;
  text.raw("{\"version\":1,\"frame\":{");
  if (const auto* hello = std::get_if<Hello>(&frame)) {
    text.raw("\"hello\":{");
    text.peer("\"peer\":", hello->peer);
    text.raw(",\"role\":\"");
    text.raw(role_name(hello->role));
    text.raw("\"}");
  } else if (const auto* paired = std::get_if<Paired>(&frame)) {
    text.raw("\"paired\":{");
    text.pair(paired->pair);
    text.raw("}");
  } else if (const auto* request = std::get_if<Request>(&frame)) {
    text.numbered("\"request\":{", request->pair, request->number, request->payload);
  } else {
    const auto& response = std::get<Response>(frame);
    text.numbered("\"response\":{", response.pair, response.number, response.payload);
  }
  text.raw("}}");
  auto bytes = std::move(text.out()).finish();
  if (!bytes) return invalid();
  return std::move(*bytes);
}

EnvelopeResult<Frame> bridge_envelope_decode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kEnvelopeLimit) return invalid();
  json::Reader reader(bytes);
  static constexpr std::array<std::string_view, 2> kFields{"version", "frame"};
  std::uint64_t version = 0;
  Frame frame;
  const bool read = read_record(reader, kFields, [&](std::size_t i) {
    if (i == 1) return read_frame(reader, frame);
    auto value = reader.read_unsigned(255, "u8");
    if (!value) return false;
    version = *value;
    return true;
  });
  if (!read || !reader.finish()) return invalid();
  if (version != 1 || !identities_valid(frame)) return invalid();
  return frame;
}

EnvelopeResult<std::string_view> bridge_payload_decode(std::string_view payload) {
  if (payload.empty() || payload.size() > kEnvelopeLimit) return invalid();
  json::Reader reader(payload);
  auto raw = reader.capture_raw();
  if (!raw || !reader.finish()) return invalid();
  return *raw;
}

}  // namespace veltrane::plugin::bridge
