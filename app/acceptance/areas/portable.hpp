// The portable-preset acceptance area. A preset whose authoring recipe this
// build cannot read goes through everything a user can do with it; the
// recipe must come out byte for byte and never run. The services here write
// one sound's audible and authored forms and read the one recipe a preset's
// text carries; the replay rebuilds every result in a fresh process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/sound/sealed_sound_document.hpp"

namespace veltrane::app {

inline constexpr std::string_view kPortableOneRecipeText = "expected exactly one authoring recipe";
inline constexpr std::string_view kPortableMissingRateText = "missing rate";
inline constexpr std::string_view kPortablePresetDigestText = "preset digest changed";
inline constexpr std::string_view kPortableRawRecipeText = "raw recipe changed";
inline constexpr std::string_view kPortableAudioDigestText = "audio artifact digest changed";
inline constexpr std::string_view kPortableDocumentBitsText = "sound document bits changed";
// The library copy made after the title change, "renamed.kzpreset".
inline constexpr std::string_view kPortableRenamedDigestText = "renamed preset digest changed";
inline constexpr std::string_view kPortableFreshSoundText = "fresh complete sound differs";
inline constexpr std::string_view kPortableProjectPcmText = "fresh project PCM differs";
inline constexpr std::string_view kPortableMissingVariationText = "missing variation recipe";
inline constexpr std::string_view kPortableVariationRanText =
    "future variation recipe was executed";
inline constexpr std::string_view kPortableCreationRanText = "future creation recipe was executed";

inline constexpr std::string_view kPortableOpenHistoryText = "open changed history";
inline constexpr std::string_view kPortableOpenRecipeText = "opening/saving lost original recipe";
inline constexpr std::string_view kPortableOpenMetadataText = "open/save lost metadata";
inline constexpr std::string_view kPortableNoFineText = "fixture needs a fine-tuning control";
inline constexpr std::string_view kPortableNoCommitText = "physical widget did not commit";
inline constexpr std::string_view kPortableNotDirtyText = "edit did not dirty design";
inline constexpr std::string_view kPortableBadSaveText = "bad save unexpectedly succeeded";
inline constexpr std::string_view kPortableFailedSaveSavedText = "failed save marked design saved";
inline constexpr std::string_view kPortableBindingText = "failed save changed file binding";
inline constexpr std::string_view kPortableEditRecipeText =
    "physical edit/save lost original recipe";
inline constexpr std::string_view kPortableEditMetadataText = "physical edit/save lost metadata";
inline constexpr std::string_view kPortableEditBitsText = "save lost edited control bits";
inline constexpr std::string_view kPortableEditEffectsText = "save lost complete effects";
inline constexpr std::string_view kPortableUndoSavedText = "undo lost saved state";
inline constexpr std::string_view kPortableRedoSavedText = "redo lost saved state";
inline constexpr std::string_view kPortableLeakText = "prior recipe leaked into a new source file";
inline constexpr std::string_view kPortableCatalogueText =
    "future recipe disappeared from catalogue";
inline constexpr std::string_view kPortableNotSelectedText = "import not selected";
inline constexpr std::string_view kPortableMetadataEditText = "metadata edit failed";
inline constexpr std::string_view kPortableNoRevisionText = "missing revision";
inline constexpr std::string_view kPortableRenameRecipeText =
    "metadata edit changed original recipe";
inline constexpr std::string_view kPortableExecutedText = "future recipe was executed";
inline constexpr std::string_view kPortableCreationControlText =
    "unexpected creation recipe control";
inline constexpr std::string_view kPortableRestoreHistoryText =
    "failed restoration changed editor history";
inline constexpr std::string_view kPortableRestoreFormText =
    "failed restoration changed variation form";
inline constexpr std::string_view kPortableApplyText = "future recipe prevented applying sound";
inline constexpr std::string_view kPortableApplyEffectsText = "library apply lost effects";
inline constexpr std::string_view kPortableAdoptionPcmText = "portable adoption changed PCM";
inline constexpr std::string_view kPortableOneUndoText = "apply was not one undo";
inline constexpr std::string_view kPortableRedoText = "redo failed";
inline constexpr std::string_view kPortableTrashText = "trash recovery changed bytes";
inline constexpr std::string_view kPortablePreviewText = "future recipe prevented exact preview";

// The authoring recipe of a preset: its kind, "variation" (the `recipe`
// member) or "creation" (the `creation` member), and the member's JSON text
// exactly as it stands in the file.
struct AuthoringRecipe {
  std::string kind;
  std::string text;
  friend bool operator==(const AuthoringRecipe&, const AuthoringRecipe&) = default;
};

// The one recipe of a preset's text. A member holding null is absent, as the
// preset reader takes it; both or neither present is refused.
tl::expected<AuthoringRecipe, std::string> extract_authoring_recipe(std::string_view preset_text);

// Renders the sound's preview at `rate` and writes name + ".f32le",
// ".kzproj", ".kzpatch", ".effects.json" and ".wav" (each a new file);
// returns their digests with the frame count.
tl::expected<json::Value, std::string> write_portable_sound_output(
    const std::filesystem::path& folder, std::string_view name,
    const sound::SealedSoundDocument& document, std::uint32_t rate);

// Drives two headless applications through the preset's life and writes
// the fixture folder with "create.json"; returns the record.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_portable_preset_create(
    const std::filesystem::path& folder, const std::filesystem::path& preset_file,
    std::uint32_t rate);

// Verifies a portable fixture folder and writes "replay.json"; returns it.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_portable_preset_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
