/*
 * Prepares the state of a piano string modelled as a set of decaying modes. piano_modal_init()
 * fixes the rate and settings, then each strike builds the mode table for its key and adds energy
 * to the modes that table allows. New settings rebuild the table of a sounding note without
 * striking it again. Levels therefore belong to strikes, while frequencies, decay factors, pan and
 * output filter belong to the table.
 */
#include "core/synth/instruments/piano/modal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/math/math.hpp"
#include "core/synth/instruments/models/model_framework.hpp"

namespace veltrane::synth {
namespace {

constexpr float kPianoPi = std::numbers::pi_v<float>;

float piano_key_position(std::uint8_t key) noexcept {
  return std::min(1.0f, static_cast<float>(key) / 127.0f);
}

// The factor for one sample. Since e to the -11.512925 is 0.00001, a level multiplied by it falls
// 100 dB in the given time. The floor of 0.001 s keeps the division away from zero.
float piano_decay_factor(float seconds, float rate) noexcept {
  return math::exp(-11.512925f / (std::max(seconds, 0.001f) * rate));
}

float piano_cents(float cents) noexcept {
  return std::isfinite(cents) ? std::clamp(cents, -9600.0f, 9600.0f) : 0.0f;
}

// A NaN sum takes the cap.
float piano_capped(float sum, float cap) noexcept {
  return std::isnan(sum) ? cap : std::min(sum, cap);
}

// Sine 0 and cosine 1 make a rotation that does nothing. The levels go too, so a mode that later
// drops back under the frequency limit stays silent until the next strike.
void piano_silence_mode(PianoModalState& s, std::size_t n) noexcept {
  s.sin1[n] = s.sin2[n] = 0.0;
  s.cos1[n] = s.cos2[n] = 1.0;
  s.smoothed[n] = s.struck[n] = s.second[n] = 0.0f;
}

}  // namespace

// Stiffness stretches the upper modes. With an inharmonicity of 0.0004, mode 10 lies at 10 *
// sqrt(1.04), about 10.2 times the fundamental instead of 10.
double piano_modal_frequency(float fundamental, float inharmonicity, int mode) noexcept {
  const double n = mode;
  return static_cast<double>(fundamental) * n *
         std::sqrt(1.0 + static_cast<double>(inharmonicity) * n * n);
}

float piano_modal_inharmonicity(std::uint8_t key) noexcept {
  return math::pow(piano_key_position(key), 2.2f) * 4.6e-4f + 4.2e-5f;
}

std::uint32_t piano_burst_length(float hardness, float sample_rate) noexcept {
  // A harder hammer gives a shorter burst: at 48000 Hz, hardness 1 gives 408 samples and hardness
  // 0 gives 624.
  const double samples =
      std::round(static_cast<double>((0.0085f + 0.0045f * (1.0f - hardness)) * sample_rate));
  // Written as a negation so that NaN also takes this exit; converting such a value to an integer
  // would be undefined.
  if (!(samples < 4294967295.0)) return std::numeric_limits<std::uint32_t>::max();
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::max(samples, 0.0)));
}

// The strike count enters the seed so that repeated strikes of one key get different noise. The
// products wrap in 32 bits.
std::uint32_t piano_burst_seed(std::uint8_t key, std::uint32_t strikes) noexcept {
  return (std::uint32_t{key} * 0x85EBCA6Bu) ^ (strikes * 0xC2B2AE35u) ^ 0x9E3779B9u;
}

void piano_modal_init(PianoModalState& state, float sample_rate,
                      const PianoConfig& config) noexcept {
  state.sample_rate = sample_rate;
  state.config = config;
  // One-pole coefficient for a 420 Hz corner, about 0.053 at 48000 Hz.
  state.burst_lowpass = 1.0f - math::exp(-2.0f * kPianoPi * 420.0f / sample_rate);
  state.burst_highpass = 1.0f - math::exp(-2.0f * kPianoPi * 75.0f / sample_rate);
  piano_modal_clear(state);
}

