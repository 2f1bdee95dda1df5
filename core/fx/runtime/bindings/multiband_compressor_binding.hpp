// Multiband compressor: a studio unit of one record, handed whole to a
// replacement node, so band detectors and solo fades carry on.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/multiband/multiband_compressor.hpp"

namespace veltrane::fx {

// Connects the runtime's node calls to the multiband compressor, whose unit reaches its state
// through a record pointer. The number of values is checked before the unit is made; updates,
// frames, blocks and resets then work on that one unit in the node's variant. The layout check
// answers false for a unit of another type, while the calls that use std::get would throw and,
// being noexcept, end the program.
template <>
struct EffectBinding<EffectKindId::MultibandCompressor> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Multiband, values.size());
    return multiband_compressor_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    multiband_compressor_update(std::get<MultibandCompressor>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return multiband_compressor_process_frame(std::get<MultibandCompressor>(node.unit), in[0],
                                              in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    multiband_compressor_reset(std::get<MultibandCompressor>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return multiband_compressor_is_quiescent(std::get<MultibandCompressor>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* multiband = std::get_if<MultibandCompressor>(&unit);
    // The null test must come first, since the rate is read through the same pointer. The rates
    // must be equal as well: a record at 44100 does not match a layout at 48000, even under the
    // right kind.
    return multiband != nullptr && multiband->record != nullptr &&
           layout.kind == EffectProcessorLayoutKind::Multiband &&
           multiband->record->rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout&) noexcept {
    // The record is counted as one allocation of fixed size, whatever the layout says.
    return {sizeof(MultibandRecord), 1};
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    multiband_compressor_process_block(std::get<MultibandCompressor>(node.unit),
                                       block_kernels::floats(rest), count);
  }
};
static_assert(kind_parameter_count(EffectKindId::MultibandCompressor) == kMultibandValueCount);

}  // namespace veltrane::fx
