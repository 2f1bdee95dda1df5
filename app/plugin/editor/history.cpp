/*
 * Gives the editor its entry points for pumping, history queries, edits, gestures, status and
 * import. Each history_ function runs a short body on the coordinator through owner_run and leaves
 * the real work to the helpers it calls there. Errors take two routes: a failed pump or reload
 * becomes status text while the call still succeeds, whereas edits, gesture begin and end,
 * watches, view syncs and import actions hand their error to the caller. Poll answers are flags on
 * the coordinator, set until coordinator_acknowledge_polls turns them into timestamps and a new
 * earliest poll time.
 */
#include "app/plugin/editor/history.hpp"

#include <string>
#include <utility>

#include "app/plugin/editor/import.hpp"
#include "app/plugin/editor/private.hpp"
#include "app/plugin/editor/signals.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::plugin {

void coordinator_acknowledge_polls(EditorCoordinator& coordinator, Instant now) {
  // With no answer waiting, the earliest poll time must stay where it is; otherwise frequent calls
  // would keep pushing it into the future.
  if (!coordinator.observation_answered && !coordinator.status_answered) return;
  // One deadline serves both kinds of poll, so an answer to either one delays both. It counts from
  // the acknowledgement, not from the moment the answer came in.
  coordinator.next_poll_not_before = now + kObservationInterval;
  if (coordinator.observation_answered) coordinator.last_observation_at = now;
  if (coordinator.status_answered) coordinator.last_status_at = now;
  // Clearing the flags makes each answer count once; left set, they would move the deadline again
  // on the next call.
  coordinator.observation_answered = false;
  coordinator.status_answered = false;
}

bool coordinator_busy(const EditorCoordinator& coordinator) noexcept {
  // Any single kind of outstanding work is enough. The session pointer is tested before it is
  // followed, so a coordinator without a session can still be busy for another reason. A requested
  // reload or an open private gesture does not count here.
  return coordinator.in_flight_edit || coordinator.queued_edit ||
         import_preview_pending(coordinator.import_preview) ||
         !coordinator.pending_physical_controls.empty() ||
         (coordinator.session && coordinator.session->awaiting_render) ||
         coordinator.live_signals.request.has_value();
}

editor::SessionResult<bool> history_can_step_history(EditorHost& host, HistoryStep step) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<bool> {
    // Only a finished gesture that is still held blocks a step; one still in progress does not.
    const bool undelivered_gesture =
        coordinator.private_gesture && coordinator.private_gesture->finished;
    // A blocked step is an ordinary false, not an error. The session test also protects the
    // dereference below, so it has to stay ahead of it.
    if (coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested ||
        coordinator.import_preview.open || undelivered_gesture || !coordinator.session) {
      return false;
    }
    const auto direction =
        step == HistoryStep::kUndo ? sound::HistoryDirection::Undo : sound::HistoryDirection::Redo;
    // A null key means there is nothing to step to in that direction.
    return sound::sound_history_key(coordinator.session->sound, direction) != nullptr;
  });
}

editor::SessionResult<void> history_set_status(EditorHost& host, std::string_view text) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // Makes its own copy, so the caller's buffer may go away after the call.
    coordinator.status_text = std::string(text);
    return {};
  });
}

editor::SessionResult<void> history_resume(EditorHost& host) {
  return owner_run(host, [](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // Only lifts the flag; no pump runs here.
    coordinator.requests_suspended = false;
    return {};
  });
}

editor::SessionResult<void> history_acknowledge_polls(EditorHost& host) {
  const Instant now = host.now();
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    coordinator_acknowledge_polls(coordinator, now);
    return {};
  });
}

editor::SessionResult<bool> history_pump_at(EditorHost& host, CoordinatorServices& services,
                                            Instant now) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<bool> {
    // The order matters: pump, then acknowledge, then ask whether work is left. Answer flags
    // raised during the pump are thus handled in the same pass, and the result describes the state
    // after it. A failed pump does not cut this short; its error goes to the status text and the
    // busy answer is still returned.
    if (auto passed = coordinator_pump(coordinator, services, now); !passed) {
      coordinator.status_text = editor::fmt_editor_session_error(passed.error());
    }
    coordinator_acknowledge_polls(coordinator, now);
    return coordinator_busy(coordinator);
  });
}

