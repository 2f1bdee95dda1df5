// The sound-library acceptance area: a sound saved with metadata into a
// library, varied, renamed, searched, exported, adopted, trashed and
// restored through the real windows, and in a later process every stored
// sound re-rendered, the saved recipe regenerated and the library rescanned.
// The services here write one sound's evidence and give a replay remap and
// a sound's identity reservations their JSON forms.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/variation/correspondence.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

inline constexpr std::string_view kLibraryNoRateText = "no rate";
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

// Verifies a library fixture folder in a fresh process and writes
// "replay.json"; returns it.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_library_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
