// The automation editor behind the performance actions' curve editor port:
// its draft follows the open performance of the service, and the window is
// drawn over the same state. GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "app/program_state/performance/performance_state.hpp"
#include "app/views/automation/automation_editor.hpp"

namespace veltrane::engine {
struct PlaybackSessionState;
}

namespace veltrane::app {

// The open performance's documents and identity, as the draft sees them.
AutomationView automation_document_view(const engine::PerformanceStatus& status,
                                        const engine::PerformanceTaskState& tasks);
// The same with the task, the audio session and the history, for the window.
AutomationView automation_frame_view(const engine::PerformanceStatus& status,
                                     const engine::PerformanceTaskState& tasks,
                                     const engine::PlaybackSessionState& session, bool busy);

class AutomationCurveEditor final : public CurveEditorPort {
 public:
  explicit AutomationCurveEditor(const engine::PerformanceTaskState& tasks) : tasks_(&tasks) {}

  bool dirty() const override { return editor_.dirty; }
  void adopt_performance(const engine::PerformanceStatus& status) override;
  tl::expected<std::vector<sound::PerformanceEdit>, std::string> build_curve_edits(
      const engine::PerformanceStatus& status) override;
  void select_curve_lane(const synth::AutomatedPerformance& document, std::uint64_t lane) override;
  bool select_saved_controls(const synth::IndexedTimeline& timeline) override;
  void discard_curve_draft() override;
  void reconcile(const engine::PerformanceStatus& status) override;

  // The window's state with the port's message and window flags in it;
  // `store` hands them back after the window was drawn.
  AutomationEditorState& load();
  void store();
  const AutomationEditorState& state() const { return editor_; }

 private:
  const engine::PerformanceTaskState* tasks_;
  AutomationEditorState editor_;
};

}  // namespace veltrane::app
