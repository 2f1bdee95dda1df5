// The program's open performance and what the Performances window and the
// automation editor ask of it: the performance service's state with the
// handles of a saved replay, the one operation that waits for the user's
// decision, and the curve editor seen through a port. Every action of the
// performance kinds (53 to 67) is guarded against an unapplied curve draft,
// a running or changing audio session and a running file task; a refusal
// is one status sentence and changes nothing. GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "engine/performance/performance_tasks.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::synth {
struct AutomatedPerformance;
struct IndexedTimeline;
}  // namespace veltrane::synth

namespace veltrane::engine {
class EngineSavedPlayback;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kFinishAudioAndTaskText =
    "Finish audio and the current file task first";
inline constexpr std::string_view kRecordingStartsText =
    "Recording starts with a new audio session";
inline constexpr std::string_view kFinishRecordingBeforeSavingText =
    "Finish recording before saving";
inline constexpr std::string_view kApplyCurvesBeforeSavingText =
    "Apply or discard curve changes before saving";
inline constexpr std::string_view kSavingPerformanceText = "Saving performance";
inline constexpr std::string_view kFinishRecordingBeforeExportingText =
    "Finish recording before exporting";
inline constexpr std::string_view kApplyCurvesBeforeExportingText =
    "Apply or discard curve changes before exporting";
inline constexpr std::string_view kRenderingPerformanceText =
    "Rendering performance in the background";
inline constexpr std::string_view kApplyAndFinishBeforeExportingText =
    "Apply curve changes and finish recording before exporting";
inline constexpr std::string_view kExportingCompiledText = "Exporting compiled performance";
inline constexpr std::string_view kApplyCurvesBeforeRemovingText =
    "Apply or discard curve changes before removing a lane";
inline constexpr std::string_view kWaitForSessionBeforeEditingText =
    "Wait for the audio session before editing the performance";
inline constexpr std::string_view kPreparingSavedControlsText =
    "Preparing saved controls in the background";
inline constexpr std::string_view kPreparingPerformanceText =
    "Preparing performance in the background";
inline constexpr std::string_view kPreparingSavedHistoryText =
    "Preparing saved history in the background";
inline constexpr std::string_view kPerformanceHistoryAppliedText = "Performance history applied";
inline constexpr std::string_view kCurveDraftKeptText =
    "Curve draft kept; Apply explicitly to retry";
inline constexpr std::string_view kWaitForCurveUpdateText =
    "Wait for the pending curve update before discarding";
inline constexpr std::string_view kApplyCurvesBeforeLaneText =
    "Apply or discard curve changes before choosing another lane";
inline constexpr std::string_view kNoSavedControlsText =
    "This performance has no available saved controls";
inline constexpr std::string_view kEditPerformanceCurvesLabel = "Edit performance curves";
inline constexpr std::string_view kOnlyPerformanceIntentsText =
    "internal error: entered unreachable code: only performance intents are routed here";

// The operation a confirmation may have to wait for.
struct PerformanceIntent {
  // Start a new audio session that records.
  struct RecordNew {
    friend bool operator==(const RecordNew&, const RecordNew&) = default;
  };
  // Open the performance file at `path`.
  struct Open {
    std::string path;
    friend bool operator==(const Open&, const Open&) = default;
  };
  // Close the program window.
  struct Close {
    friend bool operator==(const Close&, const Close&) = default;
  };
  std::variant<RecordNew, Open, Close> kind;
  friend bool operator==(const PerformanceIntent&, const PerformanceIntent&) = default;
};

// The automation editor as the performance actions see it. This default
// keeps no draft: it only remembers the lane chosen last, and has no saved
// controls to offer; the automation editor brings its own.
class CurveEditorPort {
 public:
  virtual ~CurveEditorPort() = default;

  // A curve draft exists.
  virtual bool dirty() const { return false; }
  // Follows the open performance (a new one drops the lane chosen for the
  // old).
  virtual void adopt_performance(const engine::PerformanceStatus& status);
  // The lane edits the draft stands for, or the editor's refusal.
  virtual tl::expected<std::vector<sound::PerformanceEdit>, std::string> build_curve_edits(
      const engine::PerformanceStatus& status);
  // Shows lane `lane` of `document`; an index past the last lane is ignored.
  virtual void select_curve_lane(const synth::AutomatedPerformance& document, std::uint64_t lane);
  // Starts a new-lane draft on the first target that can be automated;
  // false when there is none.
  virtual bool select_saved_controls(const synth::IndexedTimeline& timeline);
  virtual void discard_curve_draft() {}
  // An edit was applied: the draft follows the new document.
  virtual void reconcile(const engine::PerformanceStatus& status);

  // Shown in red in the automation window.
  std::optional<std::string> message;
  // The automation window is shown, and asked to come to the front.
  bool open = false;
  bool raise_requested = false;
  std::optional<std::uint64_t> selected_lane;

 private:
  std::uint64_t adopted_identity_ = 0;
};

// Kept in the application state.
struct PerformanceAppState {
  PerformanceAppState();
  ~PerformanceAppState();

  engine::PerformanceTaskState tasks;
  // The replay's saved-control handles; their owner is the replayed
  // project from the moment a replay was accepted (none before).
  std::unique_ptr<engine::EngineSavedPlayback> playback;
  std::optional<PerformanceIntent> pending;
  std::shared_ptr<CurveEditorPort> curves;
};

// Gives the state its service over the application's lanes and budget.
void attach_performance_service(AppState& state);

// The snapshot of the performance service.
engine::PerformanceStatus performance_status(const AppState& state);

// The recorded or edited performance is not saved, or a curve draft waits:
// closing or replacing it would lose work.
bool performance_holds_unsaved_work(const AppState& state);

// Kinds 53 to 67; any other kind is an internal error.
void apply_performance_action(AppState& state, AppAction action, ui::Context& context);

// Runs `intent` at once, keeps it pending while unsaved work waits for the
// user, or refuses it while audio or a file task runs.
void request_performance_intent(AppState& state, PerformanceIntent intent, ui::Context& context);
void run_performance_intent(AppState& state, PerformanceIntent intent, ui::Context& context);
// After the frame's actions: the pending intent runs once nothing blocks it.
void run_pending_performance_intent(AppState& state, ui::Context& context);

// Each returns nothing when the task started, else the refusal text.
std::optional<std::string> open_performance_file(AppState& state, std::string path);
std::optional<std::string> save_performance_file(AppState& state, std::string path);
std::optional<std::string> export_performance_wav(AppState& state, std::string path);
std::optional<std::string> export_compiled_performance(AppState& state, std::string path);

// A finished recording becomes the open performance; the text says why it
// could not.
std::optional<std::string> adopt_recording(AppState& state,
                                           const synth::PerformanceProject& recording);
// Once per frame: the text of a finished task, if any.
std::optional<std::string> poll_performance(AppState& state);

}  // namespace veltrane::app
