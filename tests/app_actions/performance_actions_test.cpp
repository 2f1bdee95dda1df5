// The performance actions on a harness engine, with the dialogs and the
// curve editor answered by the test: the guards against audio, tasks and
// curve drafts, the save road by file kind, the edit roads, the pending
// operation and the window close that waits for the user's decision. File
// tasks run on a real lane; each test waits for a task on its own slot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "engine/performance/saved_update.hpp"
#include "engine/service/harness_access.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/engine/performance/performance_fixture.hpp"

namespace veltrane::app {
namespace {

namespace stdfs = std::filesystem;
using actions_test::HarnessState;
using actions_test::make_harness_state;
using Kind = AppActionKind;

// The action runs inside one frame of a new context, because apply_app_action needs a live
// ui::Context. The viewport commands of that frame are the only result. Nothing of the interface
// carries over to the next call; what lasts between actions is in the AppState.
std::vector<ui::ViewportCommand> apply_in_frame(AppState& state, const AppAction& action) {
  ui::Context context;
  ui::FrameOutput output =
      context.run_frame({}, [&](ui::Context& c) { apply_app_action(state, action, c); });
  return output.commands;
}

// Kept apart from apply_in_frame so that a test chooses when the waiting intent gets its turn.
// Until this is called, an intent that a save has freed stays pending.
std::vector<ui::ViewportCommand> run_pending_in_frame(AppState& state) {
  ui::Context context;
  return context.run_frame({}, [&](ui::Context& c) { run_pending_performance_intent(state, c); })
      .commands;
}

bool has_command(const std::vector<ui::ViewportCommand>& commands, ui::ViewportCommand command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

// Stands in for the automation editor: a draft exists while `draft` is set.
struct DraftEditor final : CurveEditorPort {
  bool draft = false;
  // Counts the discard calls, so a test can tell a discard through the port from a draft that the
  // test itself switched off.
  int discarded = 0;
  bool dirty() const override { return draft; }
  void discard_curve_draft() override {
    draft = false;
    ++discarded;
  }
};

// The fixture's cutoff lane, drawn again in place with other values.
sound::PerformanceEdit redrawn_cutoff_lane() {
  sound::PerformanceEdit edit = engine::performance_test::cutoff_lane_edit();
  auto& set = std::get<sound::PerformanceEdit::SetLane>(edit.kind);
  // Names the lane already at index 0, so this edit replaces it. The plain cutoff edit must have
  // been applied first.
  set.index = 0;
  for (synth::AutomationPoint& point : set.lane.points) {
    // Doubling makes the curve differ from the one before, for example 0.25 becomes 0.5, so there
    // is a change to save.
    point.value = synth::AutomationValue::binary32(static_cast<float>(point.value.widened()) * 2);
  }
  return edit;
}

// Blocks until the slot holds an outcome but does not take it, which leaves it for
// poll_performance. The predicate is checked before sleeping, so an outcome that came before the
// call returns at once.
template <class Handle>
void wait_on(const Handle& handle) {
  const auto& slot = handle.slot();
  std::unique_lock guard(slot->lock);
  slot->ready.wait(guard, [&] { return slot->state.has_value(); });
}

class PerformanceActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs side by side apart: process 4711 running test X
    // gets "vt-performance-actions-4711-X".
    folder_ = stdfs::temp_directory_path() /
              ("vt-performance-actions-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a folder left by an earlier run could still be here.
    stdfs::remove_all(folder_);
    stdfs::create_directories(folder_);
    // The program and the test share this one editor: setting editor_->draft in a test is what the
    // guards see through dirty().
    app().performance->curves = editor_;
    // The fixture's scenes live in ordinary memory, not in the program's
    // pool, as an engine recording's would.
    tasks().budget.reset();
    // The answer is read when the dialog is asked, not when it is installed, so a test may change
    // save_answer_ between two actions.
    app().save_dialog =
        [this](const desktop::SaveDialogRequest& request) -> desktop::SaveDialogAnswer {
      // Recorded before the answer is looked at, so a cancelled dialog counts as a request too.
      save_requests_.push_back(request);
      // An optional without a path is the user's cancel.
      if (!save_answer_) return std::optional<stdfs::path>{};
      return std::optional<stdfs::path>{folder_ / *save_answer_};
    };
    app().open_dialog =
        [this](const desktop::OpenDialogRequest& request) -> desktop::SaveDialogAnswer {
      open_requests_.push_back(request);
      if (!open_answer_) return std::optional<stdfs::path>{};
      return std::optional<stdfs::path>{folder_ / *open_answer_};
    };
  }
  void TearDown() override {
    // A test may end with its task still running, as the curve draft test does. The task has to be
    // over before its folder is removed.
    finish_task();
    stdfs::remove_all(folder_);
  }

  AppState& app() { return h_->app(); }
  const std::string& status() { return app().status_message; }
  engine::PerformanceTaskState& tasks() { return app().performance->tasks; }

  // Gives the program a performance that has no file yet and so counts as unsaved. The tests of
  // pending intents rest on that.
  void adopt() {
    ASSERT_EQ(adopt_recording(app(), engine::performance_test::small_project()), std::nullopt);
  }

  // Waits for the running task's outcome and takes it as a frame's poll
  // does; the text it reports.
  std::optional<std::string> finish_task() {
    // At most one of the two waits applies, since the task is a variant. When it is idle neither
    // does, and the poll runs straight away.
    auto& kind = tasks().task.kind;
    if (const auto* file = std::get_if<engine::PerformanceFileTask>(&kind)) wait_on(file->handle);
    if (const auto* edit = std::get_if<engine::PerformanceEditTask>(&kind)) wait_on(edit->handle);
    return poll_performance(app());
  }

  // The label is fixed to "Draw" because the outcome text is made from it. A failed ASSERT leaves
  // only this helper, and the test body goes on.
  void edit(std::vector<sound::PerformanceEdit> edits) {
    apply_in_frame(app(), performance_curve_edits_action("Draw", std::move(edits)));
    ASSERT_EQ(status(), kPreparingPerformanceText);
    ASSERT_EQ(finish_task(), "Draw applied");
  }

  // Expects a dialog, so it suits a first save or one whose kind has changed. The name's ending
  // must fit the present kind. The answer stays set for later dialogs until a test replaces it.
  void save_as(const char* name) {
    save_answer_ = name;
    apply_in_frame(app(), app_action(Kind::SavePerformance));
    ASSERT_EQ(status(), kSavingPerformanceText);
    ASSERT_EQ(finish_task(), "Saved performance " + (folder_ / name).string());
  }

  std::unique_ptr<HarnessState> h_ = make_harness_state();
  std::shared_ptr<DraftEditor> editor_ = std::make_shared<DraftEditor>();
  stdfs::path folder_;
  // A file name inside folder_, or empty for a dialog that is cancelled.
  std::optional<std::string> save_answer_;
  std::optional<std::string> open_answer_;
  std::vector<desktop::SaveDialogRequest> save_requests_;
  std::vector<desktop::OpenDialogRequest> open_requests_;
};

TEST_F(PerformanceActionsTest, RecordAndOpenAreRefusedWhileAudioRunsOrChanges) {
  adopt();
  for (const bool opening : {false, true}) {
    SCOPED_TRACE(opening);
    // Audio is on in both passes. The flag says only whether the session is still opening: false
    // is a running session, true one in transition.
    h_->set_audio(opening);
    // Without this the second pass could succeed on the text left by the first.
    app().status_message.clear();
    apply_in_frame(app(), app_action(Kind::RecordPerformance));
    EXPECT_EQ(status(), kFinishAudioAndTaskText);
    EXPECT_FALSE(app().performance->pending.has_value());
    // With a real answer and an unsaved performance, an open that got past the guard would leave
    // an intent pending, which the check below would catch.
    open_answer_ = "take.kzproj";
    apply_in_frame(app(), app_action(Kind::OpenPerformance));
    EXPECT_EQ(status(), kFinishAudioAndTaskText);
    EXPECT_FALSE(app().performance->pending.has_value());
  }
}

TEST_F(PerformanceActionsTest, OpenWithAnUnsavedPerformanceWaitsAndTheLatestRequestWins) {
  adopt();
  open_answer_ = std::nullopt;
  apply_in_frame(app(), app_action(Kind::OpenPerformance));
  EXPECT_FALSE(app().performance->pending.has_value()) << "a cancelled dialog does nothing";
  ASSERT_EQ(open_requests_.size(), 1u);
  ASSERT_EQ(open_requests_[0].filters.size(), 1u);
  EXPECT_EQ(open_requests_[0].filters[0].name, "Ostrim performance");
  EXPECT_EQ(open_requests_[0].filters[0].extensions,
            (std::vector<std::string>{"kzproj", "kzproject", "kzauto", "kztempo"}));

  open_answer_ = "first.kzproj";
  apply_in_frame(app(), app_action(Kind::OpenPerformance));
  const PerformanceIntent first{PerformanceIntent::Open{(folder_ / "first.kzproj").string()}};
  EXPECT_EQ(app().performance->pending, first);
  // Keeping on working drops the intent alone, so the next open has to wait again in the same way.
  apply_in_frame(app(), app_action(Kind::KeepWorking));
  EXPECT_FALSE(app().performance->pending.has_value());

  // The answer is still "first.kzproj", so the first intent is pending again when the second
  // request replaces it.
  apply_in_frame(app(), app_action(Kind::OpenPerformance));
  open_answer_ = "second.kzauto";
  apply_in_frame(app(), app_action(Kind::OpenPerformance));
  const PerformanceIntent second{PerformanceIntent::Open{(folder_ / "second.kzauto").string()}};
  EXPECT_EQ(app().performance->pending, second);
  EXPECT_TRUE(tasks().task.idle()) << "nothing opened while the user decides";
}

TEST_F(PerformanceActionsTest, SavesBackToItsOwnKindWithoutADialogAndAsksWhenTheKindChanged) {
  adopt();
  save_answer_ = std::nullopt;
  apply_in_frame(app(), app_action(Kind::SavePerformance));
  ASSERT_EQ(save_requests_.size(), 1u);
  EXPECT_EQ(save_requests_[0].proposed_name, "performance.kzproj");
  EXPECT_TRUE(tasks().task.idle()) << "a cancel ends the save";

  // A lane changes the kind of the performance: the proposed name moves from "performance.kzproj"
  // to "performance.kzauto". No file has been written yet, so the dialog comes up.
  edit({engine::performance_test::cutoff_lane_edit()});
  save_as("curves.kzauto");
  ASSERT_EQ(save_requests_.size(), 2u);
  EXPECT_EQ(save_requests_[1].proposed_name, "performance.kzauto");
  EXPECT_EQ(save_requests_[1].filters[0].name, "Editable performance");

  // The same kind again goes back to its file.
  edit({redrawn_cutoff_lane()});
  apply_in_frame(app(), app_action(Kind::SavePerformance));
  EXPECT_EQ(save_requests_.size(), 2u) << "no dialog";
  EXPECT_EQ(finish_task(), "Saved performance " + (folder_ / "curves.kzauto").string());

  // Tempo moves the kind on from kzauto to kztempo. The file saved before no longer fits, so the
  // third request appears although the performance has a file.
  edit({engine::performance_test::tempo_edit()});
  save_answer_ = std::nullopt;
  apply_in_frame(app(), app_action(Kind::SavePerformance));
  ASSERT_EQ(save_requests_.size(), 3u);
  EXPECT_EQ(save_requests_[2].proposed_name, "performance.kztempo");
  EXPECT_EQ(save_requests_[2].filters[0].name, "Performance with tempo");
  EXPECT_EQ(save_requests_[2].filters[0].extensions, std::vector<std::string>{"kztempo"});
}

TEST_F(PerformanceActionsTest, CurveDraftsHoldBackExportsSavesAndLaneRemovals) {
  adopt();
  editor_->draft = true;
  save_answer_ = "out.kzproj";
  // The compiled export checks the draft before it asks for a file, so no request is recorded even
  // with an answer ready.
  apply_in_frame(app(), app_action(Kind::ExportCompiledPerformance));
  EXPECT_TRUE(save_requests_.empty()) << "a compiled export with a draft does nothing at all";
  EXPECT_NE(status(), kExportingCompiledText);

  save_answer_ = "out.wav";
  // The WAV export goes the other way round: the dialog comes first and the draft is refused after
  // it. That makes this the first recorded request.
  apply_in_frame(app(), app_action(Kind::ExportPerformanceWav));
  ASSERT_EQ(save_requests_.size(), 1u);
  EXPECT_EQ(save_requests_[0].proposed_name, "performance.wav");
  EXPECT_EQ(status(), kApplyCurvesBeforeExportingText);

  save_answer_ = "draft.kzproj";
  apply_in_frame(app(), app_action(Kind::SavePerformance));
  EXPECT_EQ(status(), kApplyCurvesBeforeSavingText);

  const std::vector<sound::PerformanceEdit> removal{
      sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{0}}};
  apply_in_frame(app(), performance_curve_edits_action("Remove lane", removal));
  EXPECT_EQ(status(), kApplyCurvesBeforeRemovingText);
  // Choosing a lane is held back as well, with a text of its own, since the draft belongs to the
  // lane now shown.
  apply_in_frame(app(), curve_lane_action(0));
  EXPECT_EQ(status(), kApplyCurvesBeforeLaneText);
  EXPECT_TRUE(tasks().task.idle());