// Leaves the sample rate, settings and burst filter coefficients alone, so a cleared state can be
// struck without another init.
void piano_modal_clear(PianoModalState& s) noexcept {
  s.value1.fill(0.0);
  s.value2.fill(0.0);
  s.quadrature1.fill(1.0);
  s.quadrature2.fill(1.0);
  s.sin1.fill(0.0);
  s.sin2.fill(0.0);
  s.cos1.fill(1.0);
  s.cos2.fill(1.0);
  s.smoothed.fill(0.0f);
  s.struck.fill(0.0f);
  s.second.fill(0.0f);
  s.struck_factor.fill(0.0f);
  s.second_factor.fill(0.0f);
  s.damped_factor.fill(0.0f);
  s.mode_count = 0;
  s.detune_cents = 0.0f;
  s.noise_level = 0.0f;
  s.velocity = 0.0f;
  s.amplitude_coefficient = 0.0f;
  s.output_coefficient = 0.0f;
  s.output_left = s.output_right = 0.0f;
  s.gain_left = s.gain_right = 1.0f;
  s.burst_position = s.burst_length = 0;
  s.burst_filters = {};
  s.generator = 1;
  s.strikes = 0;
  s.key = 60;
  s.active = false;
  s.damped = false;
}

void piano_modal_mode_table(PianoModalState& s) noexcept {
  const PianoConfig& c = s.config;
  const float m = piano_key_position(s.key);
  const float fundamental = model_note_frequency(static_cast<float>(s.key) +
                                                 s.detune_cents / 100.0f + c.tune_cents / 100.0f);
  const float inharmonicity = piano_modal_inharmonicity(s.key);
  const double rate = s.sample_rate;
  const double limit = 0.45 * rate;
  const float resonance = 1.18f * c.resonance + 0.45f;
  s.mode_count = kPianoModes;
  for (std::size_t i = 0; i < kPianoModes; ++i) {
    const int n = static_cast<int>(i) + 1;
    const double frequency = piano_modal_frequency(fundamental, inharmonicity, n);
    // Modes rise in frequency, so the first one at or above the limit, 21600 Hz at 48000, ends the
    // table and the rest are silenced. The negated test also stops at a NaN.
    if (i < s.mode_count && !(frequency < limit)) s.mode_count = i;
    if (i >= s.mode_count) {
      piano_silence_mode(s, i);
      continue;
    }
    const float spread = (0.032f * static_cast<float>(n) + 0.24f + 0.28f * m) * c.stereo_width;
    const auto step = [&](float cents, double& sine, double& cosine) {
      const double angle = 2.0 * std::numbers::pi * frequency *
                           math::exp2(static_cast<double>(cents) / 1200.0) / rate;
      sine = math::sin(angle);
      cosine = math::cos(angle);
    };
    // The mode's two oscillators are tuned apart in opposite directions, so they beat: a spread of
    // 1 puts them at -1 and +1.15 cents. A stereo width of 0 brings them together.
    step(piano_cents(-spread), s.sin1[i], s.cos1[i]);
    step(piano_cents(1.15f * spread), s.sin2[i], s.cos2[i]);
    const float nf = static_cast<float>(n);
    // Decay times in seconds for the struck part, the longer-lasting second part and the damped
    // state. For key 0, mode 1 and a resonance setting of 0, the first two are about 1.15 and
    // 4.14. Higher modes die sooner.
    const float t1 = (0.45f * resonance + 0.65f) * std::max(1.35f - 0.85f * m, 0.28f) /
                     std::max(math::pow(nf, 0.68f), 1.0f);
    const float t2 =
        std::max(9.2f - 6.3f * m, 1.4f) * resonance / std::max(math::pow(nf, 0.46f), 1.0f);
    const float t3 =
        c.damper_release_ms / 1000.0f * (1.3f - 0.42f * m) / (1.0f + 0.06f * (nf - 1.0f));
    s.struck_factor[i] = piano_decay_factor(t1, s.sample_rate);
    s.second_factor[i] = piano_decay_factor(t2, s.sample_rate);
    s.damped_factor[i] = piano_decay_factor(t3, s.sample_rate);
  }
  // Key 62 sits in the middle. Key 126 at width 1 has a pan of 0.36, giving gains of 0.8 and about
  // 1.17, whose squares still add up to 2. The floor of 0.1 keeps the roots real at large widths.
  const float pan = (static_cast<float>(s.key) - 62.0f) / 64.0f * 0.36f * c.stereo_width;
  s.gain_left = std::sqrt(std::max(0.1f, 1.0f - pan));
  s.gain_right = std::sqrt(std::max(0.1f, 1.0f + pan));
  float cutoff = (0.55f * s.velocity + 0.45f) * 9200.0f * c.brightness + 3400.0f;
  cutoff = std::isnan(cutoff) ? 0.42f * s.sample_rate : std::min(cutoff, 0.42f * s.sample_rate);
  s.output_coefficient = 1.0f - math::exp(-2.0f * kPianoPi * cutoff / s.sample_rate);
}

