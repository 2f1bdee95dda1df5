/*
 * Keeps the observation intent and drives the controller's own stop request through the bridge.
 * Setting an intent gives it a new sequence and marks it to send; the pump then sends it if it is
 * a stop and nobody watches, and polls for the answer. State is guarded by the observation lock,
 * which is released around submitting, taking and abandoning requests, so the pump compares the
 * state again after each of those gaps. Submitting and taking also serve other callers with their
 * own tickets.
 */
#include "app/plugin/controller/watch_clients.hpp"

#include <utility>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "core/synth/compile/compile_patch.hpp"

namespace veltrane::plugin {
namespace {

using Pending = ObservationState::Pending;

ControllerError watch_refusal(std::string_view text) { return ControllerError::of(text); }

bool observation_wanted(const ObservationState& state) { return state.watch_clients != 0; }

// Empties the pending request; the ticket to abandon when it was in flight.
std::optional<bridge::RequestTicket> drop_pending(ObservationState& state) {
  std::optional<bridge::RequestTicket> in_flight;
  // The ticket is copied out so that the caller can abandon it after releasing the observation
  // lock; a request still waiting to be sent has no ticket to abandon.
  if (state.pending == Pending::in_flight) in_flight = state.ticket;
  state.pending = Pending::none;
  return in_flight;
}

void abandon(ControllerCore& core, const std::optional<bridge::RequestTicket>& ticket) {
  if (!ticket) return;
  CountedHostCall call(core);
  core.bridge->client_abandon_request(*ticket);
}

// The controller's stop request: clear the selection under the intent's
// sequence as ticket, against the latest session the model has seen.
std::optional<TypedEditorRequest> stop_request(ControllerCore& core,
                                               const StoredObservationIntent& intent) {
  std::optional<SessionPair> session;
  {
    auto lock = controller_lock(core);
    if (!lock) return std::nullopt;
    // The session is copied under the controller lock, and the request is built after the lock is
    // released. Without a session there is nothing to address the stop to, and the caller gives
    // up.
    session = core.model.session;
  }
  if (!session) return std::nullopt;
  return TypedEditorRequest{bridge::ObservationIntent{bridge::ObservationIntent::Observe{
      synth_host::SessionRevision{session->first, session->second}, intent.sequence,
      std::nullopt}}};
}

// The snapshot's ticket must equal the intent's sequence: with a stop stored as sequence 7, an
// answer to sequence 6 confirms nothing, even if it carries no selection.
bool confirms(const StoredObservationIntent& intent, const bridge::ObservationSnapshot& snapshot) {
  return intent.value.kind == ObservationIntentValue::Kind::off &&
         snapshot.ticket == intent.sequence && !snapshot.selection;
}

// The sounds a request carries, each read against the controller's budget.
ControllerStatus check_sounds(ControllerCore& core, const bridge::RequestWire& request) {
  // Without a budget the sounds are not compiled here, and the request goes straight to encoding.
  if (!core.budget) return {};
  const auto check = [&](const bridge::SoundWire& sound) -> ControllerStatus {
    // The compiled program is discarded; only whether the patch loads and compiles within the
    // budget counts.
    auto program = synth::load_patch_json_and_compile(sound.patch, nullptr, core.budget);
    if (!program) return tl::unexpected(watch_refusal(bridge::kInvalidEditorTransportText));
    return {};
  };
  if (const auto* admit = std::get_if<bridge::RequestWire::Admit>(&request.kind)) {
    // An admit request carries two sounds and both must pass; a failing baseline returns before
    // the candidate is compiled.
    if (auto checked = check(admit->baseline); !checked) return checked;
    return check(admit->candidate);
  }
  if (const auto* import = std::get_if<bridge::RequestWire::Import>(&request.kind)) {
    return check(import->candidate);
  }
  return {};
}

}  // namespace

ControllerStatus controller_set_watch_clients(ControllerCore& core, std::uint8_t count) {
  if (count > kMaxWatchClients) return tl::unexpected(watch_refusal(kTooManyWatchClientsText));
  std::optional<bridge::RequestTicket> dropped;
  {
    if (core.observation_lock.poisoned()) {
      return tl::unexpected(watch_refusal(kObservationLockPoisonedText));
    }
    std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
    core.observation.watch_clients = count;
    // Once somebody watches, the controller's own request gives way. Going to zero changes only
    // the count; a stop has to be requested through the reset.
    if (count != 0) dropped = drop_pending(core.observation);
  }
  abandon(core, dropped);
  return {};
}

ControllerStatus controller_set_observation_intent(ControllerCore& core,
                                                   std::array<std::uint64_t, 2> identity,
                                                   const ObservationIntentValue& intent) {
  if (auto access = controller_services_access(core); !access) return access;
  if (intent.kind == ObservationIntentValue::Kind::selection) {
    // A selection is checked before the lock is taken, so a refused one leaves the stored intent
    // and its pending request untouched.
    if (!intent.selection || !bridge::observation_probe_validate(*intent.selection)) {
      return tl::unexpected(watch_refusal(bridge::kInvalidSelectionText));
    }
  }
  std::optional<bridge::RequestTicket> dropped;
  {
    if (core.observation_lock.poisoned()) {
      return tl::unexpected(watch_refusal(kObservationLockPoisonedText));
    }
    std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
    ObservationState& state = core.observation;
    // Repeating the same value and identity uses up no sequence and does not disturb a request in
    // flight. A changed identity alone counts as a new intent.
    if (state.intent.value == intent && state.intent.identity == identity) return {};
    // The sequence never wraps: at the largest 64-bit value the call is refused, since a reused
    // number could match an old answer.
    if (state.intent.sequence == ~std::uint64_t{0}) {
      return tl::unexpected(watch_refusal(kObservationIdentityExhaustedText));
    }
    state.intent = StoredObservationIntent{intent, identity, state.intent.sequence + 1};
    state.confirmed = false;
    // Dropping comes before marking, because drop_pending sets the state to none and would erase
    // the new to_send.
    dropped = drop_pending(state);
    // A selection is marked to send too, but the pump only sends stops and will drop it.
    state.pending = Pending::to_send;
    state.served = state.intent;
  }
  abandon(core, dropped);
  return {};
}

ControllerStatus controller_reset_observation_intent(ControllerCore& core) {
  std::array<std::uint64_t, 2> identity{};
  {
    if (core.observation_lock.poisoned()) {
      return tl::unexpected(watch_refusal(kObservationLockPoisonedText));
    }
    std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
    const ObservationState& state = core.observation;
    if (observation_wanted(state) ||
        state.intent.value.kind == ObservationIntentValue::Kind::none) {
      return {};
    }
    // The identity is copied so that the lock can be released first:
    // controller_set_observation_intent takes the same lock again. The stop thus keeps the
    // identity of the intent it replaces.
    identity = state.intent.identity;
  }
  return controller_set_observation_intent(core, identity,
                                           {ObservationIntentValue::Kind::off, std::nullopt});
}

std::optional<StoredObservationIntent> controller_observation_intent(ControllerCore& core) {
  if (core.observation_lock.poisoned()) return std::nullopt;
  std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
  return core.observation.intent;
}

bool controller_observation_stop_unconfirmed(ControllerCore& core) {
  if (core.observation_lock.poisoned()) return false;
  const auto guard = core.observation_lock.lock();
  const ObservationState& state = core.observation;
  // This covers a stop still waiting to be sent as well as one in flight.
  return state.pending != ObservationState::Pending::none &&
         state.served.value.kind == ObservationIntentValue::Kind::off;
}

// One non-blocking step of the stop request: it leaves early if there is nothing of its own to do,
// sends a waiting stop, then tries to take the answer. A freshly sent stop is polled in the same
// call.
int controller_observation_pump(ControllerCore& core) {
  if (core.observation_lock.poisoned()) return 0;
  StoredObservationIntent served;
  bridge::RequestTicket ticket;
  bool to_send = false;
  {
    std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
    ObservationState& state = core.observation;
    if (state.pending == Pending::none) return 0;
    // The views drive observation while anybody observes; only a stop for
    // the current intent is the controller's own business.
    if (observation_wanted(state) || !(state.served == state.intent) ||
        state.intent.value.kind != ObservationIntentValue::Kind::off) {
      const auto dropped = drop_pending(state);
      // The guard goes first so that the bridge is not called with the observation lock held.
      guard.reset();
      abandon(core, dropped);
      return 0;
    }
    // These copies outlive the guard and are what later steps compare the state with.
    served = state.served;
    ticket = state.ticket;
    to_send = state.pending == Pending::to_send;
  }

  if (to_send) {
    // An answer the editor has not taken yet holds the bridge's one slot:
    // the stop waits for it (at most half a second, so an answer nobody
    // takes cannot hold the stop back), or that answer would be lost.
    if (core.bridge->client_answer_untaken()) {
      std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
      ObservationState& state = core.observation;
      const auto now = state.clock();
      if (!state.waiting_since) state.waiting_since = now;
      // With the wait begun at 0 ms, a pump at 499 ms returns and leaves the stop marked to send;
      // one at 500 ms goes on to send it.
      if (now - *state.waiting_since < kObservationRetransmit) return 0;
    }
    {
      std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
      core.observation.waiting_since.reset();
    }
    const auto give_up = [&] {
      std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
      // Only a request still waiting is cleared; if the state has moved on meanwhile, it is left
      // as it is.
      if (core.observation.pending == Pending::to_send) core.observation.pending = Pending::none;
      return 0;
    };
    auto request = stop_request(core, served);
    if (!request) return give_up();
    auto sent = controller_submit_request(core, *request);
    if (!sent) return give_up();
    std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
    ObservationState& state = core.observation;
    // The lock was free during the submit, so a watcher may have appeared or the intent may have
    // changed. The request just sent then serves nobody, and its ticket is abandoned instead of
    // stored.
    if (observation_wanted(state) || !(state.intent == served) ||
        state.pending != Pending::to_send) {
      guard.reset();
      abandon(core, *sent);
      return 0;
    }
    state.pending = Pending::in_flight;
    state.ticket = *sent;
    state.sent = state.clock();
    ticket = *sent;
  }

  // The answer is taken without the lock, because controller_take_observation locks it itself.
  auto taken = controller_take_observation(core, ticket);
  std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
  ObservationState& state = core.observation;
  // Taking a status answer can set pending back to to_send for another stop. This check then
  // leaves that mark alone, where the reset below would erase it.
  if (state.pending != Pending::in_flight || !(state.ticket == ticket)) return 0;
  if (taken && taken->kind == ObservationTake::Kind::pending) {
    const auto now = state.clock();
    if (now - state.sent >= kObservationRetransmit) {
      // The send time restarts with each retransmission, so they stay at least 500 ms apart, and
      // it is written before the guard is released.
      state.sent = now;
      guard.reset();
      CountedHostCall call(core);
      (void)core.bridge->client_retransmit_request(ticket);
    }
    return 1;
  }
  // Answered or failed: either way this request is done.
  state.pending = Pending::none;
  return 0;
}

void controller_pump_pending_intents(ControllerCore& core) {
  // The mark is set before the access check, so the intents are re-read later even where the pump
  // may not run.
  core.intents_dirty.store(true, std::memory_order_relaxed);
  if (!controller_services_access(core)) return;
  (void)controller_observation_pump(core);
}

ControllerResult<bridge::RequestTicket> controller_submit_request(
    ControllerCore& core, const TypedEditorRequest& request, bridge::RetainedStorage document) {
  // The call object lives until return, so encoding, checking and sending all count as one host
  // call.
  auto call = controller_enter_host_call(core);
  if (!call) return tl::unexpected(std::move(call.error()));
  std::string payload;
  // Observation intents have an encoder of their own and carry no sounds; the other requests have
  // theirs compiled before encoding.
  if (const auto* intent = std::get_if<bridge::ObservationIntent>(&request.kind)) {
    auto encoded = bridge::observation_request_encode(*intent);
    if (!encoded) return tl::unexpected(watch_refusal(encoded.error().message()));
    payload = std::move(*encoded);
  } else {
    const auto& wire = std::get<bridge::RequestWire>(request.kind);
    if (auto checked = check_sounds(core, wire); !checked) {
      return tl::unexpected(std::move(checked.error()));
    }
    auto encoded = bridge::editor_request_encode(wire);
    if (!encoded) return tl::unexpected(watch_refusal(bridge::kInvalidEditorTransportText));
    payload = std::move(*encoded);
  }
  auto sent = core.bridge->client_send_request(payload, std::move(document));
  if (!sent) return tl::unexpected(watch_refusal(sent.error().message()));
  return *sent;
}

ControllerResult<ObservationTake> controller_take_observation(ControllerCore& core,
                                                              const bridge::RequestTicket& ticket) {
  std::optional<bridge::DecodedResponse> response;
  {
    CountedHostCall call(core);
    auto taken = core.bridge->client_take_response(ticket);
    if (!taken) {
      ObservationTake failed{ObservationTake::Kind::failed, nullptr, std::nullopt};
      // A held ticket that differs from this one shows that a later request took the slot. If the
      // bridge holds none, the failure is plain and superseded stays false.
      const std::optional<bridge::RequestTicket> held = core.bridge->pending_ticket();
      failed.superseded = held.has_value() && !(*held == ticket);
      return failed;
    }
    if (!*taken) return ObservationTake{ObservationTake::Kind::pending, nullptr, std::nullopt};
    // The response is moved out so that the counted host call ends before decoding and before the
    // observation lock is taken.
    response = std::move(**taken);
  }
  if (response->kind == bridge::ResponseKind::observation) {
    auto snapshot =
        std::static_pointer_cast<const bridge::ObservationSnapshot>(std::move(response->value));
    if (auto valid = bridge::observation_snapshot_validate(*snapshot); !valid) {
      return tl::unexpected(watch_refusal(valid.error().message()));
    }
    // A poisoned lock skips only the confirmation; the validated snapshot still reaches the
    // caller.
    if (!core.observation_lock.poisoned()) {
      std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
      if (confirms(core.observation.intent, *snapshot)) core.observation.confirmed = true;
    }
    return ObservationTake{ObservationTake::Kind::observation, std::move(snapshot), std::nullopt};
  }
  if (response->kind == bridge::ResponseKind::refusal) {
    ObservationTake take{ObservationTake::Kind::failed, nullptr, std::nullopt};
    // A refusal may arrive without a value or with another outcome; the take is then failed with
    // no refusal details.
    if (response->value) {
      const auto& outcome = *static_cast<const bridge::EditorOutcome*>(response->value.get());
      if (const auto* refused = std::get_if<bridge::EditorOutcome::Refused>(&outcome.kind)) {
        take.refusal = *refused;
      }
    }
    return take;
  }
  if (response->kind == bridge::ResponseKind::editor_result) {
    const auto& outcome = *static_cast<const bridge::EditorOutcome*>(response->value.get());
    if (std::holds_alternative<bridge::EditorOutcome::Status>(outcome.kind)) {
      if (!core.observation_lock.poisoned()) {
        std::optional<PoisonMutex::Guard> guard(core.observation_lock.lock());
        ObservationState& state = core.observation;
        // A status answer is not the snapshot a stop needs for confirmation. If nobody watches and
        // the intent is still off, the stop is queued again under the same sequence, for a later
        // pump to send.
        if (!observation_wanted(state) &&
            state.intent.value.kind == ObservationIntentValue::Kind::off) {
          state.pending = Pending::to_send;
          state.served = state.intent;
          state.sent = state.clock();
        }
      }
      return ObservationTake{ObservationTake::Kind::status, nullptr, std::nullopt};
    }
  }
  // Reached by other response kinds and by editor results that are not a status.
  return tl::unexpected(watch_refusal(kUnexpectedObservationText));
}

}  // namespace veltrane::plugin