  editor_->draft = false;
  // The same removal as before, so the draft alone made the difference. Only its start is checked
  // here; TearDown waits for the outcome.
  apply_in_frame(app(), performance_curve_edits_action("Remove lane", removal));
  EXPECT_EQ(status(), kPreparingPerformanceText) << "without a draft the edit runs";
}

TEST_F(PerformanceActionsTest,
       EditsGoToThePerformanceWhileStoppedAndToTheSavedControlsWhilePlaying) {
  adopt();
  apply_in_frame(app(), performance_curve_edits_action(
                            "Draw", {engine::performance_test::cutoff_lane_edit()}));
  EXPECT_EQ(status(), kPreparingPerformanceText);
  EXPECT_TRUE(std::holds_alternative<engine::PerformanceEditTask>(tasks().task.kind));
  EXPECT_EQ(finish_task(), "Draw applied");

  // True means the session is still in transition, so the edit is refused before either road is
  // chosen.
  h_->set_audio(true);
  apply_in_frame(app(), performance_curve_edits_action(
                            "Draw", {engine::performance_test::cutoff_lane_edit()}));
  EXPECT_EQ(status(), kWaitForSessionBeforeEditingText) << "the session is still opening";
  // Now the session runs, and the same edit takes the road of the saved controls, which refuses it
  // without starting a task.
  h_->set_audio(false);
  apply_in_frame(app(), performance_curve_edits_action(
                            "Draw", {engine::performance_test::cutoff_lane_edit()}));
  // The saved road answers for the replay it needs, which is not playing.
  EXPECT_EQ(status(), engine::kSavedWaitForReplayText);
  EXPECT_TRUE(tasks().task.idle());
}

TEST_F(PerformanceActionsTest, HistoryAndLaneChoicesThatHaveNothingToDoAreSilent) {
  adopt();
  // A marker text: if it is still there after both actions, neither has reported anything.
  app().status_message = "before";
  apply_in_frame(app(), app_action(Kind::UndoPerformanceEdit));
  apply_in_frame(app(), app_action(Kind::RedoPerformanceEdit));
  EXPECT_EQ(status(), "before") << "nothing to undo or redo";

  edit({engine::performance_test::cutoff_lane_edit()});
  apply_in_frame(app(), curve_lane_action(0));
  EXPECT_EQ(editor_->selected_lane, 0u);
  // The edit above left one lane, so index 1 is the first past the end. The selection stays at 0.
  apply_in_frame(app(), curve_lane_action(1));
  EXPECT_EQ(editor_->selected_lane, 0u) << "a lane past the end changes nothing";

  // The undo has to come first, as it is what gives the redo something to apply.
  apply_in_frame(app(), app_action(Kind::UndoPerformanceEdit));
  EXPECT_EQ(status(), kPerformanceHistoryAppliedText);
  apply_in_frame(app(), app_action(Kind::RedoPerformanceEdit));
  EXPECT_EQ(status(), kPerformanceHistoryAppliedText);

  apply_in_frame(app(), app_action(Kind::ShowSavedControls));
  // This answer goes to the editor's own message and not to the status line.
  EXPECT_EQ(editor_->message, std::string(kNoSavedControlsText));
}

TEST_F(PerformanceActionsTest, DiscardAndContinueRunsThePendingOperation) {
  adopt();
  // This file is never created, so the open can start but cannot succeed.
  open_answer_ = "missing.kzproj";
  apply_in_frame(app(), app_action(Kind::OpenPerformance));
  ASSERT_TRUE(app().performance->pending.has_value());
  // Set only after the open is pending, to show that going on drops the draft together with the
  // performance.
  editor_->draft = true;
  // One action does all of it in its own frame: it takes the intent, discards the draft once, lets
  // the performance go and starts the open. run_pending_in_frame is not needed.
  apply_in_frame(app(), app_action(Kind::DiscardAndContinue));
  EXPECT_FALSE(app().performance->pending.has_value());
  EXPECT_EQ(editor_->discarded, 1);
  EXPECT_FALSE(tasks().performance.has_value());
  ASSERT_TRUE(std::holds_alternative<engine::PerformanceFileTask>(tasks().task.kind))
      << "the open runs at once";
  // The file is not there: the open itself reports its failure.
  const std::optional<std::string> opened = finish_task();
  ASSERT_TRUE(opened.has_value());
  EXPECT_FALSE(tasks().performance.has_value()) << *opened;
}

TEST_F(PerformanceActionsTest, OnceSavedThePendingRecordingStartsOnTheNextFrame) {
  adopt();
  apply_in_frame(app(), app_action(Kind::RecordPerformance));
  ASSERT_EQ(app().performance->pending, PerformanceIntent{PerformanceIntent::RecordNew{}});
  // A turn while the performance is unsaved must leave the intent in place and request no audio.
  run_pending_in_frame(app());
  EXPECT_TRUE(app().performance->pending.has_value()) << "still unsaved";
  EXPECT_FALSE(h_->harness.shared->audio_requested.load());

  save_as("take.kzproj");
  // The save only lifts the hold; this next turn takes the intent and requests the audio.
  run_pending_in_frame(app());
  EXPECT_FALSE(app().performance->pending.has_value());
  EXPECT_TRUE(h_->harness.shared->audio_requested.load());
  EXPECT_EQ(status(), kRecordingStartsText);
}

TEST_F(PerformanceActionsTest, ClosingWithAnUnsavedPerformanceAsksAndClosesOnceSaved) {
  adopt();
  const auto asked = apply_in_frame(app(), app_action(Kind::RequestWindowClose));
  // The close is called off in the frame that asked for it, and a Close intent is kept in its
  // place. The window stays open while the user decides.
  EXPECT_TRUE(has_command(asked, ui::ViewportCommand::CancelClose));
  EXPECT_FALSE(has_command(asked, ui::ViewportCommand::Close));
  ASSERT_EQ(app().performance->pending, PerformanceIntent{PerformanceIntent::Close{}});

  save_as("kept.kzproj");
  const auto closed = run_pending_in_frame(app());
  EXPECT_TRUE(has_command(closed, ui::ViewportCommand::Close));
  // Marks the close as decided, beside the Close command sent in the same frame.
  EXPECT_TRUE(app().close_confirmed);
}

TEST_F(PerformanceActionsTest, OtherKindsAreNotPerformanceActions) {
  ui::Context context;
  // Calls the performance handler directly, past the general dispatch. A kind it does not own is
  // an error in the program, so it throws and does not ignore the action.
  EXPECT_THROW(apply_performance_action(app(), app_action(Kind::Undo), context),
               base::InternalError);
}

}  // namespace
}  // namespace veltrane::app
