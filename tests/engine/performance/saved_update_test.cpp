// Saved performance edits stage by stage against scripted replies: the
// reserve and submit replies, the preparation on the "saved-controls" lane,
// confirmation, refusal, unconfirmed holds and keeping the draft.
#include "engine/performance/saved_update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/performance/performance_fixture.hpp"
#include "tests/engine/performance/scripted_playback.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::engine {
namespace {

using namespace performance_test;
using Outcome = PerformanceTaskOutcome;

// Lane 0 drawn again with other values.
sound::PerformanceEdit redraw_edit() {
  // Index 0 replaces a lane rather than adding one, so this edit relies on the lane SetUp() draws
  // first.
  return sound::PerformanceEdit{sound::PerformanceEdit::SetLane{
      0, lane_of(0, 0, synth::AutomationTarget::parameter(cutoff_key()),
                 {p32(0, 200.0f, synth::AutomationCurve::Linear), p32(40, 800.0f)})}};
}

// The text expected when an update ends held instead of idle: the plain message with the suffix
// added. Failures before the submission are compared without it.
std::string unconfirmed(std::string_view message) {
  return std::string(message) + std::string(kUnconfirmedSuffix);
}

// The session, the task state and the background lane are real; only the playback's replies are
// scripted. An update moves on only when poll() is called, so a test can answer, stop the audio or
// commit something else between two stages. Each test starts at revision 1, with one undo entry,
// "Draw cutoff", nothing to redo, and a replay that matches.
class SavedUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(adopt_recorded_performance(state_, small_project()), std::nullopt);
    commit_edit("Draw cutoff", {cutoff_lane_edit()});
    // Comes after the commit because the replay has to name the revision the commit produced; in
    // the other order every start would be refused.
    play();
  }
  void TearDown() override {
    // A job still blocked on the latch would never finish and the loop below would spin forever,
    // so the latch is released first, even when a test ended early.
    if (playback_.preparation->hold) playback_.preparation->hold->count_down();
    while (lane_->finished_worker_count() != lane_->worker_count()) std::this_thread::yield();
  }

  // Makes the scripted replay match the session as it is now. It has to be called again after
  // anything that raises the revision, and it also puts back the snapshot fields a test has
  // changed.
  void play() { playback_.play(state_.identity, state_.performance->revision); }

  // Commits straight to the session, past the task and the replay. The revision goes up by one, so
  // a replay set up earlier no longer matches and an update under way finds that the session has
  // moved on.
  void commit_edit(const std::string& label, PerformanceEditBatch edits) {
    auto result = sound::apply_performance_edits(
        sound::begin_performance_edit_transaction(*state_.performance, label), edits);
    ASSERT_TRUE(result);
    ASSERT_TRUE(sound::commit_performance_edit_result(*state_.performance, std::move(*result)));
  }

  std::uint8_t stage() const { return state_.task.stage(); }
  Outcome poll() { return poll_performance_jobs(state_, playback_); }

  // Polls while the update waits at `stage`.
  Outcome poll_past(std::uint8_t waiting) {
    Outcome outcome = poll();
    (void)veltrane::test::poll_within(
        [&] {
          // Checked before polling again, because an outcome is reported once: a further poll
          // would replace it with Nothing and the caller would never see it.
          if (stage() != waiting || !std::holds_alternative<Outcome::Nothing>(outcome.kind)) {
            return true;
          }
          outcome = poll();
          return false;
        },
        std::chrono::seconds(60));
    // After a timeout this is still Nothing, with the stage unchanged, so the caller's own checks
    // fail.
    return outcome;
  }

  // Up to the submission: stage 5, waiting for the saved audio.
  void reach_applying() {
    // Without a reply the update stays at the first stage. The plan is answered only after that
    // has been seen. A failed ASSERT here leaves this helper only, and the calling test carries
    // on.
    EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
    ASSERT_EQ(stage(), kSavedStageWaiting);
    playback_.answer_plan();
    EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
    ASSERT_EQ(stage(), kSavedStagePreparing);
    // The preparation runs on another thread, so the number of polls it takes is not fixed; the
    // other stages each move on with a single poll.
    const Outcome prepared = poll_past(kSavedStagePreparing);
    ASSERT_TRUE(std::holds_alternative<Outcome::Nothing>(prepared.kind)) << failure_of(prepared);
    ASSERT_EQ(stage(), kSavedStageApplying);
  }

  // Copies the identities the playback holds at the moment of the call, so it is called after
  // reach_applying(). A reply with other identities counts as foreign.
  SubmitReply applied() const {
    return SubmitReply{SubmitReply::Applied{playback_.identities, {}}};
  }

  // Declared before the task state, which takes the lane in its initializer; members are built in
  // the order of declaration.
  SharedBackgroundLane lane_ = new_background_lane(nullptr);
  test::ScriptedPlayback playback_;
  PerformanceTaskState state_ = new_performance_task_state(lane_, nullptr);
};

