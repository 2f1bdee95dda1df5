// The open performance's tasks: the save extension rules, the refusals,
// stale saved outcomes, opening over unsaved changes, a full pool, and
// round trips of each file kind through real files on a real lane.
#include "engine/performance/performance_tasks.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/sound/performance/performance_automation.hpp"
#include "tests/engine/performance/performance_fixture.hpp"
#include "tests/engine/performance/scripted_playback.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/thread_gates.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::engine {
namespace {

namespace stdfs = std::filesystem;
using namespace synth::automation_test;
using namespace performance_test;
using Outcome = PerformanceTaskOutcome;

// Result type for the jobs that only keep workers busy. The failure text is dropped because no
// test reads the result.
struct Held {
  static Held failure(std::string) { return Held{}; }
};

// Runs real tasks on a real background lane in a folder of its own. The helpers start a task and
// poll it to its end, and they demand success, so a test that expects a refusal or a failure calls
// the start function itself.
class PerformanceTasksTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep parallel runs out of each other's folders.
    folder_ = stdfs::temp_directory_path() /
              ("vt-performance-tasks-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(folder_);
    stdfs::create_directories(folder_);
  }
  // The folder may go only when every worker has finished, since a late one could still be writing
  // there. A job that never ends would hang here.
  void TearDown() override {
    while (lane_->finished_worker_count() != lane_->worker_count()) std::this_thread::yield();
    stdfs::remove_all(folder_);
  }

  // Polls once per "frame" until the task reports.
  Outcome poll() {
    Outcome outcome;
    (void)veltrane::test::poll_within(
        [&] {
          // The outcome is stored outside the lambda, so the report that ends the wait is the one
          // returned.
          outcome = poll_performance_jobs(state_, playback_);
          return !std::holds_alternative<Outcome::Nothing>(outcome.kind);
        },
        std::chrono::seconds(60));
    return std::holds_alternative<Outcome::Nothing>(outcome.kind) ? Outcome{} : outcome;
  }

  void adopt() { ASSERT_EQ(adopt_recorded_performance(state_, small_project()), std::nullopt); }

  // Expects a batch that really changes the performance; an empty or failing batch would fail
  // these checks.
  void edit(std::string label, PerformanceEditBatch edits) {
    ASSERT_EQ(start_performance_edit_task(state_, label, std::move(edits)), std::nullopt);
    const Outcome outcome = poll();
    const auto* applied = std::get_if<Outcome::Applied>(&outcome.kind);
    ASSERT_NE(applied, nullptr) << failure_of(outcome);
    EXPECT_EQ(applied->label, label);
    EXPECT_TRUE(applied->changed);
  }

  void save(const stdfs::path& path) {
    ASSERT_EQ(start_performance_save_task(state_, path), std::nullopt);
    const Outcome outcome = poll();
    ASSERT_TRUE(std::holds_alternative<Outcome::Saved>(outcome.kind)) << failure_of(outcome);
    EXPECT_EQ(performance_outcome_text(outcome), "Saved performance " + path.string());
  }

  // The state must hold no unsaved changes, or the start is refused.
  void open(const stdfs::path& path) {
    ASSERT_EQ(start_performance_open_task(state_, path), std::nullopt);
    const Outcome outcome = poll();
    ASSERT_TRUE(std::holds_alternative<Outcome::Opened>(outcome.kind)) << failure_of(outcome);
  }

  PerformanceStatus status() const { return describe_saved_replay_update_state(state_); }

  stdfs::path folder_;
  // Members are built in the order they are declared, so the lane must stay above state_, which
  // takes it.
  SharedBackgroundLane lane_ = new_background_lane(nullptr);
  test::ScriptedPlayback playback_;
  PerformanceTaskState state_ = new_performance_task_state(lane_, nullptr);
};

