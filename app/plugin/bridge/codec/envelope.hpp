// One frame of the editor bridge as it travels inside a host message: the
// compact JSON envelope {"version":1,"frame":{...}} with its four frame
// variants. Request and Response payloads are carried as their own JSON text,
// never parsed into a tree here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

namespace veltrane::plugin::bridge {

inline constexpr std::string_view kInvalidEditorTransportText = "invalid editor transport payload";

enum class Role : std::uint8_t { client, server };

struct Peer {
  std::uint64_t owner = 0;
  std::uint64_t connection = 0;
  friend bool operator==(const Peer&, const Peer&) = default;
};

// Always client first.
struct Pair {
  Peer client;
  Peer server;
  friend bool operator==(const Pair&, const Pair&) = default;
};

struct Hello {
  Peer peer;
  Role role = Role::client;
  friend bool operator==(const Hello&, const Hello&) = default;
};

struct Paired {
  Pair pair;
  friend bool operator==(const Paired&, const Paired&) = default;
};

// `payload` is the payload's JSON text; a decoded frame's view points into
// the envelope bytes it was decoded from.
struct Request {
  Pair pair;
  std::uint64_t number = 0;
  std::string_view payload;
  friend bool operator==(const Request&, const Request&) = default;
};

struct Response {
  Pair pair;
  std::uint64_t number = 0;
  std::string_view payload;
  friend bool operator==(const Response&, const Response&) = default;
};

using Frame = std::variant<Hello, Paired, Request, Response>;

// Every failure of this layer is the one transport text.
struct TransportInvalid {
  std::string_view message() const noexcept { return kInvalidEditorTransportText; }
};

template <class T>
using EnvelopeResult = tl::expected<T, TransportInvalid>;

// Compact envelope bytes, at most kEnvelopeLimit long. The payload of a
// Request or Response is written verbatim; senders check it first with
// `bridge_payload_decode`.
EnvelopeResult<std::string> bridge_envelope_encode(const Frame& frame);

// The frame of envelope bytes, with the identity checks of the receiver.
EnvelopeResult<Frame> bridge_envelope_decode(std::string_view bytes);

// The payload as one JSON value (1 to kEnvelopeLimit bytes, only white space
// after it); answers the payload's text without that white space.
EnvelopeResult<std::string_view> bridge_payload_decode(std::string_view payload);

}  // namespace veltrane::plugin::bridge
