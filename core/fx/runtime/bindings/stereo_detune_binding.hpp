// Stereo detune: a studio unit built from its two-line plan; it takes all
// seventeen smoothed values every frame and acts only on those that changed.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/delay/stereo_detune.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::StereoDetune> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::StereoDetune, values.size());
    return stereo_detune_new(*node.layout.delay_lines, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    stereo_detune_set_parameters(std::get<StereoDetune>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return stereo_detune_process(std::get<StereoDetune>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    stereo_detune_reset(std::get<StereoDetune>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return stereo_detune_is_silent(std::get<StereoDetune>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    return stereo_lines_match_layout<StereoDetune>(unit, layout,
                                                   EffectProcessorLayoutKind::StereoDetune) &&
           std::get<StereoDetune>(unit).rate == static_cast<float>(layout.delay_lines->sample_rate);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return delay_line_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    stereo_detune_process_block(std::get<StereoDetune>(node.unit), block_kernels::floats(rest),
                                count);
  }
};
static_assert(kind_parameter_count(EffectKindId::StereoDetune) == kStereoDetuneValueCount);

}  // namespace veltrane::fx
