// The variations acceptance area. The create run chooses the module of a
// fixture sound with the most controls and two of its parameters, types a
// seed, an amount, a count and exact ranges into the real variations window
// of the headless program, generates three candidates, renders each one,
// exports candidate 2 in the background, applies it, saves, and proves
// undo and redo each move one step. The replay, in a later process and
// without any interface, regenerates the batch from the saved baseline and
// request and proves every patch, PCM and project byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"
#include "core/sound/variation/variation_candidates.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_value.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kVariationsQualityText = "expected X1, X2 or X4";
inline constexpr std::string_view kVariationsNoModuleText = "no module";
inline constexpr std::string_view kVariationsRecipeWidgetsText =
    "actual exact recipe widgets failed";
inline constexpr std::string_view kVariationsGenerationChangedText = "generation changed design";
inline constexpr std::string_view kVariationsExportTimedOutText = "candidate export timed out";
inline constexpr std::string_view kVariationsExportDiffersText =
    "background candidate export differs";
inline constexpr std::string_view kVariationsPreviewChangedText =
    "candidate preview changed the design";
inline constexpr std::string_view kVariationsApplyDiffersText =
    "actual apply differs from previewed candidate";
inline constexpr std::string_view kVariationsUndoText = "candidate was not one undo step";
inline constexpr std::string_view kVariationsRedoText = "candidate redo/savepoint differs";

inline constexpr std::string_view kVariationsBaselineHashText = "baseline hash differs";
inline constexpr std::string_view kVariationsRecipeHashText = "recipe hash differs";
inline constexpr std::string_view kVariationsFreshGenerationText = "fresh generation differs";
inline constexpr std::string_view kVariationsCaptureHashText = "capture hash differs";
inline constexpr std::string_view kVariationsProjectPcmText = "portable project PCM differs";
inline constexpr std::string_view kVariationsFreshCandidateText =
    "fresh candidate PCM or project differs";
inline constexpr std::string_view kVariationsSelectedText = "selected file differs";

// The seed every create run types, u64's largest value.
inline constexpr std::uint64_t kVariationsSeed = 18446744073709551615ull;
inline constexpr std::uint8_t kVariationsCandidates = 3;

// The module whose catalogue has the most descriptors; on equal counts the
// later one in the node list. None for a patch without nodes.
const synth::NodeSpec* choose_variation_module(const synth::Patch& patch);

// The module's authored value for the key, in its list's domain; without
// one the descriptor's default, widened to binary64 on a binary64 list.
synth::ParameterValue variation_target_value(const synth::NodeSpec& module,
                                             const synth::ParameterDescriptor& descriptor);

// {"binary32": n} or {"binary64": n} of the value's exact bits.
json::Value variation_value_bits_to_json(const synth::ParameterValue& value);

// `before_bits`, `integer`, `node` and `parameter` of one target.
json::Value variation_target_to_json(const synth::NodeSpec& module,
                                     const synth::ParameterDescriptor& descriptor);

// `after_bits`, `before_bits`, `node` and `parameter` of one change.
json::Value variation_change_to_json(const sound::VariationChange& change);

// One target of a run: the module, the key's name and the typed range.
struct VariationTargetRecord {
  synth::NodeId node = 0;
  std::string name;
  float minimum = 0.0f;
  float maximum = 0.0f;
};

// What a create run settles before it touches the disk.
struct VariationsPlan {
  std::size_t node_controls = 0;
  std::vector<VariationTargetRecord> targets;
  // The target objects, in target order.
  std::vector<json::Value> catalog;
};

// Checks the quality text (before the node list) and sets the patch's
// quality, then chooses the module and its two targets with their ranges
// at `rate`.
tl::expected<VariationsPlan, std::string> plan_variations_run(synth::Patch& patch,
                                                              std::string_view quality,
                                                              std::uint32_t rate);

// Points where a test may disturb a create run, each called with the
// application state: after the generation's wait, after the background
// export finished, and just before the apply click.
struct VariationsCreateSeams {
  std::function<void(AppState&)> after_generation;
  std::function<void(AppState&, const std::filesystem::path& exported)> after_export;
  std::function<void(AppState&)> before_apply;
};

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_variations_create(
    const std::filesystem::path& folder, std::string_view fixture, std::uint32_t rate,
    std::string_view quality, const VariationsCreateSeams& seams = {});
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_variations_replay(
    const std::filesystem::path& folder);

}  // namespace veltrane::app
