// The timed-MIDI acceptance area: the create run turns one run of the
// timed-input oracle into a fixture folder (the project, the native and
// direct PCM, a WAV to listen to, the mappings and the recorded commands,
// and "create.json" with their digests); the replay, in a later process,
// rebuilds the PCM and the project bytes from the folder alone and proves
// them equal. Engine side only: no window, device or stored preferences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"

namespace veltrane::app {

inline constexpr std::string_view kTimedInvalidQualityText = "Invalid quality";
inline constexpr std::string_view kTimedArtifactDiffersText =
    "Timed input artifact hash/reference differs";
inline constexpr std::string_view kTimedReplayDiffersText =
    "Fresh-process timed input replay differs";

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> midi_timed_acceptance_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> midi_timed_acceptance_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
