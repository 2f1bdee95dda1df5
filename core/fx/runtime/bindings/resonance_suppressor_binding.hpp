// Resonance suppressor: a studio unit whose analysis history, window,
// transform buffers and tables are allocated with it from the compiled
// analysis plan; a replacement node of the same plan takes the whole unit,
// notches included.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/resonance/resonance_suppressor.hpp"

namespace veltrane::fx {

// Forwards the runtime's build, per-frame, reset and hand-over calls to the resonance suppressor
// functions. Apart from build, which returns a new unit, the calls that touch a unit expect the
// variant to hold a ResonanceSuppressor already: std::get would throw inside noexcept and end the
// program. Only matches_layout accepts a unit of another kind.
template <>
struct EffectBinding<EffectKindId::ResonanceSuppressor> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode& node, float rate,
                          std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Resonance, values.size());
    // The layout's plan takes precedence; one derived from the rate stands in when the layout has
    // none.
    return resonance_suppressor_new(
        node.layout.resonance.value_or(resonance_analysis_plan(static_cast<double>(rate))), values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    resonance_suppressor_update(std::get<ResonanceSuppressor>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return resonance_suppressor_process_frame(std::get<ResonanceSuppressor>(node.unit), in[0],
                                              in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    resonance_suppressor_reset(std::get<ResonanceSuppressor>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return resonance_suppressor_is_quiescent(std::get<ResonanceSuppressor>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* suppressor = std::get_if<ResonanceSuppressor>(&unit);
    // The tests run left to right, so the unit and the optional plan are known to exist before
    // either is dereferenced. A layout without a plan never matches, even though build accepts
    // one.
    return suppressor != nullptr && layout.kind == EffectProcessorLayoutKind::Resonance &&
           layout.resonance.has_value() && suppressor->analyzer->plan == *layout.resonance;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return layout.resonance ? resonance_storage_size(*layout.resonance) : storage::StorageSize{};
  }
};
// Stops compilation if the kind's parameter list and the unit's value count drift apart.
static_assert(kind_parameter_count(EffectKindId::ResonanceSuppressor) == kResonanceValueCount);

}  // namespace veltrane::fx
