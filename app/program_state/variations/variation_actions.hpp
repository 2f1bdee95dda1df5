// The variations of the current sound: the form and the last generated
// batch the Variations window shows, generating a batch in the background
// (from the current design, or by replaying the sound's stored recipe),
// applying a candidate as an undoable design change and rendering one to a
// WAV file. The finished jobs come back through the authoring poll. GUI
// thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/program_state/authoring.hpp"
#include "app/program_state/library/library_variations.hpp"
#include "app/views/variations/variations_window.hpp"
#include "core/sound/variation/variation_candidates.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kVariationsLane = "variations";
inline constexpr std::string_view kVariationReplayLane = "variation-replay";
inline constexpr std::string_view kApplyVariationLabel = "Apply variation";
inline constexpr std::string_view kApplyRestoredVariationLabel = "Apply restored variation";

inline constexpr std::string_view kVariationBusyText = "A design edit is already being prepared";
inline constexpr std::string_view kGeneratingText = "Generating candidates in the background";
inline constexpr std::string_view kRecipeChangedText =
    "Recipe settings or design changed; generating from the current design";
inline constexpr std::string_view kCandidatesValidatedText =
    "{count} candidates validated; choose a preview or apply one";
inline constexpr std::string_view kFormChangedText =
    "The variation form changed while generating; generate again";
inline constexpr std::string_view kDesignChangedWhileGeneratingText =
    "The design changed while generating; generate again";
inline constexpr std::string_view kGenerateFirstText = "Generate candidates first";
inline constexpr std::string_view kApplyStaleText =
    "The design changed; generate again before applying a candidate";
inline constexpr std::string_view kChooseCandidateText = "Choose an existing candidate";
inline constexpr std::string_view kCandidateAppliedText =
    "Candidate applied; Undo restores the previous design";
inline constexpr std::string_view kCandidatePreservesText =
    "Candidate preserves the current design";
inline constexpr std::string_view kPreviewBusyText = "A preview is already being exported";
inline constexpr std::string_view kRenderingCandidateText =
    "Rendering candidate preview in the background";
inline constexpr std::string_view kFormChangedWhileRestoringText =
    "The variation form changed while restoring; restore again";
inline constexpr std::string_view kInconsistentBindingText =
    "Recipe restoration returned an inconsistent binding";
inline constexpr std::string_view kRecipeRestoredText =
    "Recipe baseline and controls restored with fresh identities; Generate replays its original "
    "sampling";
inline constexpr std::string_view kCandidateFileName = "candidate.wav";

// The sound's stored variation recipe: the replay binding it was restored
// (or generated) with, the document it belongs to, and the form settings it
// was generated under, once known.
struct StoredVariationRecipe {
  sound::BoundTransaction bound;
  sound::SoundIdentity document{};
  std::optional<VariationRecipeSettings> settings;
};

// What the application state keeps of the variations.
struct VariationState {
  VariationFormState form = new_variation_form();
  std::optional<sound::VariationCandidateBatch> batch;
  // The form's snapshot when the running generation started.
  std::optional<VariationRecipeSettings> pending;
  // The form's snapshot when the running recipe restore started.
  std::optional<VariationRecipeSettings> pending_restore;
  std::optional<StoredVariationRecipe> recipe;
};

// The form's snapshot at the authoring rate and the patch's quality.
VariationRecipeSettings current_variation_settings(AppState& state);
// The rows refreshed from the current patch at the authoring rate.
void refresh_variation_rows(AppState& state);
// True when a batch is held, has candidates and the session accepts it.
bool variation_batch_is_current(const AppState& state);
// A design or variation job, or a preview export, runs.
bool preview_export_pending(const AppState& state);

// Kind 17: a refusal text, or none once the job started (it set the status).
std::optional<std::string> generate_variations(AppState& state);
// Kind 18.
std::optional<std::string> apply_variation_candidate(AppState& state);
// Kind 19 with the chosen path.
std::optional<std::string> export_candidate_preview(AppState& state,
                                                    const std::filesystem::path& path);
// Resets the form from a stored recipe's request and opens the window.
void reset_variation_form(AppState& state, const sound::VariationRequest& request,
                          std::uint8_t candidate);

// Kinds 17 to 19 as the dispatcher applies them: kind 19 asks for the file
// ("WAV", "candidate.wav") when no preview export runs; a refusal becomes
// the status text.
void apply_variation_action(AppState& state, const AppAction& action);

// The variation state's side of the authoring poll and of the library.
class VariationActions : public VariationJobResults, public LibraryVariationSource {
 public:
  void generated(AppState& state, AuthoringJobResult::VariationsGenerated result) override;
  void restored(AppState& state, AuthoringJobResult::RecipeRestored result) override;
  void clear_pending_baselines(AppState& state) override;
  bool candidate_selected(const AppState& state) const override;
  std::optional<tl::expected<sound::SealedSoundDocument, std::string>> chosen_candidate(
      AppState& state) override;
  std::optional<tl::expected<sound::BuiltVariationRecipe, std::string>> chosen_candidate_recipe(
      AppState& state) override;
  void rebuild_form(AppState& state) override;
  void keep_pending_form(AppState& state) override;
};

// Installs one `VariationActions` as the poll's and the library's.
void install_variation_actions(AppState& state);
// What a newly opened sound starts with: no batch, no recipe, no pending
// snapshots, the form at its defaults (the window keeps its flag).
void reset_variation_state(AppState& state);

}  // namespace veltrane::app
