#include "app/plugin/editor/history.hpp"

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
