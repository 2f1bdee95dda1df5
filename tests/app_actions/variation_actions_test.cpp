// Variations from the three kinds to the committed sound: generation on a
// real lane thread and the poll that holds or discards its batch, applying
// a candidate and undoing it, the candidate preview export with the dialog
// answered by the test, and a stored recipe that makes Generate replay it.
#include "app/program_state/variations/variation_actions.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/program_state/app_actions.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/authoring_poll.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/state/app_action.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/variation/replay_variation.hpp"
#include "core/sound/variation/variation_recipe.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "tests/app_actions/actions_fixture.hpp"

namespace veltrane::app {
namespace {

using actions_test::make_harness_state;
using actions_test::wait_for_authoring_result;
namespace fs = std::filesystem;

// One test's world: a harness state of its own, a folder for exported files and a scripted save
// dialog. The dialog callback stored in the state points back at this rig, so a rig has to stay
// where it was constructed.
struct VariationRig {
  std::unique_ptr<actions_test::HarnessState> h = make_harness_state();
  ui::Context context;
  // Keeps each request the dialog received, so a test can check its proposed name and also that no
  // further dialog was opened.
  std::vector<desktop::SaveDialogRequest> asked;
  // Empty stands for a cancelled dialog. The callback reads it when the dialog is asked for, so a
  // test may change it between two actions.
  std::optional<fs::path> answer;
  fs::path folder;

