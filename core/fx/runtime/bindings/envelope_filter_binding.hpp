// Envelope filter: a studio unit of eighteen values that acts only on the
// values that changed since it last applied them.
#pragma once

#include "core/fx/runtime/bindings/held_unit.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/envelope_filter/envelope_filter.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::EnvelopeFilter>
    : HeldUnitBinding<EnvelopeFilter, EffectProcessorLayoutKind::EnvelopeFilter> {
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::EnvelopeFilter, values.size());
    return envelope_filter_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    envelope_filter_update(std::get<EnvelopeFilter>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return envelope_filter_process(std::get<EnvelopeFilter>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    envelope_filter_reset(std::get<EnvelopeFilter>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return envelope_filter_is_silent(std::get<EnvelopeFilter>(unit));
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double) noexcept {
    envelope_filter_process_block(std::get<EnvelopeFilter>(node.unit), block_kernels::floats(rest),
                                  count);
  }
};
static_assert(kind_parameter_count(EffectKindId::EnvelopeFilter) == kEnvelopeFilterValueCount);

}  // namespace veltrane::fx
