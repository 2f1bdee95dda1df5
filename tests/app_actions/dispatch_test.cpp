/*
 * Sends actions through apply_app_action to a harness state and checks what each leaves in the
 * status line, the sound's revision, its history and the drafts. Immediate edits change the sound
 * within the call, while background edits go to the design job, whose result the tests wait for
 * before the state is destroyed. Guarded actions carry the revision they were made at and are
 * refused once the sound has moved on. Most checks read the revision or history before an action
 * and compare afterwards, so the order of reading and applying matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "app/program_state/action_dispatch.hpp"
#include "app/program_state/app_actions.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/state/app_action.hpp"
#include "app/state/shell/frame_output.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"

namespace veltrane::app {
namespace {

using actions_test::make_harness_state;
using actions_test::remove_missing_node_edit;
using actions_test::rename_edit;
using actions_test::sound_name;

// The revision and the transaction are taken when this is called, not when the action is applied.
// Any change to the sound in between makes the action stale.
AppAction guarded_rename(AppActionKind kind, const AppState& state, std::string name) {
  return guarded_edit_batch_action(kind, state.sound->revision, "Rename",
                                   std::vector{rename_edit(std::move(name))},
                                   sound::begin_sound_edit_transaction(*state.sound, "Rename"));
}

TEST(AppActionDispatch, InPlaceKinds) {
  // A null status means the message is not checked. The action is made by a function because a
  // guarded one needs the revision of the state built for its own case.
  struct Case {
    const char* name;
    AppAction (*action)(const AppState&);
    const char* status;
    std::int64_t revision_step;
  };
  const std::vector<Case> cases{
      {"25 applies at once",
       [](const AppState&) {
         return labelled_edit_list_action("Rename", {rename_edit("Now")}, std::nullopt);
       },
       "Design updated", 1},
      {"26 with its revision",
       [](const AppState& s) {
         return guarded_rename(AppActionKind::EditDesignNowGuarded, s, "Guarded");
       },
       "Design updated", 1},
      {"27 macro value of a missing macro",
       [](const AppState&) {
         return control_values_action("Macro", {ControlValue{2, 999, 0.5, 0, 0}}, std::nullopt);
       },
       nullptr, 0},
      {"29 loads factory sound 3", [](const AppState&) { return factory_sound_action(3); }, nullptr,
       1},
      {"30 with nothing to undo", [](const AppState&) { return app_action(AppActionKind::Undo); },
       "before", 0},
      {"31 with nothing to redo", [](const AppState&) { return app_action(AppActionKind::Redo); },
       "before", 0},
      {"21 goes to the design job",
       [](const AppState&) { return design_edit_batch_action("Rename", {rename_edit("Later")}); },
       "Preparing design edit in the background", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness for each case leaves the history empty, which the undo and redo cases depend
    // on.
    auto h = make_harness_state();
    AppState& state = h->app();
    ui::Context context;
    // A marker text: undo and redo with nothing to do must leave it standing.
    state.status_message = "before";
    const std::uint64_t revision = state.sound->revision;
    apply_app_action(state, c.action(state), context);
    // A background job ends before its state does.
    actions_test::wait_for_authoring_result(state);
    if (c.status != nullptr) {
      EXPECT_EQ(state.status_message, c.status);
    }
    // The background case expects a step of 0 even after the wait: the job's end alone does not
    // put its result into the sound.
    EXPECT_EQ(state.sound->revision, revision + c.revision_step);
  }
}

// The factory document keeps the built-in preset's name; the program shows
// it by its rail title ("Ladder bass") until the document is renamed.
TEST(AppActionDispatch, FactorySoundNamesItselfAndUndoReturns) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ui::Context context;
  // The name in the document and the name shown are followed separately, since a factory sound
  // differs in the two.
  const std::string first = sound_name(state);
  EXPECT_EQ(open_sound_shown_name(state), "Filter bank") << "the first sound's rail title";
  const std::string name = sound::build_factory_patch(3).name;
  apply_app_action(state, factory_sound_action(3), context);
  EXPECT_EQ(state.status_message, "Ladder bass · Undo returns to your previous design");
  EXPECT_EQ(sound_name(state), name);
  EXPECT_EQ(open_sound_shown_name(state), "Ladder bass");
  // The history label uses the shown title, not the name stored in the document.
  EXPECT_EQ(state.sound->history->entries.back().label, "Load Ladder bass");
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  EXPECT_EQ(state.status_message, "Undo applied");
  EXPECT_EQ(sound_name(state), first);
  apply_app_action(state, app_action(AppActionKind::Redo), context);
  EXPECT_EQ(state.status_message, "Redo applied");
  EXPECT_EQ(sound_name(state), name);
  // The redo brings back the shown title together with the document.
  EXPECT_EQ(open_sound_shown_name(state), "Ladder bass");
  // Renamed, the sound is shown by its new name.
  apply_app_action(
      state,
      labelled_edit_list_action(
          "Rename design", {sound::DesignEdit{sound::DesignEdit::Rename{"Mine"}}}, std::nullopt),
      context);
  actions_test::wait_for_authoring_result(state);
  EXPECT_EQ(open_sound_shown_name(state), "Mine");
}

// Control adjustments under one merge key fold into the entry the first of
// them made: it keeps its label and its before document. Another key, an
// edit or an undo in between, starts an entry of its own; a full history
// folds too.
TEST(AppActionDispatch, AdjustmentsWithOneMergeKeyAreOneHistoryEntry) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ui::Context context;
  apply_app_action(state, factory_sound_action(3), context);
  // A copy of the patch, so the macro reference below stays valid while the adjustments replace
  // the current document.
  const synth::Patch loaded = sound::program_patch(*state.sound->current.patch());
  ASSERT_FALSE(loaded.macros.empty());
  const synth::MacroSpec& macro = loaded.macros.front();
  const auto adjust = [&](double value, std::optional<std::uint64_t> key) {
    // The control kind has to match the width in which the macro stores its value.
    const std::uint8_t kind = macro.value.is_binary64() ? kControlMacro64 : kControlMacro32;
    apply_app_action(state,
                     control_values_action("Adjust sound control",
                                           {ControlValue{kind, macro.id, value, 0, 0}}, key),
                     context);
  };
  // Looks the macro up by id in the current document on each call; -1.0 marks a macro that is gone
  // and lies outside the values 0.1 to 0.9 set here.
  const auto value = [&] {
    for (const synth::MacroSpec& m : sound::program_patch(*state.sound->current.patch()).macros) {
      if (m.id == macro.id) return m.value.widened();
    }
    return -1.0;
  };
  const auto& entries = state.sound->history->entries;
  const std::size_t start = entries.size();
  const double before = value();

  for (const double v : {0.1, 0.2, 0.3}) adjust(v, 7);
  ASSERT_EQ(entries.size(), start + 1);
  EXPECT_EQ(entries.back().label, "Adjust sound control");
  // Folding moves the entry's after document along, so a redo leads to the last value, 0.3, and
  // not to the first, 0.1.
  EXPECT_EQ(entries.back().after.identity(), state.sound->current.identity());

  adjust(0.4, 8);  // the next gesture
  EXPECT_EQ(entries.size(), start + 2);
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  EXPECT_NEAR(value(), 0.3, 1e-6);
  adjust(0.5, 8);  // after the undo: a new entry, not folded into the undone one
  EXPECT_EQ(entries.size(), start + 2);
  // The first undo takes 0.5 back to 0.3, the second takes the whole gesture 0.1, 0.2, 0.3 back to
  // the loaded value.
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  EXPECT_EQ(value(), before) << "the first gesture undone in one step";
  // Puts the first gesture back, so the value is 0.3 again before the limit is set.
  apply_app_action(state, app_action(AppActionKind::Redo), context);

  // A history at its entry limit keeps folding instead of dropping entries.
  state.sound->history.edit().max_entries = entries.size();
  const std::size_t full = entries.size();
  for (const double v : {0.6, 0.7, 0.8, 0.9}) adjust(v, 9);
  EXPECT_EQ(entries.size(), full);
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  // The entry count alone could not show folding, since a full history that dropped its oldest
  // entries would keep its size too. Without folding, this undo would give 0.8.
  EXPECT_NEAR(value(), 0.3, 1e-6) << "one undo takes the whole gesture back";
}

TEST(AppActionDispatch, SeamsThatRemain) {
  auto h = make_harness_state();
  std::vector<int> seams;
  for (int kind = 0; kind < kAppActionKindCount; ++kind) {
    if (app_action_route(static_cast<AppActionKind>(kind)) == AppActionRoute::Later) {
      seams.push_back(kind);
    }
  }
  // Starts at 1 where the loop above starts at 0, so a kind 0 routed to Later would make the lists
  // differ.
  std::vector<int> expected;
  for (int kind = 1; kind < kAppActionKindCount; ++kind) {
    // The ranges cover 1 to 67 without a gap. A kind 68 would be expected as a seam, and the check
    // for an empty list below would then fail.
    const bool own =
        kind == 1 || kind == 2 || (kind >= 3 && kind <= 19) || (kind >= 20 && kind <= 67);
    if (!own) expected.push_back(kind);
  }
  // This list only shrinks as handlers arrive.
  EXPECT_EQ(seams, expected);
  ui::Context context;
  EXPECT_TRUE(seams.empty()) << "every kind has its handler";
  apply_app_action(h->app(), app_action(AppActionKind::ApplyVariationCandidate), context);
  EXPECT_EQ(h->app().status_message, "Generate candidates first");
  // A number beyond the known kinds throws instead of being ignored.
  EXPECT_THROW(apply_app_action(h->app(), app_action(static_cast<AppActionKind>(69)), context),
               base::InternalError);
}

TEST(AppActionDispatch, RevisionRuleRefusesTheSecondOfTwoGuardedEdits) {
  for (const AppActionKind kind :
       {AppActionKind::EditDesignNowGuarded, AppActionKind::EditDesignInBackgroundGuarded,
        AppActionKind::SetParametersNowGuarded}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto h = make_harness_state();
    AppState& state = h->app();
    ui::Context context;
    int cleared = 0;
    register_draft_store(state.drafts,
                         DraftStore{"graph", DraftStoreReach::DocumentOnly, [&] { ++cleared; }});
    // The parameter kind ignores the name and carries no control values; it is refused for its
    // revision all the same.
    const auto make = [&](std::string name) {
      if (kind == AppActionKind::SetParametersNowGuarded) {
        return guarded_control_values_action(
            state.sound->revision, "Set", {},
            sound::begin_sound_edit_transaction(*state.sound, "Set"));
      }
      return guarded_rename(kind, state, std::move(name));
    };
    // Both are made before anything is applied, so they hold the same revision. The insertion
    // below then moves "First" from index 0 to 1.
    std::vector<AppAction> frame{make("First"), make("Second")};
    // An earlier action of the frame changes the sound.
    frame.insert(frame.begin(),
                 labelled_edit_list_action("Rename", {rename_edit("Earlier")}, std::nullopt));
    apply_app_action(state, frame[0], context);
    // The applied change drops the drafts made against the old design.
    EXPECT_EQ(cleared, 1);
    cleared = 0;
    const std::uint64_t revision = state.sound->revision;
    const auto identity = state.sound->current.identity();
    const std::size_t steps = state.sound->history->entries.size();
    apply_app_action(state, frame[1], context);
    EXPECT_EQ(state.status_message, "The sound changed; make this edit again");
    // A refused background edit keeps the drafts, while the two immediate kinds drop them.
    EXPECT_EQ(cleared, kind == AppActionKind::EditDesignInBackgroundGuarded ? 0 : 1);
    EXPECT_EQ(state.sound->revision, revision);
    // An equal revision with another identity would mean the document had been replaced unnoticed.
    EXPECT_EQ(state.sound->current.identity(), identity);
    EXPECT_EQ(state.sound->history->entries.size(), steps);
    EXPECT_EQ(sound_name(state), "Earlier");
  }
}

TEST(AppActionDispatch, GuardedEditOpenedBeforeAnUndoIsRefused) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ui::Context context;
  ASSERT_TRUE(apply_labelled_sound_edits(state, "Rename", std::vector{rename_edit("Renamed")}));
  // Made after the rename and before the undo, so it holds a revision the undo leaves behind.
  AppAction stale = guarded_rename(AppActionKind::EditDesignNowGuarded, state, "Stale");
  apply_app_action(state, app_action(AppActionKind::Undo), context);
  const std::uint64_t revision = state.sound->revision;
  apply_app_action(state, stale, context);
  EXPECT_EQ(state.status_message, "The sound changed; make this edit again");
  EXPECT_EQ(state.sound->revision, revision);
  // The undone rename can still be redone: a refused edit must not clear the redo list as an
  // applied one would.
  EXPECT_EQ(state.sound->history->redo.size(), 1u);
}

TEST(AppActionDispatch, ImmediateEditWithoutChangeOrWithFailure) {
  auto h = make_harness_state();
  AppState& state = h->app();
  ui::Context context;
  // The two stores differ in reach, so their counters show which drafts an outcome drops.
  int parameters = 0;
  int graph = 0;
  register_draft_store(state.drafts, DraftStore{"parameters", DraftStoreReach::ParameterOrPanel,
                                                [&] { ++parameters; }});
  register_draft_store(state.drafts,
                       DraftStore{"graph", DraftStoreReach::DocumentOnly, [&] { ++graph; }});
  state.status_message = "kept";
  // Renaming to the name the sound already has changes nothing, and the status must stay as it
  // was.
  apply_app_action(
      state, labelled_edit_list_action("Rename", {rename_edit(sound_name(state))}, std::nullopt),
      context);
  EXPECT_EQ(state.status_message, "kept");
  const std::uint64_t revision = state.sound->revision;
  apply_app_action(state,
                   labelled_edit_list_action("Remove", {remove_missing_node_edit()}, std::nullopt),
                   context);
  EXPECT_NE(state.status_message, "kept");
  EXPECT_FALSE(state.status_message.empty());
  EXPECT_EQ(state.sound->revision, revision);
  // The total over the unchanged and the failed edit: the parameter drafts were dropped once, the
  // graph drafts not at all.
  EXPECT_EQ(parameters, 1);
  EXPECT_EQ(graph, 0);

  // A change drops every draft made against the old design.
  state.drafts.has_selection = true;
  const std::uint64_t generation = state.drafts.generation;
  apply_app_action(
      state, labelled_edit_list_action("Rename", {rename_edit("Changed")}, std::nullopt), context);
  EXPECT_EQ(state.status_message, "Design updated");
  // One more than before, while graph goes from 0 to 1: an applied change reaches both stores.
  EXPECT_EQ(parameters, 2);
  EXPECT_EQ(graph, 1);
  EXPECT_FALSE(state.drafts.has_selection);
  EXPECT_EQ(state.drafts.generation, generation + 1);
}

TEST(AppActionDispatch, PushOperations) {
  std::vector<AppAction> list;
  queue_labelled_design_action(list, "Scale interval", rename_edit("A"));
  queue_labelled_design_action_now(list, "Scale interval", rename_edit("B"));
  ASSERT_EQ(list.size(), 2u);
  // The first form queues a background batch, the second an immediate edit without a merge key.
  // Both append, so the order of the calls is the order in the list.
  EXPECT_EQ(list[0], design_edit_batch_action("Scale interval", {rename_edit("A")}));
  EXPECT_EQ(list[1], labelled_edit_list_action("Scale interval", {rename_edit("B")}, std::nullopt));
}

}  // namespace
}  // namespace veltrane::app
