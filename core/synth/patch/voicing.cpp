/*
 * Checks voicing settings against their limits without changing them. The voice envelope is
 * measured against the parameter catalogue and reports its first broken rule as text, while the
 * glide checks answer yes or no from constants. Both rest on one range test that refuses NaN and
 * infinity.
 */
#include "core/synth/patch/voicing.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::synth {
namespace {

// Both limits are included, so a gain of exactly 4 passes.
bool within(float value, float low, float high) {
  return std::isfinite(value) && value >= low && value <= high;
}

}  // namespace

tl::expected<void, std::string> validate_voice_envelope(const VoiceConfig& voice) {
  // The voice envelope shares its limits and labels with the first four
  // parameters of the envelope node kind.
  const ParameterCatalogue envelope = parameter_catalogue_for(NodeKindTag::Envelope, 0);
  // Must come before the loop, which indexes the first four entries.
  base::ensure(envelope.size() >= 4, "envelope catalogue holds the voice envelope limits");
  // The order has to match the catalogue's, because each value is checked and labelled by the
  // descriptor at the same index.
  const std::array<float, 4> values = {voice.envelope.attack_ms, voice.envelope.decay_ms,
                                       voice.envelope.sustain, voice.envelope.release_ms};
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ParameterDescriptor& descriptor = envelope[i];
    if (!within(values[i], descriptor.minimum, descriptor.maximum)) {
      return tl::unexpected(fmt::format("invalid voice envelope {}: {}", descriptor.label,
                                        fmt_parameter_value(ParameterValue::binary32(values[i]))));
    }
  }
  // The two settings share one message, so the text doesn't tell which of them failed.
  if (!within(voice.velocity_amount, 0.0f, 1.0f) || !within(voice.gain, 0.0f, 4.0f)) {
    return tl::unexpected(std::string("invalid voice velocity amount or gain"));
  }
  return {};
}

bool linear_glide_rates_are_valid(float rise, float fall) noexcept {
  // Zero is a legal rate here, unlike the exponential times, which start at 0.01 ms.
  return within(rise, 0.0f, kLinearGlideMaximum) && within(fall, 0.0f, kLinearGlideMaximum);
}

bool exponential_glide_times_are_valid(float rise_ms, float fall_ms) noexcept {
  return within(rise_ms, kExponentialGlideMinimumMs, kExponentialGlideMaximumMs) &&
         within(fall_ms, kExponentialGlideMinimumMs, kExponentialGlideMaximumMs);
}

bool glide_is_valid(const Glide& glide) noexcept {
  // The case numbers are positions in Glide::law: Off, Linear, Exponential. Reordering the
  // alternatives would make std::get throw inside this noexcept function.
  switch (glide.law.index()) {
    case 0:
      return true;
    case 1: {
      const auto& linear = std::get<Glide::Linear>(glide.law);
      return linear_glide_rates_are_valid(linear.rise_semitones_per_second,
                                          linear.fall_semitones_per_second);
    }
    case 2: {
      const auto& exponential = std::get<Glide::Exponential>(glide.law);
      return exponential_glide_times_are_valid(exponential.rise_ms, exponential.fall_ms);
    }
  }
  // Reached when the index matches no case, as for a variant left valueless by an exception.
  return false;
}

}  // namespace veltrane::synth
