// The sound-library acceptance area: a sound saved with metadata into a
// library, varied, renamed, searched, exported, adopted, trashed and
// restored through the real windows, and in a later process every stored
// sound re-rendered, the saved recipe regenerated and the library rescanned.
// The services here write one sound's evidence and give a replay remap and
// a sound's identity reservations their JSON forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/sound/preset/metadata.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/variation/correspondence.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/synth/patch/patch.hpp"
#include "engine/library/preset_library.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kLibraryNoRateText = "no rate";
inline constexpr std::string_view kLibraryQualityText = "expected X1/X2/X4";
// A file whose digest the record holds outside the sound artifacts: the
// file's name followed by this text.
inline constexpr std::string_view kLibraryFileDigestText = " digest changed";
// The library folder is a symbolic link.
inline constexpr std::string_view kLibraryFolderLinkText =
    "sounds is refused: the library folder is a symbolic link";
inline constexpr std::string_view kLibraryPresetBytesText = "preset bytes changed";
inline constexpr std::string_view kLibrarySoundDigestText = "sound artifact digest changed";
inline constexpr std::string_view kLibraryAuthoringBitsText =
    "portable preset changed authoring bits";
inline constexpr std::string_view kLibraryFreshSoundText = "fresh portable sound differs";
inline constexpr std::string_view kLibraryProjectPcmText = "portable project PCM differs";
inline constexpr std::string_view kLibraryRequestText = "fresh recipe request differs";
inline constexpr std::string_view kLibraryCandidateText = "fresh recipe candidate differs";
inline constexpr std::string_view kLibraryBindingText = "saved candidate recipe binding differs";
inline constexpr std::string_view kLibraryCatalogueText = "fresh catalogue lost library entries";

inline constexpr std::string_view kLibraryNoNodeText = "no node";

inline constexpr std::string_view kBoundRecipeMissingText = "bound recipe missing";
inline constexpr std::string_view kBoundDigestText = "bound artifact digest changed";
inline constexpr std::string_view kBoundCorrespondenceText =
    "bound replay correspondence digest changed";
inline constexpr std::string_view kBoundAuthoredBitsText =
    "bound portable sound changed authored bits";
inline constexpr std::string_view kBoundSelectionText =
    "cold fixed replay changed candidate selection";
inline constexpr std::string_view kBoundHistoryText =
    "cold fixed replay lost complete allocation history";
inline constexpr std::string_view kBoundSelectionInvalidText = "bound selection invalid";
inline constexpr std::string_view kBoundEditableText =
    "cold recipe changed its actual editable sound";
inline constexpr std::string_view kBoundRenderText =
    "cold bound recipe changed PCM or project bytes";
inline constexpr std::string_view kBoundProjectPcmText = "bound portable project changed PCM";
inline constexpr std::string_view kBoundRepeatText =
    "repeated cold replay changed identities or authored sound";

// Per identity map the pairs [from, to] in ascending order of `from`, under
// "nodes", "effects", "macros", "samples", "wavetables" and "spectra".
json::Value replay_remap_to_json(const sound::Correspondence& remap);

// Per counted kind the highest identity already reserved (null when none),
// and the legacy macro identities in use, ascending.
json::Value identity_reservations_to_json(const sound::Reservations& reservations);

// Renders the fixture preview of `patch` at `rate` and writes name +
// ".kzpatch", ".f32le", ".kzproj" and ".wav" (each a new file); returns
// their digests with the frame count.
tl::expected<json::Value, std::string> write_library_output_artifacts(
    const std::filesystem::path& folder, std::string_view name, const synth::Patch& patch,
    std::uint32_t rate);

// Saves the bound sound (a selected candidate made through a replay
// binding) as "bound.kzpreset" with its preview "bound.f32le" and
// "bound.kzproj"; returns their digests, the binding's digest, the sound's
// identity reservations and the recipe's selected candidate.
tl::expected<json::Value, std::string> write_bound_sound_artifacts(
    const std::filesystem::path& folder, const sound::Metadata& metadata,
    const sound::VariationSelection& bound, std::uint32_t rate);

// Checks the bound files against `bound` (the create record's value),
// replays the preset's recipe through its saved binding twice and renders
// the chosen candidate; returns the frame count of the replayed preview.
tl::expected<std::uint64_t, std::string> verify_bound_sound_artifacts(
    const std::filesystem::path& folder, const json::Value& bound, std::uint32_t rate);

// Fills the open variations window for `patch` at `rate`: seed, count and
// amount, then the two targets of the module with the most controls, each
// found through the filter, ticked and given its range.
tl::expected<void, std::string> acceptance_fill_variation_form(HeadlessApp& app,
                                                               const synth::Patch& patch,
                                                               std::uint32_t rate);

// Types the baseline's metadata into the library window and saves the
// current sound; returns the entry selected afterwards.
tl::expected<library::PresetIdentity, acceptance::AcceptanceError> save_baseline_to_library(
    HeadlessApp& app);

// Applies the selected library preset (the one stored in `preset_file`) and
// proves it is the expected adoption; saves "selected.kzpatch" and returns
// the adoption's record.
tl::expected<json::Value, acceptance::AcceptanceError> adopt_library_candidate(
    HeadlessApp& app, const std::filesystem::path& folder, const std::filesystem::path& preset_file,
    std::uint32_t rate);

// Restores the selected preset's recipe through the library window,
// generates again and compares with an expected replay and with the stored
// candidates; writes the bound sound's artifacts and returns their record.
tl::expected<json::Value, acceptance::AcceptanceError> restore_library_recipe(
    HeadlessApp& app, const std::filesystem::path& folder, const std::filesystem::path& library,
    std::string_view request_bytes, const std::vector<std::string>& candidate_texts,
    std::uint32_t rate);

// Drives one headless application through the library's workflow and
// writes the fixture folder with "create.json"; returns the record.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_library_create(
    const std::filesystem::path& folder, std::string_view fixture, std::uint32_t rate,
    std::string_view quality);

// Verifies a library fixture folder in a fresh process and writes
// "replay.json"; returns it.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_library_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
