// The replay-signals acceptance area: the real application watches a saved
// performance while it replays through its Replay button. Watching a
// parameter shows the take's value and never the editor's, freezing keeps
// the source captured, the track and module selectors follow their
// requests, the saved graph replacement moves the observation on and drops
// the freeze, undo leaves the authoring untouched, and the observed output
// equals an unobserved render bit for bit. The replay, in a later process,
// proves the folder's digests and renders the project again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"

namespace veltrane::app {

inline constexpr std::string_view kReplaySignalsQualityText = "Invalid quality";
inline constexpr std::string_view kSavedSignalHashesText = "Saved replay signal hashes differ";
inline constexpr std::string_view kFreshSavedSignalText = "Fresh saved signal replay PCM differs";

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_replay_signals_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_replay_signals_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
