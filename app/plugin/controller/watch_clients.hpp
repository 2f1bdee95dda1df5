// What the editor wants the processor to observe and who wants it: the
// controller's observation intent, the count of Watch clients, and the one
// request of its own it keeps in flight (re-sent every half second while
// unanswered) to tell the processor to stop once nobody observes. Host UI
// thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/editor_wire.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "app/plugin/controller/component_handler.hpp"

namespace veltrane::plugin {

struct ControllerCore;

inline constexpr std::uint8_t kMaxWatchClients = 8;
inline constexpr std::chrono::milliseconds kObservationRetransmit{500};

inline constexpr std::string_view kTooManyWatchClientsText = "too many Watch clients";
inline constexpr std::string_view kObservationLockPoisonedText = "observation intent lock poisoned";
inline constexpr std::string_view kUnexpectedObservationText = "unexpected observation response";
inline constexpr std::string_view kObservationIdentityExhaustedText =
    "observation intent identity exhausted";

using ObservationClock = std::function<std::chrono::steady_clock::time_point()>;

// none (nothing asked yet), off (stop observing) or a selection.
struct ObservationIntentValue {
  enum class Kind : std::uint8_t { none, off, selection };
  Kind kind = Kind::none;
  std::optional<bridge::ObservationProbe> selection;
  friend bool operator==(const ObservationIntentValue&, const ObservationIntentValue&) = default;
};

struct StoredObservationIntent {
  ObservationIntentValue value;
  // The two identity words the editor gave, and the controller's sequence.
  std::array<std::uint64_t, 2> identity{};
  std::uint64_t sequence = 0;
  friend bool operator==(const StoredObservationIntent&, const StoredObservationIntent&) = default;
};

struct ObservationState {
  enum class Pending : std::uint8_t { none, to_send, in_flight };
  Pending pending = Pending::none;
  bridge::RequestTicket ticket;
  std::chrono::steady_clock::time_point sent{};
  // Since when a stop to send has waited for another sender to take the
  // answer in the bridge's slot.
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  // The intent the pending request serves.
  StoredObservationIntent served;
  StoredObservationIntent intent;
  bool confirmed = false;
  std::uint8_t watch_clients = 0;
  std::uint64_t view_serial = 0;
  // Replaced by tests to drive the half-second retransmission.
  ObservationClock clock = [] { return std::chrono::steady_clock::now(); };
};

// A request as the editor hands it over: a live-signal read or observe, or
// one of the editor requests.
struct TypedEditorRequest {
  std::variant<bridge::ObservationIntent, bridge::RequestWire> kind;
};

// What taking an answer gave.
struct ObservationTake {
  enum class Kind : std::uint8_t { pending, failed, observation, status };
  Kind kind = Kind::pending;
  std::shared_ptr<const bridge::ObservationSnapshot> snapshot;
  // A failure the host answered with: how it refused.
  std::optional<bridge::EditorOutcome::Refused> refusal;
  // Failed because the bridge holds a later request now (its one slot went
  // to another sender): the answer of this ticket can never be taken.
  bool superseded = false;
};

ControllerStatus controller_set_watch_clients(ControllerCore& core, std::uint8_t count);
ControllerStatus controller_set_observation_intent(ControllerCore& core,
                                                   std::array<std::uint64_t, 2> identity,
                                                   const ObservationIntentValue& intent);
ControllerStatus controller_reset_observation_intent(ControllerCore& core);
std::optional<StoredObservationIntent> controller_observation_intent(ControllerCore& core);
// 1 while the controller's own request is unanswered, else 0.
int controller_observation_pump(ControllerCore& core);
// A stop of the observation went out and the processor has not answered it
// yet (a retransmission after a timeout still waits); sends nothing.
bool controller_observation_stop_unconfirmed(ControllerCore& core);
// A view opened, closed or changed what it watches: marks the editor's
// intents as pending, so the session's next pass re-reads them, and on the
// controller's initialized UI thread runs the observation pump at once (a
// view that observes takes over from the controller's own request; with
// nobody observing, the stop goes out).
void controller_pump_pending_intents(ControllerCore& core);

ControllerResult<bridge::RequestTicket> controller_submit_request(
    ControllerCore& core, const TypedEditorRequest& request,
    bridge::RetainedStorage document = nullptr);
ControllerResult<ObservationTake> controller_take_observation(ControllerCore& core,
                                                              const bridge::RequestTicket& ticket);

}  // namespace veltrane::plugin
