// The variation targets the acceptance runs ask for: per module the two
// parameters a run varies, and the range it types for each. The variations
// area and the library area choose them the same way, so both ask the
// variations window for the same kind of variation.
#pragma once

#include <cstdint>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::app {

inline constexpr std::string_view kNoFirstVariationTargetText = "no first variation target";
inline constexpr std::string_view kNoSecondVariationTargetText = "no second variation target";

struct VariationTargetPair {
  const synth::ParameterDescriptor* first = nullptr;
  const synth::ParameterDescriptor* second = nullptr;
};

struct VariationTargetRange {
  float minimum = 0.0f;
  float maximum = 0.0f;
};

// The two descriptors of `module` a run varies: fixed pairs for the sync
// oscillator, the 64-partial additive oscillator, the sample-hold bank and
// the trigger delay; otherwise "fine" (or the first ranged control) and the
// last other ranged control that is not a sample bound.
tl::expected<VariationTargetPair, std::string_view> variation_acceptance_targets(
    const synth::NodeSpec& module);

// The range typed for a target holding `value` at `rate`, in single
// precision throughout.
VariationTargetRange variation_target_range(const synth::ParameterDescriptor& descriptor,
                                            float value, std::uint32_t rate);

}  // namespace veltrane::app
