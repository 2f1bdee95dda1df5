/*
 * Runs open, save, export and edit work for one performance on background lanes and folds the
 * results back into a PerformanceTaskState. The start functions check their preconditions, copy
 * what the job needs into it, spawn it and store its handle in state.task. The job reads, verifies
 * and writes without touching the state, and hands back an outcome. poll_performance_jobs collects
 * that outcome on the polling side, sets the task to idle and then installs a session, marks a
 * save or commits an edit. Refusals and failures travel as text, and identity and revision tie a
 * finished save to the document it was made from.
 */
#include "engine/performance/performance_tasks.hpp"

#include <utility>

#include "core/base/overloaded.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"
#include "engine/files/performance_file.hpp"
#include "engine/files/project_wav_render.hpp"
#include "engine/performance/saved_update.hpp"

namespace veltrane::engine {
namespace {

constexpr std::string_view kPerformanceFileLane = "performance-file";
constexpr std::string_view kPerformanceEditLane = "performance-edit";
// An automation document with no lanes still counts as curves when its quantum differs from this
// value, because a compiled project has nowhere to be recognised as holding another one; see
// content_kind_of.
constexpr std::uint32_t kCompiledSamplingQuantum = 64;

using FileOutcome = PerformanceFileOutcome;
using TaskOutcome = PerformanceTaskOutcome;

TaskOutcome task_failed(std::string message) {
  return TaskOutcome{TaskOutcome::Failed{std::move(message)}};
}

// Project leaves the switch and shares the final return, so a value outside the enumerators also
// maps to the compiled kind and each path returns a number.
std::uint8_t performance_file_kind_number(PerformanceFileKind kind) noexcept {
  switch (kind) {
    case PerformanceFileKind::Tempo:
      return kPerformanceTempoKind;
    case PerformanceFileKind::Automation:
      return kPerformanceCurvesKind;
    case PerformanceFileKind::Project:
      break;
  }
  return kPerformanceCompiledKind;
}

// Gives null both when the session has no current document and when that document carries no
// automation, so callers need only one test.
const sound::PerformanceAutomation* session_automation(
    const sound::PerformanceEditSession& session) {
  const auto& document = session.current.document;
  return document ? sound::performance_entry_automation(*document) : nullptr;
}

// Decides what the open performance holds, as opposed to what its file was. The order matters:
// tempo outranks curves and curves outrank compiled. The answer feeds performance_save_kind, where
// a kind ranked too low would let editable data be flattened into a compiled project.
std::uint8_t content_kind_of(const PerformanceTaskState& state) {
  if (!state.performance) return kPerformanceCompiledKind;
  const auto& document = state.performance->current.document;
  // Either sign is enough: a performance opened from or saved as a tempo file stays tempo, and so
  // does one whose current document has a tempo, whatever its file kind.
  if (state.file_kind == kPerformanceTempoKind || (document && document->tempo)) {
    return kPerformanceTempoKind;
  }
  if (state.file_kind == kPerformanceCurvesKind) return kPerformanceCurvesKind;
  if (const sound::PerformanceAutomation* automation = session_automation(*state.performance)) {
    const synth::AutomatedPerformance& opened = automation->opened();
    // With file kind 0, no lanes and quantum 64 the result is compiled (0); one lane, or no lanes
    // with quantum 32, makes it curves (1).
    if (!opened.lanes.empty() || opened.quantum != kCompiledSamplingQuantum) {
      return kPerformanceCurvesKind;
    }
  }
  return kPerformanceCompiledKind;
}

// Only a saved update has stage text; file tasks, edits and idle give none. Stages without a case
// of their own fall to the default text.
std::optional<std::string> performance_stage_text(const PerformanceTask& task) {
  const auto* update = std::get_if<SavedUpdateProgress>(&task.kind);
  if (!update) return std::nullopt;
  switch (update->stage) {
    case kSavedStageFinished:
      return std::string("Finished");
    case kSavedStageWaiting:
      return std::string("Waiting for saved source");
    case kSavedStagePreparing:
      return std::string("Preparing saved controls");
    case kSavedStageApplying:
      return std::string("Applying to saved audio");
    default:
      return std::string("Update not confirmed");
  }
}

// Runs on the lane and consumes the request: the path moves into the outcome on success. The new
// session exists only in that outcome until take_file_outcome installs it, so a failed open leaves
// the current performance as it was.
FileOutcome run_open(PerformanceFileJob::Open& open) {
  auto read = read_performance_file(open.path, open.budget);
  if (!read) return FileOutcome::failure(std::move(read.error()));
  const std::uint8_t kind = performance_file_kind_number(read->kind);
  auto entry = std::make_shared<const synth::TempoDocument>(std::move(read->clock));
  // The session is built from the entry alone and the kind was read above, so the reader's
  // separate automation is let go before the session is opened.
  read->automation.reset();
  auto session =
      sound::open_performance_edit_session(std::move(entry), sound::kPerformanceHistoryEntries,
                                           sound::kPerformanceHistoryBytes, open.budget);
  if (!session)
    return FileOutcome::failure(sound::fmt_performance_authoring_error(session.error()));
  return FileOutcome{FileOutcome::Opened{std::move(*session), std::move(open.path), kind}};
}

// Needs a document whose performance is set, which run_save checks first; the compiled branch at
// the end dereferences it without a test.
tl::expected<void, std::string> write_document(const PerformanceFileJob::Save& save) {
  const synth::TempoDocument& document = *save.document;
  if (save.file_kind == kPerformanceTempoKind) {
    // The tempo text is produced in memory first, so a document that cannot be expressed returns
    // its error before the target path is touched.
    auto bytes = synth::write_tempo_file(document);
    if (!bytes) return tl::unexpected(synth::fmt_musical_clock_error(bytes.error()));
    return write_bytes_atomically(save.path, *bytes);
  }
  if (save.file_kind == kPerformanceCurvesKind) {
    const sound::PerformanceAutomation* automation = sound::performance_entry_automation(document);
    // Reached when the name ends in .kzauto but the document is plain: performance_save_kind
    // accepts that name for compiled content, and the missing automation is noticed only here.
    if (!automation) {
      return tl::unexpected(std::string("performance holds no automation document"));
    }
    // The editable form is written, that is the opened project with its lanes and quantum; the
    // baked project is left out.
    const synth::AutomatedPerformance& opened = automation->opened();
    return write_automation_document_file(
        save.path, synth::AutomationDocument{opened.project, opened.lanes, opened.quantum});
  }
  return write_compiled_project_file(save.path, *document.performance);
}

// Checks, writes, then releases. Identity, revision and file kind pass through unchanged, so that
// take_saved can compare them with the state at the time the result is collected.
FileOutcome run_save(PerformanceFileJob::Save& save) {
  if (!save.document || !save.document->performance) {
    return FileOutcome::failure(std::string(kPerformanceGoneText));
  }
  // Verification comes before the write, so a refused document leaves the target file alone.
  if (auto verified = verify_performance_document(*save.document, save.budget); !verified) {
    return FileOutcome::failure(std::move(verified.error()));
  }
  auto written = write_document(save);
  // write_document borrows the document through this pointer, so it may be released only after the
  // write. Dropping it and the budget here, ahead of the error test, covers the failed path too.
  save.document.reset();
  save.budget.reset();
  if (!written) return FileOutcome::failure(std::move(written.error()));
  return FileOutcome{
      FileOutcome::Saved{std::move(save.path), save.identity, save.revision, save.file_kind}};
}

// The project must not be null; start_performance_export_task refuses to spawn a job without one.
// Handing the budget to the options means it is released when this function returns.
FileOutcome run_export_wav(PerformanceFileJob::ExportWav& job) {
  ProjectWavRenderOptions options;
  options.budget = std::move(job.budget);
  auto rendered = render_project_to_float_wav_file(job.path, *job.project, options);
  job.project.reset();
  if (!rendered) return FileOutcome::failure(std::move(rendered.error()));
  return FileOutcome{FileOutcome::ExportedWav{std::move(job.path)}};
}

// Like a save, but of the project alone: no identity or revision is carried, since an export does
// not change whether the performance counts as saved.
FileOutcome run_export_compiled(PerformanceFileJob::ExportCompiled& job) {
  if (auto verified = verify_performance_project(*job.project, job.budget); !verified) {
    return FileOutcome::failure(std::move(verified.error()));
  }
  auto written = write_compiled_project_file(job.path, *job.project);
  job.project.reset();
  job.budget.reset();
  if (!written) return FileOutcome::failure(std::move(written.error()));
  return FileOutcome{FileOutcome::ExportedCompiled{std::move(job.path)}};
}

}  // namespace

// The visitors take mutable references because the handlers move out and reset the captured
// fields. A job is therefore spent after one call.
PerformanceFileOutcome PerformanceFileJob::operator()() {
  return std::visit(base::Overloaded{
                        [](Open& open) { return run_open(open); },
                        [](Save& save) { return run_save(save); },
                        [](ExportWav& job) { return run_export_wav(job); },
                        [](ExportCompiled& job) { return run_export_compiled(job); },
                    },
                    kind);
}

// Edits are applied to the transaction, not to the session. The session changes only when
// take_edit_outcome commits the result, so a failed batch leaves it as it was.
PerformanceEditOutcome PerformanceEditJob::operator()() {
  auto result = sound::apply_performance_edits(transaction, edits);
  // Swapping with an empty temporary destroys the edits at the end of this statement, on success
  // and failure alike, instead of keeping them until the job itself is destroyed.
  PerformanceEditBatch().swap(edits);
  if (!result) {
    return PerformanceEditOutcome::failure(sound::fmt_performance_authoring_error(result.error()));
  }
  return PerformanceEditOutcome{std::move(*result)};
}

PerformanceFileHandle spawn_performance_file_lane_job(const SharedBackgroundLane& lane,
                                                      std::string_view lane_name,
                                                      PerformanceFileJob job) {
  return spawn_background_lane_job<PerformanceFileOutcome>(lane, lane_name, std::move(job));
}

PerformanceEditHandle spawn_performance_edit_lane_job(const SharedBackgroundLane& lane,
                                                      std::string_view lane_name,
                                                      PerformanceEditJob job) {
  return spawn_background_lane_job<PerformanceEditOutcome>(lane, lane_name, std::move(job));
}

// Up to three projects are checked: the automation's opened and baked ones, then the document's
// own performance. The first refusal is returned and ends the check; a document with neither
// automation nor performance passes.
tl::expected<void, std::string> verify_performance_document(const synth::TempoDocument& document,
                                                            const SharedSynthesisBudget& budget) {
  if (const sound::PerformanceAutomation* automation =
          sound::performance_entry_automation(document)) {
    for (const synth::PerformanceProject* project :
         {&automation->opened().project, &automation->opened().baked}) {
      if (auto admitted = check_project_assets_admitted(*project, budget); !admitted) {
        return admitted;
      }
    }
  }
  if (document.performance) return check_project_assets_admitted(*document.performance, budget);
  return {};
}

tl::expected<void, std::string> verify_performance_project(const synth::PerformanceProject& project,
                                                           const SharedSynthesisBudget& budget) {
  return check_project_assets_admitted(project, budget);
}

// The fixed numbers lie above the update stages 0 to 6, so one comparison can single out an
// update. The explicit return types are needed because std::visit requires the same result type
// from every visitor, and a bare literal would give int.
std::uint8_t PerformanceTask::stage() const noexcept {
  return std::visit(base::Overloaded{
                        [](const SavedUpdateProgress& update) { return update.stage; },
                        [](const PerformanceFileTask&) -> std::uint8_t { return 7; },
                        [](const PerformanceEditTask&) -> std::uint8_t { return 8; },
                        [](const PerformanceIdle&) -> std::uint8_t { return 9; },
                    },
                    kind);
}

PerformanceTaskState new_performance_task_state(SharedBackgroundLane lane,
                                                SharedSynthesisBudget budget) {
  PerformanceTaskState state;
  state.lane = std::move(lane);
  state.budget = std::move(budget);
  return state;
}

std::optional<std::string> performance_outcome_text(const PerformanceTaskOutcome& outcome) {
  return std::visit(
      base::Overloaded{
          [](const TaskOutcome::Opened& o) -> std::optional<std::string> {
            return "Opened performance " + o.path.string();
          },
          [](const TaskOutcome::Saved& o) -> std::optional<std::string> {
            return "Saved performance " + o.path.string();
          },
          [](const TaskOutcome::ExportedWav& o) -> std::optional<std::string> {
            return "Exported performance " + o.path.string();
          },
          [](const TaskOutcome::ExportedCompiled& o) -> std::optional<std::string> {
            return "Exported compiled performance " + o.path.string();
          },
          [](const TaskOutcome::Applied& o) -> std::optional<std::string> {
            // An edit that committed without altering anything is still an Applied outcome; its
            // label is then dropped in favour of the fixed text.
            if (!o.changed) return std::string("Performance unchanged");
            return o.label + " applied";
          },
          [](const TaskOutcome::AppliedAhead& o) -> std::optional<std::string> {
            return o.label + " applied; buffered audio plays first";
          },
          [](const TaskOutcome::Failed& o) -> std::optional<std::string> { return o.message; },
          [](const TaskOutcome::Nothing&) -> std::optional<std::string> { return std::nullopt; },
      },
      outcome.kind);
}

// Builds a fresh snapshot by value. The fields set before the early return are valid with nothing
// open; the rest then keep their defaults, so unsaved is false and both labels are empty. The
// open, save and adopt functions use it for their own decisions, so a change here also changes
// what they refuse.
PerformanceStatus describe_saved_replay_update_state(const PerformanceTaskState& state) {
  PerformanceStatus status;
  status.applied_boundary = state.applied_boundary;
  status.file = state.file;
  status.identity = state.identity;
  status.stage_text = performance_stage_text(state.task);
  status.task_running = !state.task.idle();
  // True only for a saved update in an early stage: file, edit and idle report 7, 8 and 9 and so
  // never fall below the waiting stage.
  status.update_not_confirmed = state.task.stage() < kSavedStageWaiting;
  status.file_kind = state.file_kind;
  status.content_kind = content_kind_of(state);
  if (!state.performance) return status;
  const sound::PerformanceEditSession& session = *state.performance;
  status.open = true;
  // Two sources are joined: dirty covers a recording adopted but never written, which has no edits
  // yet, and modified covers edits made in the session.
  status.unsaved = state.dirty || session.modified;
  status.revision = session.revision;
  const auto& undo = session.history.entries;
  const auto& redo = session.history.redo;
  status.undo_available = !undo.empty();
  status.redo_available = !redo.empty();
  if (!undo.empty()) {
    status.undo_label = undo.back().label;
    // Undo would restore the entry's before side, so that side is compared with the current tempo.
    // Redo would restore the after side and compares that one below.
    status.undo_keeps_tempo = undo.back().before.tempo_identity == session.current.tempo_identity;
  }
  if (!redo.empty()) {
    status.redo_label = redo.back().label;
    status.redo_keeps_tempo = redo.back().after.tempo_identity == session.current.tempo_identity;
  }
  const auto& document = session.current.document;
  if (document && document->performance) {
    const synth::PerformanceProject& project = *document->performance;
    if (project.cold_scene) {
      status.scene_digest = project.cold_scene->digest;
      status.sample_rate = project.cold_scene->sample_rate;
    }
    if (project.take) {
      status.command_count = project.take->commands().size();
      const synth::TakeMetadata& take = project.take->metadata();
      // An end at or before the start gives 0 rather than a wrapped unsigned difference: start
      // 1000 and end 49000 give 48000, start 1000 and end 900 give 0.
      status.length_frames =
          take.end_frame > take.start_frame ? take.end_frame - take.start_frame : 0;
    }
    // Without a timeline the count stays empty, which differs from a timeline with 0 entries.
    if (project.timeline) status.replacement_count = project.timeline->entries.size();
  }
  return status;
}

// A running task is reported first, even when nothing is open. Once this returns nothing, callers
// may dereference state.performance.
std::optional<std::string> require_idle_performance(const PerformanceTaskState& state) {
  if (!state.task.idle()) return std::string(kPerformanceTaskRunningText);
  if (!state.performance) return std::string(kNoPerformanceText);
  return std::nullopt;
}

// The extension picks a candidate kind, then the content kind may veto it. With curves (1),
// "a.kzproj" is refused, while "a.kzauto" and "a" both give 1. With compiled content (0),
// "a.KZPROJ" gives 0.
tl::expected<std::uint8_t, std::string> performance_save_kind(const std::filesystem::path& path,
                                                              std::uint8_t content_kind) {
  std::string extension = path.extension().string();
  // The standard library returns the extension with its dot. A name that is only ".kzauto" has an
  // empty extension there, and so falls back to the content kind.
  if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::uint8_t kind = content_kind;
  if (extension == "kzproj" || extension == "kzproject") {
    kind = kPerformanceCompiledKind;
  } else if (extension == "kzauto") {
    kind = kPerformanceCurvesKind;
  } else if (extension == "kztempo") {
    kind = kPerformanceTempoKind;
  }
  // Editable tempo is written only where the name asks for a tempo file.
  if (extension == "kztempo") return kind;
  // Tested on the content and not on the candidate: for tempo content a plain "a" yields candidate
  // 2 as well, yet is refused because its name does not end in .kztempo.
  if (content_kind == kPerformanceTempoKind)
    return tl::unexpected(std::string(kSaveTempoAsTempoText));
  if (content_kind == kPerformanceCurvesKind && kind == kPerformanceCompiledKind) {
    return tl::unexpected(std::string(kSaveCurvesAsAutomationText));
  }
  return kind;
}

// No open performance is needed, only that none has unsaved changes. The current one stays in
// place while the job runs and is replaced when the poll collects the result.
std::optional<std::string> start_performance_open_task(PerformanceTaskState& state,
                                                       std::filesystem::path path) {
  if (!state.task.idle() || describe_saved_replay_update_state(state).unsaved) {
    return std::string(kFinishBeforeOpeningText);
  }
  PerformanceFileJob job{PerformanceFileJob::Open{std::move(path), state.budget}};
  state.task.kind = PerformanceFileTask{
      spawn_performance_file_lane_job(state.lane, kPerformanceFileLane, std::move(job))};
  return std::nullopt;
}

std::optional<std::string> start_performance_save_task(PerformanceTaskState& state,
                                                       std::filesystem::path path) {
  if (auto refused = require_idle_performance(state)) return refused;
  auto kind = performance_save_kind(path, describe_saved_replay_update_state(state).content_kind);
  if (!kind) return std::move(kind.error());
  const sound::PerformanceEditSession& session = *state.performance;
  // The job shares the immutable document and records which identity and revision it belongs to;
  // take_saved relies on both to recognise a result that no longer matches.
  PerformanceFileJob job{PerformanceFileJob::Save{std::move(path), session.current.document,
                                                  state.identity, session.revision, *kind,
                                                  state.budget}};
  state.task.kind = PerformanceFileTask{
      spawn_performance_file_lane_job(state.lane, kPerformanceFileLane, std::move(job))};
  return std::nullopt;
}

// Unsaved changes do not block an export, and the outcome leaves the session, its file and its
// dirty flag untouched.
std::optional<std::string> start_performance_export_task(PerformanceTaskState& state,
                                                         std::filesystem::path path,
                                                         bool compiled) {
  if (auto refused = require_idle_performance(state)) return refused;
  const auto& document = state.performance->current.document;
  // This copy of the shared pointer keeps the project alive for the job, independently of what
  // later happens to the session.
  std::shared_ptr<const synth::PerformanceProject> project =
      document ? document->performance : nullptr;
  if (!project) return std::string(kNoPerformanceText);
  PerformanceFileJob job = compiled ? PerformanceFileJob{PerformanceFileJob::ExportCompiled{
                                          std::move(path), std::move(project), state.budget}}
                                    : PerformanceFileJob{PerformanceFileJob::ExportWav{
                                          std::move(path), std::move(project), state.budget}};
  state.task.kind = PerformanceFileTask{
      spawn_performance_file_lane_job(state.lane, kPerformanceFileLane, std::move(job))};
  return std::nullopt;
}

std::optional<std::string> start_performance_edit_task(PerformanceTaskState& state,
                                                       std::string label,
                                                       PerformanceEditBatch edits) {
  if (auto refused = require_idle_performance(state)) return refused;
  // The transaction is begun while the label is still intact; the label is moved into the task
  // only afterwards, so these two statements cannot trade places.
  PerformanceEditJob job{sound::begin_performance_edit_transaction(*state.performance, label),
                         std::move(edits)};
  state.task.kind = PerformanceEditTask{
      std::move(label),
      spawn_performance_edit_lane_job(state.lane, kPerformanceEditLane, std::move(job))};
  return std::nullopt;
}

// Works at once on the calling thread, without a lane or a task. The result is installed with no
// file and as dirty, so it counts as unsaved until a save is collected.
std::optional<std::string> adopt_recorded_performance(PerformanceTaskState& state,
                                                      const synth::PerformanceProject& recording) {
  if (!state.task.idle() || describe_saved_replay_update_state(state).unsaved) {
    return std::string(kSaveBeforeAdoptingText);
  }
  auto session = sound::open_performance_edit_session_from_project(
      recording, sound::kPerformanceHistoryEntries, sound::kPerformanceHistoryBytes, state.budget);
  if (!session) return sound::fmt_performance_authoring_error(session.error());
  return install_performance(state, std::move(*session), std::nullopt, kPerformanceCompiledKind,
                             true);
}

// Unsaved changes go with the session, so any question to the user belongs before this call. The
// identity is kept, which makes the next installed performance get a new number instead of reusing
// this one.
bool close_performance(PerformanceTaskState& state) {
  if (!state.task.idle()) return false;
  state.performance.reset();
  state.applied_boundary.reset();
  state.file.reset();
  state.dirty = false;
  return true;
}

// The exhaustion test precedes every assignment, so a refusal leaves the state whole. The boundary
// is cleared because it described the performance being replaced. Whether a task is running is not
// checked here; callers see to that.
std::optional<std::string> install_performance(PerformanceTaskState& state,
                                               sound::PerformanceEditSession session,
                                               std::optional<std::filesystem::path> file,
                                               std::uint8_t file_kind, bool dirty) {
  if (state.identity == UINT64_MAX) return std::string(kPerformanceIdentitiesExhaustedText);
  state.identity += 1;
  state.performance = std::move(session);
  state.applied_boundary.reset();
  state.file = std::move(file);
  state.file_kind = file_kind;
  state.dirty = dirty;
  return std::nullopt;
}

namespace {

// By now the file is already written; what is decided here is whether the open performance may
// count as saved. If revision 5 was written and the session is at 6, it may not, and its file,
// kind and flags stay as they are.
TaskOutcome take_saved(PerformanceTaskState& state, FileOutcome::Saved saved) {
  if (!state.performance) return task_failed(std::string(kPerformanceGoneText));
  if (saved.identity != state.identity || saved.revision != state.performance->revision) {
    return task_failed(std::string(kSavedPerformanceOlderText));
  }
  sound::mark_performance_entry_saved(*state.performance);
  state.dirty = false;
  state.file = saved.path;
  // The written kind becomes the performance's kind, which content_kind_of reads: saving as a
  // tempo file makes later saves follow the tempo rules.
  state.file_kind = saved.file_kind;
  return TaskOutcome{TaskOutcome::Saved{std::move(saved.path)}};
}

TaskOutcome take_file_outcome(PerformanceTaskState& state, FileOutcome outcome) {
  return std::visit(
      base::Overloaded{
          [&](FileOutcome::Opened& opened) {
            // The path is copied into the state here because the original is still needed for the
            // reported outcome below.
            if (auto refused = install_performance(state, std::move(opened.session), opened.path,
                                                   opened.file_kind, false)) {
              return task_failed(std::move(*refused));
            }
            return TaskOutcome{TaskOutcome::Opened{std::move(opened.path)}};
          },
          [&](FileOutcome::Saved& saved) { return take_saved(state, std::move(saved)); },
          [](FileOutcome::ExportedWav& exported) {
            return TaskOutcome{TaskOutcome::ExportedWav{std::move(exported.path)}};
          },
          [](FileOutcome::ExportedCompiled& exported) {
            return TaskOutcome{TaskOutcome::ExportedCompiled{std::move(exported.path)}};
          },
          [](FileOutcome::Failed& failed) { return task_failed(std::move(failed.message)); },
      },
      outcome.kind);
}

// Handles the result on the polling side. The failure alternative is ruled out first, since
// std::get on the wrong alternative throws. The value returned by the commit becomes the changed
// flag that selects the text.
TaskOutcome take_edit_outcome(PerformanceTaskState& state, std::string label,
                              PerformanceEditOutcome outcome) {
  if (auto* failed = std::get_if<PerformanceEditOutcome::Failed>(&outcome.kind)) {
    return task_failed(std::move(failed->message));
  }
  if (!state.performance) return task_failed(std::string(kPerformanceGoneText));
  auto committed = sound::commit_performance_edit_result(
      *state.performance, std::move(std::get<sound::PerformanceAuthoringResult>(outcome.kind)));
  if (!committed) return task_failed(sound::fmt_performance_authoring_error(committed.error()));
  return TaskOutcome{TaskOutcome::Applied{std::move(label), *committed}};
}

}  // namespace

// Never starts work by itself; it advances or collects the one current task. Nothing is returned
// while idle and while a job has no result yet, and the task then stays in place for the next
// call.
PerformanceTaskOutcome poll_performance_jobs(PerformanceTaskState& state,
                                             SavedPlaybackHandles& playback) {
  if (auto* update = std::get_if<SavedUpdateProgress>(&state.task.kind)) {
    // The progress is moved out before the task becomes idle, because that assignment destroys the
    // alternative that update points into.
    SavedUpdateProgress progress = std::move(*update);
    state.task.kind = PerformanceIdle{};
    TaskOutcome outcome =
        advance_saved_update(progress, state.identity, state.performance, playback, state.lane);
    if (const auto* ahead = std::get_if<TaskOutcome::AppliedAhead>(&outcome.kind)) {
      state.applied_boundary = ahead->boundary;
    }
    // An unfinished update is put back with its new stage so that the next call continues it; a
    // finished one leaves the task idle.
    if (progress.stage != kSavedStageFinished) state.task.kind = std::move(progress);
    return outcome;
  }
  if (auto* file = std::get_if<PerformanceFileTask>(&state.task.kind)) {
    if (!background_slot_is_occupied(file->handle)) return TaskOutcome{};
    // The handle leaves the task before idle is assigned, which would destroy it. Waiting happens
    // only after the slot was seen occupied, and the task is already idle when the outcome is
    // applied.
    PerformanceFileHandle handle = std::move(file->handle);
    state.task.kind = PerformanceIdle{};
    return take_file_outcome(state, wait_background_slot_result(std::move(handle)));
  }
  if (auto* edit = std::get_if<PerformanceEditTask>(&state.task.kind)) {
    if (!background_slot_is_occupied(edit->handle)) return TaskOutcome{};
    PerformanceEditHandle handle = std::move(edit->handle);
    // The label lives in the same task alternative as the handle, so it too must be taken out
    // before the task is set to idle.
    std::string label = std::move(edit->label);
    state.task.kind = PerformanceIdle{};
    return take_edit_outcome(state, std::move(label),
                             wait_background_slot_result(std::move(handle)));
  }
  return TaskOutcome{};
}

}  // namespace veltrane::engine