// The extension is read without regard to case and only from the last part of the path, so
// folder.kzauto/take has none. A known extension may raise the kind, as compiled content saved to
// .kzauto becomes curves, but never lower it. Without a known extension compiled and curves
// content keep their kind, while tempo content is refused.
TEST(PerformanceSaveKind, TheExtensionChoosesTheKindAndEditableContentStaysEditable) {
  constexpr std::uint8_t compiled = kPerformanceCompiledKind;
  constexpr std::uint8_t curves = kPerformanceCurvesKind;
  constexpr std::uint8_t tempo = kPerformanceTempoKind;
  struct Case {
    const char* path;
    std::uint8_t content;
    // Without a value here the row expects the refusal text instead.
    std::optional<std::uint8_t> kind;
    std::string_view refusal;
  };
  const Case cases[] = {
      {"take.KZAUTO", curves, curves, {}},
      {"take.kzproj", curves, std::nullopt, kSaveCurvesAsAutomationText},
      {"take.KzProject", curves, std::nullopt, kSaveCurvesAsAutomationText},
      {"take.kzproj", compiled, compiled, {}},
      {"take.kzproject", compiled, compiled, {}},
      {"take.kzauto", compiled, curves, {}},
      {"take.kztempo", compiled, tempo, {}},
      {"take.kztempo", curves, tempo, {}},
      {"take.kzauto", tempo, std::nullopt, kSaveTempoAsTempoText},
      {"take.kzproj", tempo, std::nullopt, kSaveTempoAsTempoText},
      {"take.KZTEMPO", tempo, tempo, {}},
      {"take", compiled, compiled, {}},
      {"take", curves, curves, {}},
      {"take.wav", curves, curves, {}},
      {"take.wav", compiled, compiled, {}},
      {"take", tempo, std::nullopt, kSaveTempoAsTempoText},
      {"folder.kzauto/take", compiled, compiled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " content " + std::to_string(c.content));
    const auto kind = performance_save_kind(c.path, c.content);
    if (c.kind) {
      ASSERT_TRUE(kind) << kind.error();
      EXPECT_EQ(*kind, *c.kind);
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error(), c.refusal);
    }
  }
}

// Walks one state through every refusal in turn: nothing open, unsaved changes, a kind the file
// cannot hold, a running task and used-up identities. Each step builds on the state left by the
// one before, so the order matters.
TEST_F(PerformanceTasksTest, RefusalsLeaveTheStateAsItWas) {
  // Nothing open.
  EXPECT_EQ(start_performance_save_task(state_, folder_ / "a.kzproj"), kNoPerformanceText);
  EXPECT_EQ(start_performance_export_task(state_, folder_ / "a.wav", false), kNoPerformanceText);
  EXPECT_EQ(start_performance_edit_task(state_, "Edit", {cutoff_lane_edit()}), kNoPerformanceText);
  // A refused start must not leave a task behind that would block the next one.
  EXPECT_TRUE(state_.task.idle());

  // An adopted recording is unsaved: no open, no second adoption.
  adopt();
  EXPECT_EQ(state_.identity, 1u);
  EXPECT_TRUE(status().unsaved);
  EXPECT_EQ(start_performance_open_task(state_, folder_ / "a.kzproj"), kFinishBeforeOpeningText);
  EXPECT_EQ(adopt_recorded_performance(state_, small_project()), kSaveBeforeAdoptingText);
  // The refused adoption used up no identity.
  EXPECT_EQ(state_.identity, 1u);

  // Curves and tempo never go into a compiled project by saving.
  edit("Draw cutoff", {cutoff_lane_edit()});
  // The content kind rises with the edits, from compiled to curves and then to tempo, and with it
  // the extensions that a save accepts shrink.
  EXPECT_EQ(status().content_kind, kPerformanceCurvesKind);
  EXPECT_EQ(start_performance_save_task(state_, folder_ / "a.kzproj"), kSaveCurvesAsAutomationText);
  edit("Set tempo", {tempo_edit()});
  EXPECT_EQ(status().content_kind, kPerformanceTempoKind);
  EXPECT_EQ(start_performance_save_task(state_, folder_ / "a.kzauto"), kSaveTempoAsTempoText);
  EXPECT_TRUE(state_.task.idle());
  // The refusal comes before anything is written.
  EXPECT_FALSE(stdfs::exists(folder_ / "a.kzauto"));

  // A running task refuses the others.
  ASSERT_EQ(start_performance_save_task(state_, folder_ / "a.kztempo"), std::nullopt);
  // The task counts as running until a poll collects its outcome, so the checks below hold even if
  // the worker is already done.
  EXPECT_EQ(status().task_running, true);
  EXPECT_EQ(start_performance_export_task(state_, folder_ / "a.wav", true),
            kPerformanceTaskRunningText);
  // Even an empty batch gets the text about the running task, so that check comes before any look
  // at the edits.
  EXPECT_EQ(start_performance_edit_task(state_, "Edit", {}), kPerformanceTaskRunningText);
  EXPECT_FALSE(close_performance(state_));
  EXPECT_TRUE(std::holds_alternative<Outcome::Saved>(poll().kind));

  // The last identity is never handed out.
  state_.identity = UINT64_MAX;
  auto session =
      sound::open_performance_edit_session_from_project(small_project(), 8, 1 << 20, nullptr);
  ASSERT_TRUE(session);
  EXPECT_EQ(install_performance(state_, std::move(*session), std::nullopt, 0, true),
            kPerformanceIdentitiesExhaustedText);
  // File and dirty flag still come from the save to a.kztempo, so the refused install changed
  // neither.
  EXPECT_EQ(state_.file, folder_ / "a.kztempo");
  EXPECT_FALSE(state_.dirty);
}

