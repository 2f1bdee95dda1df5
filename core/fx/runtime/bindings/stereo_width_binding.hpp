// Stereo width: the unit recomputes coefficients only when a smoothed value
// changed; it keeps its own copy of the settings, which moves with it into a
// replacement graph, so an edit made by replacement is always seen.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/width/stereo_width.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::StereoWidth> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    return stereo_width_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    stereo_width_update(std::get<StereoWidthUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return stereo_width_process(std::get<StereoWidthUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    stereo_width_reset(std::get<StereoWidthUnit>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return stereo_width_is_silent(std::get<StereoWidthUnit>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* width = std::get_if<StereoWidthUnit>(&unit);
    return width != nullptr && layout.kind == EffectProcessorLayoutKind::StereoWidth;
  }
  // The unit lives inline in its node.
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    stereo_width_process_block(std::get<StereoWidthUnit>(node.unit), block_kernels::floats(rest),
                               count);
  }
};
static_assert(kind_parameter_count(EffectKindId::StereoWidth) == kStereoWidthParameterCount);

}  // namespace veltrane::fx
