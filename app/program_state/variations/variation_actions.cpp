/*
 * Runs the life of a variation batch: a form snapshot and a session transaction accompany a
 * background job, and the returned batch is kept only if design and form still match. A held batch
 * can be applied through a session commit, which consumes it, or rendered to a file, which leaves
 * it in place. A stored recipe is replayed instead of generating afresh when its document and
 * settings equal the current ones and it binds again. Restoring a recipe commits its baseline
 * first, then rebinds the recipe to the resulting session.
 */
#include "app/program_state/variations/variation_actions.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <variant>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_job.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_files/sound_files.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/state/app_action.hpp"
#include "app/views/workspace/sound_editor_view.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "engine/lanes/lane_jobs.hpp"

namespace veltrane::app {
namespace {

// The current document's patch, as the canvases show it (kept between
// frames, rebuilt when the document changes).
const synth::Patch& current_patch(AppState& state) {
  return sound_editor_patch(state.sound_editor->view, *state.sound);
}

// The lane leaves its capacity refusal in the new slot at once; such a job
// never ran and is not kept.
std::optional<std::string> variation_lane_refusal(std::optional<AuthoringJob>& job) {
  // An empty slot means the lane did not refuse at once, so the job stays with the caller.
  if (!engine::background_slot_is_occupied(job->handle)) return std::nullopt;
  {
    // The inner block ends the lock before `job.reset()`: the mutex lives in the slot the job's
    // handle refers to and must not be held when that handle goes.
    const std::lock_guard guard(job->handle.slot()->lock);
    const auto* failure =
        std::get_if<engine::LibraryLaneOutcome::Failure>(&job->handle.slot()->state->kind);
    // Another outcome, even a different failure, is left in the slot for the authoring poll to
    // collect.
    if (failure == nullptr || failure->message != engine::kBackgroundCapacityBusyText) {
      return std::nullopt;
    }
  }
  job.reset();
  return std::string(engine::kBackgroundCapacityBusyText);
}

std::string candidates_validated_text(std::size_t count) {
  std::string text(kCandidatesValidatedText);
  // 7 is the length of "{count}", so a count of 12 gives "12 candidates validated; ...". The text
  // must keep that placeholder, since `replace` throws when `find` has no match.
  text.replace(text.find("{count}"), 7, std::to_string(count));
  return text;
}

// The first candidate's result stands for the whole batch, which one job made from one
// transaction. The emptiness test must come first, because `front()` on an empty vector is
// undefined.
bool batch_accepted(const AppState& state, const sound::VariationCandidateBatch& batch) {
  return !batch.candidates.empty() &&
         sound::authoring_result_is_current(*state.sound, batch.candidates.front().result);
}

std::optional<std::filesystem::path> ask_candidate_path(AppState& state) {
  desktop::SaveDialogRequest request;
  request.filters.push_back({"WAV", {"wav"}});
  request.proposed_name = std::string(kCandidateFileName);
  desktop::SaveDialogAnswer answer =
      state.save_dialog ? state.save_dialog(request)
                        : desktop::SaveDialogAnswer{tl::unexpect, "none was installed"};
  if (!answer) {
    state.status_message = std::string(kNoSaveDialogPrefix) + answer.error();
    return std::nullopt;
  }
  // A cancel is a successful answer holding no path, hence the second dereference below; it leaves
  // the status alone.
  if (!*answer) return std::nullopt;
  return std::move(**answer);
}

}  // namespace

// The patch's quality and the export rate are part of the snapshot, so changing either one counts
// as a changed form even when no row was edited.
VariationRecipeSettings current_variation_settings(AppState& state) {
  return variation_recipe_settings(state.variations->form, current_patch(state).quality,
                                   state.views.preview_export_rate);
}

void refresh_variation_rows(AppState& state) {
  refresh_variation_form_rows(state.variations->form, current_patch(state),
                              state.views.preview_export_rate);
}

bool variation_batch_is_current(const AppState& state) {
  const auto& batch = state.variations->batch;
  return batch && batch_accepted(state, *batch);
}

bool preview_export_pending(const AppState& state) {
  return state.sound_editor->preview_job.has_value() ||
         state.shell->seams.export_slot->running(state);
}

std::optional<std::string> generate_variations(AppState& state) {
  if (state.authoring_job) return std::string(kVariationBusyText);
  VariationState& variations = *state.variations;
  // The rows follow the current patch, so they are refreshed before the request and the settings
  // snapshot are read from the form.
  refresh_variation_rows(state);
  auto request = build_variation_request(variations.form, state.views.preview_export_rate);
  if (!request) return std::move(request.error());
  VariationRecipeSettings settings = current_variation_settings(state);
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(*state.sound, kApplyVariationLabel);
  auto shared = std::make_shared<const sound::VariationRequest>(std::move(*request));
  const std::optional<StoredVariationRecipe>& recipe = variations.recipe;
  // The stored binding, bound to the session as it stands now.
  std::optional<sound::BoundTransaction> rebound;
  // Replay needs the same document and known, equal settings. A recipe whose settings were never
  // recorded does not match and leads to fresh generation.
  if (recipe && recipe->document == state.sound->current.identity() && recipe->settings &&
      *recipe->settings == settings) {
    // Binding may still fail for this transaction; `rebound` then stays empty and the fresh path
    // below is taken. The same transaction is later moved into whichever job starts.
    if (auto bound = sound::bind_replay_to_transaction(recipe->bound, transaction)) {
      rebound = std::move(*bound);
    }
  }
  const bool replay = rebound.has_value();
  if (replay) {
    state.authoring_job.emplace(
        AuthoringJob{engine::spawn_variation_replay_lane_job(
                         state.lanes, kVariationReplayLane,
                         engine::VariationReplayLaneJob{std::move(*rebound), std::move(transaction),
                                                        std::move(shared)}),
                     std::nullopt,
                     {}});
  } else {
    state.authoring_job.emplace(
        AuthoringJob{engine::spawn_variations_lane_job(
                         state.lanes, kVariationsLane,
                         engine::VariationsLaneJob{std::move(transaction), std::move(shared)}),
                     std::nullopt,
                     {}});
  }
  // A refused job has been dropped by now, and returning here leaves `pending` as it was.
  if (auto refused = variation_lane_refusal(state.authoring_job)) return refused;
  // Recorded once the job is accepted; `generated` compares it with the form when the batch
  // arrives.
  variations.pending = std::move(settings);
  // The recipe text appears when a recipe exists but could not be replayed; a replay and a
  // generation without a recipe share the plain text.
  state.status_message = std::string(recipe && !replay ? kRecipeChangedText : kGeneratingText);
  return std::nullopt;
}

std::optional<std::string> apply_variation_candidate(AppState& state) {
  VariationState& variations = *state.variations;
  if (!variations.batch) return std::string(kGenerateFirstText);
  if (!batch_accepted(state, *variations.batch)) return std::string(kApplyStaleText);
  const std::size_t index = variations.form.selected_candidate;
  // The index is checked while the batch is still in place, so a bad selection costs the user
  // nothing and can be corrected.
  if (index >= variations.batch->candidates.size()) return std::string(kChooseCandidateText);
  // The batch is consumed: the candidate section goes until the next batch.
  sound::VariationCandidateBatch batch = std::move(*variations.batch);
  variations.batch.reset();
  auto selection = sound::select_variation_candidate(batch, index);
  if (!selection) return std::string(sound::candidate_error_message(selection.error()));
  CommitOutcome committed =
      commit_sound_to_session(state, std::move(batch.candidates[index].result));
  if (!committed) return std::move(committed.error());
  // The commit yields true when the design changed. On false the candidate equals the current
  // design, so drafts and session views are left alone.
  if (*committed) {
    clear_editor_drafts_after_design_change(state);
    refresh_session_after_design_change(state);
    state.status_message = std::string(kCandidateAppliedText);
  } else {
    state.status_message = std::string(kCandidatePreservesText);
  }
  return std::nullopt;
}

std::optional<std::string> export_candidate_preview(AppState& state,
                                                    const std::filesystem::path& path) {
  // This must stay the first test: `apply_variation_action` passes an empty path when an export is
  // pending and relies on the refusal here.
  if (preview_export_pending(state)) return std::string(kPreviewBusyText);
  const VariationState& variations = *state.variations;
  if (!variations.batch) return std::string(kGenerateFirstText);
  const std::size_t index = variations.form.selected_candidate;
  if (index >= variations.batch->candidates.size()) return std::string(kChooseCandidateText);
  // Staleness is not tested, unlike when applying: the job renders the candidate's own document
  // and does not touch the session.
  const sound::VariationCandidateBatch& batch = *variations.batch;
  // The rate the batch was generated at wins over the present setting: a batch made at 48000 is
  // rendered at 48000 even if the setting has since become 96000.
  const std::uint32_t rate =
      batch.request ? batch.request->sample_rate : state.views.preview_export_rate;
  state.sound_editor->preview_job = engine::spawn_preview_export_lane_job(
      state.lanes, kPreviewLane,
      engine::PreviewExportJob{path, batch.candidates[index].document, rate});
  state.status_message = std::string(kRenderingCandidateText);
  return std::nullopt;
}

void reset_variation_form(AppState& state, const sound::VariationRequest& request,
                          std::uint8_t candidate) {
  reset_variation_form_from_recipe(state.variations->form, current_patch(state), request,
                                   candidate);
  state.shell->windows.variations_open = true;
}

void apply_variation_action(AppState& state, const AppAction& action) {
  std::optional<std::string> refused;
  switch (action.kind()) {
    case AppActionKind::GenerateVariations:
      refused = generate_variations(state);
      break;
    case AppActionKind::ApplyVariationCandidate:
      refused = apply_variation_candidate(state);
      break;
    case AppActionKind::ExportCandidatePreview: {
      std::filesystem::path path;
      // With an export pending no dialog is shown, so the user gets the busy text without first
      // choosing a file.
      if (!preview_export_pending(state)) {
        std::optional<std::filesystem::path> chosen = ask_candidate_path(state);
        // A cancel or a dialog failure ends here; in the latter case the status already tells why.
        if (!chosen) return;
        path = std::move(*chosen);
      }
      refused = export_candidate_preview(state, path);
      break;
    }
    default:
      throw base::InternalError("not a variation action: kind " +
                                std::to_string(action.kind_byte()));
  }
  if (refused) state.status_message = std::move(*refused);
}

void VariationActions::generated(AppState& state, AuthoringJobResult::VariationsGenerated result) {
  VariationState& variations = *state.variations;
  // The snapshot is taken out before the checks, so it is cleared on the early returns too and
  // cannot vouch for a later batch.
  std::optional<VariationRecipeSettings> pending = std::exchange(variations.pending, std::nullopt);
  sound::VariationCandidateBatch& batch = result.batch;
  // An empty batch is turned away here as well, which is what lets `count - 1` below stay free of
  // underflow.
  if (!batch_accepted(state, batch)) {
    state.status_message = std::string(kDesignChangedWhileGeneratingText);
    return;
  }
  const VariationRecipeSettings now = current_variation_settings(state);
  // A missing snapshot counts as a changed form, so a result is dropped after
  // `clear_pending_baselines`.
  if (!pending || now != *pending) {
    state.status_message = std::string(kFormChangedText);
    return;
  }
  VariationFormState& form = variations.form;
  const std::size_t count = batch.candidates.size();
  // After a restore the recipe's own candidate is preselected once, otherwise the present
  // selection is kept. Both are clamped: with 8 candidates, a wanted index of 11 becomes 7.
  const std::size_t wanted = form.restored ? form.restored_candidate : form.selected_candidate;
  form.selected_candidate = std::min(count - 1, wanted);
  form.restored = false;
  // A batch without a binding drops the stored recipe, so the next Generate starts from the
  // current design. A bound one records the settings, so an unchanged form can be replayed again.
  if (!batch.bound) {
    variations.recipe.reset();
  } else if (variations.recipe) {
    variations.recipe->settings = now;
  }
  variations.batch = std::move(batch);
  state.status_message = candidates_validated_text(count);
}

void VariationActions::restored(AppState& state, AuthoringJobResult::RecipeRestored result) {
  VariationState& variations = *state.variations;
  std::optional<VariationRecipeSettings> pending =
      std::exchange(variations.pending_restore, std::nullopt);
  // The rows are brought in line with the current patch before the form is compared with its
  // snapshot.
  refresh_variation_rows(state);
  if (!pending || current_variation_settings(state) != *pending) {
    state.status_message = std::string(kFormChangedWhileRestoringText);
    return;
  }
  sound::BoundRecipeRestore& restore = result.restore;
  // The baseline must have been made for the session as it stands: its
  // document, revision and identity counters.
  if (!restore.bound.state || !sound::authoring_result_is_current(*state.sound, restore.result)) {
    state.status_message = std::string(kInconsistentBindingText);
    return;
  }
  restore.result.label = std::string(kApplyRestoredVariationLabel);
  CommitOutcome committed = commit_sound_to_session(state, std::move(restore.result));
  // On a failed commit the form, batch, stored recipe and export rate are all still untouched.
  if (!committed) {
    state.status_message = std::move(committed.error());
    return;
  }
  // The binding now describes the committed baseline.
  auto bound = sound::bind_replay_to_transaction(
      restore.bound, sound::begin_sound_edit_transaction(*state.sound, kApplyVariationLabel));
  if (!bound) base::internal_error("the restored binding does not hold the committed baseline");
  const sound::ReplayBindingState& binding = *bound->state;
  // The rate is set before the form is reset and the settings are read, because both use it; a
  // later assignment would store settings that no longer match at the next Generate.
  state.views.preview_export_rate = binding.request.sample_rate;
  // A held batch was made for the design before the restore, so it goes together with its
  // snapshot.
  variations.batch.reset();
  variations.pending.reset();
  reset_variation_form(state, binding.bound_request, binding.candidate);
  // Copied out before the next statement moves `*bound` into the recipe.
  state.replay_binding = bound->state;
  // The settings are read from the freshly reset form, so pressing Generate without further
  // changes meets the replay condition in `generate_variations`.
  variations.recipe = StoredVariationRecipe{std::move(*bound), state.sound->current.identity(),
                                            current_variation_settings(state)};
  clear_editor_drafts_after_design_change(state);
  // Drafts are cleared in either case, while the session refresh is needed only when the commit
  // changed the design.
  if (*committed) refresh_session_after_design_change(state);
  state.status_message = std::string(kRecipeRestoredText);
}

// Jobs are not stopped here. A result that still arrives finds no snapshot and is rejected as a
// changed form.
void VariationActions::clear_pending_baselines(AppState& state) {
  state.variations->pending.reset();
  state.variations->pending_restore.reset();
}

bool VariationActions::candidate_selected(const AppState& state) const {
  const auto& batch = state.variations->batch;
  return batch && state.variations->form.selected_candidate < batch->candidates.size();
}

// Three outcomes: nullopt without a batch, an error text when the selection is out of range,
// otherwise a copy of the candidate's document, with the batch left in place.
std::optional<tl::expected<sound::SealedSoundDocument, std::string>>
VariationActions::chosen_candidate(AppState& state) {
  const VariationState& variations = *state.variations;
  if (!variations.batch) return std::nullopt;
  const std::size_t index = variations.form.selected_candidate;
  if (index >= variations.batch->candidates.size()) {
    return tl::expected<sound::SealedSoundDocument, std::string>(
        tl::unexpect, std::string(sound::candidate_error_message(sound::CandidateError::Missing)));
  }
  return tl::expected<sound::SealedSoundDocument, std::string>(
      variations.batch->candidates[index].document);
}

std::optional<tl::expected<sound::BuiltVariationRecipe, std::string>>
VariationActions::chosen_candidate_recipe(AppState& state) {
  using Built = tl::expected<sound::BuiltVariationRecipe, std::string>;
  const VariationState& variations = *state.variations;
  if (!variations.batch) return std::nullopt;
  // The selection call does the range check here, so its error covers a missing candidate; a
  // recipe that cannot be built gives the second error text.
  auto selection =
      sound::select_variation_candidate(*variations.batch, variations.form.selected_candidate);
  if (!selection) {
    return Built(tl::unexpect, std::string(sound::candidate_error_message(selection.error())));
  }
  auto built = sound::build_variation_recipe(*selection);
  if (!built) return Built(tl::unexpect, sound::fmt_sound_design_error(built.error()));
  return Built(std::move(*built));
}

void VariationActions::rebuild_form(AppState& state) { refresh_variation_rows(state); }

void VariationActions::keep_pending_form(AppState& state) {
  // `restored` compares this snapshot with the form, so it has to be taken when the restore
  // starts.
  state.variations->pending_restore = current_variation_settings(state);
}

void install_variation_actions(AppState& state) {
  // One shared object serves both interfaces. It has no fields of its own, as everything it works
  // on lives in the `AppState` passed to each call.
  auto actions = std::make_shared<VariationActions>();
  state.variation_results = actions;
  state.library->variations = actions;
}

void reset_variation_state(AppState& state) {
  VariationState& variations = *state.variations;
  variations.form = new_variation_form();
  variations.batch.reset();
  variations.pending.reset();
  variations.pending_restore.reset();
  variations.recipe.reset();
  // The session's binding is cleared along with the recipe, since `restored` sets the two together
  // and they describe the same sound.
  state.replay_binding.reset();
}

}  // namespace veltrane::app
