// The processor's answer to a render-diagnostic request: drain the audio
// thread's fault records into the window, read health, status and output
// scope at the same poll, and write the snapshot.
#include <array>

#include "app/plugin/processor/processor_core.hpp"

namespace veltrane::plugin {

bridge::RenderDiagnosticResult<std::string> ProcessorCore::serve_render_diagnostics() {
  if (diagnostic_lock_.poisoned() || control_lock_.poisoned()) {
    return tl::unexpected(bridge::RenderDiagnosticFailure{bridge::kDiagnosticLockPoisonedText});
  }
  bridge::RenderDiagnosticSnapshot snapshot;
  {
    auto diagnostic_guard = diagnostic_lock_.lock();
    std::array<synth_host::RenderDiagnosticRecord, bridge::kRenderDiagnosticWindowSlots> drained;
    synth_host::DiagnosticsDrain taken;
    synth_host::SessionStatus status;
    {
      auto control_guard = control_lock_.lock();
      taken = synth_host::render_diagnostics_drain(owner_, drained);
      status = synth_host::session_status_read(owner_);
    }
    const auto scope = bridge::scope_wire_from_reading(scope_reader_.snapshot_read());
    snapshot = bridge::render_diagnostic_collect(
        diagnostic_window_,
        std::span<const synth_host::RenderDiagnosticRecord>(drained.data(), taken.count),
        taken.health, status, scope);
  }
  return bridge::render_diagnostic_answer(snapshot);
}

}  // namespace veltrane::plugin
