#include "app/plugin/editor/history.hpp"

#include <string>

#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::plugin {

void coordinator_acknowledge_polls(EditorCoordinator& coordinator, Instant now) {
  if (!coordinator.observation_answered && !coordinator.status_answered) return;
  coordinator.next_poll_not_before = now + kObservationInterval;
  if (coordinator.observation_answered) coordinator.last_observation_at = now;
  if (coordinator.status_answered) coordinator.last_status_at = now;
  coordinator.observation_answered = false;
  coordinator.status_answered = false;
}

bool coordinator_busy(const EditorCoordinator& coordinator) noexcept {
  return coordinator.in_flight_edit || coordinator.queued_edit ||
         coordinator.import_preview.pending || !coordinator.pending_physical_controls.empty() ||
         (coordinator.session && coordinator.session->awaiting_render) ||
         coordinator.live_signals.request_outstanding;
}

editor::SessionResult<bool> history_can_step_history(EditorHost& host, HistoryStep step) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<bool> {
    const bool undelivered_gesture =
        coordinator.private_gesture && coordinator.private_gesture->finished;
    if (coordinator.in_flight_edit || coordinator.queued_edit || coordinator.reload_requested ||
        coordinator.import_preview.dialog_open || undelivered_gesture || !coordinator.session) {
      return false;
    }
    const auto direction =
        step == HistoryStep::kUndo ? sound::HistoryDirection::Undo : sound::HistoryDirection::Redo;
    return sound::sound_history_key(coordinator.session->sound, direction) != nullptr;
  });
}

editor::SessionResult<void> history_set_status(EditorHost& host, std::string_view text) {
  return owner_run(host, [&](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
    coordinator.status_text = std::string(text);
    return {};
  });
}

editor::SessionResult<void> history_resume(EditorHost& host) {
  return owner_run(host, [](EditorCoordinator& coordinator) -> editor::SessionResult<void> {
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
    if (auto passed = coordinator_pump(coordinator, services, now); !passed) {
      coordinator.status_text = editor::fmt_editor_session_error(passed.error());
    }
    coordinator_acknowledge_polls(coordinator, now);
    return coordinator_busy(coordinator);
  });
}

}  // namespace veltrane::plugin