TEST_F(SavedUpdateTest, AConfirmedEditAppliesAheadOfBufferedAudio) {
  const std::uint64_t revision = state_.performance->revision;
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}), std::nullopt);
  EXPECT_EQ(describe_saved_replay_update_state(state_).stage_text, "Waiting for saved source");
  reach_applying();
  EXPECT_EQ(describe_saved_replay_update_state(state_).stage_text, "Applying to saved audio");
  ASSERT_EQ(playback_.submitted.size(), 1u);
  const SavedControlRevision& revision_sent = playback_.submitted[0];
  EXPECT_EQ(revision_sent.identity, state_.identity);
  // The submission names the revision the edit started from, not the one its commit will produce.
  EXPECT_EQ(revision_sent.revision, revision);
  EXPECT_EQ(revision_sent.stream, test::ScriptedPlayback::kStream);
  EXPECT_EQ(revision_sent.current, playback_.preparation->current);
  const synth::ControlRevisionRequest& limits = *playback_.preparation->last_limits;
  // These limits are chosen by the update, not by the test, so changing one there means changing
  // it here too.
  EXPECT_EQ(limits.command_budget, 2000000u);
  EXPECT_EQ(limits.block_frames, 256u);
  EXPECT_EQ(limits.max_changes, 4096u);
  EXPECT_EQ(limits.max_cost, 1000000u);

  // Nothing reaches the session before the saved audio confirms it.
  EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
  EXPECT_EQ(state_.performance->revision, revision);
  playback_.answer_submit(applied());
  const Outcome outcome = poll();
  const auto* ahead = std::get_if<Outcome::AppliedAhead>(&outcome.kind);
  ASSERT_NE(ahead, nullptr) << failure_of(outcome);
  EXPECT_EQ(performance_outcome_text(outcome), "Redraw applied; buffered audio plays first");
  EXPECT_EQ(ahead->boundary, 4800u);
  // The boundary stays in the state after the outcome has been handed out.
  EXPECT_EQ(state_.applied_boundary, 4800u);
  EXPECT_TRUE(state_.task.idle());
  EXPECT_EQ(state_.performance->revision, revision + 1);
  EXPECT_EQ(state_.performance->history.entries.back().label, "Redraw");
  EXPECT_EQ(playback_.releases, 0);
}

TEST_F(SavedUpdateTest, StartsAreRefusedWithoutAMatchingReplayOrHistoryAndForTempo) {
  struct Case {
    const char* name;
    void (*change)(test::ScriptedPlayback&);
  };
  // Each case spoils one condition of a matching replay. The last one lowers the replayed revision
  // from 1 to 0 while the session stays at 1.
  const Case cases[] = {
      {"audio stopped", [](test::ScriptedPlayback& p) { p.snapshot.audio_running = false; }},
      {"in transition", [](test::ScriptedPlayback& p) { p.snapshot.transition_pending = true; }},
      {"no endpoint", [](test::ScriptedPlayback& p) { p.snapshot.replay_flag = false; }},
      {"older revision",
       [](test::ScriptedPlayback& p) { p.snapshot.replay_extra.pair->second -= 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    c.change(playback_);
    EXPECT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}),
              kSavedWaitForReplayText);
    // There is an entry to undo, so this refusal comes from the replay and not from an empty
    // history.
    EXPECT_EQ(request_saved_replay_update(state_, playback_, false), kSavedWaitForReplayText);
  }
  play();
  // The replay matches again here, which leaves the missing redo entry as the only reason to
  // refuse.
  EXPECT_EQ(request_saved_replay_update(state_, playback_, true), kNoSavedHistoryText);
  // A tempo edit anywhere in the batch refuses all of it.
  EXPECT_EQ(
      request_saved_edit_update(state_, playback_, "Both", {cutoff_lane_edit(), tempo_edit()}),
      kSavedTempoEditText);
  // The source's own refusal is passed on.
  playback_.reserve_refusal = "Saved control command is already pending";
  EXPECT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}),
            "Saved control command is already pending");
  EXPECT_TRUE(state_.task.idle());
  EXPECT_EQ(state_.performance->revision, 1u);
  // The eight requests in the loop, the redo and the tempo batch were all refused before reaching
  // the source; only the last request was counted as a reservation.
  EXPECT_EQ(playback_.reservations, 1);
}

