// The output-effects acceptance area. The create run builds a sound with four
// output effects through the real effects pages of the headless program,
// types exact values into their detail panels (scrolling them with the wheel
// as a user would, which must leave the sound alone), saves it, walks undo
// and redo, passes it through the sound library and back, and writes the
// preview and two live captures with their projects into a fixture folder.
// The replay, in a later process, rebuilds every audio result from the
// stored files alone and proves them equal byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kEffectsQualityText = "expected X1/X2/X4";
inline constexpr std::string_view kEffectsNoViewportText =
    "effect detail panel has no visible viewport";
inline constexpr std::string_view kEffectsScrollChangedText =
    "scrolling an effect inspector changed the authored sound";
inline constexpr std::string_view kEffectsPingPongText =
    "the revealed Echo ping-pong widget did not save its enabled value";
inline constexpr std::string_view kEffectsPrecisionText = "widget lost f64 precision";
inline constexpr std::string_view kEffectsSignedZeroText = "widget lost signed zero";
inline constexpr std::string_view kEffectsLoaderText = "source loader silently discarded effects";
inline constexpr std::string_view kEffectsUndoText = "effect undo lost savepoint";
inline constexpr std::string_view kEffectsRedoText = "effect redo lost savepoint";
inline constexpr std::string_view kEffectsLibraryCaptureText = "library capture discarded effects";
inline constexpr std::string_view kEffectsLibraryApplyText =
    "library apply discarded complete effects sound or allocation history";
inline constexpr std::string_view kEffectsAdoptionPcmText = "effects adoption changed PCM";
inline constexpr std::string_view kEffectsMissingRateText = "missing rate";
inline constexpr std::string_view kEffectsPresetChangedText = "preset bytes changed";
inline constexpr std::string_view kEffectsAuthoringBitsText = "effect authoring bits changed";
inline constexpr std::string_view kEffectsAudioBytesText = "audio artifact bytes changed";
inline constexpr std::string_view kEffectsFreshSoundText = "fresh full sound differs";
inline constexpr std::string_view kEffectsFreshProjectText = "fresh full effects project differs";
inline constexpr std::string_view kEffectsMissingLiveText = "missing live captures";
inline constexpr std::string_view kEffectsMissingLiveNameText = "missing live name";
inline constexpr std::string_view kEffectsLiveChangedText = "live artifact changed";
inline constexpr std::string_view kEffectsLiveDiffersText = "fresh live effect targets differ";
// The most wheel steps a parameter may need to come into view.
inline constexpr std::uint64_t kEffectRevealSteps = 12;

// Brings node `node` into view on the output strip (scrolled to either end)
// and opens its detail panel with a double click.
tl::expected<void, std::string> open_effect_detail(HeadlessApp& app, std::int32_t node);
// Scrolls the detail panel with ±120-point wheel steps until the widget is
// fully visible and returns the steps used; each step must leave the sound's
// identity and revision as they were.
tl::expected<std::uint64_t, std::string> reveal_effect_parameter(HeadlessApp& app,
                                                                 std::string_view name);
// Reveals the widget, then types `text` into it and confirms with Enter.
tl::expected<std::uint64_t, std::string> set_effect_parameter_text(HeadlessApp& app,
                                                                   std::string_view name,
                                                                   std::string_view text);

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_effects_create(
    const std::filesystem::path& folder, std::uint32_t rate, std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_effects_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