editor::SessionResult<void> history_pump(EditorHost& host, CoordinatorServices& services) {
  const Instant now = host.now();
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // Unlike history_pump_at, this neither acknowledges poll answers nor reports busy. Flags that
    // are set stay set until history_acknowledge_polls or history_pump_at runs, and the earliest
    // poll time is not moved from here.
    if (auto passed = coordinator_pump(coordinator, services, now); !passed) {
      coordinator.status_text = editor::fmt_editor_session_error(passed.error());
    }
    return {};
  });
}

editor::SessionResult<void> history_reload_from_host(EditorHost& host,
                                                     CoordinatorServices& services) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // The caller gets success even when the reload fails, so the status text is the only sign of
    // it from this call.
    if (auto reloaded = coordinator_reload(coordinator, services); !reloaded) {
      coordinator.status_text = editor::fmt_editor_session_error(reloaded.error());
    }
    return {};
  });
}

editor::SessionResult<void> history_apply_document_edit(EditorHost& host, DocumentEdit edit) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    // The edit is moved out, so this body is good for a single run.
    return queue_document_edit(coordinator, std::move(edit));
  });
}

editor::SessionResult<void> history_cancel_gesture_and_apply_edit(EditorHost& host,
                                                                  std::uint64_t token,
                                                                  DocumentEdit edit) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    // Cancelling and queueing share one owner_run body, with the gesture cancelled before the edit
    // is queued. If queueing is then refused, the cancellation still stands.
    private_gesture_cancel(coordinator, token, false);
    return queue_document_edit(coordinator, std::move(edit));
  });
}

editor::SessionResult<void> history_cancel_private_gesture(EditorHost& host, std::uint64_t token) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // The call reports success whatever the token was.
    private_gesture_cancel(coordinator, token, false);
    return {};
  });
}

editor::SessionResult<void> history_begin_private_gesture(EditorHost& host, std::uint64_t token,
                                                          const synth_host::Target& target) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    return private_gesture_begin(coordinator, token, target);
  });
}

editor::SessionResult<void> history_end_private_gesture(EditorHost& host, std::uint64_t token,
                                                        const synth_host::Target& target) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    return private_gesture_end(coordinator, token, target);
  });
}

editor::SessionResult<void> history_private_edit(EditorHost& host, std::uint8_t mode,
                                                 std::uint64_t token,
                                                 const editor::PhysicalControl& value) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    // Modes 0 and 1 go to the gesture path and carry the token. From 2 upwards the value is queued
    // directly and the token is ignored.
    if (mode <= 1) return private_parameter_change(coordinator, token, value);
    return queue_physical_control(coordinator, value);
  });
}

editor::SessionResult<std::uint64_t> history_state_fingerprint(
    EditorHost& host, std::span<const std::uint8_t> frame_inputs) {
  return owner_run(host,
                   [&](EditorCoordinator& coordinator) -> editor::SessionResult<std::uint64_t> {
                     return coordinator_fingerprint(coordinator, frame_inputs);
                   });
}

editor::SessionResult<void> history_report_error(EditorHost& host,
                                                 const editor::EditorSessionError& error) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    const std::string text = editor::fmt_editor_session_error(error);
    // The same text goes to the import notice and the status line, whether or not a preview is
    // open.
    import_preview_set_notice(coordinator.import_preview, text);
    coordinator.status_text = text;
    return {};
  });
}

editor::SessionResult<void> history_watch(EditorHost& host, CoordinatorServices& services,
                                          const WatchRequest& request) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    return watch_request(coordinator, services, request);
  });
}

editor::SessionResult<void> history_sync_views(EditorHost& host, CoordinatorServices& services) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    // Only success or failure is passed on, and any value of the sync is dropped. Unlike a failed
    // pump, a failed sync is not written to the status text here, so the caller has to report it,
    // for instance through history_report_error.
    auto synced = live_signals_sync(coordinator, services);
    if (!synced) return editor::refuse(std::move(synced.error()));
    return {};
  });
}

editor::SessionResult<void> history_import_preview(EditorHost& host, CoordinatorServices& services,
                                                   const ImportAction& action) {
  return owner_run(host, [&](EditorCoordinator& coordinator) {
    return import_preview_request(coordinator, services, action);
  });
}

}  // namespace veltrane::plugin