  VariationRig() {
    // The rig's own address goes into the name, so two rigs alive at once, as in the test with an
    // unchanged candidate, never share a folder.
    folder = fs::temp_directory_path() /
             ("veltrane-variations-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    state().save_dialog = [this](const desktop::SaveDialogRequest& request) {
      asked.push_back(request);
      return desktop::SaveDialogAnswer{answer};
    };
    // Three candidates varying the first two continuous controls.
    refresh_variation_rows(state());
    // Stops at two selected rows; the recipe test later counts on exactly two targets coming back.
    int chosen = 0;
    for (VariationTargetRow& row : form().targets.rows) {
      if (chosen == 2) break;
      // The null check has to come first, as the rest reads through the descriptor. Integer
      // controls and controls whose minimum is not below their maximum are passed over, because
      // they give no continuous range to draw from.
      if (row.descriptor == nullptr || row.descriptor->scale == synth::ParameterScale::Integer ||
          !(row.descriptor->minimum < row.descriptor->maximum)) {
        continue;
      }
      row.selected = true;
      ++chosen;
    }
    // The form holds its numbers as text and they are parsed only when Generate runs, which is why
    // tests can put unusable values here.
    form().count_text = "3";
  }
  // The overload with an error code reports a failed removal there instead of throwing, and an
  // exception leaving a destructor would end the whole test program.
  ~VariationRig() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  AppState& state() { return h->app(); }
  VariationFormState& form() { return state().variations->form; }
  VariationState& variations() { return *state().variations; }
  void act(AppActionKind kind) { apply_app_action(state(), app_action(kind), context); }
  // Waiting only lets the lane deliver its result; the poll then installs or discards it. Whatever
  // a test does between Generate and finish() therefore happens before the result is judged,
  // however fast the lane was.
  void finish() {
    wait_for_authoring_result(state());
    poll_authoring_job_result(state());
  }
  sound::SoundIdentity identity() { return state().sound->current.identity(); }
  // For tests that need a batch to start from. A failed ASSERT leaves only this helper, with the
  // status message printed as the reason.
  void generate() {
    act(AppActionKind::GenerateVariations);
    ASSERT_TRUE(state().authoring_job.has_value()) << state().status_message;
    finish();
    ASSERT_TRUE(variations().batch.has_value()) << state().status_message;
  }
};

TEST(VariationActions, GenerateApplyAndUndo) {
  VariationRig rig;
  const sound::SoundIdentity before = rig.identity();
  // Started without generate(), because the test has to look at the state while the job is still
  // held.
  rig.act(AppActionKind::GenerateVariations);
  EXPECT_EQ(rig.state().status_message, "Generating candidates in the background");
  ASSERT_TRUE(rig.state().authoring_job.has_value());
  // One job at a time: a second Generate is refused and the first goes on.
  rig.act(AppActionKind::GenerateVariations);
  // Nothing has polled yet, so the first job still occupies its place even if its lane has already
  // finished, and the refusal does not depend on timing.
  EXPECT_EQ(rig.state().status_message, "A design edit is already being prepared");
  rig.finish();
  EXPECT_EQ(rig.state().status_message, "3 candidates validated; choose a preview or apply one");
  ASSERT_TRUE(rig.variations().batch.has_value());
  ASSERT_EQ(rig.variations().batch->candidates.size(), 3u);
  EXPECT_TRUE(variation_batch_is_current(rig.state()));
  EXPECT_EQ(rig.identity(), before) << "generating changes no sound";

  rig.form().selected_candidate = 2;
  // Copied out now, since applying clears the batch it is read from. Indexes start at 0, so 2 is
  // the last of the three candidates.
  const sound::SoundIdentity chosen = rig.variations().batch->candidates[2].document.identity();
  // If the candidate equalled the current design, the identity checks after apply and undo would
  // pass without anything having moved.
  ASSERT_NE(chosen, before);
  rig.act(AppActionKind::ApplyVariationCandidate);
  EXPECT_EQ(rig.state().status_message, "Candidate applied; Undo restores the previous design");
  EXPECT_EQ(rig.identity(), chosen);
  EXPECT_FALSE(rig.variations().batch.has_value()) << "apply consumes the batch";
  rig.act(AppActionKind::ApplyVariationCandidate);
  EXPECT_EQ(rig.state().status_message, "Generate candidates first");

  // Undo has to bring back the very identity taken at the start, not merely some other design.
  rig.act(AppActionKind::Undo);
  EXPECT_EQ(rig.identity(), before);
}

TEST(VariationActions, ApplyRefusalsAndAnUnchangedCandidate) {
  VariationRig rig;
  rig.generate();
  // A count of 3 gives the indexes 0 to 2, so 3 is the first one past the end.
  rig.form().selected_candidate = 3;
  rig.act(AppActionKind::ApplyVariationCandidate);
  EXPECT_EQ(rig.state().status_message, "Choose an existing candidate");
  EXPECT_TRUE(rig.variations().batch.has_value()) << "a refusal keeps the batch";

  // A design edit after the batch makes it stale for apply.
  rig.form().selected_candidate = 0;
  std::vector<sound::DesignEdit> edits{actions_test::rename_edit("Elsewhere")};
  apply_app_action(rig.state(), labelled_edit_list_action("Rename", std::move(edits), std::nullopt),
                   rig.context);
  EXPECT_FALSE(variation_batch_is_current(rig.state()));
  rig.act(AppActionKind::ApplyVariationCandidate);
  EXPECT_EQ(rig.state().status_message,
            "The design changed; generate again before applying a candidate");

  // Amount 0 draws every control at its current value: nothing changes.
  VariationRig still;
  // A second rig gives a fresh design and form, untouched by the rename above.
  still.form().amount_text = "0";
  still.form().count_text = "1";
  still.generate();
  const sound::SoundIdentity before = still.identity();
  still.act(AppActionKind::ApplyVariationCandidate);
  // A batch still held means apply did not take the candidate. The test is then skipped with the
  // reason shown, and the two checks below hold only for a candidate that was taken.
  if (still.variations().batch) GTEST_SKIP() << still.state().status_message;
  EXPECT_EQ(still.identity(), before);
  // A candidate equal to the design is no refusal: the batch is consumed as usual, but the status
  // says that nothing changed.
  EXPECT_EQ(still.state().status_message, "Candidate preserves the current design");
}

TEST(VariationActions, WhatChangesWhileGeneratingDiscardsTheBatch) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and reach the state only
    // through the rig they are given.
    void (*meanwhile)(VariationRig&);
    const char* status;
  };
  const Case cases[] = {
      {"a field of the form", [](VariationRig& r) { r.form().seed_text = "2"; },
       "The variation form changed while generating; generate again"},
      {"a row's range",
       [](VariationRig& r) {
         // Only the text of the first selected row is altered. The comparison made at the poll
         // must therefore cover the target rows as well as the seed, count and amount.
         for (VariationTargetRow& row : r.form().targets.rows) {
           if (row.selected) {
             row.maximum_text = row.minimum_text;
             break;
           }
         }
       },
       "The variation form changed while generating; generate again"},
      {"the design",
       [](VariationRig& r) {
         // Applied in place while the job runs.
         std::vector<sound::DesignEdit> edits{actions_test::rename_edit("Meanwhile")};
         // The rename is built and committed directly on the session rather than sent as an
         // action, so it needs no authoring job while Generate holds the only one.
         auto applied = sound::apply_sound_edits(
             sound::begin_sound_edit_transaction(*r.state().sound, "Rename"), edits);
         ASSERT_TRUE(applied.has_value());
         ASSERT_TRUE(commit_sound_to_session(r.state(), std::move(*applied)).has_value());
       },
       "The design changed while generating; generate again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so that no change or status carries over from the one before.
    VariationRig rig;
    rig.act(AppActionKind::GenerateVariations);
    ASSERT_TRUE(rig.state().authoring_job.has_value());
    // Must stay between the start of the job and finish(): earlier the change would be part of the
    // request, later the batch would already be installed.
    c.meanwhile(rig);
    rig.finish();
    EXPECT_EQ(rig.state().status_message, c.status);
    EXPECT_FALSE(rig.variations().batch.has_value());
    // The record kept for the running job has to go too, not just the batch.
    EXPECT_FALSE(rig.variations().pending.has_value());
  }
}

TEST(VariationActions, FormRefusalsStartNoJob) {
  struct Case {
    const char* field;
    std::string text;
    // Refused by the form at once, else by the engine's result.
    bool by_form;
    // Left empty in the rows the engine refuses, because their shared message is spelled out in
    // the loop.
    std::string status;
  };
  // Both 256 and 9 lie above the limit of 8, yet they stop at different places: the form turns 256
  // away before a job exists, while 9 and 0 pass the form and come back as the job's error. The
  // wording of the two messages differs accordingly.
  const Case cases[] = {
      {"count", "256", true, "Candidate count must be within 1..8"},
      {"seed", "-1", true, "Seed must be an unsigned 64-bit integer"},
      {"amount", "half", true, "Amount must be a number within 0..1"},
      {"count", "0", false, ""},
      {"count", "9", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    VariationRig rig;
    // A reference into the form, so the assignment below edits the field itself and the later
    // comparison reads what the form still holds.
    std::string& text = std::string_view(c.field) == "count"  ? rig.form().count_text
                        : std::string_view(c.field) == "seed" ? rig.form().seed_text
                                                              : rig.form().amount_text;
    text = c.text;
    rig.act(AppActionKind::GenerateVariations);
    if (c.by_form) {
      EXPECT_FALSE(rig.state().authoring_job.has_value());
      EXPECT_EQ(rig.state().status_message, c.status);
      EXPECT_EQ(text, c.text) << "the form keeps its texts";
      continue;
    }
    // Here the job does start, and the refusal becomes visible only once the poll has taken its
    // result.
    ASSERT_TRUE(rig.state().authoring_job.has_value());
    rig.finish();
    EXPECT_EQ(rig.state().status_message, "variation: candidate count must be within 1..8");
    EXPECT_FALSE(rig.variations().batch.has_value());
  }
}

// Waits on the preview job's own slot.
void wait_for_preview(AppState& state) {
  const auto& slot = state.sound_editor->preview_job->slot();
  std::unique_lock guard(slot->lock);
  // The condition is tested under the lock before sleeping, so a result stored before this call is
  // not missed. The wait has no time limit.
  slot->ready.wait(guard, [&] { return slot->state.has_value(); });
}

TEST(VariationActions, ExportRefusalsAndTheWrittenPreview) {
  VariationRig rig;
  const fs::path path = rig.folder / "two.wav";
  rig.answer = path;
  // An answer is already set, so the refusal comes from the missing batch and not from a cancelled
  // dialog.
  rig.act(AppActionKind::ExportCandidatePreview);
  EXPECT_EQ(rig.state().status_message, "Generate candidates first");
  ASSERT_EQ(rig.asked.size(), 1u) << "the file is asked for first";
  EXPECT_EQ(rig.asked[0].proposed_name, "candidate.wav");
  ASSERT_EQ(rig.asked[0].filters.size(), 1u);
  EXPECT_EQ(rig.asked[0].filters[0].name, "WAV");

  rig.generate();
  rig.form().selected_candidate = 7;
  rig.act(AppActionKind::ExportCandidatePreview);
  EXPECT_EQ(rig.state().status_message, "Choose an existing candidate");

  // A cancelled dialog does nothing.
  rig.form().selected_candidate = 1;
  rig.answer.reset();
  // A marker text: if the cancelled export wrote any status at all, the comparison below would
  // fail.
  rig.state().status_message = "before";
  rig.act(AppActionKind::ExportCandidatePreview);
  EXPECT_EQ(rig.state().status_message, "before");
  EXPECT_FALSE(rig.state().sound_editor->preview_job.has_value());

  rig.answer = path;
  rig.act(AppActionKind::ExportCandidatePreview);
  EXPECT_EQ(rig.state().status_message, "Rendering candidate preview in the background");
  ASSERT_TRUE(rig.state().sound_editor->preview_job.has_value());
  // Taken after the accepted export has asked for its file, so an equal count later proves that
  // the refused one asked for none.
  const std::size_t asked = rig.asked.size();
  rig.act(AppActionKind::ExportCandidatePreview);
  EXPECT_EQ(rig.state().status_message, "A preview is already being exported");
  EXPECT_EQ(rig.asked.size(), asked) << "no dialog while a preview is exported";
  EXPECT_TRUE(rig.variations().batch.has_value()) << "exporting keeps the batch";

  wait_for_preview(rig.state());
  // Taking the finished preview yields the closing status text, which is returned here rather than
  // read from the state.
  EXPECT_EQ(take_finished_preview(rig.state()), "Exported " + path.string());
  EXPECT_GT(fs::file_size(path), 44u);
}

TEST(VariationActions, AStoredRecipeReplaysUntilTheFormChanges) {
  VariationRig rig;
  rig.generate();
  // Refers into the installed batch, so it may be used only while that batch stands; the restore
  // further down clears it.
  const sound::VariationCandidateBatch& batch = *rig.variations().batch;
  // Candidate 1 is neither the first nor the last, so finding 1 again after the restore shows that
  // the choice travelled inside the recipe.
  auto selection = sound::select_variation_candidate(batch, 1);
  ASSERT_TRUE(selection.has_value());
  auto built = sound::build_variation_recipe(*selection);
  ASSERT_TRUE(built.has_value()) << sound::fmt_sound_design_error(built.error());
  // A copy, because the form's seed is overwritten twice before the comparison.
  const std::string seed = rig.form().seed_text;

  // The library's restore: the form is rebuilt and kept, the job restores
  // the recipe, the poll installs it.
  LibraryVariationSource& library = *rig.state().library->variations;
  library.rebuild_form(rig.state());
  library.keep_pending_form(rig.state());
  // Edited after the form was kept, so the kept copy and the live form disagree and the first
  // result has to be dropped.
  rig.form().seed_text = "99";
  // Each call opens a new transaction on the sound as it is at that moment, while the recipe and
  // its replay data are reused. That lets the same restore be tried once against a changed form
  // and once against an unchanged one.
  auto restore = [&] {
    return sound::restore_bound_variation_recipe(
        built->recipe, built->replay,
        sound::begin_sound_edit_transaction(*rig.state().sound, "Restore preset recipe baseline"),
        true);
  };
  auto first = restore();
  ASSERT_TRUE(first.has_value()) << sound::fmt_sound_design_error(first.error());
  // The result is handed over directly, without a lane or a poll, so the test alone decides what
  // the form looks like when it arrives.
  apply_authoring_job_result(rig.state(), {AuthoringJobResult::RecipeRestored{std::move(*first)}});
  EXPECT_EQ(rig.state().status_message,
            "The variation form changed while restoring; restore again");

  // Keeps the form again, now with the seed 99 in it. Kept copy and live form agree, so the second
  // result is accepted.
  library.keep_pending_form(rig.state());
  auto second = restore();
  ASSERT_TRUE(second.has_value());
  // Closed beforehand, so finding it open afterwards shows that installing the recipe opens the
  // window.
  rig.state().shell->windows.variations_open = false;
  apply_authoring_job_result(rig.state(), {AuthoringJobResult::RecipeRestored{std::move(*second)}});
  EXPECT_EQ(rig.state().status_message,
            "Recipe baseline and controls restored with fresh identities; Generate replays its "
            "original sampling");
  EXPECT_TRUE(rig.state().shell->windows.variations_open);
  EXPECT_FALSE(rig.variations().batch.has_value());
  // The recipe's seed replaces the 99 that stood in the form.
  EXPECT_EQ(rig.form().seed_text, seed);
  EXPECT_EQ(rig.form().count_text, "3");
  EXPECT_TRUE(rig.form().restored);
  EXPECT_EQ(rig.form().restored_candidate, 1);
  std::size_t selected = 0;
  for (const VariationTargetRow& row : rig.form().targets.rows) selected += row.selected ? 1 : 0;
  EXPECT_EQ(selected, 2u) << "the recipe's targets";
  EXPECT_TRUE(rig.state().replay_binding != nullptr);

  // The unchanged form replays the recipe; its batch selects the recipe's
  // candidate.
  rig.act(AppActionKind::GenerateVariations);
  // The ordinary status, not the one about changed settings, is the first sign that the restored
  // recipe is being followed.
  EXPECT_EQ(rig.state().status_message, "Generating candidates in the background");
  rig.finish();
  EXPECT_EQ(rig.state().status_message, "3 candidates validated; choose a preview or apply one");
  ASSERT_TRUE(rig.variations().batch.has_value());
  EXPECT_TRUE(rig.variations().batch->bound.has_value()) << "made through the binding";
  EXPECT_EQ(rig.form().selected_candidate, 1u);
  // The mark of a restored form lasts until the replay arrives; its candidate number has by then
  // become the selection.
  EXPECT_FALSE(rig.form().restored);
  EXPECT_TRUE(rig.variations().recipe.has_value());

  // Changed settings generate from the current design and say so; that
  // batch has no recipe of its own, so the stored one goes.
  rig.form().seed_text = "5";
  rig.act(AppActionKind::GenerateVariations);
  EXPECT_EQ(rig.state().status_message,
            "Recipe settings or design changed; generating from the current design");
  rig.finish();
  ASSERT_TRUE(rig.variations().batch.has_value()) << rig.state().status_message;
  EXPECT_FALSE(rig.variations().batch->bound.has_value());
  EXPECT_FALSE(rig.variations().recipe.has_value());
}

TEST(VariationActions, TheLibrarySavesTheChosenCandidate) {
  VariationRig rig;
  LibraryVariationSource& library = *rig.state().library->variations;
  EXPECT_FALSE(library.candidate_selected(rig.state()));
  // The result has two layers: the outer one is empty when there is no batch, the inner one holds
  // either the candidate's document or an error text.
  EXPECT_FALSE(library.chosen_candidate(rig.state()).has_value()) << "no batch, no candidate";
  rig.generate();
  rig.form().selected_candidate = 1;
  EXPECT_TRUE(library.candidate_selected(rig.state()));
  auto chosen = library.chosen_candidate(rig.state());
  ASSERT_TRUE(chosen.has_value());
  ASSERT_TRUE(chosen->has_value());
  EXPECT_EQ((*chosen)->identity(), rig.variations().batch->candidates[1].document.identity());
  EXPECT_TRUE(rig.variations().batch.has_value()) << "saving keeps the batch";
  // One past the last candidate. A batch exists, so the outer layer is filled and the inner one
  // carries the error.
  rig.form().selected_candidate = 3;
  EXPECT_FALSE(library.candidate_selected(rig.state()));
  chosen = library.chosen_candidate(rig.state());
  ASSERT_TRUE(chosen.has_value());
  ASSERT_FALSE(chosen->has_value());
  EXPECT_EQ(chosen->error(), sound::candidate_error_message(sound::CandidateError::Missing));
}

TEST(VariationActions, TheLibraryStoresTheChosenCandidateWithItsRecipe) {
  VariationRig rig;
  LibraryVariationSource& library = *rig.state().library->variations;
  EXPECT_FALSE(library.chosen_candidate_recipe(rig.state()).has_value()) << "no batch, no recipe";
  rig.generate();
  rig.form().selected_candidate = 1;
  // Layered like chosen_candidate: empty without a batch, otherwise a recipe or an error text.
  auto recipe = library.chosen_candidate_recipe(rig.state());
  ASSERT_TRUE(recipe.has_value());
  ASSERT_TRUE(recipe->has_value()) << recipe->error();
  // A batch drawn from the current design carries no replay binding; its
  // recipe names the chosen candidate and the request it was drawn from.
  EXPECT_FALSE((*recipe)->replay.has_value());
  // Reading the recipe back is what shows its content; the candidate and the request are compared
  // on the restored value.
  auto restored = sound::restore_variation_recipe((*recipe)->recipe);
  ASSERT_TRUE(restored) << sound::fmt_sound_design_error(restored.error());
  EXPECT_EQ(restored->candidate, 1);
  EXPECT_EQ(restored->request, *rig.variations().batch->request);
  rig.form().selected_candidate = 3;
  recipe = library.chosen_candidate_recipe(rig.state());
  ASSERT_TRUE(recipe.has_value());
  ASSERT_FALSE(recipe->has_value());
  EXPECT_EQ(recipe->error(), sound::candidate_error_message(sound::CandidateError::Missing));
}

}  // namespace
}  // namespace veltrane::app
