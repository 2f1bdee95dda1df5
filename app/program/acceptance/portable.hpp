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
inline constexpr std::string_view kPortableFreshSoundText = "fresh complete sound differs";
inline constexpr std::string_view kPortableProjectPcmText = "fresh project PCM differs";
inline constexpr std::string_view kPortableMissingVariationText = "missing variation recipe";
inline constexpr std::string_view kPortableVariationRanText =
    "future variation recipe was executed";
inline constexpr std::string_view kPortableCreationRanText = "future creation recipe was executed";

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

// Verifies a portable fixture folder and writes "replay.json"; returns it.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_portable_preset_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
