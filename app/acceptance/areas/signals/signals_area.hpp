// The signals acceptance area: the real application, headless at its
// smallest window, watches a fixture sound through the observation harness
// (a parameter, frozen, closed, edited through its field, a module output
// against an independent LFO oracle, MIDI tracks, a silent voice slot and
// a graph replacement), while the observed engine must render exactly what
// the unobserved reference renders and the recorded performance must
// replay to the same PCM. The replay, in a later process, proves the
// folder's digests and the replay again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "app/acceptance/areas/fixture/observation_harness.hpp"
#include "app/state/signals/signal_snapshot.hpp"
#include "core/json/value.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

inline constexpr std::string_view kSignalsInvalidQualityText = "Invalid quality";
inline constexpr std::string_view kWideSignalValueText =
    "A wide physical value requires the precise observation receipt format";
inline constexpr std::string_view kSignalEvidenceDiffersText =
    "Signal evidence hash/reference differs";
inline constexpr std::string_view kSignalReplayDiffersText =
    "Fresh-process signal musical replay differs";

// "Modular warm poly" at `quality` with an LFO (module 9, rate 2), a
// performance module (10), module 1's `fine` at 17.25 and one macro "Fine
// offset" at 0.5 routed to it with depth 1000.
synth::Patch signals_fixture_patch(std::uint8_t quality);

// The LFO's value at the last graph sub-sample of source frame `frame`,
// computed apart from the engine in binary32.
float signals_lfo_oracle(std::uint32_t rate, std::uint8_t quality, std::uint64_t frame);

// The packet's JSON object; `releasing` only with `with_releasing`.
tl::expected<json::Value, std::string> collected_packet_to_json(const CollectedPacket& packet,
                                                                bool with_releasing);
// Every packet with `releasing`, or the first error.
tl::expected<json::Value, std::string> collected_packets_to_json(
    std::span<const CollectedPacket> packets);
tl::expected<json::Value, std::string> collected_packets_to_json(
    std::span<const CollectedPacket> packets, bool with_releasing);

// What a frozen display shows, compared field by field.
bool signals_same_frozen(const LiveSignalsSnapshot& a, const LiveSignalsSnapshot& b);

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_signals_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_signals_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
