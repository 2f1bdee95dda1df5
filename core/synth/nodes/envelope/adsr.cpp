#include "core/synth/nodes/envelope/adsr.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/time_units.hpp"
#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

float finite_clamped(float value, float fallback, float lower, float upper) noexcept {
  if (!std::isfinite(value)) value = fallback;
  return std::clamp(value, lower, upper);
}

// The binary32 constants of the ordinary law, given by their bit patterns so
// that no decimal reading can move them.
constexpr float kAttackExponent32 = std::bit_cast<float>(0xBFBBB0EEu);      // -ln(1.3 / 0.3)
constexpr float kReleaseExponent32 = std::bit_cast<float>(0xC1135DF7u);     // -ln(1.0001 / 0.0001)
constexpr float kDecayFloorDistance32 = std::bit_cast<float>(0x3A83126Fu);  // 0.001

constexpr double kAttackExponent64 = 1.4663370687934272;  // ln(1.3 / 0.3)
constexpr double kSustainExponent64 = 6.907755278982137;  // ln(1000)
constexpr double kReleaseExponent64 = 9.210440366976517;  // ln(10001)

// 1 - exp(x) in binary32 as written for attack and release, whose
// exponents stay far above the rounding of exp near 1. The decay's exponent
// is floored at 2^-23 for a full sustain, which divided by its length lies
// below 2^-25, where 1 - exp rounds to 0: it is formed as -expm1 to stay a
// positive rate.
float one_minus_exp(float x) noexcept { return 1.0f - math::exp(x); }
float one_minus_exp_small(float x) noexcept { return -math::expm1(x); }

void derive_binary32(AdsrEnvelope& envelope) noexcept {
  const float per_ms = envelope.sample_rate / base::kMillisecondsPerSecond;
  const AdsrConfig& s = envelope.settings;
  envelope.attack = one_minus_exp(kAttackExponent32 / std::max(s.attack_ms * per_ms, 1.0f));
  const float decay_log = std::max(
      math::log((1.0f - s.sustain + kDecayFloorDistance32) / kDecayFloorDistance32), 0x1p-23f);
  envelope.decay = one_minus_exp_small(-decay_log / std::max(s.decay_ms * per_ms, 1.0f));
  envelope.release = one_minus_exp(kReleaseExponent32 / std::max(s.release_ms * per_ms, 1.0f));
}

// 1 - exp(-y) without the cancellation of the subtraction.
double one_minus_exp_negative(double y) noexcept { return -math::expm1(-y); }

}  // namespace

AdsrConfig sanitize_adsr_config(const AdsrConfig& config) noexcept {
  return AdsrConfig{finite_clamped(config.attack_ms, 5.0f, 0.5f, 20000.0f),
                    finite_clamped(config.decay_ms, 150.0f, 1.0f, 20000.0f),
                    finite_clamped(config.sustain, 0.7f, 0.0f, 1.0f),
                    finite_clamped(config.release_ms, 250.0f, 2.0f, 30000.0f)};
}

AdsrEnvelope prepare_adsr_envelope_at_rate(float sample_rate, const AdsrConfig& config) noexcept {
  AdsrEnvelope envelope;
  envelope.sample_rate = !std::isfinite(sample_rate) ? 48000.0f : std::max(sample_rate, 8000.0f);
  envelope.settings = sanitize_adsr_config(config);
  derive_binary32(envelope);
  return envelope;
}

void prepare_adsr_envelope(AdsrEnvelope& envelope, AdsrConfig& config) noexcept {
  config = sanitize_adsr_config(config);
  envelope.settings = config;
  derive_binary32(envelope);
}

void adsr_set_config_ms(AccurateAdsrEnvelope& state, const AdsrConfig& config) noexcept {
  state.settings = sanitize_adsr_config(config);
  const AdsrConfig& s = state.settings;
  const double per_ms = state.sample_rate / base::kMillisecondsPerSecond;
  const double attack_length = std::max(static_cast<double>(s.attack_ms) * per_ms, 1.0);
  const double decay_length = std::max(static_cast<double>(s.decay_ms) * per_ms, 1.0);
  const double release_length = std::max(static_cast<double>(s.release_ms) * per_ms, 1.0);
  const double sustain = s.sustain;
  const double decay_log = std::max(math::log((1.0 - sustain + 0.001) / 0.001), 0x1p-52);
  state.attack = one_minus_exp_negative(kAttackExponent64 / attack_length);
  state.decay = one_minus_exp_negative(decay_log / decay_length);
  state.sustain = one_minus_exp_negative(kSustainExponent64 / decay_length);
  state.release = one_minus_exp_negative(kReleaseExponent64 / release_length);
}

}  // namespace veltrane::synth
