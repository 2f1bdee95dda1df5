// The application's open performance and its file tasks: opening a
// performance file, saving it as a compiled project, an automation file or a
// tempo file (chosen by the target's extension), exporting it as WAV or as a
// compiled project, adopting a finished recording and editing it in the
// background. At most one task runs at a time, on the "performance-file" or
// "performance-edit" lane; the interface polls it once per frame.
//
// Threads: the state lives on the interface thread; a job sees only what it
// captured (shared immutable documents, the path, the budget).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/performance/performance_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/lanes/background_lane.hpp"
#include "engine/performance/saved_update_progress.hpp"

namespace veltrane::engine {

using SharedSynthesisBudget = std::shared_ptr<storage::SynthesisBudget>;

inline constexpr std::string_view kPerformanceTaskRunningText =
    "A performance task is already running";
inline constexpr std::string_view kNoPerformanceText = "Record or open a performance first";
inline constexpr std::string_view kFinishBeforeOpeningText =
    "Finish the file task and save or discard the current performance first";
inline constexpr std::string_view kSaveBeforeAdoptingText =
    "Save or discard the current performance first";
inline constexpr std::string_view kSaveTempoAsTempoText =
    "Save editable tempo as .kztempo; use Export compiled performance for .kzproj";
inline constexpr std::string_view kSaveCurvesAsAutomationText =
    "Save editable curves as .kzauto; use Export compiled performance for .kzproj";
inline constexpr std::string_view kPerformanceIdentitiesExhaustedText =
    "Performance identities exhausted";
inline constexpr std::string_view kPerformanceGoneText = "Performance no longer exists";
inline constexpr std::string_view kSavedPerformanceOlderText =
    "Saved performance belongs to an older document";

// The kind of file a performance was opened from or saved as.
inline constexpr std::uint8_t kPerformanceCompiledKind = 0;
inline constexpr std::uint8_t kPerformanceCurvesKind = 1;
inline constexpr std::uint8_t kPerformanceTempoKind = 2;

// --- Jobs and their outcomes -------------------------------------------------

struct PerformanceFileOutcome {
  struct Opened {
    sound::PerformanceEditSession session;
    std::filesystem::path path;
    std::uint8_t file_kind = 0;
  };
  struct Saved {
    std::filesystem::path path;
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;
    std::uint8_t file_kind = 0;
  };
  struct ExportedWav {
    std::filesystem::path path;
  };
  struct ExportedCompiled {
    std::filesystem::path path;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Opened, Saved, ExportedWav, ExportedCompiled, Failed> kind;

  static PerformanceFileOutcome failure(std::string message) {
    return PerformanceFileOutcome{Failed{std::move(message)}};
  }
};

struct PerformanceEditOutcome {
  struct Failed {
    std::string message;
  };
  std::variant<sound::PerformanceAuthoringResult, Failed> kind;

  static PerformanceEditOutcome failure(std::string message) {
    return PerformanceEditOutcome{Failed{std::move(message)}};
  }
};

struct PerformanceFileJob {
  struct Open {
    std::filesystem::path path;
    SharedSynthesisBudget budget;
  };
  struct Save {
    std::filesystem::path path;
    sound::SharedTempoDocument document;
    std::uint64_t identity = 0;
    std::uint64_t revision = 0;
    std::uint8_t file_kind = 0;
    SharedSynthesisBudget budget;
  };
  struct ExportWav {
    std::filesystem::path path;
    std::shared_ptr<const synth::PerformanceProject> project;
    SharedSynthesisBudget budget;
  };
  struct ExportCompiled {
    std::filesystem::path path;
    std::shared_ptr<const synth::PerformanceProject> project;
    SharedSynthesisBudget budget;
  };
  std::variant<Open, Save, ExportWav, ExportCompiled> kind;

  // Releases what it captured before the outcome is returned.
  PerformanceFileOutcome operator()();
};

struct PerformanceEditJob {
  sound::PerformanceEditTransaction transaction;
  PerformanceEditBatch edits;
  PerformanceEditOutcome operator()();
};

using PerformanceFileHandle = BackgroundJobHandle<PerformanceFileOutcome>;
using PerformanceEditHandle = BackgroundJobHandle<PerformanceEditOutcome>;

PerformanceFileHandle spawn_performance_file_lane_job(const SharedBackgroundLane& lane,
                                                      std::string_view lane_name,
                                                      PerformanceFileJob job);
PerformanceEditHandle spawn_performance_edit_lane_job(const SharedBackgroundLane& lane,
                                                      std::string_view lane_name,
                                                      PerformanceEditJob job);

// The checks a save or an export makes of the document before writing: every
// scene's sources belong to the budget's pool (none without a budget).
tl::expected<void, std::string> verify_performance_document(const synth::TempoDocument& document,
                                                            const SharedSynthesisBudget& budget);
tl::expected<void, std::string> verify_performance_project(const synth::PerformanceProject& project,
                                                           const SharedSynthesisBudget& budget);

// --- The state ----------------------------------------------------------------

struct PerformanceFileTask {
  PerformanceFileHandle handle;
};
struct PerformanceEditTask {
  std::string label;
  PerformanceEditHandle handle;
};
struct PerformanceIdle {};

struct PerformanceTask {
  std::variant<SavedUpdateProgress, PerformanceFileTask, PerformanceEditTask, PerformanceIdle>
      kind = PerformanceIdle{};

