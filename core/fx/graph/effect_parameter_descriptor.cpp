/*
 * Supplies the parameter rows of an effect kind and turns requested values into values usable at a
 * sample rate. A row starts in the kind's static table, is shaped by the node's settings, and is
 * then adapted to the rate, which moves its bounds and pulls its default inside them. Binding,
 * clamping and resolving all go through that adaptation before they clamp a value. Nothing is
 * cached, so a changed setting or rate means asking again.
 */
#include "core/fx/graph/effect_parameter_descriptor.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

// Lowpass and highpass equalizers have no gain. The list and the single lookup both ask here, so
// they agree on which rows exist.
bool without_gain_row(const EffectKind& kind) {
  const auto* equalizer = std::get_if<EqualizerKind>(&kind.payload);
  return equalizer != nullptr &&
         (equalizer->mode == EqualizerMode::Lowpass || equalizer->mode == EqualizerMode::Highpass);
}

// The echo's delay row follows its capacity.
EffectParameterDescriptor shaped(const EffectKind& kind, EffectParameterDescriptor descriptor) {
  const auto* echo = std::get_if<EchoKind>(&kind.payload);
  if (echo != nullptr && descriptor.key == P::DelayMs) {
    const double capacity = echo->maximum_delay_ms;
    descriptor.maximum = capacity;
    // A capacity of 200 ms gives a default of 200, one of 1000 ms gives 350. A NaN capacity leaves
    // a NaN maximum, which the rate adaptation refuses.
    descriptor.default_value = capacity < 350.0 ? capacity : 350.0;
  }
  return descriptor;
}

// A NaN maximum gives way to the cap, because a plain comparison with it would be false and keep
// it.
double cap_maximum(double maximum, double cap) {
  return std::isnan(maximum) || cap < maximum ? cap : maximum;
}

// NaN fails both comparisons and comes back unchanged, so callers test for finite values
// themselves. With crossed bounds the minimum is tested first.
double clamp_into(double value, double minimum, double maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

}  // namespace

std::vector<EffectParameterDescriptor> effect_kind_parameter_descriptors(const EffectKind& kind) {
  const auto table = effect_kind_descriptor_table(kind.id());
  std::vector<EffectParameterDescriptor> out;
  // Table order is kept; dropping the gain row moves later rows up one slot.
  out.reserve(table.size());
  const bool skip_gain = without_gain_row(kind);
  for (const EffectParameterDescriptor& row : table) {
    if (skip_gain && row.key == P::GainDb) continue;
    out.push_back(shaped(kind, row));
  }
  return out;
}

std::optional<EffectParameterDescriptor> effect_kind_parameter_descriptor(const EffectKind& kind,
                                                                          EffectParameterId key) {
  if (key == P::GainDb && without_gain_row(kind)) return std::nullopt;
  for (const EffectParameterDescriptor& row : effect_kind_descriptor_table(kind.id())) {
    if (row.key == key) return shaped(kind, row);
  }
  return std::nullopt;
}

// Both ends are included; NaN and the infinities are refused.
bool effect_sample_rate_supported(float sample_rate) noexcept {
  return std::isfinite(sample_rate) && sample_rate >= 8000.0f && sample_rate <= 384000.0f;
}

EffectResult<EffectParameterDescriptor> adapt_descriptor_to_rate(
    const EffectParameterDescriptor& descriptor, float sample_rate) {
  if (!effect_sample_rate_supported(sample_rate)) {
    return tl::unexpected(EffectGraphError::invalid_sample_rate());
  }
  const double rate = sample_rate;
  EffectParameterDescriptor out = descriptor;
  switch (out.key) {
    case P::ResonanceLowHz:
    case P::ResonanceHighHz:
      // The cap is a share of the rate just below half of it: 20160 Hz at 48 kHz and 3360 Hz at 8
      // kHz. It can only lower the row's maximum.
      out.maximum = cap_maximum(out.maximum, 0.42 * rate);
      break;
    case P::Frequency:
    case P::DampingHz:
    case P::LowCutHz:
    case P::HighCutHz:
    case P::LowCrossoverHz:
    case P::HighCrossoverHz:
    case P::OctaveWetCutoffHz:
    case P::SideShelfHz:
      out.maximum = cap_maximum(out.maximum, 0.45 * rate);
      break;
    case P::DelayMs:
      // One frame in milliseconds, the shortest delay the rate can express: 0.125 ms at 8 kHz,
      // about 0.021 ms at 48 kHz. It replaces the row's own minimum.
      out.minimum = 1000.0 / rate;
      break;
    default:
      break;
  }
  // A NaN minimum fails here as well: no value could satisfy the range.
  if (!std::isfinite(out.maximum) || !(out.minimum <= out.maximum)) {
    return tl::unexpected(EffectGraphError::invalid(kInvalidParameterRange));
  }
  // Needed after the bounds move: a 5000 Hz default on a row capped at 3600 Hz, as at 8 kHz,
  // becomes 3600.
  out.default_value = clamp_into(out.default_value, out.minimum, out.maximum);
  return out;
}