// A save counts only if the document and the identity it began with are still current when its
// outcome is polled. Each half of the test breaks one of the two while the save is on its way.
TEST_F(PerformanceTasksTest, ASavedOutcomeOfAnOlderDocumentWritesTheFileButLeavesItUnsaved) {
  adopt();
  const auto path = folder_ / "older.kzauto";
  ASSERT_EQ(start_performance_save_task(state_, path), std::nullopt);
  // The session moves on while the save is written.
  const std::vector<sound::PerformanceEdit> edits{cutoff_lane_edit()};
  // The session is changed directly because an edit task would be refused while the save runs.
  auto result = sound::apply_performance_edits(
      sound::begin_performance_edit_transaction(*state_.performance, "Draw"), edits);
  ASSERT_TRUE(result);
  ASSERT_TRUE(sound::commit_performance_edit_result(*state_.performance, std::move(*result)));
  // The outcome is a failure in form although the file exists, so the user learns that it holds an
  // older state.
  EXPECT_EQ(failure_of(poll()), kSavedPerformanceOlderText);
  EXPECT_TRUE(stdfs::exists(path));
  EXPECT_TRUE(state_.task.idle());
  EXPECT_TRUE(status().unsaved);
  EXPECT_EQ(state_.file, std::nullopt);

  // Another performance installed meanwhile: the identity no longer matches.
  ASSERT_EQ(start_performance_save_task(state_, folder_ / "other.kzauto"), std::nullopt);
  auto session =
      sound::open_performance_edit_session_from_project(small_project(), 8, 1 << 20, nullptr);
  ASSERT_TRUE(session);
  // Installing does not wait for the running save and takes a new identity. The content is the
  // same small project, so only the identity tells the two apart.
  ASSERT_EQ(install_performance(state_, std::move(*session), std::nullopt, 0, true), std::nullopt);
  EXPECT_EQ(failure_of(poll()), kSavedPerformanceOlderText);
  EXPECT_TRUE(status().unsaved);
}

TEST_F(PerformanceTasksTest, OpeningOverUnsavedChangesWaitsForTheClose) {
  adopt();
  const auto path = folder_ / "take.kzproj";
  save(path);
  EXPECT_FALSE(status().unsaved);
  edit("Draw cutoff", {cutoff_lane_edit()});
  EXPECT_EQ(start_performance_open_task(state_, path), kFinishBeforeOpeningText);
  // Set by hand so that the close has something to clear.
  state_.applied_boundary = 9;
  // Closing is what gives up the unsaved edit; afterwards the same open is accepted.
  ASSERT_TRUE(close_performance(state_));
  EXPECT_FALSE(status().open);
  EXPECT_EQ(status().applied_boundary, std::nullopt);
  EXPECT_EQ(status().content_kind, kPerformanceCompiledKind);
  open(path);
  // The adoption took identity 1 and closing does not give it back, so the opened file gets 2.
  EXPECT_EQ(state_.identity, 2u);
  EXPECT_EQ(state_.file, path);
  EXPECT_FALSE(status().unsaved);
}