TEST_F(SavedUpdateTest, AnUndoOfAnUnlabelledEntryIsNamedForThePerformanceEdit) {
  // With an empty label there is no name to put after "Undo", so the general words "performance
  // edit" stand in.
  commit_edit("", {sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{0}}});
  play();
  // Preparing the undo leaves the history as it was, so the request below still finds the same
  // entry and arrives at the same document.
  const auto candidate = sound::prepare_performance_undo_while_playing(*state_.performance);
  ASSERT_TRUE(candidate && *candidate);
  ASSERT_EQ(request_saved_replay_update(state_, playback_, false), std::nullopt);
  EXPECT_EQ(std::get<SavedUpdateProgress>(state_.task.kind).label, "Undo performance edit");
  reach_applying();
  ASSERT_EQ(playback_.preparation->prepared_targets->size(), 1u);
  // Compares shared pointers: the preparation must receive the history's own document, not an
  // equal copy.
  EXPECT_EQ(playback_.preparation->prepared_targets->front(), *candidate);
  playback_.answer_submit(applied());
  EXPECT_EQ(performance_outcome_text(poll()),
            "Undo performance edit applied; buffered audio plays first");
  EXPECT_EQ(state_.performance->history.redo.size(), 1u);

  // And forward again.
  play();
  ASSERT_EQ(request_saved_replay_update(state_, playback_, true), std::nullopt);
  EXPECT_EQ(std::get<SavedUpdateProgress>(state_.task.kind).label, "Redo performance edit");
}

TEST_F(SavedUpdateTest, AnEditThatChangesNothingAppliesWithoutASubmission) {
  // An empty batch is accepted at the start and still reserves a plan; that nothing changed comes
  // out only once the preparation stage is over.
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Nothing", {}), std::nullopt);
  EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
  playback_.answer_plan();
  poll();
  const Outcome outcome = poll_past(kSavedStagePreparing);
  const auto* applied = std::get_if<Outcome::Applied>(&outcome.kind);
  ASSERT_NE(applied, nullptr) << failure_of(outcome);
  EXPECT_EQ(applied->label, "Nothing");
  // The outcome is Applied rather than AppliedAhead, and it arrives without any submit reply.
  EXPECT_FALSE(applied->changed);
  EXPECT_TRUE(playback_.submitted.empty());
  EXPECT_TRUE(state_.task.idle());
}

TEST_F(SavedUpdateTest, StoppingTheReplayWhileControlsArePreparedIsSticky) {
  // Keeps the job from finishing, so the update stays in the preparing stage while the replay is
  // stopped and started again.
  playback_.preparation->hold = std::make_shared<veltrane::test::Latch>(1);
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}), std::nullopt);
  poll();
  playback_.answer_plan();
  poll();
  ASSERT_EQ(stage(), kSavedStagePreparing);
  playback_.snapshot.audio_running = false;
  // This poll is the one that notices the stop. It reports nothing yet because the job is still
  // running, but the stop is remembered.
  EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
  // Restarted before the job is done: still too late.
  play();
  playback_.preparation->hold->count_down();
  EXPECT_EQ(failure_of(poll_past(kSavedStagePreparing)), kSavedReplayStoppedText);
  EXPECT_TRUE(state_.task.idle());
  EXPECT_TRUE(playback_.submitted.empty());
}

