/*
 * Carries the requests of the editor pump and the coordinator to the controller's bridge and turns
 * what comes back into session results. A send yields a ticket, which the matching take or poll
 * method is then asked about repeatedly; an empty optional or a default poll means that the answer
 * is still to come. The state shared with the rest of the controller lives in the core, as atomics
 * and as locks that are tested for poisoning before they are taken. Two free functions at the end
 * stop the import worker and mark the host's project dirty.
 */
#include "app/plugin/controller/editor_owner.hpp"

#include <algorithm>
#include <utility>

#include "app/plugin/bridge/codec/envelope.hpp"
#include "app/plugin/controller/controller_core.hpp"
#include "app/plugin/controller/watch_clients.hpp"
#include "app/plugin/editor/history.hpp"
#include "platform/vst3/iids.hpp"

namespace veltrane::plugin {
namespace {

// The unexpected value converts to any SessionResult<T>, so one helper serves methods with
// different result types.
tl::unexpected<editor::EditorSessionError> refused(const ControllerError& error) {
  return editor::refuse(editor::EditorSessionError::fixed(error.text));
}

tl::unexpected<editor::EditorSessionError> refused(std::string_view text) {
  return editor::refuse(editor::EditorSessionError::fixed(text));
}

// The handler is returned by value and the lock ends with this function. Callers therefore enter
// the host with no lock held, and a host that calls back into setComponentHandler cannot deadlock
// on it. Null covers both a poisoned lock and no handler.
SharedComponentHandler handler_of(ControllerCore& core) {
  if (core.handler_lock.poisoned()) return nullptr;
  auto lock = core.handler_lock.lock();
  return core.component_handler;
}

}  // namespace

ImportFileDialog ControllerEditorHost::import_file_dialog() {
  if (dialog_) return dialog_;
  // The window is read now and captured by value, so the returned function does not touch this
  // object when it runs later; a parent set in the meantime is not seen by it.
  const std::uint64_t parent = dialog_parent_.load();
  return [parent](const std::atomic<bool>& cancel) { return import_sound_dialog(cancel, parent); };
}

editor::SessionResult<void> ControllerEditorHost::services_access() {
  if (auto access = controller_services_access(*core_); !access) return refused(access.error());
  return {};
}

bool ControllerEditorHost::initialized() { return core_->initialized.load(); }

// 0 stands for having no bridge.
std::uint64_t ControllerEditorHost::connection_generation() {
  return core_->bridge ? core_->bridge->connection_identity() : 0;
}

bool ControllerEditorHost::refresh_pending() { return core_->intents_dirty.load(); }

void ControllerEditorHost::deliver_pending_intent() { (void)controller_observation_pump(*core_); }

// The result tells whether the observation lock is still usable, not whether an intent was sent;
// the pump's own result is dropped.
bool ControllerEditorHost::flush_observation_intents() {
  (void)controller_observation_pump(*core_);
  return !core_->observation_lock.poisoned();
}

bool ControllerEditorHost::observation_intent_queued() {
  // A poisoned lock reads as nothing queued, so a caller waiting for the queue to empty is not
  // held up by it.
  if (core_->observation_lock.poisoned()) return false;
  auto lock = core_->observation_lock.lock();
  return core_->observation.pending != ObservationState::Pending::none;
}

editor::SessionResult<bool> ControllerEditorHost::pump_step(Instant now) {
  // The same object is passed twice, once as the pump's host and once as the coordinator's
  // services.
  return history_pump_at(*this, *this, now);
}

Instant ControllerEditorHost::now() { return clock_(); }

editor::SessionResult<bridge::RequestTicket> ControllerEditorHost::submit(
    const bridge::RequestWire& request, bridge::RetainedStorage storage) {
  auto sent = controller_submit_request(*core_, {request}, std::move(storage));
  if (!sent) return refused(sent.error());
  return *sent;
}

editor::SessionResult<std::optional<bridge::EditorOutcome>> ControllerEditorHost::take_response(
    const bridge::RequestTicket& ticket) {
  // The guard is named so that it lasts to the end of the method; an unnamed temporary would be
  // gone before the bridge call.
  CountedHostCall call(*core_);
  auto taken = core_->bridge->client_take_response(ticket);
  if (!taken) return refused(taken.error().message());
  if (!*taken) {
    // The answer came malformed: the request stays to be sent again, and
    // the user sees why nothing happens.
    if (core_->answer_unreadable.exchange(false)) {
      return refused(bridge::kInvalidEditorTransportText);
    }
    return std::optional<bridge::EditorOutcome>();
  }
  const bridge::DecodedResponse& response = **taken;
  // The stored value is untyped, so the kind decides whether the cast below is valid. Results and
  // refusals both hold an EditorOutcome here; any other kind must be turned away before the cast.
  if ((response.kind != bridge::ResponseKind::editor_result &&
       response.kind != bridge::ResponseKind::refusal) ||
      !response.value) {
    return refused(bridge::kInvalidEditorTransportText);
  }
  // The outcome is copied because the response lives inside the local taken and ends with it.
  return std::optional<bridge::EditorOutcome>(
      *static_cast<const bridge::EditorOutcome*>(response.value.get()));
}

// No new ticket is issued; the caller goes on polling the one it has.
editor::SessionResult<void> ControllerEditorHost::retransmit(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  auto resent = core_->bridge->client_retransmit_request(ticket);
  if (!resent) return refused(resent.error().message());
  return {};
}

editor::SessionResult<bridge::RequestTicket> ControllerEditorHost::send_observation_request() {
  auto sent = controller_submit_request(*core_, {bridge::ObservationIntent{}});
  if (!sent) return refused(sent.error());
  return *sent;
}

editor::SessionResult<std::optional<ObservationAnswer>> ControllerEditorHost::take_observation(
    const bridge::RequestTicket& ticket) {
  auto taken = controller_take_observation(*core_, ticket);
  if (!taken) return refused(taken.error());
  switch (taken->kind) {
    case ObservationTake::Kind::pending:
      if (core_->answer_unreadable.exchange(false)) {
        return refused(bridge::kInvalidEditorTransportText);
      }
      return std::optional<ObservationAnswer>();
    case ObservationTake::Kind::failed:
      // Being superseded is an answer and not an error, so the caller can drop the ticket without
      // showing a failure. Other failures give a fixed text here, while live_signals_poll passes
      // the refusal's details on.
      if (taken->superseded) {
        ObservationAnswer gone;
        gone.superseded = true;
        return std::optional<ObservationAnswer>(std::move(gone));
      }
      return refused(kUnexpectedObservationText);
    case ObservationTake::Kind::status:
      // A status reply has the first field true and no snapshot; an observation has it false and
      // brings the snapshot.
      return std::optional<ObservationAnswer>(ObservationAnswer{true, nullptr});
    case ObservationTake::Kind::observation:
      break;
  }
  return std::optional<ObservationAnswer>(ObservationAnswer{false, std::move(taken->snapshot)});
}

void ControllerEditorHost::abandon(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  (void)core_->bridge->client_abandon_request(ticket);
}

// Makes the same bridge call as abandon, but hands its result to the caller.
bool ControllerEditorHost::cancel(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  return core_->bridge->client_abandon_request(ticket);
}

void ControllerEditorHost::suspend(EditorCoordinator& coordinator) {
  coordinator_suspend(coordinator, *this);
}

void ControllerEditorHost::refresh_host_parameters() {
  // handler_of has already let go of its lock here, which matters because restartComponent may
  // call back into the controller before it returns.
  if (SharedComponentHandler handler = handler_of(*core_)) {
    CountedHostCall call(*core_);
    handler->get().restartComponent(controller_restart_flags(true, true, false));
  }
}

editor::ResourceHandle ControllerEditorHost::resources() { return core_->budget; }

// Clears the flag that refresh_pending reads. A request raised after this store stays visible for
// the next pass, so clearing after the pass's work would lose requests made during it.
void ControllerEditorHost::clear_editor_pass_request() { core_->intents_dirty.store(false); }

// No value means that the list could not be read, an empty vector that no view is alive. Callers
// treat the two differently.
std::optional<std::vector<std::uint64_t>> ControllerEditorHost::live_panes() {
  if (core_->views_lock.poisoned()) return std::nullopt;
  std::vector<std::uint64_t> live;
  auto lock = core_->views_lock.lock();
  for (const auto& [serial, view] : core_->view_serials) {
    // Entries of views that are gone are skipped but left in the map.
    if (!view.expired()) live.push_back(serial);
  }
  return live;
}

bool ControllerEditorHost::gesture_token_listed(std::uint64_t token) {
  // A view's gestures carry its serial: a serial handed out whose view went
  // is no longer listed; any other token is not the views' to judge.
  std::uint64_t issued = 0;
  // This lock is released before live_panes takes the views lock, so the two are not nested. If it
  // is poisoned, issued stays 0 and every token counts as listed.
  if (!core_->observation_lock.poisoned()) {
    auto lock = core_->observation_lock.lock();
    issued = core_->observation.view_serial;
  }
  // With 5 serials issued and views 2 and 5 alive, token 3 is unlisted, 5 is listed, and 0 and 7
  // are listed because they are not view serials.
  if (token == 0 || token > issued) return true;
  const auto live = live_panes();
  return !live || std::find(live->begin(), live->end(), token) != live->end();
}

editor::SessionResult<void> ControllerEditorHost::set_watch_clients(std::uint8_t count) {
  if (auto set = controller_set_watch_clients(*core_, count); !set) return refused(set.error());
  return {};
}

editor::SessionResult<void> ControllerEditorHost::submit_observation_intent(
    std::array<std::uint64_t, 2> words, const std::optional<bridge::ObservationProbe>& probe) {
  // Without a probe the stored intent is an explicit off, which observation_selection reports as a
  // session selection; kind none would leave its result at the defaults.
  ObservationIntentValue value{ObservationIntentValue::Kind::off, std::nullopt};
  if (probe) value = ObservationIntentValue{ObservationIntentValue::Kind::selection, probe};
  if (auto set = controller_set_observation_intent(*core_, words, value); !set) {
    return refused(set.error());
  }
  return {};
}

ControllerSelection ControllerEditorHost::observation_selection() {
  ControllerSelection selection;
  const std::optional<StoredObservationIntent> intent = controller_observation_intent(*core_);
  if (!intent) return selection;
  switch (intent->value.kind) {
    case ObservationIntentValue::Kind::none:
      return selection;
    case ObservationIntentValue::Kind::off:
      selection.kind = kSelectionSession;
      break;
    case ObservationIntentValue::Kind::selection:
      if (!intent->value.selection) return selection;
      selection.kind = observation_voice_kind(intent->value.selection->voice);
      selection.probe = intent->value.selection;
      break;
  }
  // The names shift here: the intent's identity becomes the source, and its sequence becomes the
  // identity. The early returns above leave both at their defaults.
  selection.source = intent->identity;
  selection.identity = intent->sequence;
  return selection;
}

// Asking has an effect: each call runs the observation pump and reports whether its result was
// nonzero.
bool ControllerEditorHost::observation_winddown() {
  return controller_observation_pump(*core_) != 0;
}

bool ControllerEditorHost::observation_stop_pending() { return observation_intent_queued(); }

editor::SessionResult<bridge::RequestTicket> ControllerEditorHost::live_signals_send(
    const bridge::ObservationIntent& intent) {
  auto sent = controller_submit_request(*core_, {intent});
  if (!sent) return refused(sent.error());
  return *sent;
}

// A poll left at its defaults stands for pending, so the default kind of LiveSignalsPoll must keep
// that meaning.
editor::SessionResult<LiveSignalsPoll> ControllerEditorHost::live_signals_poll(
    const bridge::RequestTicket& ticket) {
  auto taken = controller_take_observation(*core_, ticket);
  if (!taken) return refused(taken.error());
  LiveSignalsPoll poll;
  switch (taken->kind) {
    case ObservationTake::Kind::pending:
      if (core_->answer_unreadable.exchange(false)) {
        return refused(bridge::kInvalidEditorTransportText);
      }
      return poll;
    case ObservationTake::Kind::failed:
      if (taken->superseded) {
        poll.kind = LiveSignalsPoll::Kind::superseded;
        return poll;
      }
      // Only a failure that carries a refusal becomes a refused poll; a missing message in it
      // turns into an empty string.
      if (!taken->refusal) return refused(kUnexpectedObservationText);
      poll.kind = LiveSignalsPoll::Kind::refused;
      poll.refusal = taken->refusal->refusal;
      poll.message = taken->refusal->message.value_or(std::string());
      return poll;
    case ObservationTake::Kind::status:
      poll.kind = LiveSignalsPoll::Kind::unavailable;
      return poll;
    case ObservationTake::Kind::observation:
      break;
  }
  poll.kind = LiveSignalsPoll::Kind::answer;
  poll.snapshot = std::move(taken->snapshot);
  return poll;
}

bool ControllerEditorHost::render_diagnostics_wanted() {
  const auto live = live_panes();
  // An unreadable list counts as no panes, the opposite of gesture_token_listed, which then treats
  // the token as listed.
  return live && !live->empty();
}

editor::SessionResult<bridge::RequestTicket>
ControllerEditorHost::send_render_diagnostics_request() {
  // Unlike CountedHostCall, entering this way can be refused, so it is checked first. The result
  // stays in scope until the request is encoded and sent.
  auto call = controller_enter_host_call(*core_);
  if (!call) return refused(call.error());
  auto payload = bridge::render_diagnostic_request_encode();
  if (!payload) return refused(payload.error().message());
  auto sent = core_->bridge->client_send_request(*payload, nullptr);
  if (!sent) return refused(sent.error().message());
  return *sent;
}

editor::SessionResult<std::optional<RenderDiagnosticsAnswer>>
ControllerEditorHost::take_render_diagnostics(const bridge::RequestTicket& ticket) {
  CountedHostCall call(*core_);
  auto taken = core_->bridge->client_take_response(ticket);
  if (!taken) return refused(taken.error().message());
  if (!*taken) {
    if (core_->answer_unreadable.exchange(false)) {
      return refused(bridge::kInvalidRenderDiagnosticText);
    }
    return std::optional<RenderDiagnosticsAnswer>();
  }
  const bridge::DecodedResponse& response = **taken;
  if (response.kind == bridge::ResponseKind::refusal) {
    // A refusal completes the request with an answer that holds no snapshot, so the caller sees
    // neither an error nor a pending ticket.
    return std::optional<RenderDiagnosticsAnswer>(RenderDiagnosticsAnswer{});
  }
  if (response.kind != bridge::ResponseKind::render_diagnostic || !response.value) {
    return refused(bridge::kInvalidRenderDiagnosticText);
  }
  return std::optional<RenderDiagnosticsAnswer>(RenderDiagnosticsAnswer{
      *static_cast<const bridge::RenderDiagnosticSnapshot*>(response.value.get())});
}

void controller_editor_stop_worker(ControllerEditorHost& host) {
  std::shared_ptr<ImportWorker> worker;
  {
    auto guard = owner_take(host.editor_owner());
    if (!guard) return;
    // The move leaves the session's pointer null, so a second call finds no worker. The guard ends
    // with this block, before the reset; waiting for the worker while holding the slot could
    // deadlock if the worker needed it to finish.
    worker = std::move((*guard)->import_preview.worker);
  }
  // Cancelled and joined here, outside the owner slot.
  worker.reset();
}

void controller_mark_host_dirty(ControllerCore& core) {
  CountedHostCall call(core);
  SharedComponentHandler handler = handler_of(core);
  if (!handler) return;
  void* found = nullptr;
  // A successful query adds a reference, which the release at the end gives back. Both the code
  // and the pointer are tested, so a host that reports success with null is passed over too.
  if (handler->get().queryInterface(vst3::iid::IComponentHandler2.data(), &found) !=
          vst3::kResultOk ||
      found == nullptr) {
    return;
  }
  auto* second = static_cast<vst3::IComponentHandler2*>(found);
  second->setDirty(true);
  second->release();
}

}  // namespace veltrane::plugin