  // The saved update's stage (0 to 6), 7 file task, 8 edit task, 9 idle.
  std::uint8_t stage() const noexcept;
  bool idle() const noexcept { return std::holds_alternative<PerformanceIdle>(kind); }
};

struct PerformanceTaskState {
  // The boundary of the last saved update applied ahead of buffered audio.
  std::optional<std::uint64_t> applied_boundary;
  PerformanceTask task;
  std::optional<sound::PerformanceEditSession> performance;
  std::optional<std::filesystem::path> file;
  SharedBackgroundLane lane;
  SharedSynthesisBudget budget;
  // Names the open performance; the first installed is 1.
  std::uint64_t identity = 0;
  // Adopted from a recording and not saved yet.
  bool dirty = false;
  std::uint8_t file_kind = kPerformanceCompiledKind;
};

PerformanceTaskState new_performance_task_state(SharedBackgroundLane lane,
                                                SharedSynthesisBudget budget);

// What `poll_performance_jobs` reports, kinds in order.
struct PerformanceTaskOutcome {
  struct Opened {
    std::filesystem::path path;
  };
  struct Saved {
    std::filesystem::path path;
  };
  struct ExportedWav {
    std::filesystem::path path;
  };
  struct ExportedCompiled {
    std::filesystem::path path;
  };
  struct Applied {
    std::string label;
    bool changed = false;
  };
  struct AppliedAhead {
    std::string label;
    std::uint64_t boundary = 0;
  };
  struct Failed {
    std::string message;
  };
  struct Nothing {};
  std::variant<Opened, Saved, ExportedWav, ExportedCompiled, Applied, AppliedAhead, Failed, Nothing>
      kind = Nothing{};
};

// The line the shell shows for an outcome; none for kind 7.
std::optional<std::string> performance_outcome_text(const PerformanceTaskOutcome& outcome);

struct PerformanceStatus {
  std::optional<std::uint64_t> applied_boundary;
  std::optional<std::filesystem::path> file;
  std::optional<std::string> undo_label;
  std::optional<std::string> redo_label;
  // Of the current compiled project, for the panel: the scene's digest, the
  // take's command count, the saved replacements, and the scene's rate.
  digest::Sha256Digest scene_digest{};
  std::uint64_t command_count = 0;
  // The take's length: its end frame less its start frame.
  std::uint64_t length_frames = 0;
  std::optional<std::uint64_t> replacement_count;
  std::uint32_t sample_rate = 0;
  std::uint64_t identity = 0;
  std::uint64_t revision = 0;
  std::optional<std::string> stage_text;
  bool open = false;
  bool unsaved = false;
  bool task_running = false;
  bool update_not_confirmed = false;
  bool undo_keeps_tempo = false;
  bool redo_keeps_tempo = false;
  bool redo_available = false;
  bool undo_available = false;
  std::uint8_t file_kind = kPerformanceCompiledKind;
  // 2 tempo, 1 curves, 0 compiled (and 0 while nothing is open).
  std::uint8_t content_kind = kPerformanceCompiledKind;
};

PerformanceStatus describe_saved_replay_update_state(const PerformanceTaskState& state);

// The shared preconditions of save, export and edit.
std::optional<std::string> require_idle_performance(const PerformanceTaskState& state);

// The kind a save to `path` writes, or its refusal: the extension, ASCII case
// folded ("kzproj" and "kzproject" compiled, "kzauto" curves, "kztempo"
// tempo), else the content kind; editable curves or tempo never go into a
// compiled project by saving, and editable tempo goes only into a file
// named as a tempo file.
tl::expected<std::uint8_t, std::string> performance_save_kind(const std::filesystem::path& path,
                                                              std::uint8_t content_kind);

// Each returns nothing or a refusal; a refusal changes nothing.
std::optional<std::string> start_performance_open_task(PerformanceTaskState& state,
                                                       std::filesystem::path path);
std::optional<std::string> start_performance_save_task(PerformanceTaskState& state,
                                                       std::filesystem::path path);
std::optional<std::string> start_performance_export_task(PerformanceTaskState& state,
                                                         std::filesystem::path path, bool compiled);
std::optional<std::string> start_performance_edit_task(PerformanceTaskState& state,
                                                       std::string label,
                                                       PerformanceEditBatch edits);
std::optional<std::string> adopt_recorded_performance(PerformanceTaskState& state,
                                                      const synth::PerformanceProject& recording);
// Only while idle.
bool close_performance(PerformanceTaskState& state);
// Replaces the open performance under the next identity.
std::optional<std::string> install_performance(PerformanceTaskState& state,
                                               sound::PerformanceEditSession session,
                                               std::optional<std::filesystem::path> file,
                                               std::uint8_t file_kind, bool dirty);

class SavedPlaybackHandles;

// Once per frame; also advances a saved update by at most one stage.
PerformanceTaskOutcome poll_performance_jobs(PerformanceTaskState& state,
                                             SavedPlaybackHandles& playback);

}  // namespace veltrane::engine