void piano_modal_strike(PianoModalState& s, std::uint8_t key, float detune_cents,
                        float velocity) noexcept {
  const float v = model_velocity(velocity);
  const float g = v * v;
  // Only a silent string starts from rest. One still sounding keeps its motion and levels, and the
  // strike adds to them.
  if (!s.active) {
    s.value1.fill(0.0);
    s.value2.fill(0.0);
    s.quadrature1.fill(1.0);
    s.quadrature2.fill(1.0);
    s.smoothed.fill(0.0f);
    s.struck.fill(0.0f);
    s.second.fill(0.0f);
    s.output_left = s.output_right = 0.0f;
  }
  s.key = std::min<std::uint8_t>(key, 127);
  s.detune_cents = std::isfinite(detune_cents) ? std::clamp(detune_cents, -1200.0f, 1200.0f) : 0.0f;
  s.noise_level = g;
  s.velocity = v;
  s.active = true;
  s.damped = false;
  // Must follow the key, detune and velocity above, which it reads, and precede the loop below,
  // which needs its mode count.
  piano_modal_mode_table(s);

  const PianoConfig& c = s.config;
  const float r = std::clamp(0.52f * c.hammer_hardness + 0.48f * v, 0.0f, 1.0f);
  // Time constant of the attack in seconds: 0.0008 for the hardest strike, 0.0034 for the softest.
  const float t = std::clamp(0.0034f - 0.0026f * r, 0.00065f, 0.004f);
  s.amplitude_coefficient = 1.0f - math::exp(-1.0f / (t * s.sample_rate));

  const float brightness = std::clamp((0.58f * v + 0.42f) * c.brightness, 0.0f, 1.0f);
  const float width = std::max(2.0f, (0.55f * r + 0.45f) * 12.5f * brightness + 3.2f);
  // The share of energy for the struck part, 0.66 at full velocity; the second part gets the rest.
  const float split = 0.5f + 0.16f * v;
  const float position = 0.13157895f - 0.026f * piano_key_position(s.key);
  const float slope = 1.48f - 0.52f * brightness;
  const float f = model_note_frequency(static_cast<float>(s.key) + s.detune_cents / 100.0f +
                                       c.tune_cents / 100.0f);
  for (std::size_t i = 0; i < s.mode_count; ++i) {
    const float n = static_cast<float>(i + 1);
    float k = 1.0f;
    // Weakens the fundamental of low notes: at 67.5 Hz it is scaled by 0.78, rising to 1 at 135
    // Hz.
    if (i == 0 && f < 135.0f) k = f / 135.0f * 0.44f + 0.56f;
    if ((i == 1 || i == 2) && f < 185.0f) k = 1.18f;
    const float shape = (n - 1.0f) / width;
    // The sine weakens modes that have a node near the strike position, and 0.24 keeps them from
    // vanishing. For key 0, mode 4 gets about 1.0 and mode 8 about 0.37.
    const float a = (std::abs(math::sin(n * kPianoPi * position)) * 0.76f + 0.24f) * g *
                    math::exp(-0.52f * shape * shape) * k / math::pow(n, slope);
    const float scale = 1.3f / math::pow(n, 1.02f);
    // The caps stop fast repeated strikes from piling up level without end.
    s.struck[i] = piano_capped(s.struck[i] + split * a, 0.68f * scale);
    s.second[i] = piano_capped(s.second[i] + (1.0f - split) * a, 0.52f * scale);
  }

  // Counted before the seed is made, so this strike's seed differs from the last one's.
  ++s.strikes;
  s.generator = piano_burst_seed(s.key, s.strikes);
  s.burst_position = 0;
  s.burst_length = piano_burst_length(r, s.sample_rate);
  s.burst_filters = {};
}

void piano_modal_apply(PianoModalState& state, const PianoConfig& config) noexcept {
  state.config = config;
  // An inactive state needs no table now, since the next strike builds one from the stored
  // settings.
  if (state.active) piano_modal_mode_table(state);
}

}  // namespace veltrane::synth
