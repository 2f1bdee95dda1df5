/*
 * Drives background authoring jobs through the application state: a job runs on a lane, leaves its
 * outcome in the job's slot, and a poll on the test's thread turns that outcome into a status
 * text, a committed sound, cleared drafts or an installed library scan. Some tests start the job
 * through an application action; others place a latch-held job in `state.authoring_job` so the
 * session can change while it is pending. The order is start, change the session, release, wait
 * for the outcome, then poll, because a poll that comes too early leaves the job where it is. The
 * table of result kinds and the outcome mapping skip the poll and call its two halves directly.
 */
#include "app/program_state/authoring.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "engine/lanes/background_lane.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/support/thread_gates.hpp"

namespace veltrane::app {
namespace {

using actions_test::make_harness_state;
using actions_test::rename_edit;
using actions_test::sound_name;
using actions_test::wait_for_authoring_result;
using Outcome = engine::LibraryLaneOutcome;

// A lane job that produces `outcome` once the test counts the latch down.
struct HeldJob {
  // Shared with the closure of each job, so the latch lives as long as a worker may still wait on
  // it. With a count of one, a single `finish()` releases every job started from this object.
  std::shared_ptr<veltrane::test::Latch> release = std::make_shared<veltrane::test::Latch>(1);

  template <class Make>
  AuthoringJob start(AppState& state, Make make,
                     std::optional<std::uint64_t> library_generation = std::nullopt) {
    // The closure is mutable because `make` may itself change when called, as the stale-edit
    // test's lambda does when it runs its `DesignLaneJob`.
    return AuthoringJob{engine::spawn_background_lane_job<Outcome>(
                            state.lanes, kLibraryLane,
                            [release = release, make = std::move(make)]() mutable {
                              // Blocks the worker thread itself, so a held job keeps occupying
                              // lane capacity until `finish()`.
                              release->wait();
                              return make();
                            }),
                        library_generation,
                        {}};
  }
  void finish() { release->count_down(); }
};

// The release has to come first: waiting on a job whose latch is still closed would never return.
// The wait then guarantees that the poll finds an outcome.
void finish_and_poll(AppState& state, HeldJob& held) {
  held.finish();
  wait_for_authoring_result(state);
  poll_authoring_job_result(state);
}

TEST(AuthoringJob, DesignJobRunsOnTheLaneAndThePollCommitsIt) {
  struct Case {
    const char* name;
    std::string rename;  // empty: the sound's own name, which changes nothing
    std::uint64_t history_limit;
    const char* status;
    // Added to the revision read before the edit: a real change moves it by one even when the
    // history limit is 0, while a rename to the same name leaves it alone.
    std::uint64_t revision_step;
  };
  const std::vector<Case> cases{
      {"a change", "Background", 64,
       "Design validated and applied; Undo restores the previous design", 1},
      {"a change past the history limit", "Background", 0,
       "Design validated and applied; history limit reached", 1},
      {"no change", "", 64, "Design is unchanged", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    AppState& state = h->app();
    // Set before the action, so the limit is in place both when the request is captured and when
    // the poll commits.
    state.sound->history.edit().max_entries = c.history_limit;
    int cleared = 0;
    register_draft_store(state.drafts,
                         DraftStore{"graph", DraftStoreReach::DocumentOnly, [&] { ++cleared; }});
    const std::uint64_t revision = state.sound->revision;
    const std::string name = c.rename.empty() ? sound_name(state) : c.rename;
    ui::Context context;
    apply_app_action(state, design_edit_batch_action("Rename", {rename_edit(name)}), context);
    EXPECT_EQ(state.status_message, "Preparing design edit in the background");
    // Must stop the test here: `wait_for_authoring_result` returns at once when there is no job,
    // and the later checks would then fail for a misleading reason.
    ASSERT_TRUE(state.authoring_job.has_value());
    // Nothing moves until the poll takes the result.
    EXPECT_EQ(state.sound->revision, revision);
    wait_for_authoring_result(state);
    poll_authoring_job_result(state);
    EXPECT_FALSE(state.authoring_job.has_value());
    EXPECT_EQ(state.status_message, c.status);
    EXPECT_EQ(state.sound->revision, revision + c.revision_step);
    EXPECT_EQ(sound_name(state), name);
    // Expected in the unchanged case too: a finished design job clears document drafts whether or
    // not the revision moved.
    EXPECT_EQ(cleared, 1);
  }
}

TEST(AuthoringJob, CaptureSharesTheSessionDocument) {
  auto h = make_harness_state();
  const AppState& state = h->app();
  DesignEditRequest request =
      capture_design_edit_request(state, "Rename", {rename_edit("Captured")});
  // Compares pointers, not contents: the request shares the session's patch and effects instead of
  // copying them.
  EXPECT_EQ(request.transaction.document.patch().get(), state.sound->current.patch().get());
  EXPECT_EQ(request.transaction.document.effects().get(), state.sound->current.effects().get());
  EXPECT_EQ(request.transaction.base_revision, state.sound->revision);
  EXPECT_EQ(request.transaction.label, "Rename");
  EXPECT_EQ(request.history_handle.get(), &*state.sound->history);
  // Undo steps first, then redo steps; both are zero on a fresh session. After one edit the same
  // capture reads {1, 0}, as the next test shows.
  EXPECT_EQ(request.history, (HistoryPosition{0, 0}));
  EXPECT_EQ(request.edit_context[0], 0u);
  EXPECT_EQ(request.edit_context[1], 0u);
  EXPECT_EQ(request.edits.size(), 1u);
}

// A request keeps a view of the history as it was at capture. The session may undo, redo or commit
// while the request is alive, and none of that may show through its handle.
TEST(AuthoringJob, CapturedHistoryStaysWhileTheSessionMovesOn) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ASSERT_TRUE(apply_labelled_sound_edits(state, "First", std::vector{rename_edit("First")}));
  const sound::SoundIdentity captured_document = state.sound->current.identity();
  const DesignEditRequest request =
      capture_design_edit_request(state, "Rename", {rename_edit("Captured")});
  // Until the session moves, the handle points at the session's own history object; after each
  // step below the two addresses must differ.
  ASSERT_EQ(request.history_handle.get(), &*state.sound->history);
  EXPECT_EQ(request.history, (HistoryPosition{1, 0}));

  const auto expect_captured_view = [&] {
    const sound::SoundEditHistory& seen = *request.history_handle;
    // An ASSERT leaves only this lambda, not the test, but that is enough to keep `back()` from
    // running on an empty list.
    ASSERT_EQ(seen.entries.size(), 1u);
    EXPECT_EQ(seen.entries.back().label, "First");
    EXPECT_EQ(seen.entries.back().after.identity(), captured_document);
    EXPECT_TRUE(seen.redo.empty());
    EXPECT_EQ(seen.max_entries, sound::kSessionHistoryEntries);
    EXPECT_NE(request.history_handle.get(), &*state.sound->history);
  };
  struct Step {
    const char* name;
    bool (*move)(AppState&);
    std::size_t undo_steps;
    std::size_t redo_steps;
  };
  // The steps run in this order on one session and build on each other. From 1 undo and 0 redo
  // steps, undo gives 0 and 1, redo gives 1 and 0, and the commit gives 2 and 0.
  const std::vector<Step> steps{
      {"undo", [](AppState& s) { return undo_sound_edit(s); }, 0, 1},
      {"redo", [](AppState& s) { return redo_sound_edit(s); }, 1, 0},
      {"commit",
       [](AppState& s) {
         // A result without a value counts as false, so a refused edit fails the assertion in the
         // loop.
         return apply_labelled_sound_edits(s, "Second", std::vector{rename_edit("Second")})
             .value_or(false);
       },
       2, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_TRUE(step.move(state));
    EXPECT_EQ(state.sound->history->entries.size(), step.undo_steps);
    EXPECT_EQ(state.sound->history->redo.size(), step.redo_steps);
    expect_captured_view();
  }
  EXPECT_EQ(request.transaction.document.identity(), captured_document);
}

TEST(AuthoringJob, CaptureCarriesTheRestoredRecipeBinding) {
  for (const bool restored : {false, true}) {
    SCOPED_TRACE(restored ? "recipe restored" : "no recipe");
    auto h = make_harness_state();
    AppState& state = h->app();
    if (restored) {
      // Has to be in place before the capture, which takes the binding the state holds at that
      // moment.
      state.replay_binding =
          std::make_shared<const sound::ReplayBindingState>(sound::ReplayBindingState{
              {}, {}, {}, state.sound->current, state.sound->current, {}, {}, 0, 0});
    }
    const DesignEditRequest request =
        capture_design_edit_request(state, "Rename", {rename_edit("Bound")});
    EXPECT_EQ(request.replay_binding, state.replay_binding);
    // Equality alone would also pass if both pointers were null, so this pins the restored case to
    // a real binding.
    EXPECT_EQ(request.replay_binding != nullptr, restored);
  }
}

TEST(AuthoringJob, BusySlotRefusesAnotherDesignEdit) {
  auto h = make_harness_state();
  AppState& state = h->app();
  HeldJob held;
  // A library job fills the slot here, which shows that design edits are refused whichever kind of
  // job is pending.
  state.authoring_job.emplace(held.start(state, [] { return Outcome::failure("Library done"); }));
  state.status_message = "before";
  const std::uint64_t revision = state.sound->revision;
  ui::Context context;
  // Both the plain and the guarded action must be refused. The guarded one carries the current
  // revision and a fresh transaction, so the busy slot is the reason and not a stale guard.
  for (const AppAction& action :
       {design_edit_batch_action("Rename", {rename_edit("Queued")}),
        guarded_edit_batch_action(AppActionKind::EditDesignInBackgroundGuarded,
                                  state.sound->revision, "Rename", {rename_edit("Queued")},
                                  sound::begin_sound_edit_transaction(*state.sound, "Rename"))}) {
    apply_app_action(state, action, context);
    EXPECT_EQ(state.status_message, "Wait for the current design preparation");
  }
  finish_and_poll(state, held);
  // Refused edits are dropped, not kept for later: once the slot frees up, neither rename has
  // reached the sound.
  EXPECT_EQ(state.sound->revision, revision);
  EXPECT_NE(sound_name(state), "Queued");
}

TEST(AuthoringJob, LaneRefusalLeavesNoJob) {
  auto h = make_harness_state();
  AppState& state = h->app();
  HeldJob held;
  std::vector<engine::LibraryLaneHandle> workers;
  // The handles go into a local vector rather than `state.authoring_job`. The slot stays empty, so
  // the refusal below comes from the worker limit and not from a pending job.
  for (std::size_t i = 0; i < engine::kBackgroundWorkerLimit; ++i) {
    workers.push_back(
        std::move(held.start(state, [] { return Outcome::failure("occupied"); }).handle));
  }
  run_design_edit_job(state, "Rename", {rename_edit("Refused")});
  EXPECT_EQ(state.status_message, "Background preparation capacity is busy");
  EXPECT_FALSE(state.authoring_job.has_value());
  held.finish();
  // Waits for each worker in turn, so none is still running when the state goes away.
  for (auto& worker : workers) {
    EXPECT_TRUE(std::holds_alternative<Outcome::Failure>(
        engine::wait_background_slot_result(std::move(worker)).kind));
  }
}

TEST(AuthoringJob, PollBeforeTheJobFinishedKeepsTheHandle) {
  auto h = make_harness_state();
  AppState& state = h->app();
  HeldJob held;
  state.authoring_job.emplace(held.start(state, [] {
    return Outcome{Outcome::Library{library::LibraryJobResult{library::Failed{"Not found"}, 0}}};
  }));
  state.status_message = "before";
  // The job is still held on its latch, so there is no outcome to take; the poll must leave both
  // the handle and the status text untouched.
  poll_authoring_job_result(state);
  EXPECT_TRUE(state.authoring_job.has_value());
  EXPECT_EQ(state.status_message, "before");
  finish_and_poll(state, held);
  EXPECT_FALSE(state.authoring_job.has_value());
  EXPECT_EQ(state.status_message, "Not found");
}

TEST(AuthoringJob, JobFinishingAfterAnUndoIsStale) {
  auto h = make_harness_state();
  AppState& state = h->app();
  const std::string first = sound_name(state);
  ASSERT_TRUE(apply_labelled_sound_edits(state, "Rename", std::vector{rename_edit("Edited")}));
  int cleared = 0;
  register_draft_store(state.drafts,
                       DraftStore{"graph", DraftStoreReach::DocumentOnly, [&] { ++cleared; }});
  HeldJob held;
  // The transaction is captured now, while the sound is named "Edited". The undo below moves the
  // session off that base, so the finished edit no longer fits and must be refused.
  state.authoring_job.emplace(held.start(
      state, [job = engine::DesignLaneJob{
                  capture_design_edit_request(state, "Late", {rename_edit("Late")}).transaction,
                  {rename_edit("Late")}}]() mutable { return job(); }));
  ASSERT_TRUE(undo_sound_edit(state));
  // Read after the undo, so the comparison below covers only what the poll does.
  const std::uint64_t revision = state.sound->revision;
  finish_and_poll(state, held);
  EXPECT_EQ(state.status_message, sound::kStaleTransactionText);
  EXPECT_EQ(state.sound->revision, revision);
  EXPECT_EQ(sound_name(state), first);
  // The undo left one redo step, and a refused job must not discard it.
  EXPECT_EQ(state.sound->history->redo.size(), 1u);
  // Design results clear the drafts even when refused.
  EXPECT_EQ(cleared, 1);
}

// Uses the same folder path that the library test sets first, so the scan matches the session
// unless that test replaces the folder.
library::LibraryScan scan_with(std::string name) {
  library::LibraryScan scan;
  scan.folder = veltrane::test::absolute_test_path("/library");
  scan.entries.push_back(
      library::LibraryEntry{library::PresetIdentity{std::move(name), false}, {}, "", {}, false});
  return scan;
}

TEST(AuthoringJob, LibraryResultInstallsOnlyForItsFolder) {
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "folder replaced" : "same folder");
    auto h = make_harness_state();
    AppState& state = h->app();
    ASSERT_TRUE(library::set_library_folder(
        state.library->state, {veltrane::test::absolute_test_path("/library"), false}));
    HeldJob held;
    // The job records the library generation current at its start. Replacing the folder while the
    // job is held makes its result outdated by the time it is polled.
    state.authoring_job.emplace(held.start(
        state,
        [] {
          return Outcome{Outcome::Library{library::LibraryJobResult{
              library::LibraryChanged{scan_with("a.vtpreset"), "Preset moved to trash",
                                      library::PresetIdentity{"a.vtpreset", false}},
              0}}};
        },
        state.library->state.generation));
    if (replaced) {
      ASSERT_TRUE(library::set_library_folder(
          state.library->state, {veltrane::test::absolute_test_path("/other"), false}));
    }
    finish_and_poll(state, held);
    if (replaced) {
      EXPECT_EQ(state.status_message, "The library folder changed; refresh before continuing");
      // An outdated result is dropped whole: neither its scan nor its selection is installed.
      EXPECT_EQ(state.library->state.scan, nullptr);
      EXPECT_FALSE(state.library->selected.has_value());
    } else {
      EXPECT_EQ(state.status_message, "Preset moved to trash");
      ASSERT_NE(state.library->state.scan, nullptr);
      EXPECT_EQ(state.library->state.scan->entries.size(), 1u);
      ASSERT_TRUE(state.library->selected.has_value());
      EXPECT_EQ(state.library->selected->identity.name, "a.vtpreset");
    }
  }
}

TEST(AuthoringJob, ResultKindsReport) {
  struct Case {
    const char* name;
    // Takes the state so a case can build its transaction from that case's own fresh session; a
    // transaction from another session would not match its document.
    AuthoringJobResult (*result)(const AppState&);
    const char* status;
    // `Failed` clears the drafts and `Message` does not, which is why the outcome mapping in the
    // next test must keep the two apart.
    bool drafts_cleared;
    std::int64_t revision_step;
  };
  const std::vector<Case> cases{
      {"failed",
       [](const AppState&) { return AuthoringJobResult{AuthoringJobResult::Failed{"Bad"}}; }, "Bad",
       true, 0},
      {"message",
       [](const AppState&) { return AuthoringJobResult{AuthoringJobResult::Message{"Note"}}; },
       "Note", false, 0},
      {"exported",
       [](const AppState&) {
         return AuthoringJobResult{AuthoringJobResult::Exported{"/tmp/preview.wav"}};
       },
       "Exported /tmp/preview.wav", false, 0},
      {"library sound changes the design",
       [](const AppState& s) {
         auto applied =
             sound::apply_sound_edits(sound::begin_sound_edit_transaction(*s.sound, "Apply"),
                                      std::vector{rename_edit("Lib")});
         return AuthoringJobResult{AuthoringJobResult::LibrarySoundApplied{std::move(*applied)}};
       },
       "Library sound applied; Undo restores the previous design", true, 1},
      {"library sound matches",
       [](const AppState& s) {
         // Renaming to the current name gives an applied edit that changes nothing, so the
         // revision stays put while the drafts are still cleared.
         auto applied =
             sound::apply_sound_edits(sound::begin_sound_edit_transaction(*s.sound, "Apply"),
                                      std::vector{rename_edit(sound_name(s))});
         return AuthoringJobResult{AuthoringJobResult::LibrarySoundApplied{std::move(*applied)}};
       },
       "Library sound matches the current design", true, 0},
      {"variations without a variation state",
       [](const AppState& s) {
         return AuthoringJobResult{AuthoringJobResult::VariationsGenerated{
             sound::VariationCandidateBatch{nullptr, {}, s.sound->current, std::nullopt}}};
       },
       "VariationsGenerated is not available in this build", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    AppState& state = h->app();
    // The poll as it reads without a variation state.
    state.variation_results.reset();
    int cleared = 0;
    register_draft_store(state.drafts,
                         DraftStore{"graph", DraftStoreReach::DocumentOnly, [&] { ++cleared; }});
    const std::uint64_t revision = state.sound->revision;
    // Applies the result directly, with no lane or slot involved, so nothing has to be waited for.
    apply_authoring_job_result(state, c.result(state));
    EXPECT_EQ(state.status_message, c.status);
    EXPECT_EQ(cleared, c.drafts_cleared ? 1 : 0);
    EXPECT_EQ(state.sound->revision, revision + c.revision_step);
  }
}

TEST(AuthoringJob, LaneOutcomesReadAsTheirResultKinds) {
  auto h = make_harness_state();
  AppState& state = h->app();
  // These two jobs serve for their lane, generation and export path. The outcomes under test are
  // passed in separately, and the jobs' own "x" failures are not looked at.
  AuthoringJob design{engine::spawn_background_lane_job<Outcome>(
                          state.lanes, kDesignLane, [] { return Outcome::failure("x"); }),
                      std::nullopt,
                      {}};
  AuthoringJob library_job{engine::spawn_background_lane_job<Outcome>(
                               state.lanes, kLibraryLane, [] { return Outcome::failure("x"); }),
                           7, "/tmp/out.wav"};
  const auto kind_of = [](const AuthoringJob& job, Outcome outcome) {
    return authoring_job_result(job, std::move(outcome)).kind.index();
  };
  using R = AuthoringJobResult;
  // Wraps an alternative in a result and takes its variant index, so the checks below compare
  // kinds and ignore contents.
  const auto index = [](auto alternative) { return R{std::move(alternative)}.kind.index(); };
  EXPECT_EQ(kind_of(design, Outcome::failure("Bad")), index(R::Failed{}));
  // The same failure text reads differently by lane: `Failed` for the design job, `Message` for
  // the library job.
  EXPECT_EQ(kind_of(library_job, Outcome::failure("Bad")), index(R::Message{}));
  EXPECT_EQ(kind_of(library_job,
                    Outcome{Outcome::Library{library::LibraryJobResult{library::Done{}, 0}}}),
            index(R::Exported{}));
  const R updated = authoring_job_result(
      library_job, Outcome{Outcome::Library{library::LibraryJobResult{
                       library::LibraryChanged{scan_with("b"), "Saved", std::nullopt}, 0}}});
  // The job has an export path, yet a changed library still reads as an update; only the `Done`
  // outcome becomes an export here.
  ASSERT_TRUE(std::holds_alternative<R::LibraryUpdated>(updated.kind));
  // The 7 comes from the job, not from the outcome, so the generation recorded at the start
  // travels with the result.
  EXPECT_EQ(std::get<R::LibraryUpdated>(updated.kind).generation, 7u);
  const R exported = authoring_job_result(
      library_job, Outcome{Outcome::Library{library::LibraryJobResult{library::Done{}, 0}}});
  EXPECT_EQ(std::get<R::Exported>(exported.kind).path, "/tmp/out.wav");
  // Both workers end before the test does.
  (void)engine::wait_background_slot_result(std::move(design.handle));
  (void)engine::wait_background_slot_result(std::move(library_job.handle));
}

}  // namespace
}  // namespace veltrane::app
