/*
 * Runs one end of a request and answer link between two VST3 connection points, as client or as
 * server. An endpoint is initialised on one thread, connected, then paired by an exchange of Hello
 * and Paired frames; requests pass only after that. The client keeps one numbered request pending,
 * and the server caches its latest request with the answer so that a repeat is answered without a
 * second run. Mutable state sits behind one mutex, and messages leave only after it is released,
 * because a host may deliver them within the call and re-enter the endpoint.
 */
#include "app/plugin/bridge/transport/endpoint.hpp"

#include <exception>

#include "app/plugin/bridge/codec/host_message.hpp"
#include "app/plugin/com/thread_identity.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin::bridge {
namespace {

// The largest 64-bit value is an end mark and is not handed out, neither as an identity nor as a
// request number.
constexpr std::uint64_t kExhausted = ~std::uint64_t{0};

// One counter for every endpoint of the library, both roles.
std::atomic<std::uint64_t> g_identities{1};

tl::unexpected<BridgeError> fail(BridgeErrorKind kind) {
  return tl::unexpected(bridge_error(kind));
}
tl::unexpected<BridgeError> fail_invalid() { return fail(BridgeErrorKind::invalid); }

// A null pointer matches nothing, not even an empty text.
bool same_bytes(const SharedBytes& a, std::string_view b) {
  return a != nullptr && a->size() == b.size() && *a == b;
}

}  // namespace

BridgeError bridge_error(BridgeErrorKind kind) {
  switch (kind) {
    case BridgeErrorKind::not_paired:
      return {kind, std::string(kNotPairedText)};
    case BridgeErrorKind::wrong_thread:
      return {kind, std::string(kWrongThreadText)};
    case BridgeErrorKind::factory_unavailable:
      return {kind, std::string(kFactoryUnavailableText)};
    case BridgeErrorKind::connection_unavailable:
      return {kind, std::string(kConnectionUnavailableText)};
    case BridgeErrorKind::busy:
      return {kind, std::string(kBusyText)};
    case BridgeErrorKind::exhausted:
      return {kind, std::string(kExhaustedText)};
    // A codec failure is folded into `invalid`, so callers see one kind and one text for both.
    case BridgeErrorKind::invalid:
    case BridgeErrorKind::codec:
      break;
  }
  return {BridgeErrorKind::invalid, std::string(kInvalidEditorTransportText)};
}

// Classes 8, 9, 10 and 11 must be waited for; 7 and 12 may be given up.
bool request_class_may_be_abandoned(RequestClass request_class) noexcept {
  return request_class < 8 || request_class > 11;
}

bool request_class_limits_response(RequestClass request_class) noexcept {
  return request_class <= 4 || request_class == kRenderDiagnosticClass;
}

// Returns 0 once the counter is spent, so 0 can stand for "no identity". A plain fetch-and-add
// would wrap round and hand out old identities again. Relaxed order is enough, as only the
// uniqueness of the value matters.
std::uint64_t bridge_identity_take(std::atomic<std::uint64_t>& counter) noexcept {
  std::uint64_t value = counter.load(std::memory_order_relaxed);
  for (;;) {
    if (value == kExhausted) return 0;
    // On failure the exchange reloads `value`, so the next turn tests the end mark again before
    // adding.
    if (counter.compare_exchange_weak(value, value + 1, std::memory_order_relaxed)) return value;
  }
}

std::unique_ptr<BridgeEndpoint> bridge_endpoint_create(
    Role role, std::shared_ptr<storage::SynthesisBudget> budget,
    std::shared_ptr<const BridgeClientCodec> codec) {
  const std::uint64_t owner = bridge_identity_take(g_identities);
  // Owner 0 is refused here, so callers must be ready for a null endpoint.
  if (owner == 0) return nullptr;
  return std::make_unique<BridgeEndpoint>(role, owner, std::move(budget), std::move(codec));
}

