// True-peak limiter: a studio unit with its fixed history block. The factory
// and the live update hand it the eight values as binary32 in its settings
// order (trim, ceiling, release, hold, program release, the two links, then
// the contour).
#pragma once

#include "core/fx/runtime/bindings/binding.hpp"
#include "core/fx/runtime/studio_processor.hpp"
#include "core/fx/units/limiter/true_peak_limiter.hpp"

namespace veltrane::fx {

template <>
struct EffectBinding<EffectKindId::TruePeakLimiter> {
  static constexpr bool kHasUnit = true;
  static EffectUnit build(const EffectRuntimeNode&, float rate, std::span<const double> values) {
    check_studio_processor_values(EffectProcessorLayoutKind::Limiter, values.size());
    return true_peak_limiter_new(rate, true_peak_settings_values(values));
  }
  static void update(EffectUnit& unit, std::span<const double> values) noexcept {
    if (values.size() != kTruePeakValueCount) return;
    true_peak_limiter_update(std::get<TruePeakLimiter>(unit), true_peak_settings_values(values));
  }
  static StereoFrame frame(EffectRuntimeNode& node, StereoFrame in, double) noexcept {
    return true_peak_limiter_process_frame(std::get<TruePeakLimiter>(node.unit), in[0], in[1]);
  }
  static void reset(EffectUnit& unit) noexcept {
    true_peak_limiter_reset(std::get<TruePeakLimiter>(unit));
  }
  static bool silent(const EffectUnit& unit) noexcept {
    return true_peak_limiter_is_quiescent(std::get<TruePeakLimiter>(unit));
  }
  static bool matches_layout(const EffectUnit& unit, const EffectProcessorLayout& layout) noexcept {
    const auto* limiter = std::get_if<TruePeakLimiter>(&unit);
    return limiter != nullptr && layout.kind == EffectProcessorLayoutKind::Limiter &&
           limiter->storage.size() == kLimiterHistoryEntries + kLimiterLatencyFrames;
  }
  static storage::StorageSize storage(const EffectProcessorLayout&) noexcept {
    return {kLimiterHistoryBytes, 1};
  }
};
static_assert(kind_parameter_count(EffectKindId::TruePeakLimiter) == kTruePeakValueCount);

}  // namespace veltrane::fx
