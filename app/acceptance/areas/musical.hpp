// The musical acceptance area: the create run turns one run of the musical
// clock fixture into a fixture folder (the project, the native and oracle
// PCM, a WAV, and "create.json" with the clocks, the recorded clock
// commands and the digests); the replay, in a later process, rebuilds the
// PCM, the project bytes and the WAV from the folder alone and proves them
// equal.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/musical_clock/musical_clock.hpp"

namespace veltrane::app {

inline constexpr std::string_view kMusicalInvalidQualityText = "invalid quality";
inline constexpr std::string_view kMusicalReferenceDiffersText =
    "Literal musical reference differs";
inline constexpr std::string_view kMusicalReloadDiffersText =
    "Saved musical performance differs after reload";
inline constexpr std::string_view kMusicalArtifactDiffersText =
    "Musical performance artifact hash differs";
inline constexpr std::string_view kMusicalReplayDiffersText =
    "Fresh-process musical performance replay differs";
inline constexpr std::string_view kMusicalWavDiffersText = "Fresh-process musical WAV differs";

// {playing, quarter_bits, tempo_bits}: each double as the unsigned integer
// of its bits, null when absent.
json::Value musical_clock_json(const synth::MusicalTime& clock);
// {frame, order, time} of a recorded clock command; the time is null for a
// command of another kind.
json::Value musical_command_json(const synth::RecordedCommand& command);

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_musical_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_musical_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
