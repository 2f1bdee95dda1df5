// The two ends of the editor bridge of one plug-in instance: the client owned
// by the edit controller and the server owned by the audio processor. They
// greet each other when the host connects them, agree on a pair of
// identities and then carry one numbered request at a time from client to
// server. The client keeps its encoded request for retransmission; the server
// answers each number once and repeats the same bytes for a duplicate.
//
// Host UI thread only: every operation but create, initialize and reset
// checks the caller against the thread that initialized the endpoint. No host
// call is made with the endpoint's lock held, so a host that delivers notify
// synchronously may reach the sending endpoint again.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/bridge/codec/host_message.hpp"
#include "platform/vst3/message.hpp"

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::plugin::bridge {

inline constexpr std::string_view kNotPairedText = "editor connection is not paired";
inline constexpr std::string_view kWrongThreadText =
    "editor transport requires its initialized UI thread";
inline constexpr std::string_view kFactoryUnavailableText = "host message factory unavailable";
inline constexpr std::string_view kConnectionUnavailableText = "editor connection unavailable";
inline constexpr std::string_view kBusyText = "an editor request is already outstanding";
inline constexpr std::string_view kExhaustedText = "editor transport identity exhausted";

enum class BridgeErrorKind : std::uint8_t {
  invalid,
  not_paired,
  wrong_thread,
  factory_unavailable,
  connection_unavailable,
  busy,
  exhausted,
  // A codec's own failure, passed on unchanged.
  codec,
};

struct BridgeError {
  BridgeErrorKind kind = BridgeErrorKind::invalid;
  std::string text;
  std::string_view message() const noexcept { return text; }
};

BridgeError bridge_error(BridgeErrorKind kind);
inline BridgeError bridge_invalid() { return bridge_error(BridgeErrorKind::invalid); }

template <class T>
using BridgeResult = tl::expected<T, BridgeError>;

// What kind of answer a request expects: 0..4 live-signal observations,
// 5..11 editor requests, 12 render diagnostics.
using RequestClass = std::uint8_t;
inline constexpr RequestClass kRenderDiagnosticClass = 12;
inline constexpr std::size_t kLimitedResponseBytes = 65536;
// Edits (8..11) stay pending until answered; everything else may be given up.
bool request_class_may_be_abandoned(RequestClass request_class) noexcept;
bool request_class_limits_response(RequestClass request_class) noexcept;

struct RequestTicket {
  std::uint64_t owner = 0;
  std::uint64_t connection = 0;
  std::uint64_t number = 0;
  friend bool operator==(const RequestTicket&, const RequestTicket&) = default;
};

using SharedBytes = std::shared_ptr<const std::string>;
// Storage a caller keeps alive until its request is answered.
using RetainedStorage = std::shared_ptr<const void>;

// The class of a request payload and what its answer must match; the
// expectation is the class owner's own record.
struct RequestClassification {
  RequestClass request_class = 0;
  std::shared_ptr<const void> expectation;
};

enum class ResponseKind : std::uint8_t { render_diagnostic, refusal, observation, editor_result };

struct DecodedResponse {
  ResponseKind kind = ResponseKind::refusal;
  std::shared_ptr<const void> value;
};

// The payload rules the client endpoint applies; the real ones come from the
// editor-request, observation and render-diagnostic codecs.
class BridgeClientCodec {
 public:
  virtual ~BridgeClientCodec() = default;
  virtual BridgeResult<RequestClassification> classify_request(std::string_view payload) const = 0;
  // Render diagnostics first, then observations, then editor results; the
  // last decoder's failure when none applies.
  virtual BridgeResult<DecodedResponse> decode_response(std::string_view payload) const = 0;
  // Whether an observation or editor result answers a request of classes
  // 0..11 with this classification.
  virtual bool response_matches(const RequestClassification& request,
                                const DecodedResponse& response) const = 0;
};

// The server's request handler: the answer payload of one request payload;
// a failure is the handler's own refusal result, so every request is answered.
using RequestHandler = std::function<std::string(std::string_view payload)>;

struct ReceiptHandled {};
struct ReceiptDelivered {
  DecodedResponse response;
  RetainedStorage retained;
};
using ClientReceipt = std::variant<ReceiptHandled, ReceiptDelivered>;

// A counted reference to a host object.
template <class T>
class HostRef {
 public:
  HostRef() noexcept = default;
  // Adopts a reference the caller already holds.
  static HostRef adopt(T* object) noexcept { return HostRef(object); }
  // Takes one more reference.
  static HostRef share(T* object) noexcept {
    if (object != nullptr) object->addRef();
    return HostRef(object);
  }
  HostRef(const HostRef& other) noexcept : object_(other.object_) {
    if (object_ != nullptr) object_->addRef();
  }
  HostRef(HostRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  HostRef& operator=(HostRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~HostRef() {
    if (object_ != nullptr) object_->release();
  }
  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  explicit HostRef(T* object) noexcept : object_(object) {}
  T* object_ = nullptr;
};

// Hands out the next identity of `counter` (its value before the increment),
// or 0 once it holds 2^64 - 1, where it stays.
std::uint64_t bridge_identity_take(std::atomic<std::uint64_t>& counter) noexcept;

class BridgeEndpoint;
// None when the library's identities are exhausted. The client's codec
// decodes requests and responses; a server endpoint needs none.
std::unique_ptr<BridgeEndpoint> bridge_endpoint_create(
    Role role, std::shared_ptr<storage::SynthesisBudget> budget,
    std::shared_ptr<const BridgeClientCodec> codec = nullptr);

class BridgeEndpoint {
 public:
  BridgeEndpoint(Role role, std::uint64_t owner, std::shared_ptr<storage::SynthesisBudget> budget,
                 std::shared_ptr<const BridgeClientCodec> codec);
  ~BridgeEndpoint();
  BridgeEndpoint(const BridgeEndpoint&) = delete;
  BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

  bool initialize(vst3::FUnknown* context);
  bool connect_greet(vst3::IConnectionPoint* peer);
  bool disconnect(vst3::IConnectionPoint* peer);
  void reset();

  BridgeResult<ClientReceipt> client_receive(vst3::IMessage* message);
  BridgeResult<void> server_receive(vst3::IMessage* message, const RequestHandler& handler);

  BridgeResult<RequestTicket> client_send_request(std::string_view payload,
                                                  RetainedStorage retained = nullptr);
  BridgeResult<void> client_retransmit_request(const RequestTicket& ticket);
  // The stored response payload, none while the answer is outstanding.
  BridgeResult<SharedBytes> client_response_bytes(const RequestTicket& ticket);
  // None while pending.
  BridgeResult<std::optional<DecodedResponse>> client_take_response(const RequestTicket& ticket);
  bool client_abandon_request(const RequestTicket& ticket);
  // Tells the paired peer that the host set a parameter, outside the
  // request protocol and on whichever thread the host used; false when the
  // endpoint is not paired or the host does not deliver the message.
  bool send_host_value(const HostValue& value);

  Role role() const noexcept { return role_; }
  std::uint64_t owner() const noexcept { return owner_; }
  const std::shared_ptr<storage::SynthesisBudget>& budget() const noexcept { return budget_; }
  // For tests and the owners' status: a snapshot under the lock.
  bool paired();
  std::uint64_t connection_identity();
  std::uint64_t next_number();
  std::optional<RequestTicket> pending_ticket();
  // The request in the one slot is answered and its answer was never taken:
  // sending another now would drop that answer.
  bool client_answer_untaken();
  // The bytes of requests and answers the endpoint keeps, counted once each.
  std::size_t held_bytes();
  // Leaves the lock poisoned, as a failure while holding it would.
  void poison_for_tests();

 private:
  struct PendingRequest {
    RequestClassification classification;
    SharedBytes envelope;
    RequestTicket ticket;
    SharedBytes response;
    RetainedStorage retained;
    bool taken = false;
  };
  struct ServerCache {
    SharedBytes request;
    std::uint64_t number = 0;
    SharedBytes answer;
  };
  struct Outgoing {
    HostRef<vst3::IHostApplication> host;
    HostRef<vst3::IConnectionPoint> peer;
    SharedBytes bytes;
    void send() const;
  };
  class Locked;

  BridgeResult<void> usable_locked() const;
  BridgeResult<Outgoing> host_endpoints_locked(SharedBytes bytes) const;
  Pair own_pair_locked() const;
  BridgeResult<std::optional<Frame>> pairing_locked(const Frame& frame);
  BridgeResult<void> handle_pairing(const Frame& frame);
  BridgeResult<void> server_request_checks_locked(const Request& request) const;
  void clear_connection_locked(HostRef<vst3::IConnectionPoint>& dropped_connection,
                               std::optional<PendingRequest>& dropped_pending,
                               ServerCache& dropped_cache);

  const Role role_;
  const std::uint64_t owner_;
  const std::shared_ptr<storage::SynthesisBudget> budget_;
  const std::shared_ptr<const BridgeClientCodec> codec_;

  std::mutex mutex_;
  bool poisoned_ = false;
  std::uint64_t ui_thread_ = 0;
  HostRef<vst3::IHostApplication> host_application_;
  HostRef<vst3::IConnectionPoint> connection_;
  std::optional<Peer> remote_;
  std::optional<RequestTicket> abandoned_;
  std::optional<PendingRequest> pending_;
  std::uint64_t connection_identity_ = 0;
  std::uint64_t remote_high_water_ = 0;
  std::uint64_t next_number_ = 1;
  ServerCache cache_;
  std::uint64_t highest_number_ = 0;
  bool paired_ = false;
};

// Decodes a render-diagnostic answer read through `client_response_bytes`:
// at most 65536 bytes, a render-diagnostic response or a refusal result.
BridgeResult<DecodedResponse> bridge_decode_render_diagnostic_response(
    const BridgeClientCodec& codec, std::string_view payload);

}  // namespace veltrane::plugin::bridge
