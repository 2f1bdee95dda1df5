#include "app/plugin/editor/coordinator.hpp"

namespace veltrane::plugin {

bool coordinator_edit_uncertain(const EditorCoordinator& coordinator,
                                std::uint64_t connection_generation) noexcept {
  return coordinator.in_flight_edit.has_value() &&
         coordinator.in_flight_generation != connection_generation;
}

bool coordinator_has_outstanding_work(const EditorCoordinator& coordinator,
                                      std::uint64_t connection_generation) noexcept {
  return coordinator.pending_request.sent_at.has_value() || coordinator.in_flight_edit ||
         coordinator.queued_edit ||
         coordinator_edit_uncertain(coordinator, connection_generation) ||
         coordinator.import_preview.pending || !coordinator.pending_physical_controls.empty() ||
         coordinator.physical_batch_in_flight || coordinator.last_status_at ||
         coordinator.last_observation_at;
}

}  // namespace veltrane::plugin
