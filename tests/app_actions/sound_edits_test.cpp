/*
 * Runs the sound edit functions against a harness state and checks what each call leaves behind:
 * name, revision, undo and redo lists, status text and the revision handed to the engine. The
 * tests share no state, since each builds its own harness. set_audio steers the hand-off: before
 * its first call edits commit without publishing, after true a commit publishes its revision, and
 * after false the hand-off is refused. take_published_revision empties what it reads, so a later
 * empty result means that nothing was published since the last take.
 */
#include "app/program_state/sound_edits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/program_state/authoring.hpp"
#include "tests/app_actions/actions_fixture.hpp"

namespace veltrane::app {
namespace {

using actions_test::make_harness_state;
using actions_test::remove_missing_node_edit;
using actions_test::rename_edit;
using actions_test::sound_name;

// The text of a refused hand-off. Batch edits return it as their error, while undo and redo return
// false and leave it in status_message.
constexpr std::string_view kRefusal = "Live sound editing channel is unavailable";

// Edits in a batch apply in order, so the second rename decides the name. The revision still rises
// by one and the history gains one entry, which carries the batch's label.
TEST(SoundEdits, LabelledBatchCommitsOneStep) {
  auto h = make_harness_state();
  AppState& state = h->app();
  const std::uint64_t revision = state.sound->revision;
  const std::vector<sound::DesignEdit> edits{rename_edit("First"), rename_edit("Second")};
  auto applied = apply_labelled_sound_edits(state, "Rename twice", edits);
  ASSERT_TRUE(applied.has_value()) << applied.error();
  // Two results are nested here: the outer one tells whether the batch was accepted, the inner
  // bool whether it changed the sound.
  EXPECT_TRUE(*applied);
  EXPECT_EQ(sound_name(state), "Second");
  EXPECT_EQ(state.sound->revision, revision + 1);
  ASSERT_EQ(state.sound->history->entries.size(), 1u);
  EXPECT_EQ(state.sound->history->entries.back().label, "Rename twice");
}

// A batch is all or nothing. In the first case the valid rename comes before the failing edit, so
// a batch applied piece by piece would leave the name "Valid" behind.
TEST(SoundEdits, RefusedBatchesChangeNothing) {
  struct Case {
    const char* name;
    std::vector<sound::DesignEdit> edits;
    // Prepared against the revision before the current one.
    bool stale = false;
    // A running session without a live channel refuses the hand-off.
    bool engine_refuses = false;
  };
  const std::vector<Case> cases{
      {"second edit names a missing module", {rename_edit("Valid"), remove_missing_node_edit()}},
      {"prepared against an older revision", {rename_edit("Late")}, true},
      {"playback session refuses the sound", {rename_edit("Refused")}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_harness_state();
    AppState& state = h->app();
    // Gives each case one history step to lose and makes revision - 1 below a revision the sound
    // really had. It has to run before set_audio(false), which would refuse this edit too.
    ASSERT_TRUE(apply_labelled_sound_edits(state, "Before", std::vector{rename_edit("Before")}));
    if (c.engine_refuses) h->set_audio(false);
    const std::uint64_t revision = state.sound->revision;
    // Identities are compared besides name and revision, so a document swapped for an equal one
    // would also be noticed.
    const auto identity = state.sound->current.identity();
    const auto saved = state.sound->saved.identity();
    const std::size_t steps = state.sound->history->entries.size();
    auto applied = c.stale ? apply_sound_edits_at_revision(state, "Edit", c.edits, revision - 1)
                           : apply_labelled_sound_edits(state, "Edit", c.edits);
    ASSERT_FALSE(applied.has_value());
    EXPECT_FALSE(applied.error().empty());
    if (c.engine_refuses) {
      EXPECT_EQ(applied.error(), kRefusal);
    }
    if (c.stale) {
      EXPECT_EQ(applied.error(),
                "authoring result belongs to a different document or an older revision or "
                "allocation history");
    }
    EXPECT_EQ(sound_name(state), "Before");
    EXPECT_EQ(state.sound->revision, revision);
    EXPECT_EQ(state.sound->current.identity(), identity);
    EXPECT_EQ(state.sound->saved.identity(), saved);
    EXPECT_EQ(state.sound->history->entries.size(), steps);
    EXPECT_FALSE(h->take_published_revision().has_value());
  }
}

// The accepting counterpart of the stale case above: the same call with the current revision
// instead of revision - 1.
TEST(SoundEdits, AtTheCurrentRevisionTheEditsApply) {
  auto h = make_harness_state();
  AppState& state = h->app();
  auto applied = apply_sound_edits_at_revision(state, "Rename", std::vector{rename_edit("Now")},
                                               state.sound->revision);
  ASSERT_TRUE(applied.has_value()) << applied.error();
  EXPECT_EQ(sound_name(state), "Now");
}

TEST(SoundEdits, CommittedChangesReachTheEngineOnlyWhileAudioRuns) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ASSERT_TRUE(apply_labelled_sound_edits(state, "Quiet", std::vector{rename_edit("Quiet")}));
  EXPECT_FALSE(h->take_published_revision().has_value());

  h->set_audio(true);
  ASSERT_TRUE(apply_labelled_sound_edits(state, "Loud", std::vector{rename_edit("Loud")}));
  // Taking the revision here also clears it, which the check after the repeated rename depends on.
  EXPECT_EQ(h->take_published_revision(), state.sound->revision);
  // An edit that leaves the sound as it is publishes nothing.
  auto same = apply_labelled_sound_edits(state, "Loud", std::vector{rename_edit("Loud")});
  ASSERT_TRUE(same.has_value());
  // Accepted but without effect: the call succeeds and its bool is false, because the sound
  // already has this name.
  EXPECT_FALSE(*same);
  EXPECT_FALSE(h->take_published_revision().has_value());
}

TEST(SoundEdits, UndoAndRedoMoveTheHistoryAndReport) {
  auto h = make_harness_state();
  AppState& state = h->app();
  const std::string first = sound_name(state);
  // A marker text. With both lists empty, undo and redo must return false and write no status, so
  // the marker has to survive.
  state.status_message = "untouched";
  EXPECT_FALSE(undo_sound_edit(state));
  EXPECT_FALSE(redo_sound_edit(state));
  EXPECT_EQ(state.status_message, "untouched");

  ASSERT_TRUE(apply_labelled_sound_edits(state, "Rename", std::vector{rename_edit("Renamed")}));
  // Audio starts only after the rename, so the first revision taken below is the undo's own.
  h->set_audio(true);
  EXPECT_TRUE(undo_sound_edit(state));
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_EQ(sound_name(state), first);
  EXPECT_EQ(h->take_published_revision(), state.sound->revision);
  EXPECT_TRUE(redo_sound_edit(state));
  EXPECT_EQ(state.status_message, "Redo applied");
  EXPECT_EQ(sound_name(state), "Renamed");
  EXPECT_EQ(h->take_published_revision(), state.sound->revision);
}

// A refused undo or redo must not move its step to the other list, otherwise the history would no
// longer match the sound that is still current.
TEST(SoundEdits, RefusedHandOffKeepsTheHistoryWhereItWas) {
  for (const bool undo : {true, false}) {
    SCOPED_TRACE(undo ? "undo" : "redo");
    auto h = make_harness_state();
    AppState& state = h->app();
    ASSERT_TRUE(apply_labelled_sound_edits(state, "Rename", std::vector{rename_edit("Renamed")}));
    // Redo needs a step to work on, so the rename is undone while hand-offs still succeed. The
    // undo case then starts with 1 undo and 0 redo steps, the redo case with 0 and 1.
    if (!undo) {
      ASSERT_TRUE(undo_sound_edit(state));
    }
    h->set_audio(false);
    const std::uint64_t revision = state.sound->revision;
    const auto identity = state.sound->current.identity();
    const std::size_t undo_steps = state.sound->history->entries.size();
    const std::size_t redo_steps = state.sound->history->redo.size();
    EXPECT_FALSE(undo ? undo_sound_edit(state) : redo_sound_edit(state));
    EXPECT_EQ(state.status_message, kRefusal);
    EXPECT_EQ(state.sound->revision, revision);
    EXPECT_EQ(state.sound->current.identity(), identity);
    EXPECT_EQ(state.sound->history->entries.size(), undo_steps);
    EXPECT_EQ(state.sound->history->redo.size(), redo_steps);
    EXPECT_FALSE(h->take_published_revision().has_value());
  }
}

// This call receives only the sound, not the AppState. It commits and records a history step, but
// publishes nothing even with audio running.
TEST(SoundEdits, ReplacementPatchCommitsWithoutTellingTheEngine) {
  auto h = make_harness_state();
  AppState& state = h->app();
  h->set_audio(true);
  // A copy, so renaming it leaves the current document alone until the commit.
  synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  patch.name = "Replaced";
  auto applied = acceptance_apply_labelled_edit(*state.sound, "Replace", patch);
  ASSERT_TRUE(applied.has_value());
  EXPECT_TRUE(*applied);
  EXPECT_EQ(sound_name(state), "Replaced");
  EXPECT_EQ(state.sound->history->entries.back().label, "Replace");
  EXPECT_FALSE(h->take_published_revision().has_value());
}

TEST(SoundEdits, StaleResultIsRefusedAndDraftsClearOnRequest) {
  auto h = make_harness_state();
  AppState& state = h->app();
  int cleared = 0;
  register_draft_store(
      state.drafts, DraftStore{"graph", DraftStoreReach::DocumentOnly, [&cleared] { ++cleared; }});
  state.drafts.has_selection = true;
  // The transaction starts from the sound as it is now. The edit committed next moves the sound
  // on, which makes this finished result stale by the time it is offered.
  auto late = sound::apply_sound_edits(sound::begin_sound_edit_transaction(*state.sound, "Late"),
                                       std::vector{rename_edit("Late")});
  ASSERT_TRUE(late.has_value());
  ASSERT_TRUE(apply_labelled_sound_edits(state, "First", std::vector{rename_edit("First")}));
  EXPECT_FALSE(commit_sound_to_session(state, std::move(*late)).has_value());
  EXPECT_EQ(sound_name(state), "First");
  const std::uint64_t generation = state.drafts.generation;
  clear_editor_drafts_after_design_change(state);
  // Exactly one call shows that neither the committed edit nor the refused commit ran the store's
  // callback; only the explicit clear did.
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(state.drafts.has_selection);
  EXPECT_EQ(state.drafts.generation, generation + 1);
}

}  // namespace
}  // namespace veltrane::app
