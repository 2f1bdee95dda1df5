// Octave synth: a studio unit without history storage; its detector's
// history and lag sums are one block of the unit. It takes all fifteen
// smoothed values every frame and recomputes only the coefficients whose
// values changed.
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/octave/octave_synth.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::OctaveSynth> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Octave, values.size());
    return octave_synth_new(rate, values);
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    octave_synth_update(std::get<OctaveSynth>(unit), values);
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return octave_synth_process_frame(std::get<OctaveSynth>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept { octave_synth_reset(std::get<OctaveSynth>(unit)); }
  static bool silent(const EffectUnit& unit) noexcept {
    return octave_synth_is_quiescent(std::get<OctaveSynth>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* synth = std::get_if<OctaveSynth>(&unit);
    return synth != nullptr && layout.kind == EffectProcessorLayoutKind::Octave &&
           synth->rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout&) noexcept {
    return {kOctaveDetectorBytes, 1};
  }
};
static_assert(kind_parameter_count(EffectKindId::OctaveSynth) == kOctaveValueCount);

}  // namespace veltrane::fx