TEST_F(SavedUpdateTest, FailuresBeforeSubmissionEndTheUpdate) {
  struct Case {
    const char* name;
    std::string expected;
    void (*script)(test::ScriptedPlayback&);
  };
  // All four end in the waiting stage, before any job is started, so a single poll reports them.
  // Dropping the reserve reply unanswered is how the owner disappears.
  const Case cases[] = {
      {"stopped while waiting", std::string(kSavedReplayStoppedText),
       [](test::ScriptedPlayback& p) { p.snapshot.replay_extra.value = 8; }},
      {"reserve refused", "Saved document/revision or replay stream changed",
       [](test::ScriptedPlayback& p) {
         publish_reserve_reply(std::move(*p.reserve_reply),
                               ReserveReply{ReserveReply::Failed{
                                   "Saved document/revision or replay stream changed"}});
         p.reserve_reply.reset();
       }},
      {"foreign plan", std::string(kForeignSavedCapabilityText),
       [](test::ScriptedPlayback& p) { p.answer_plan(9); }},
      {"owner gone", std::string(kSavedOwnerUnavailableText),
       [](test::ScriptedPlayback& p) { p.reserve_reply.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}),
              std::nullopt);
    c.script(playback_);
    EXPECT_EQ(failure_of(poll()), c.expected);
    EXPECT_TRUE(state_.task.idle());
  }

  // The preparation's refusal and a session that moved on meanwhile.
  play();
  playback_.preparation->refusal = synth::ControlRevisionError::NonControl;
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}), std::nullopt);
  poll();
  playback_.answer_plan();
  poll();
  std::string refusal;
  // The expected text comes from the same formatter the update uses, so rewording the error does
  // not break the test.
  synth::fmt_control_revision_error(synth::ControlRevisionError::NonControl, refusal);
  EXPECT_EQ(failure_of(poll_past(kSavedStagePreparing)), refusal);
  // The refusal would otherwise also end the next update, before the changed session could be
  // noticed.
  playback_.preparation->refusal.reset();

  play();
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}), std::nullopt);
  poll();
  playback_.answer_plan();
  poll();
  // Whether the job has finished by now makes no difference: its result is taken up only by a
  // later poll, which then finds the newer revision.
  commit_edit("Elsewhere", {sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{0}}});
  EXPECT_EQ(failure_of(poll_past(kSavedStagePreparing)), kSavedPerformanceChangedText);
  EXPECT_TRUE(playback_.submitted.empty());
}

TEST_F(SavedUpdateTest, AnAppliedReplyThatCannotCommitHoldsUntilTheDraftIsKept) {
  ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}), std::nullopt);
  reach_applying();
  // The commit falls between the submission and its reply, so the saved audio has taken the edit
  // but the session can no longer commit it.
  commit_edit("Elsewhere", {sound::PerformanceEdit{sound::PerformanceEdit::RemoveLane{0}}});
  const std::uint64_t revision = state_.performance->revision;
  playback_.answer_submit(applied());
  EXPECT_EQ(failure_of(poll()), unconfirmed(kSavedPerformanceChangedText));
  // While an update is held, the stage number tells which reply led there: 0 for applied, 1 for
  // refused, 2 for unknown.
  EXPECT_EQ(stage(), 0u);
  EXPECT_EQ(playback_.releases, 1);
  const PerformanceStatus status = describe_saved_replay_update_state(state_);
  EXPECT_TRUE(status.update_not_confirmed);
  EXPECT_EQ(status.stage_text, "Update not confirmed");
  EXPECT_EQ(state_.performance->revision, revision);

  // Reported once; other tasks wait.
  EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
  EXPECT_TRUE(std::holds_alternative<Outcome::Nothing>(poll().kind));
  // A held update still occupies the one task slot, so edits and exports are turned away until the
  // draft is kept.
  EXPECT_EQ(start_performance_edit_task(state_, "Edit", {}), kPerformanceTaskRunningText);
  EXPECT_EQ(start_performance_export_task(state_, "x.kzproj", true), kPerformanceTaskRunningText);
  const auto refused = keep_unconfirmed_draft(state_, playback_);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kStopAudioToKeepDraftText);
  playback_.snapshot.audio_running = false;
  // Stopping the audio is not enough while a transition is pending; both have to be over.
  playback_.snapshot.transition_pending = true;
  EXPECT_FALSE(keep_unconfirmed_draft(state_, playback_).has_value());
  playback_.snapshot.transition_pending = false;
  EXPECT_EQ(keep_unconfirmed_draft(state_, playback_), true);
  EXPECT_TRUE(state_.task.idle());
  // False means there was no held draft to keep, which is an answer and not an error.
  EXPECT_EQ(keep_unconfirmed_draft(state_, playback_), false);
}

