/*
 * Carries out the performance actions by combining three partners kept in the application state:
 * the background task service, the audio session client and the curve editor port.
 * apply_performance_action sends each kind to a handler that judges copies of the current state
 * and then refuses, asks for a path or starts a task. Started tasks finish later: poll_performance
 * collects the outcome and lets the editor follow the changed document. Recording, opening and
 * closing go through request_performance_intent, which may park them in `pending` until the
 * unsaved work is saved or discarded. attach_performance_service has to run first, because several
 * handlers dereference the playback handle it creates.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/program_state/app_state.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/engine_input_actions.hpp"
#include "app/program_state/performance/automation_curve_editor.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/performance/performance_automation.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/automation/automation_bake.hpp"
#include "engine/performance/saved_playback.hpp"
#include "engine/performance/saved_update.hpp"
#include "engine/service/engine_client.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::app {

// ---- The curve editor without drafts -------------------------------------------

void CurveEditorPort::adopt_performance(const engine::PerformanceStatus& status) {
  // A lane number has a meaning only within its own performance, so another identity drops it,
  // while a new status of the same performance keeps the choice.
  if (status.identity != adopted_identity_) selected_lane.reset();
  adopted_identity_ = status.identity;
}

tl::expected<std::vector<sound::PerformanceEdit>, std::string> CurveEditorPort::build_curve_edits(
    const engine::PerformanceStatus&) {
  // An empty list is a success, not a refusal: apply_draft takes it as nothing to apply and leaves
  // without a message.
  return std::vector<sound::PerformanceEdit>{};
}

void CurveEditorPort::select_curve_lane(const synth::AutomatedPerformance& document,
                                        std::uint64_t lane) {
  // With three lanes, 2 is accepted and 3 is ignored; an ignored index leaves the earlier choice
  // standing.
  if (lane < document.lanes.size()) selected_lane = lane;
}

// The false makes choose_lane put the "no available saved controls" sentence into the editor's
// message.
bool CurveEditorPort::select_saved_controls(const synth::IndexedTimeline&) { return false; }

void CurveEditorPort::reconcile(const engine::PerformanceStatus& status) {
  // Without a draft there is nothing to carry over to the edited document, so following the
  // identity is enough.
  adopt_performance(status);
}

// The editor keeps the address of `tasks`, so `tasks` must stay declared before `curves`: members
// are built in declaration order. For the same reason a copy of the shared editor pointer must not
// be used once this state is gone.
PerformanceAppState::PerformanceAppState()
    : tasks(engine::new_performance_task_state(nullptr, nullptr)),
      curves(std::make_shared<AutomationCurveEditor>(tasks)) {}
// Defined here and not in the header, where EngineSavedPlayback is only declared: the unique_ptr
// needs the complete type to delete it.
PerformanceAppState::~PerformanceAppState() = default;

// Needs the lanes, the budget and the client of `state` to be in place. The playback handle starts
// with a null project, since no replay has been accepted yet; replay_performance later puts one
// with an owner in its place.
void attach_performance_service(AppState& state) {
  PerformanceAppState& performance = *state.performance;
  performance.tasks.lane = state.lanes;
  performance.tasks.budget = state.budget;
  performance.playback = std::make_unique<engine::EngineSavedPlayback>(state.client(), nullptr);
}

// Covers the service alone. A curve draft lives in the editor and does not show up here, which is
// why callers ask curves->dirty() as well.
engine::PerformanceStatus performance_status(const AppState& state) {
  return engine::describe_saved_replay_update_state(state.performance->tasks);
}

bool performance_holds_unsaved_work(const AppState& state) {
  return performance_status(state).unsaved || state.performance->curves->dirty();
}

namespace {

using Kind = AppActionKind;

// The decisions of one action, from copies taken as it starts.
struct Snapshots {
  engine::PlaybackSessionState session;
  engine::PerformanceStatus tasks;
  bool busy = false;
  bool draft = false;
};

// The members of the braced list are evaluated from left to right, so the session is copied before
// the task status and the busy flag. The copies do not follow later changes: after a file dialog
// they still show the moment before it.
Snapshots take_snapshots(AppState& state) {
  const engine::EngineClient client = state.client();
  return Snapshots{client.snapshot_session_state(), performance_status(state),
                   client.session_is_busy(), state.performance->curves->dirty()};
}

// No text means no news, and the sentence already in the status line stays.
void report(AppState& state, std::optional<std::string> text) {
  if (text) state.status_message = std::move(*text);
}

// Opening offers one ending more than saving writes: `kzproject` has no row in kSaveKinds.
const desktop::FileTypeFilter kOpenFilter{"Ostrim performance",
                                          {"kzproj", "kzproject", "kzauto", "kztempo"}};

struct SaveKindRow {
  const char* filter;
  const char* extension;
  const char* name;
};
// The row number is the content kind, so the order is fixed: kind 1 must find the kzauto row.
// save_performance limits its index to these three rows.
constexpr SaveKindRow kSaveKinds[] = {
    {"Ostrim performance", "kzproj", "performance.kzproj"},
    {"Editable performance", "kzauto", "performance.kzauto"},
    {"Performance with tempo", "kztempo", "performance.kztempo"},
};

// The chosen path; none when the user cancelled. A dialog that could not
// be shown says so in the status line.
std::optional<std::string> ask_save_path(AppState& state, const char* filter, const char* extension,
                                         const char* name) {
  desktop::SaveDialogRequest request;
  request.filters.push_back(desktop::FileTypeFilter{filter, {extension}});
  request.proposed_name = name;
  desktop::SaveDialogAnswer answer = state.save_dialog(request);
  // The answer has two layers: the outer one fails when the dialog could not be shown, the inner
  // one is empty when the user cancelled. Only the first writes a status text, so a caller that
  // gets none can simply return.
  if (!answer) {
    state.status_message = std::move(answer.error());
    return std::nullopt;
  }
  if (!*answer) return std::nullopt;
  return (*answer)->string();
}

std::optional<std::string> ask_open_path(AppState& state) {
  desktop::OpenDialogRequest request;
  request.filters.push_back(kOpenFilter);
  desktop::OpenDialogAnswer answer = state.open_dialog(request);
  if (!answer) {
    state.status_message = std::move(answer.error());
    return std::nullopt;
  }
  if (!*answer) return std::nullopt;
  return (*answer)->string();
}

// Writes to the known file if that still fits the content, otherwise asks for a path. The status
// text set at the end only says that the task started; its result arrives through
// poll_performance.
void save_performance(AppState& state) {
  const Snapshots now = take_snapshots(state);
  // Tested before the dialog, so that nobody picks a path for a save that recording rules out.
  // save_performance_file makes its own checks for a draft and a busy session.
  if (now.session.recording) {
    state.status_message = std::string(kFinishRecordingBeforeSavingText);
    return;
  }
  // Kinds 0 to 2 have a row in kSaveKinds; anything above falls back to 0, so a kind of 5 would be
  // offered as performance.kzproj.
  const std::uint8_t kind = now.tasks.content_kind < 3 ? now.tasks.content_kind : 0;
  std::optional<std::string> path;
  // A file is reused only while its kind equals that of the content. If a kind 0 file is open and
  // the content has become kind 1, the user is asked again, with performance.kzauto proposed, and
  // the old file is not overwritten with another format.
  if (now.tasks.file && now.tasks.file_kind == kind) {
    path = now.tasks.file->string();
  } else {
    const SaveKindRow& row = kSaveKinds[kind];
    path = ask_save_path(state, row.filter, row.extension, row.name);
    if (!path) return;
  }
  std::optional<std::string> refused = save_performance_file(state, std::move(*path));
  state.status_message = refused ? std::move(*refused) : std::string(kSavingPerformanceText);
}

// Loads the open performance into the session for playback. Each condition that stands in the way
// ends the action without a status text.
void replay_performance(AppState& state) {
  const Snapshots now = take_snapshots(state);
  PerformanceAppState& performance = *state.performance;
  if (now.tasks.task_running || now.draft || now.busy || !performance.tasks.performance) return;
  const auto& document = performance.tasks.performance->current.document;
  if (!document || !document->performance) return;
  // This shared pointer keeps the project alive even if an edit replaces the current document. The
  // session options and the new playback handle both get this same pointer as their owner.
  std::shared_ptr<const synth::PerformanceProject> project = document->performance;
  engine::ReplayOptions options;
  options.document = now.tasks.identity;
  options.revision = now.tasks.revision;
  options.owner = project;
  const engine::EngineClient client = state.client();
  // The old playback handle and the session-bound state are given up only after the session took
  // the load; a refused load leaves both as they were.
  if (!client.load_performance_into_session(project, options)) return;
  performance.playback = std::make_unique<engine::EngineSavedPlayback>(client, project);
  clear_session_bound_state(state);
}

void export_wav(AppState& state) {
  // Only recording is tested ahead of the dialog. A draft or a busy session is refused by
  // export_performance_wav, whose sentence then lands in the status line.
  if (state.client().snapshot_session_state().recording) {
    state.status_message = std::string(kFinishRecordingBeforeExportingText);
    return;
  }
  std::optional<std::string> path =
      ask_save_path(state, "Stereo float WAV", "wav", "performance.wav");
  if (!path) return;
  std::optional<std::string> refused = export_performance_wav(state, std::move(*path));
  state.status_message = refused ? std::move(*refused) : std::string(kRenderingPerformanceText);
}

void export_compiled(AppState& state) {
  const Snapshots now = take_snapshots(state);
  // Leaves silently before the dialog; export_compiled_performance repeats both tests with a text,
  // for callers that bring their own path.
  if (now.draft || now.busy) return;
  std::optional<std::string> path =
      ask_save_path(state, "Compiled performance", "kzproj", "performance-compiled.kzproj");
  if (!path) return;
  std::optional<std::string> refused = export_compiled_performance(state, std::move(*path));
  state.status_message = refused ? std::move(*refused) : std::string(kExportingCompiledText);
}

// One removal anywhere in the batch is enough, whatever the other edits are.
bool removes_a_lane(const std::vector<sound::PerformanceEdit>& edits) {
  for (const sound::PerformanceEdit& edit : edits) {
    if (std::holds_alternative<sound::PerformanceEdit::RemoveLane>(edit.kind)) return true;
  }
  return false;
}

// Serves both direct edits and an applied draft, and picks one of two routes: with running audio
// the edits go through the saved playback handle, with stopped audio they become an ordinary edit
// task. On either route an empty result means that the work has started.
void edit_curves(AppState& state, std::string label, std::vector<sound::PerformanceEdit> edits) {
  PerformanceAppState& performance = *state.performance;
  // A draft blocks removals only. It must not block every edit, because apply_draft comes through
  // here while its own draft is still dirty.
  if (performance.curves->dirty() && removes_a_lane(edits)) {
    state.status_message = std::string(kApplyCurvesBeforeRemovingText);
    return;
  }
  const engine::EngineClient client = state.client();
  const engine::PlaybackSessionState session = client.snapshot_session_state();
  // audio_running selects the route below, so a session that is just changing state has to settle
  // first.
  if (session.transition_pending || client.session_is_busy()) {
    state.status_message = std::string(kWaitForSessionBeforeEditingText);
    return;
  }
  if (session.audio_running) {
    std::optional<std::string> refused = engine::request_saved_edit_update(
        performance.tasks, *performance.playback, std::move(label), std::move(edits));
    state.status_message = refused ? std::move(*refused) : std::string(kPreparingSavedControlsText);
    return;
  }
  std::optional<std::string> refused =
      engine::start_performance_edit_task(performance.tasks, std::move(label), std::move(edits));
  state.status_message = refused ? std::move(*refused) : std::string(kPreparingPerformanceText);
}

// With running audio the step is prepared in the background and the playback handle is passed
// along; with stopped audio the history is changed in place and takes effect at once.
void step_history(AppState& state, bool redo) {
  const Snapshots now = take_snapshots(state);
  PerformanceAppState& performance = *state.performance;
  if (now.session.transition_pending || now.busy || now.draft || now.tasks.task_running) return;
  if (now.session.audio_running) {
    std::optional<std::string> refused =
        engine::request_saved_replay_update(performance.tasks, *performance.playback, redo);
    state.status_message = refused ? std::move(*refused) : std::string(kPreparingSavedHistoryText);
    return;
  }
  // From here on the edit session is changed directly on this thread, so the task slot has to be
  // idle and a performance has to be open.
  if (!performance.tasks.task.idle() || !performance.tasks.performance) return;
  sound::PerformanceEditSession& session = *performance.tasks.performance;
  const bool changed =
      redo ? sound::performance_history_redo(session) : sound::performance_history_undo(session);
  // False means there was no step to take in that direction; the editor and the status line stay
  // untouched.
  if (!changed) return;
  // No unapplied curve is lost here, since a draft already ended the action above.
  performance.curves->discard_curve_draft();
  state.status_message = std::string(kPerformanceHistoryAppliedText);
}

void discard_draft(AppState& state) {
  PerformanceAppState& performance = *state.performance;
  // Three results are possible: an error is shown and ends the action, true means the draft was
  // kept, and false lets the discard go on. After true the draft still exists, so dropping it
  // takes another discard.
  tl::expected<bool, std::string> kept =
      engine::keep_unconfirmed_draft(performance.tasks, *performance.playback);
  if (!kept) {
    state.status_message = std::move(kept.error());
    return;
  }
  if (*kept) {
    performance.curves->message.reset();
    state.status_message = std::string(kCurveDraftKeptText);
    return;
  }
  // A task still at work may be the one carrying the draft's edits, so the draft stays until the
  // slot is idle.
  if (!performance.tasks.task.idle()) {
    state.status_message = std::string(kWaitForCurveUpdateText);
    return;
  }
  performance.curves->discard_curve_draft();
}

// Turns the draft into edits and hands them to edit_curves. The draft is not cleared here: it
// stays until poll_performance reports the edit as applied and calls reconcile, so a refused edit
// loses nothing.
void apply_draft(AppState& state) {
  PerformanceAppState& performance = *state.performance;
  auto edits = performance.curves->build_curve_edits(performance_status(state));
  if (!edits) {
    // The text goes to two places, so it is copied first and moved second; the other order would
    // leave the editor an emptied string.
    performance.curves->message = edits.error();
    state.status_message = std::move(edits.error());
    return;
  }
  // No draft stands for no edit at all.
  if (edits->empty()) return;
  edit_curves(state, std::string(kEditPerformanceCurvesLabel), std::move(*edits));
}

// A given lane is shown in the editor; without one the editor is asked to start on the saved
// controls instead.
void choose_lane(AppState& state, std::optional<std::uint64_t> lane) {
  PerformanceAppState& performance = *state.performance;
  CurveEditorPort& curves = *performance.curves;
  if (curves.dirty()) {
    state.status_message = std::string(kApplyCurvesBeforeLaneText);
    return;
  }
  const Snapshots now = take_snapshots(state);
  // Comes after the draft test and before the choice: a lane left over from another performance is
  // dropped even when one of the checks below ends the action.
  curves.adopt_performance(now.tasks);
  if (now.tasks.task_running || now.session.transition_pending || now.busy) return;
  // Running audio is no obstacle as long as the session plays the replay that belongs to this
  // document.
  if (now.session.audio_running && !engine::saved_replay_matches(now.tasks, now.session)) return;
  if (!performance.tasks.performance) return;
  const sound::PerformanceEditSession& session = *performance.tasks.performance;
  if (lane) {
    const auto& document = session.current.document;
    const sound::PerformanceAutomation* automation =
        document ? sound::performance_entry_automation(*document) : nullptr;
    // A document without automation has no lanes to show, and the request is dropped without a
    // message.
    if (automation != nullptr) curves.select_curve_lane(automation->opened(), *lane);
    return;
  }
  if (!curves.select_saved_controls(session.timeline)) {
    curves.message = std::string(kNoSavedControlsText);
  }
}

// The user's answer to give up unsaved work. The order matters: close the performance, drop the
// draft, let the editor follow the now closed state, and only then run what was waiting.
void discard_and_continue(AppState& state, ui::Context& context) {
  if (state.client().session_is_busy()) return;
  PerformanceAppState& performance = *state.performance;
  // If the service refuses to close, the draft and the pending intent both survive and the
  // question stays open.
  if (!engine::close_performance(performance.tasks)) return;
  performance.curves->discard_curve_draft();
  performance.curves->adopt_performance(performance_status(state));
  // Emptied before the intent runs, so run_pending_performance_intent cannot find it and run it a
  // second time.
  std::optional<PerformanceIntent> pending = std::exchange(performance.pending, std::nullopt);
  if (pending) run_performance_intent(state, std::move(*pending), context);
}

}  // namespace

void request_performance_intent(AppState& state, PerformanceIntent intent, ui::Context& context) {
  const Snapshots now = take_snapshots(state);
  // Audio and file tasks refuse the intent outright; it is not queued for later.
  if (now.session.audio_running || now.session.transition_pending || now.tasks.task_running) {
    state.status_message = std::string(kFinishAudioAndTaskText);
    return;
  }
  if (now.tasks.unsaved || now.draft) {
    // There is one slot only: a later request replaces the earlier one. If an open waits and the
    // user then asks for a recording, only the recording remains.
    state.performance->pending = std::move(intent);
    return;
  }
  run_performance_intent(state, std::move(intent), context);
}

// Tests neither unsaved work nor a running task itself; callers must have settled both before.
void run_performance_intent(AppState& state, PerformanceIntent intent, ui::Context& context) {
  if (std::holds_alternative<PerformanceIntent::RecordNew>(intent.kind)) {
    if (!state.client().start_playback_session(state.sound->current, state.sound->revision, true)) {
      return;  // the session's own notice says why
    }
    // Cleared only once the new session was accepted, so a refusal leaves the existing state in
    // place.
    clear_session_bound_state(state);
    state.status_message = std::string(kRecordingStartsText);
    return;
  }
  if (auto* open = std::get_if<PerformanceIntent::Open>(&intent.kind)) {
    // A started task returns no text, and the status line then stays as it is.
    report(state, open_performance_file(state, std::move(open->path)));
    return;
  }
  // Close is the only alternative left at this point. A new kind of intent needs its own branch
  // above, or it would close the window.
  close_window_unless_guarded(state, context);
}

void run_pending_performance_intent(AppState& state, ui::Context& context) {
  if (!state.performance->pending) return;
  const Snapshots now = take_snapshots(state);
  // Suppose the user saves while an open is pending: the running task holds the intent back, and
  // the first frame that finds the task done and nothing unsaved runs it without asking again.
  if (now.tasks.task_running || now.tasks.unsaved || now.draft || now.session.recording ||
      now.session.transition_pending || now.busy) {
    return;
  }
  PerformanceIntent intent = std::move(*state.performance->pending);
  // Moving the value out leaves the optional engaged, so it has to be reset explicitly, and before
  // the run, which may change the state.
  state.performance->pending.reset();
  run_performance_intent(state, std::move(intent), context);
}

// Has no guard for unsaved work of its own; within the actions request_performance_intent has
// dealt with that before.
std::optional<std::string> open_performance_file(AppState& state, std::string path) {
  return engine::start_performance_open_task(state.performance->tasks, std::filesystem::path(path));
}

// Keeps its own guards, so a caller that already has a path gets the same refusals as the menu
// action.
std::optional<std::string> save_performance_file(AppState& state, std::string path) {
  if (state.performance->curves->dirty()) return std::string(kApplyCurvesBeforeSavingText);
  if (state.client().session_is_busy()) return std::string(kFinishRecordingBeforeSavingText);
  return engine::start_performance_save_task(state.performance->tasks, std::filesystem::path(path));
}

std::optional<std::string> export_performance_wav(AppState& state, std::string path) {
  if (state.performance->curves->dirty()) return std::string(kApplyCurvesBeforeExportingText);
  if (state.client().session_is_busy()) return std::string(kFinishRecordingBeforeExportingText);
  // The last argument picks the output: false renders the WAV, true in export_compiled_performance
  // writes the compiled performance.
  return engine::start_performance_export_task(state.performance->tasks,
                                               std::filesystem::path(path), false);
}

std::optional<std::string> export_compiled_performance(AppState& state, std::string path) {
  if (state.performance->curves->dirty() || state.client().session_is_busy()) {
    return std::string(kApplyAndFinishBeforeExportingText);
  }
  return engine::start_performance_export_task(state.performance->tasks,
                                               std::filesystem::path(path), true);
}

std::optional<std::string> adopt_recording(AppState& state,
                                           const synth::PerformanceProject& recording) {
  PerformanceAppState& performance = *state.performance;
  std::optional<std::string> refused =
      engine::adopt_recorded_performance(performance.tasks, recording);
  // The editor follows only a successful adoption; after a refusal it stays with the performance
  // it had.
  if (!refused) performance.curves->adopt_performance(performance_status(state));
  return refused;
}

// Must run regularly, as this is where finished tasks take effect for the editor. An applied edit
// calls reconcile, so a draft can follow the new document; an opened file calls adopt_performance;
// other outcomes leave the editor alone. The status is taken anew after the poll, because the poll
// may have changed it.
std::optional<std::string> poll_performance(AppState& state) {
  PerformanceAppState& performance = *state.performance;
  const engine::PerformanceTaskOutcome outcome =
      engine::poll_performance_jobs(performance.tasks, *performance.playback);
  if (std::holds_alternative<engine::PerformanceTaskOutcome::Applied>(outcome.kind) ||
      std::holds_alternative<engine::PerformanceTaskOutcome::AppliedAhead>(outcome.kind)) {
    performance.curves->reconcile(performance_status(state));
  } else if (std::holds_alternative<engine::PerformanceTaskOutcome::Opened>(outcome.kind)) {
    performance.curves->adopt_performance(performance_status(state));
  }
  return engine::performance_outcome_text(outcome);
}

void apply_performance_action(AppState& state, AppAction action, ui::Context& context) {
  switch (action.kind()) {
    case Kind::RecordPerformance:
      request_performance_intent(state, PerformanceIntent{PerformanceIntent::RecordNew{}}, context);
      return;
    case Kind::OpenPerformance: {
      // The dialog comes first, so request_performance_intent judges the state as it is once the
      // path is known.
      std::optional<std::string> path = ask_open_path(state);
      if (!path) return;
      request_performance_intent(
          state, PerformanceIntent{PerformanceIntent::Open{std::move(*path)}}, context);
      return;
    }
    case Kind::SavePerformance:
      save_performance(state);
      return;
    case Kind::ReplayPerformance:
      replay_performance(state);
      return;
    case Kind::ExportPerformanceWav:
      export_wav(state);
      return;
    case Kind::DiscardAndContinue:
      discard_and_continue(state, context);
      return;
    case Kind::KeepWorking:
      // Forgets only the waiting operation; the unsaved performance and the draft stay.
      state.performance->pending.reset();
      return;
    case Kind::EditPerformanceCurves: {
      // Refers into `action`, which this function owns by value, so label and edits can be moved
      // out without a copy.
      auto& edits = app_action_payload<Kind::EditPerformanceCurves>(action);
      edit_curves(state, std::move(edits.label), std::move(edits.edits));
      return;
    }
    case Kind::UndoPerformanceEdit:
      step_history(state, false);
      return;
    case Kind::RedoPerformanceEdit:
      step_history(state, true);
      return;
    case Kind::ExportCompiledPerformance:
      export_compiled(state);
      return;
    case Kind::DiscardCurveDraft:
      discard_draft(state);
      return;
    case Kind::ApplyCurveDraft:
      apply_draft(state);
      return;
    case Kind::ShowSavedControls:
      choose_lane(state, std::nullopt);
      return;
    case Kind::SelectCurveLane:
      choose_lane(state, app_action_payload<Kind::SelectCurveLane>(action).lane);
      return;
    default:
      throw base::InternalError(std::string(kOnlyPerformanceIntentsText));
  }
}

}  // namespace veltrane::app