// Four jobs on other lanes take up the pool, so the save cannot run. Its start is still accepted,
// and the refusal arrives through the poll.
TEST_F(PerformanceTasksTest, AFullPoolFailsTheFileTaskAndLeavesItIdle) {
  adopt();
  auto release = std::make_shared<veltrane::test::Latch>(1);
  std::vector<BackgroundJobHandle<Held>> held;
  for (const char* lane : {"library", "design", "variations", "saved-controls"}) {
    // Each job holds its own share of the latch, so the latch outlives the test body if a worker
    // wakes late.
    held.push_back(spawn_background_lane_job<Held>(lane_, lane, [release] {
      release->wait();
      return Held{};
    }));
  }
  ASSERT_EQ(start_performance_save_task(state_, folder_ / "busy.kzproj"), std::nullopt);
  const Outcome outcome = poll();
  // Index 6 is the Failed alternative, so reordering the outcome's variant breaks this line.
  EXPECT_EQ(outcome.kind.index(), 6u);
  EXPECT_EQ(failure_of(outcome), kBackgroundCapacityBusyText);
  EXPECT_TRUE(state_.task.idle());
  // A save that never ran must not mark the performance as saved.
  EXPECT_TRUE(status().unsaved);
  // Must happen before TearDown, which waits for these four workers.
  release->count_down();
}