TEST_F(SavedUpdateTest, RepliesAfterSubmissionRefuseHoldOrApply) {
  struct Case {
    const char* name;
    SubmitReply (*reply)(const SavedControlIdentities&);
    std::string expected;
    // The stage at which the update is held, or empty when the reply ends it and leaves the task
    // idle.
    std::optional<std::uint8_t> held_at;
  };
  // Only a refusal with the right identities is final, since it settles that the audio did not
  // take the edit. One differing field, stream or echo, makes a receipt foreign, and then even a
  // refusal proves nothing and the update is held.
  const Case cases[] = {
      {"refused",
       [](const SavedControlIdentities& ids) {
         return SubmitReply{SubmitReply::Refused{ids, "Saved source closed"}};
       },
       "Saved source closed", std::nullopt},
      {"unknown",
       [](const SavedControlIdentities& ids) {
         return SubmitReply{SubmitReply::Unknown{ids, "lost"}};
       },
       unconfirmed(kSavedAudioUnconfirmedText), 2},
      {"foreign applied",
       [](const SavedControlIdentities& ids) {
         SavedControlIdentities other = ids;
         other.stream += 1;
         return SubmitReply{SubmitReply::Applied{other, {}}};
       },
       unconfirmed(kForeignSavedReceiptText), 0},
      {"foreign refused",
       [](const SavedControlIdentities& ids) {
         SavedControlIdentities other = ids;
         other.echo += 1;
         return SubmitReply{SubmitReply::Refused{other, "closed"}};
       },
       unconfirmed(kForeignSavedReceiptText), 1},
  };
  int releases = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    play();
    ASSERT_EQ(request_saved_edit_update(state_, playback_, "Redraw", {redraw_edit()}),
              std::nullopt);
    reach_applying();
    const std::uint64_t revision = state_.performance->revision;
    playback_.answer_submit(c.reply(playback_.identities));
    EXPECT_EQ(failure_of(poll()), c.expected);
    EXPECT_EQ(state_.performance->revision, revision);
    if (c.held_at) {
      EXPECT_EQ(stage(), *c.held_at);
      // The playback is shared by all cases, so the count runs on: 1, 2 and 3 for the three held
      // ones, while the plain refusal adds none.
      EXPECT_EQ(playback_.releases, ++releases);
      // Keeping the draft needs stopped audio; play() starts it again for the next case.
      playback_.snapshot.audio_running = false;
      EXPECT_EQ(keep_unconfirmed_draft(state_, playback_), true);
    }
    EXPECT_TRUE(state_.task.idle());
  }
}

TEST_F(SavedUpdateTest, AStepToTheDocumentThePlanAlreadyHoldsNeedsNoRevision) {
  const auto candidate = sound::prepare_performance_undo_while_playing(*state_.performance);
  ASSERT_TRUE(candidate && *candidate);
  // The very shared document: refused in the job.
  playback_.preparation->current = *candidate;
  ASSERT_EQ(request_saved_replay_update(state_, playback_, false), std::nullopt);
  poll();
  playback_.answer_plan();
  poll();
  EXPECT_EQ(failure_of(poll_past(kSavedStagePreparing)), kUnchangedPerformanceText);
  // The job compares the documents before calling the preparation, so no target was recorded.
  EXPECT_TRUE(playback_.preparation->prepared_targets->empty());
  EXPECT_TRUE(state_.task.idle());

  // An equal document built separately is prepared and submitted.
  playback_.preparation->current = std::make_shared<const synth::PerformanceProject>(**candidate);
  play();
  ASSERT_EQ(request_saved_replay_update(state_, playback_, false), std::nullopt);
  reach_applying();
  ASSERT_EQ(playback_.submitted.size(), 1u);
  // The refused attempt left the history alone, so the target is still the document found at the
  // top of the test.
  EXPECT_EQ(playback_.submitted[0].target, *candidate);
  playback_.answer_submit(applied());
  EXPECT_EQ(performance_outcome_text(poll()),
            "Undo Draw cutoff applied; buffered audio plays first");
}

}  // namespace
}  // namespace veltrane::engine