// The endpoint's lock; a failure that unwinds while it is held poisons it,
// since the fields may then be half changed.
class BridgeEndpoint::Locked {
 public:
  // Stores the number of exceptions in flight at entry; a lock taken during an unwinding that
  // began earlier therefore does not poison the endpoint by itself.
  explicit Locked(BridgeEndpoint& endpoint)
      : endpoint_(endpoint), lock_(endpoint.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Locked() {
    // Runs before `lock_` is destroyed, so the flag is written under the mutex. An early return
    // with an error leaves the count unchanged and does not poison.
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) endpoint_.poisoned_ = true;
  }
  void unlock() { lock_.unlock(); }
  void relock() { lock_.lock(); }

 private:
  BridgeEndpoint& endpoint_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

BridgeEndpoint::BridgeEndpoint(Role role, std::uint64_t owner,
                               std::shared_ptr<storage::SynthesisBudget> budget,
                               std::shared_ptr<const BridgeClientCodec> codec)
    : role_(role), owner_(owner), budget_(std::move(budget)), codec_(std::move(codec)) {}

BridgeEndpoint::~BridgeEndpoint() = default;

void BridgeEndpoint::Outgoing::send() const {
  // An empty Outgoing sends nothing, which lets callers invoke this even when no reply was
  // prepared. The delivery result is dropped; recovery rests on retransmission.
  if (host && peer && bytes) (void)bridge_send_message(*host.get(), *peer.get(), *bytes);
}

BridgeResult<void> BridgeEndpoint::usable_locked() const {
  if (poisoned_) return fail_invalid();
  // Thread 0 means not initialised, or reset since; that too is reported as the wrong thread.
  if (ui_thread_ == 0 || ui_thread_ != current_thread_identity()) {
    return fail(BridgeErrorKind::wrong_thread);
  }
  return {};
}

BridgeResult<BridgeEndpoint::Outgoing> BridgeEndpoint::host_endpoints_locked(
    SharedBytes bytes) const {
  if (!host_application_) return fail(BridgeErrorKind::factory_unavailable);
  if (!connection_) return fail(BridgeErrorKind::connection_unavailable);
  return Outgoing{host_application_, connection_, std::move(bytes)};
}

// Puts this end into the slot of its role. Callers that compare or send the pair test `remote_`
// first, since without it the other slot is just a default Peer.
Pair BridgeEndpoint::own_pair_locked() const {
  const Peer own{owner_, connection_identity_};
  const Peer other = remote_.value_or(Peer{});
  return role_ == Role::client ? Pair{own, other} : Pair{other, own};
}

// A null context, or one without the application interface, still initialises the endpoint, but
// `connect_greet` then fails for lack of a host application. The host is queried before the lock
// is taken, as it is foreign code.
bool BridgeEndpoint::initialize(vst3::FUnknown* context) {
  HostRef<vst3::IHostApplication> application;
  if (context != nullptr) {
    void* found = nullptr;
    // Some hosts answer kResultFalse, others kResultOk with a null pointer.
    if (context->queryInterface(vst3::iid::IHostApplication.data(), &found) == vst3::kResultOk &&
        found != nullptr) {
      // Adopted, not shared: `queryInterface` has already added the reference that this object
      // must release.
      application =
          HostRef<vst3::IHostApplication>::adopt(static_cast<vst3::IHostApplication*>(found));
    }
  }
  Locked lock(*this);
  // A second call is refused until `reset` clears the thread, so the owning thread cannot change
  // midway.
  if (poisoned_ || ui_thread_ != 0) return false;
  ui_thread_ = current_thread_identity();
  std::swap(host_application_, application);
  return true;
}

// True means that the connection was stored, not that the greeting was encoded or delivered.
bool BridgeEndpoint::connect_greet(vst3::IConnectionPoint* peer) {
  if (peer == nullptr) return false;
  auto reference = HostRef<vst3::IConnectionPoint>::share(peer);
  Outgoing hello;
  {
    Locked lock(*this);
    if (!usable_locked() || connection_ || !host_application_) return false;
    // Each connection gets a fresh identity, so pairs and tickets of an earlier one no longer
    // match. It is taken before any field changes, so that running out leaves the endpoint as it
    // was.
    const std::uint64_t identity = bridge_identity_take(g_identities);
    if (identity == 0) return false;
    connection_identity_ = identity;
    // The server side counts afresh while the client's `next_number_` runs on: if the last request
    // was 5, the first after reconnecting is 6, which is above 0 and accepted.
    highest_number_ = 0;
    abandoned_.reset();
    connection_ = reference;
    auto bytes = bridge_envelope_encode(Hello{{owner_, connection_identity_}, role_});
    if (bytes) {
      hello = Outgoing{host_application_, connection_,
                       std::make_shared<const std::string>(std::move(*bytes))};
    }
  }
  hello.send();
  return true;
}

// The caller passes empty objects declared before its lock; the swaps move the old contents into
// them, so host references and storage are released after the mutex. `remote_high_water_` and
// `next_number_` survive on purpose of the order checks: a later peer connection must exceed the
// former, and request numbers do not repeat.
void BridgeEndpoint::clear_connection_locked(HostRef<vst3::IConnectionPoint>& dropped_connection,
                                             std::optional<PendingRequest>& dropped_pending,
                                             ServerCache& dropped_cache) {
  connection_identity_ = 0;
  remote_.reset();
  paired_ = false;
  highest_number_ = 0;
  abandoned_.reset();
  std::swap(dropped_connection, connection_);
  std::swap(dropped_pending, pending_);
  std::swap(dropped_cache, cache_);
}

bool BridgeEndpoint::disconnect(vst3::IConnectionPoint* peer) {
  // Released after the lock.
  HostRef<vst3::IConnectionPoint> connection;
  std::optional<PendingRequest> pending;
  ServerCache cache;
  {
    Locked lock(*this);
    // Only the very connection point that was stored can be disconnected; another pointer changes
    // nothing.
    if (!usable_locked() || peer == nullptr || connection_.get() != peer) return false;
    clear_connection_locked(connection, pending, cache);
  }
  return true;
}

// Works from any thread and in any state, and lets `initialize` run again, perhaps on another
// thread. A poisoned endpoint stays poisoned.
void BridgeEndpoint::reset() {
  HostRef<vst3::IHostApplication> application;
  HostRef<vst3::IConnectionPoint> connection;
  std::optional<PendingRequest> pending;
  ServerCache cache;
  {
    Locked lock(*this);
    ui_thread_ = 0;
    std::swap(application, host_application_);
    clear_connection_locked(connection, pending, cache);
  }
}

// Returns the frame to send back, or an empty optional when the frame was accepted without a
// reply. A Hello only records the peer; `paired_` is set by a Paired frame alone. Example: the
// client hears the server's Hello and replies Paired; the server pairs and echoes it; the client
// pairs and echoes once more; the server, already paired, stays silent.
BridgeResult<std::optional<Frame>> BridgeEndpoint::pairing_locked(const Frame& frame) {
  if (const auto* hello = std::get_if<Hello>(&frame)) {
    // Two ends of the same role cannot pair, and an endpoint must not pair with its own greeting.
    if (hello->role == role_ || hello->peer.owner == owner_) return fail_invalid();
    // A greeting before our own connect: our own Hello follows later.
    if (!connection_) return std::optional<Frame>{};
    if (remote_ == hello->peer) {
      remote_high_water_ = std::max(remote_high_water_, hello->peer.connection);
    } else {
      // A different peer may take over only before pairing, and only with a newer connection. With
      // a high water of 7, a late Hello from connection 7 or 5 is refused and one from 9 is
      // accepted.
      if (paired_ || hello->peer.connection <= remote_high_water_) return fail_invalid();
      remote_ = hello->peer;
      remote_high_water_ = hello->peer.connection;
    }
    const Peer own{owner_, connection_identity_};
    const Pair pair = role_ == Role::client ? Pair{own, hello->peer} : Pair{hello->peer, own};
    return std::optional<Frame>{Paired{pair}};
  }
  const auto& paired = std::get<Paired>(frame);
  const Peer own{owner_, connection_identity_};
  const Peer& own_side = role_ == Role::client ? paired.pair.client : paired.pair.server;
  const Peer& other_side = role_ == Role::client ? paired.pair.server : paired.pair.client;
  // The frame must name this end's present connection; one meant for an earlier connection is
  // refused.
  if (!connection_ || own_side != own) return fail_invalid();
  if (remote_ == other_side) {
    remote_high_water_ = std::max(remote_high_water_, other_side.connection);
    const bool was_paired = std::exchange(paired_, true);
    // Only the first Paired is echoed; answering each one would keep the two ends replying to each
    // other without end.
    if (was_paired) return std::optional<Frame>{};
    return std::optional<Frame>{paired};
  }
  // Reached when Paired comes from a peer not recorded yet, for instance because its Hello arrived
  // before our own connect. The same newer-connection rule applies.
  if (paired_ || other_side.connection <= remote_high_water_) return fail_invalid();
  remote_ = other_side;
  remote_high_water_ = other_side.connection;
  paired_ = true;
  return std::optional<Frame>{paired};
}

// Decides and encodes under the lock, then sends after it. A refused frame yields an error and no
// reply.
BridgeResult<void> BridgeEndpoint::handle_pairing(const Frame& frame) {
  Outgoing reply;
  {
    Locked lock(*this);
    if (auto usable = usable_locked(); !usable) return usable;
    auto answer = pairing_locked(frame);
    if (!answer) return tl::unexpected(std::move(answer.error()));
    if (*answer) {
      auto bytes = bridge_envelope_encode(**answer);
      // Without host references the reply is simply not delivered.
      if (bytes && host_application_ && connection_) {
        reply = Outgoing{host_application_, connection_,
                         std::make_shared<const std::string>(std::move(*bytes))};
      }
    }
  }
  reply.send();
  return {};
}

// Needs a paired endpoint but does not test the calling thread. The references are copied under
// the lock, so a disconnect during the send cannot release them early. False covers both "not
// ready" and a failed send.
bool BridgeEndpoint::send_host_value(const HostValue& value) {
  HostRef<vst3::IHostApplication> host;
  HostRef<vst3::IConnectionPoint> peer;
  {
    Locked lock(*this);
    if (poisoned_ || !paired_) return false;
    host = host_application_;
    peer = connection_;
  }
  if (!host || !peer) return false;
  return host_value_send(*host.get(), *peer.get(), value);
}

// `retained` is storage that must live until the request is answered; it stays with the pending
// request. On an error return the pending request and the number are unchanged.
BridgeResult<RequestTicket> BridgeEndpoint::client_send_request(std::string_view payload,
                                                                RetainedStorage retained) {
  if (role_ != Role::client || codec_ == nullptr) return fail_invalid();
  auto classification = codec_->classify_request(payload);
  if (!classification) return tl::unexpected(std::move(classification.error()));
  Outgoing request;
  RequestTicket ticket;
  std::optional<PendingRequest> replaced;
  {
    Locked lock(*this);
    if (auto usable = usable_locked(); !usable) return tl::unexpected(std::move(usable.error()));
    // Only an unanswered request blocks a new one. An answered one is replaced, even if its answer
    // was not taken.
    if (pending_ && !pending_->response) return fail(BridgeErrorKind::busy);
    if (!paired_ || !connection_) return fail(BridgeErrorKind::not_paired);
    if (!remote_) return fail_invalid();
    const Pair pair = own_pair_locked();
    if (next_number_ == kExhausted) return fail(BridgeErrorKind::exhausted);
    auto value = bridge_payload_decode(payload);
    if (!value) return fail_invalid();
    auto bytes = bridge_envelope_encode(Request{pair, next_number_, *value});
    if (!bytes) return fail_invalid();
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto outgoing = host_endpoints_locked(shared);
    if (!outgoing) return tl::unexpected(std::move(outgoing.error()));
    // Every check that can refuse lies above this point, so a number is spent only on a request
    // that becomes pending.
    ticket = RequestTicket{owner_, connection_identity_, next_number_};
    ++next_number_;
    replaced = std::move(pending_);
    pending_ = PendingRequest{std::move(*classification), std::move(shared), ticket, nullptr,
                              std::move(retained)};
    request = std::move(*outgoing);
  }
  // Frees the old request and its storage outside the lock and before host code runs.
  replaced.reset();
  // Not checked: an undelivered request stays pending and is sent again.
  request.send();
  return ticket;
}

// Sends the stored envelope itself rather than encoding anew, since the server accepts a repeated
// number only with identical bytes.
BridgeResult<void> BridgeEndpoint::client_retransmit_request(const RequestTicket& ticket) {
  Outgoing request;
  {
    Locked lock(*this);
    if (auto usable = usable_locked(); !usable) return usable;
    if (!pending_ || pending_->ticket != ticket) return fail_invalid();
    // The answer is already here, so a late retry succeeds without sending.
    if (pending_->response) return {};
    auto outgoing = host_endpoints_locked(pending_->envelope);
    if (!outgoing) return tl::unexpected(std::move(outgoing.error()));
    request = std::move(*outgoing);
  }
  request.send();
  return {};
}

// A null pointer inside a successful result means no answer yet; an error means that the ticket is
// not the pending one, or that the endpoint is unusable.
BridgeResult<SharedBytes> BridgeEndpoint::client_response_bytes(const RequestTicket& ticket) {
  Locked lock(*this);
  if (auto usable = usable_locked(); !usable) return tl::unexpected(std::move(usable.error()));
  if (!pending_ || pending_->ticket != ticket) return fail_invalid();
  return pending_->response;
}

// Leaves the answer in place, so it can be taken again while the ticket is pending. Decoding
// happens outside the lock; the shared pointer keeps the bytes alive meanwhile.
BridgeResult<std::optional<DecodedResponse>> BridgeEndpoint::client_take_response(
    const RequestTicket& ticket) {
  auto bytes = client_response_bytes(ticket);
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  if (*bytes == nullptr) return std::optional<DecodedResponse>{};
  {
    Locked lock(*this);
    // The ticket is compared again because the lock was released in between. The mark is set
    // before decoding, so an answer that fails to decode counts as taken too.
    if (pending_ && pending_->ticket == ticket) pending_->taken = true;
  }
  if (codec_ == nullptr) return fail_invalid();
  auto decoded = codec_->decode_response(**bytes);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  return std::optional<DecodedResponse>{std::move(*decoded)};
}

bool BridgeEndpoint::client_abandon_request(const RequestTicket& ticket) {
  std::optional<PendingRequest> dropped;
  {
    Locked lock(*this);
    if (!usable_locked() || !pending_ || pending_->ticket != ticket ||
        !request_class_may_be_abandoned(pending_->classification.request_class)) {
      return false;
    }
    // Just one abandoned ticket is remembered. Giving up a second request overwrites the first,
    // whose late answer is then refused instead of swallowed.
    abandoned_ = ticket;
    std::swap(dropped, pending_);
  }
  return true;
}

// Decodes before locking, then accepts the answer only if pair, ticket, size and kind fit the
// pending request. Observations and editor results are handed back at once; diagnostics and
// refusals are only stored, to be fetched with `client_take_response`.
BridgeResult<ClientReceipt> BridgeEndpoint::client_receive(vst3::IMessage* message) {
  auto bytes = bridge_receive_message(message);
  if (!bytes) return fail_invalid();
  auto frame = bridge_envelope_decode(*bytes);
  if (!frame) return fail_invalid();
  if (std::holds_alternative<Hello>(*frame) || std::holds_alternative<Paired>(*frame)) {
    auto paired = handle_pairing(*frame);
    if (!paired) return tl::unexpected(std::move(paired.error()));
    return ClientReceipt{ReceiptHandled{}};
  }
  const auto* response = std::get_if<Response>(&*frame);
  if (response == nullptr || codec_ == nullptr) return fail_invalid();
  auto decoded = codec_->decode_response(response->payload);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  auto payload = std::make_shared<const std::string>(response->payload);

  // Declared before the lock so that storage not handed to the caller is freed after unlocking.
  RetainedStorage released;
  std::optional<ReceiptDelivered> delivered;
  {
    Locked lock(*this);
    if (auto usable = usable_locked(); !usable) return tl::unexpected(std::move(usable.error()));
    if (!paired_ || !connection_) return fail(BridgeErrorKind::not_paired);
    if (!remote_ || response->pair != own_pair_locked()) return fail_invalid();
    const RequestTicket ticket{response->pair.client.owner, response->pair.client.connection,
                               response->number};
    // An answer to a request given up is swallowed.
    if (abandoned_ == ticket) return ClientReceipt{ReceiptHandled{}};
    if (!pending_ || pending_->ticket != ticket) return fail_invalid();
    const RequestClass request_class = pending_->classification.request_class;
    // The limit depends on the class of the request, so it can be tested only once the ticket has
    // matched. A payload of exactly the limit passes.
    if (request_class_limits_response(request_class) && payload->size() > kLimitedResponseBytes) {
      return fail_invalid();
    }
    // Stays false for a kind that no case accepts, so an unknown kind is refused.
    bool suits = false;
    switch (decoded->kind) {
      case ResponseKind::render_diagnostic:
        suits = request_class == kRenderDiagnosticClass;
        break;
      case ResponseKind::refusal:
        // A refusal may answer a request of any class.
        suits = true;
        break;
      case ResponseKind::observation:
      case ResponseKind::editor_result:
        suits = request_class != kRenderDiagnosticClass &&
                codec_->response_matches(pending_->classification, *decoded);
        break;
    }
    if (!suits) return fail_invalid();
    if (pending_->response) {
      // A repeated answer is harmless if its bytes are equal; a different one is refused and the
      // first stands.
      if (*pending_->response == *payload) return ClientReceipt{ReceiptHandled{}};
      return fail_invalid();
    }
    pending_->response = payload;
    // The answer ends the need for the request's storage, which goes to the caller with a
    // delivered result or is freed on return.
    released = std::move(pending_->retained);
    if (decoded->kind == ResponseKind::observation ||
        decoded->kind == ResponseKind::editor_result) {
      delivered = ReceiptDelivered{std::move(*decoded), std::move(released)};
    }
  }
  if (delivered) return ClientReceipt{std::move(*delivered)};
  return ClientReceipt{ReceiptHandled{}};
}

// `server_receive` runs these checks before and again after the handler, since the connection may
// change while the handler runs unlocked.
BridgeResult<void> BridgeEndpoint::server_request_checks_locked(const Request& request) const {
  if (auto usable = usable_locked(); !usable) return usable;
  if (!paired_ || !connection_) return fail(BridgeErrorKind::not_paired);
  if (!remote_ || request.pair != own_pair_locked()) return fail_invalid();
  return {};
}

// Works in three steps: record the request under the lock, run the handler without it, then store
// the answer under the lock and send it.
BridgeResult<void> BridgeEndpoint::server_receive(vst3::IMessage* message,
                                                  const RequestHandler& handler) {
  auto bytes = bridge_receive_message(message);
  if (!bytes) return fail_invalid();
  // Shared before the lock: a new request is cached as these very bytes.
  auto received = std::make_shared<const std::string>(std::move(*bytes));
  auto frame = bridge_envelope_decode(*received);
  if (!frame) return fail_invalid();
  if (std::holds_alternative<Hello>(*frame) || std::holds_alternative<Paired>(*frame)) {
    return handle_pairing(*frame);
  }
  const auto* request = std::get_if<Request>(&*frame);
  if (request == nullptr || role_ != Role::server) return fail_invalid();

  {
    Outgoing repeat;
    bool duplicate = false;
    {
      Locked lock(*this);
      if (auto checks = server_request_checks_locked(*request); !checks) return checks;
      if (cache_.request && cache_.number == request->number) {
        // A retransmission: the same answer again, without handling it twice.
        if (!same_bytes(cache_.request, *received)) return fail_invalid();
        // If the first run has no answer yet, `repeat` stays empty and nothing is sent; that run
        // will send the answer when it ends.
        duplicate = true;
        if (cache_.answer) {
          auto outgoing = host_endpoints_locked(cache_.answer);
          if (!outgoing) return tl::unexpected(std::move(outgoing.error()));
          repeat = std::move(*outgoing);
        }
      } else {
        // One request at a time: a new number is refused while the handler still works on the
        // previous one.
        if (cache_.request && !cache_.answer) return fail_invalid();
        // Numbers must rise but may skip: after 5, a 7 is accepted, while a 4 is refused.
        if (request->number <= highest_number_) return fail_invalid();
        highest_number_ = request->number;
        cache_ = ServerCache{received, request->number, nullptr};
      }
    }
    if (duplicate) {
      repeat.send();
      return {};
    }
  }

  // Forgets the request when no answer was stored for it; its number stays
  // counted, so the same request sent again is refused.
  bool answered = false;
  struct ForgetUnanswered {
    BridgeEndpoint& endpoint;
    const SharedBytes& request;
    const bool& answered;
    ~ForgetUnanswered() {
      if (answered) return;
      // The Locked objects above and below live in inner blocks and are gone by the time this
      // runs; locking the same mutex while one was still held would deadlock.
      const std::lock_guard lock(endpoint.mutex_);
      // Compares pointers, not text, so a newer request with equal bytes is left alone.
      if (endpoint.cache_.request == request && !endpoint.cache_.answer) {
        endpoint.cache_ = ServerCache{};
      }
    }
  } forget{*this, received, answered};

  // Called without the lock, so the handler may use this endpoint. If it throws, `forget` clears
  // the cached request.
  const std::string answer = handler(request->payload);
  auto value = bridge_payload_decode(answer);
  if (!value) return fail_invalid();
  auto envelope = bridge_envelope_encode(Response{request->pair, request->number, *value});
  if (!envelope) return fail_invalid();
  auto shared = std::make_shared<const std::string>(std::move(*envelope));

  Outgoing reply;
  {
    Locked lock(*this);
    if (auto checks = server_request_checks_locked(*request); !checks) return checks;
    // If the cache no longer holds this very request, it was cleared or replaced during the
    // handler, and the answer is dropped.
    if (cache_.request != received) return fail_invalid();
    // Stored before the host references are looked up: if that lookup fails, the answer remains
    // cached and a retransmission can still fetch it.
    cache_.answer = shared;
    answered = true;
    auto outgoing = host_endpoints_locked(std::move(shared));
    if (!outgoing) return tl::unexpected(std::move(outgoing.error()));
    reply = std::move(*outgoing);
  }
  reply.send();
  return {};
}

bool BridgeEndpoint::paired() {
  const std::lock_guard lock(mutex_);
  return paired_;
}

// Gives 0 while no connection is stored.
std::uint64_t BridgeEndpoint::connection_identity() {
  const std::lock_guard lock(mutex_);
  return connection_identity_;
}

// The number that the next request will get; reading it does not reserve it.
std::uint64_t BridgeEndpoint::next_number() {
  const std::lock_guard lock(mutex_);
  return next_number_;
}

// The ticket stays after the answer arrives, until the request is replaced, abandoned or cleared
// with the connection.
std::optional<RequestTicket> BridgeEndpoint::pending_ticket() {
  const std::lock_guard lock(mutex_);
  if (!pending_) return std::nullopt;
  return pending_->ticket;
}

bool BridgeEndpoint::client_answer_untaken() {
  const std::lock_guard lock(mutex_);
  return pending_ && pending_->response && !pending_->taken;
}

// Counts the texts of the cache and the pending request, without the retained storage. A cached
// request of 100 bytes with an answer of 300 and nothing pending gives 400.
std::size_t BridgeEndpoint::held_bytes() {
  const std::lock_guard lock(mutex_);
  const auto size = [](const SharedBytes& bytes) { return bytes ? bytes->size() : 0; };
  std::size_t held = size(cache_.request) + size(cache_.answer);
  if (pending_) held += size(pending_->envelope) + size(pending_->response);
  return held;
}

void BridgeEndpoint::poison_for_tests() {
  const std::lock_guard lock(mutex_);
  poisoned_ = true;
}

// Needs no endpoint, ticket or pairing. The size is tested before decoding, so an oversized
// payload costs no parsing, and kinds other than a diagnostic or a refusal are turned down.
BridgeResult<DecodedResponse> bridge_decode_render_diagnostic_response(
    const BridgeClientCodec& codec, std::string_view payload) {
  if (payload.size() > kLimitedResponseBytes) return fail_invalid();
  auto decoded = codec.decode_response(payload);
  if (!decoded) return tl::unexpected(std::move(decoded.error()));
  if (decoded->kind != ResponseKind::render_diagnostic && decoded->kind != ResponseKind::refusal) {
    return fail_invalid();
  }
  return decoded;
}

}  // namespace veltrane::plugin::bridge
