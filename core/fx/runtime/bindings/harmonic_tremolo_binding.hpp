// Harmonic tremolo: a studio unit without storage of its own. Its timing
// division reaches it converted to beats per cycle by the shared division
// table, at build and with the smoothed values every frame; an index above
// 7 cannot pass validation and stops the program.
#pragma once

#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/block_kernels.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/delay/pattern_delay.hpp"
#include "core/fx/units/modulation/harmonic_tremolo.hpp"

namespace veltrane::fx {

// "Free time" 0, "1/4" 1, "1/8D" 0.75, "1/4T" 2/3, "1/8" 0.5, "1/16D"
// 0.375, "1/8T" 1/3, "1/16" 0.25.
inline double tremolo_division_beats(double index) {
  const double whole = index > 0 ? std::floor(index) : 0;
  base::ensure(whole <= 7, "harmonic tremolo division");
  return pattern_division_beats(static_cast<std::uint64_t>(whole));
}

template <>
struct EffectBinding<EffectKindId::HarmonicTremolo> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::HarmonicTremolo, values.size());
    return harmonic_tremolo_new(rate, values, tremolo_division_beats(values[4]));
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    if (values.size() != kHarmonicTremoloValueCount) return;
    harmonic_tremolo_update(std::get<HarmonicTremolo>(unit), values,
                            tremolo_division_beats(values[4]));
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double tempo) noexcept {
    return harmonic_tremolo_process(std::get<HarmonicTremolo>(node.unit), in[0], in[1], tempo);
  }
  static void reset(EffectUnit& unit) noexcept {
    harmonic_tremolo_reset(std::get<HarmonicTremolo>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return harmonic_tremolo_is_silent(std::get<HarmonicTremolo>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* tremolo = std::get_if<HarmonicTremolo>(&unit);
    return tremolo != nullptr && layout.kind == EffectProcessorLayoutKind::HarmonicTremolo &&
           tremolo->sample_rate == layout.sample_rate;
  }
  static storage::StorageSize storage(const EffectProcessorLayout& layout) noexcept {
    return no_unit_storage(layout);
  }
  // The rest of a block once the values have settled, in one pass.
  static void settled_block(EffectRuntimeNode& node, StereoFrame* rest, std::size_t count,
                            double tempo) noexcept {
    harmonic_tremolo_process_block(std::get<HarmonicTremolo>(node.unit),
                                   block_kernels::floats(rest), count, tempo);
  }
};
static_assert(kind_parameter_count(EffectKindId::HarmonicTremolo) == kHarmonicTremoloValueCount);

}  // namespace veltrane::fx
