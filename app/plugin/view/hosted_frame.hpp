// The hosted editor's frame around the shared workbench: the header with the
// sound's name, the Design menu, undo, redo and import; the sound's circuit
// in the workspace panes; the Live signals window; and the status line with
// the host's rate and the session's status text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/controller/render_diagnostic_texts.hpp"
#include "app/plugin/editor/import.hpp"
#include "app/plugin/editor/watch.hpp"
#include "app/plugin/view/view_input.hpp"
#include "app/state/signals/signal_selection.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/hosted/hosted_panels.hpp"

namespace veltrane::ui {
class Context;
}
namespace veltrane::sound {
struct SoundEditSession;
class SealedSoundDocument;
}  // namespace veltrane::sound

namespace veltrane::plugin::view {

// What the workbench keeps from frame to frame of one attachment: the
// canvas's view, the inspector, the Live signals window.
struct HostedWorkbench;
struct HostedWorkbenchDeleter {
  void operator()(HostedWorkbench* workbench) const noexcept;
};
using HostedWorkbenchPtr = std::unique_ptr<HostedWorkbench, HostedWorkbenchDeleter>;
HostedWorkbenchPtr hosted_workbench_new();

// The render-diagnostics section as one frame draws it: whether it shows,
// the header lines over the source health body, and the body's reading.
struct HostedDiagnostics {
  RenderDiagnosticsSection section = RenderDiagnosticsSection::hidden;
  std::vector<std::string> header;
  workbench::SourceHealthState state;
  bool unavailable = false;
  // The sound the editor knows as current; none before an observation.
  std::optional<workbench::SoundIdentity> current;
};

// The section for the coordinator's kept snapshot (validated) and its
// unavailable flag.
HostedDiagnostics hosted_diagnostics(const bridge::RenderDiagnosticSnapshot* snapshot,
                                     bool unavailable,
                                     std::optional<workbench::SoundIdentity> current);

struct HostedFrameData {
  std::string sound_name;
  // The instance's rate, rounded and clamped to 8000..384000 Hz; 0: none.
  std::uint32_t sample_rate = 0;
  std::string status;
  // A stop of the observation went out and the processor has not answered.
  bool observation_stop_unconfirmed = false;
  // The session the circuit shows; none before the host's first snapshot.
  const sound::SoundEditSession* session = nullptr;
  // Navigation only: the session cannot take an edit now.
  bool view_only = false;
  // The Live signals window's picture of the processor's answers.
  const app::LiveSignalsSnapshot* signals = nullptr;
  // The pane the view's Live signals window is.
  std::uint64_t pane = 0;
  // The open import as the coordinator describes it; none or preparing 2:
  // no import is open.
  const ImportView* import = nullptr;
  // The Host automation tab's view; none: the inspector shows only the
  // module's parameters. While busy the tab shows the host state read-only.
  const workbench::HostAutomationView* automation = nullptr;
  bool automation_busy = false;
  // The render diagnostics the coordinator holds; none: no section.
  const HostedDiagnostics* diagnostics = nullptr;
};

// What the user asked for during the frame.
struct HostedFrameOutcome {
  bool undo = false;
  bool redo = false;
  bool import_sound = false;
  // The workbench's edits and gestures, in the order it made them.
  std::vector<workbench::WorkbenchIntent> intents;
  // The Live signals window's request for its pane: a changed selection
  // (replacing the shared one), or the close.
  std::optional<WatchRequest> watch;
  // The import dialog's choices, in order.
  std::vector<ImportAction> import_actions;
  // The hosted parameter rows' gestures and values, in order.
  std::vector<ViewInput> row_inputs;
};

// The host's rate as the panels show it: rounded, clamped to 8000..384000,
// 0 when the host reports none (or nothing finite and positive).
std::uint32_t hosted_sample_rate(std::optional<double> rate) noexcept;

// The Live signals window's selection as the pane's Watch selection.
std::optional<WatchSelection> hosted_watch_selection(
    const std::optional<app::ObservationSelection>& selection);

HostedFrameOutcome hosted_frame(ui::Context& context, HostedWorkbench& workbench,
                                const HostedFrameData& data);

// A refused Watch request's text shows in the window (empty: accepted).
void hosted_watch_answer(HostedWorkbench& workbench, std::string text);

// Whether the Live signals window is open; opened or closed from outside
// (the benchmark).
bool hosted_signals_open(const HostedWorkbench& workbench) noexcept;
void hosted_signals_set_open(HostedWorkbench& workbench, bool open) noexcept;

}  // namespace veltrane::plugin::view