EffectResult<std::vector<EffectParameterDescriptor>> effect_parameter_defaults_for_rate(
    const EffectKind& kind, float sample_rate) {
  // Tested here too, because a kind without rows would never reach the test inside the loop.
  if (!effect_sample_rate_supported(sample_rate)) {
    return tl::unexpected(EffectGraphError::invalid_sample_rate());
  }
  std::vector<EffectParameterDescriptor> out = effect_kind_parameter_descriptors(kind);
  for (EffectParameterDescriptor& descriptor : out) {
    auto adapted = adapt_descriptor_to_rate(descriptor, sample_rate);
    if (!adapted) return tl::unexpected(std::move(adapted.error()));
    descriptor = *adapted;
  }
  return out;
}

EffectResult<BoundEffectParameter> bind_effect_parameter(
    const EffectParameterDescriptor& descriptor, std::uint32_t node, EffectParameterId key,
    double requested, float sample_rate) {
  auto adapted = adapt_descriptor_to_rate(descriptor, sample_rate);
  if (!adapted) return tl::unexpected(std::move(adapted.error()));
  // Must come before the clamp, which would let NaN through and turn an infinity into a bound.
  if (!std::isfinite(requested)) {
    return tl::unexpected(EffectGraphError::invalid(kNonFiniteParameter));
  }
  double effective = clamp_into(requested, adapted->minimum, adapted->maximum);
  // Rounding follows clamping, so an integer row needs whole bounds for the result to stay within
  // them.
  if (descriptor.integer) effective = std::round(effective);
  // Carries the adapted bounds beside the descriptor as it was passed in, and the requested value
  // beside the effective one, so a caller can see that a value was limited.
  return BoundEffectParameter{adapted->minimum, adapted->maximum, requested, effective, node, key,
                              descriptor,       sample_rate};
}

// Unlike binding and resolving, this does not round integer rows.
EffectResult<double> clamp_physical_effect_value(const EffectParameterDescriptor& descriptor,
                                                 double value, float sample_rate) {
  if (!std::isfinite(value)) return tl::unexpected(EffectGraphError::invalid(kNonFiniteParameter));
  auto adapted = adapt_descriptor_to_rate(descriptor, sample_rate);
  if (!adapted) return tl::unexpected(std::move(adapted.error()));
  return clamp_into(value, adapted->minimum, adapted->maximum);
}

// Clamps to the bounds of the descriptor it is given and takes no rate, so rate limits apply only
// if that descriptor has already been adapted. A non-finite value yields nothing instead of an
// error.
std::optional<double> effect_parameter_target(const EffectParameterDescriptor& descriptor,
                                              double value) noexcept {
  if (!std::isfinite(value)) return std::nullopt;
  double target = clamp_into(value, descriptor.minimum, descriptor.maximum);
  if (descriptor.integer) target = std::round(target);
  return target;
}

EffectResult<ResolvedEffectParameter> resolve_effect_parameter(
    const EffectNodeSpec& node, const EffectParameterDescriptor& descriptor, float sample_rate) {
  const auto set = node.parameters.find(descriptor.key);
  // An unset parameter takes the row's default before adaptation; the clamp below then brings it
  // into the rate's range like an authored value.
  const double requested = set == node.parameters.end() ? descriptor.default_value : set->second;
  auto adapted = adapt_descriptor_to_rate(descriptor, sample_rate);
  if (!adapted) return tl::unexpected(std::move(adapted.error()));
  if (!std::isfinite(requested)) {
    return tl::unexpected(EffectGraphError::invalid(kNonFiniteParameter));
  }
  double value = clamp_into(requested, adapted->minimum, adapted->maximum);
  if (descriptor.integer) value = std::round(value);
  double smoothing = descriptor.smoothing_ms;
  // Echo feedback and mix get no smoothing time here, whatever their rows say.
  if (node.kind.id() == EffectKindId::Echo &&
      (descriptor.key == P::Feedback || descriptor.key == P::Mix)) {
    smoothing = 0;
  }
  // The adapted row goes along, so later values can be clamped to this rate's bounds without
  // adapting again.
  return ResolvedEffectParameter{value, smoothing, *adapted};
}

ResonanceDetectionBand resolve_resonance_detection_band(float sample_rate, double low_edge,
                                                        double high_edge) noexcept {
  // This function has no error path: a non-finite rate or edge is replaced by a fixed value, and a
  // finite rate is clamped into the supported range.
  double rate = std::isfinite(sample_rate) ? clamp_into(sample_rate, 8000.0, 384000.0) : 48000.0;
  const double low_in = std::isfinite(low_edge) ? low_edge : 1400.0;
  const double high_in = std::isfinite(high_edge) ? high_edge : 5800.0;
  // The share of the rate decides below about 29.8 kHz and the fixed limit above. At 8 kHz the top
  // is 3360 Hz, still over the 300 Hz floor, so the bounds cannot cross.
  const double top = std::min(0.42 * rate, 12500.0);
  const double high = clamp_into(high_in, 300.0, top);
  // The high edge is settled first because the low one must stay a semitone (2^(1/12)) under it. A
  // high edge of 300 Hz allows a low edge up to about 283 Hz, still above its 90 Hz floor; from
  // about 10595 Hz upwards the fixed 10000 Hz limit takes over.
  const double low_top = std::min(high / 1.059463094359, 10000.0);
  const double low = clamp_into(low_in, 90.0, low_top);
  return ResonanceDetectionBand{low, high};
}

}  // namespace veltrane::fx