// Saves, closes and reopens each kind, then compares the reopened document with the one that was
// saved. The names take and curves have no extension yet come back as different kinds, so opening
// does not rely on the name.
TEST_F(PerformanceTasksTest, EachKindSavesAndReopensAsTheSameContent) {
  struct Case {
    const char* name;
    // Each inner batch is applied as an edit task of its own, in order.
    std::vector<PerformanceEditBatch> edits;
    std::uint8_t kind;
  };
  const std::vector<Case> cases = {
      {"take.kzproj", {}, kPerformanceCompiledKind},
      {"take", {}, kPerformanceCompiledKind},
      {"take.kzauto", {}, kPerformanceCurvesKind},
      {"curves.KZAUTO", {{cutoff_lane_edit()}}, kPerformanceCurvesKind},
      {"curves", {{cutoff_lane_edit()}}, kPerformanceCurvesKind},
      {"tempo.kztempo", {{cutoff_lane_edit()}, {tempo_edit()}}, kPerformanceTempoKind},
      {"plain.kztempo", {}, kPerformanceTempoKind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one state, so the performance reopened by the last case is closed first.
    if (state_.performance) {
      ASSERT_TRUE(close_performance(state_));
    }
    adopt();
    for (std::size_t i = 0; i < c.edits.size(); ++i) edit("Edit " + std::to_string(i), c.edits[i]);
    const PerformanceStatus before = status();
    const auto path = folder_ / c.name;
    save(path);
    EXPECT_EQ(state_.file_kind, c.kind);
    EXPECT_FALSE(status().unsaved);
    // Kept past the close, which empties the state, to compare with what is read back.
    const auto saved_document = state_.performance->current.document;
    ASSERT_TRUE(close_performance(state_));

    open(path);
    const PerformanceStatus after = status();
    EXPECT_EQ(after.file_kind, c.kind);
    // Saving can raise the kind: plain.kztempo starts as compiled content and comes back as tempo.
    EXPECT_EQ(after.content_kind, std::max(before.content_kind, c.kind));
    EXPECT_EQ(after.command_count, before.command_count);
    EXPECT_EQ(after.scene_digest, before.scene_digest);
    const auto& reopened = *state_.performance->current.document;
    EXPECT_EQ(reopened.tempo, saved_document->tempo);
    const auto* a = sound::performance_entry_automation(reopened);
    const auto* b = sound::performance_entry_automation(*saved_document);
    // Both documents must have automation before the lanes are read through the pointers.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->opened().lanes.size(), b->opened().lanes.size());
    EXPECT_EQ(a->opened().quantum, b->opened().quantum);
    // Comparing the encoded bytes covers all that the project encoding holds, without naming each
    // field.
    EXPECT_EQ(synth::encode_performance_project(*reopened.performance).value(),
              synth::encode_performance_project(*saved_document->performance).value());
  }
}

// The last argument picks the form, false for a WAV and true for a compiled project. Unlike a
// save, the export accepts drawn curves for a .kzproj file.
TEST_F(PerformanceTasksTest, ExportsWriteAWavAndACompiledProject) {
  adopt();
  edit("Draw cutoff", {cutoff_lane_edit()});
  const auto wav = folder_ / "take.wav";
  ASSERT_EQ(start_performance_export_task(state_, wav, false), std::nullopt);
  const Outcome exported = poll();
  ASSERT_TRUE(std::holds_alternative<Outcome::ExportedWav>(exported.kind)) << failure_of(exported);
  EXPECT_EQ(performance_outcome_text(exported), "Exported performance " + wav.string());
  // 44 bytes is the size of a plain WAV header, so more than that means there is sound data.
  EXPECT_GT(stdfs::file_size(wav), 44u);

  const auto compiled = folder_ / "take.kzproj";
  ASSERT_EQ(start_performance_export_task(state_, compiled, true), std::nullopt);
  const Outcome written = poll();
  ASSERT_TRUE(std::holds_alternative<Outcome::ExportedCompiled>(written.kind))
      << failure_of(written);
  EXPECT_EQ(performance_outcome_text(written),
            "Exported compiled performance " + compiled.string());
  // An export neither saves nor names the file.
  EXPECT_TRUE(status().unsaved);
  EXPECT_EQ(state_.file, std::nullopt);

  // A missing folder: the writer's text.
  ASSERT_EQ(start_performance_export_task(state_, folder_ / "missing" / "x.kzproj", true),
            std::nullopt);
  EXPECT_FALSE(failure_of(poll()).empty());
  // A failed export must free the task slot for the next one.
  EXPECT_TRUE(state_.task.idle());
}

// The tempo flags tell whether an undo or redo step leaves the tempo alone: true for the drawn
// lane, false once the tempo edit is next in line.
TEST_F(PerformanceTasksTest, EditsKeepAHistoryWithLabelsAndTempoFlags) {
  adopt();
  edit("Draw cutoff", {cutoff_lane_edit()});
  PerformanceStatus drawn = status();
  EXPECT_EQ(drawn.undo_label, "Draw cutoff");
  EXPECT_TRUE(drawn.undo_keeps_tempo);
  EXPECT_FALSE(drawn.redo_available);
  edit("Set tempo", {tempo_edit()});
  EXPECT_FALSE(status().undo_keeps_tempo);
  ASSERT_TRUE(sound::performance_history_undo(*state_.performance));
  const PerformanceStatus undone = status();
  EXPECT_EQ(undone.redo_label, "Set tempo");
  // Redoing would bring the tempo edit back, so the flag is false on this side too.
  EXPECT_FALSE(undone.redo_keeps_tempo);
  EXPECT_EQ(undone.revision, 3u);

  // A batch that changes nothing is reported as such.
  ASSERT_EQ(start_performance_edit_task(state_, "Nothing", {}), std::nullopt);
  const Outcome unchanged = poll();
  EXPECT_EQ(performance_outcome_text(unchanged), "Performance unchanged");
  // A failing batch: the authoring text.
  ASSERT_EQ(start_performance_edit_task(
                state_, "Remove", {sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{7}}}),
            std::nullopt);
  // There is no lane 7, so the batch fails with the text of the authoring code, passed on
  // unchanged.
  EXPECT_EQ(failure_of(poll()), sound::kLaneNoLongerExists);
}

}  // namespace
}  // namespace veltrane::engine
