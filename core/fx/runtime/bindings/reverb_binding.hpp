// Plate reverb: an inline kind whose seventeen lines come from the plate
// layout compiled for the rate. The unit keeps the values it last applied
// and acts on a change itself, so an edit that arrives by replacement
// (diffusion and wet cuts glide in 0 ms) is seen even though the smoothers
// moved over with the state.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/units/reverb/plate_reverb.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Reverb> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float, std::span<const double> values) {
    return plate_reverb_build(*node.layout.plate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    plate_reverb_update(std::get<PlateReverb>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return plate_reverb_process(std::get<PlateReverb>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { plate_reverb_reset(std::get<PlateReverb>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return plate_reverb_is_silent(std::get<PlateReverb>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* plate = std::get_if<PlateReverb>(&unit);
    return plate != nullptr && layout.kind == EffectProcessorLayoutKind::Reverb &&
           layout.plate.has_value() && plate_reverb_matches_layout(*plate, *layout.plate);
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return layout.plate ? layout.plate->storage : storage::StorageSize{};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    plate_reverb_process_block(std::get<PlateReverb>(node.unit), block_kernels::floats(rest),
                               count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Reverb) == kPlateReverbValueCount);

}  // namespace veltrane::fx
