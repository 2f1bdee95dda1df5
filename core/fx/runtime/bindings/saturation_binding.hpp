// Saturation: a studio unit whose record and per-channel taps are its own
// blocks. A replacement node takes the whole unit, oversampler state
// included, so a drive change does not click.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/drive/saturation.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::Saturation> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Saturation, values.size());
    return saturation_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    saturation_update(std::get<SaturationUnit>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return saturation_process_frame(std::get<SaturationUnit>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { saturation_reset(std::get<SaturationUnit>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return saturation_is_quiescent(std::get<SaturationUnit>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* saturation = std::get_if<SaturationUnit>(&unit);
    return saturation != nullptr && saturation->record != nullptr &&
           layout.kind == EffectProcessorLayoutKind::Saturation &&
           saturation->record->sample_rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout&) noexcept {
    return saturation_storage();
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    saturation_process_block(std::get<SaturationUnit>(node.unit), block_kernels::floats(rest),
                             count);
  }
};
static_assert(kind_parameter_count(EffectKindId::Saturation) == kSaturationValueCount);

}  // namespace veltrane::fx
