/*
 * Simulates a plucked string by sending samples round a delay line whose length sets the pitch and
 * whose loop gain sets the ring time. The constructor sizes the arrays for the lowest frequency,
 * tune() turns frequency, damping and decay time into coefficients, excite() writes a pluck into
 * the line, and tick() moves the loop on by one sample. A new damping reaches the loss filter at
 * once, but the delay and gain match it only after tune(), which excite() runs itself. A smoothed
 * energy, raised at once by a pluck, shows when the string has died away.
 */
#include "core/synth/instruments/strings/string_waveguide.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/math/math.hpp"

namespace veltrane::synth {
namespace {

float waveguide_lowest(float requested, float rate) noexcept {
  if (!std::isfinite(requested)) return std::min(20.0f, rate / 8.0f);
  return std::clamp(requested, 5.0f, rate / 8.0f);
}

// The longest period plus 1% and 8 spare slots: 48000 Hz with a lowest note of 20 Hz gives 2424 +
// 8 = 2432.
std::size_t waveguide_capacity(float rate, float lowest) noexcept {
  return static_cast<std::size_t>(std::ceil(1.01 * double{rate} / double{lowest})) + 8;
}

// Zero maps to itself, so the state must not be 0; the constructor and set_seed() replace a zero
// seed for this reason.
std::uint32_t xorshift32(std::uint32_t x) noexcept {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// The low 16 bits become a value from -1 to just below 1: 0 gives -1 and 0x8000 gives 0.
float noise_half(std::uint32_t bits) noexcept {
  return -1.0f + 0x1p-15f * static_cast<float>(bits & 0xffffu);
}

// NaN on either side takes the other operand.
double min_or_other(double a, double b) noexcept {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::min(a, b);
}

}  // namespace

float string_decay_seconds(float seconds) noexcept {
  return string_setting(seconds, 2.5f, 0.05f, 20.0f);
}

float string_sample_rate(float requested) noexcept {
  return string_setting(requested, 48000.0f, 8000.0f, 384000.0f);
}

float string_setting(float value, float fallback, float low, float high) noexcept {
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

StringWaveguide::StringWaveguide(float sample_rate, float lowest_frequency, std::uint32_t seed)
    : sample_rate_(string_sample_rate(sample_rate)),
      lowest_frequency_(waveguide_lowest(lowest_frequency, sample_rate_)),
      frequency_(std::min(sample_rate_ / 8.0f, std::max(lowest_frequency_, 220.0f))),
      energy_coefficient_(1.0f - math::exp(-1.0f / (0.02f * sample_rate_))),
      noise_state_(seed == 0 ? kStringNoiseSeed : seed),
      seed_(noise_state_) {
  // Set in the body because capacity_ is declared, and so initialised, before the rate and
  // frequency it is worked out from.
  capacity_ = waveguide_capacity(sample_rate_, lowest_frequency_);
  line_ = std::make_unique<float[]>(capacity_);
  excitation_ = std::make_unique<float[]>(capacity_);
  tune();
}

StringWaveguide::StringWaveguide(const StringWaveguide& other)
    : capacity_(other.capacity_),
      line_(std::make_unique<float[]>(other.capacity_)),
      excitation_(std::make_unique<float[]>(other.capacity_)) {
  *this = other;
}

StringWaveguide& StringWaveguide::operator=(const StringWaveguide& other) {
  if (this == &other) return *this;
  // The null check covers a target that was moved from: its capacity is still set but its arrays
  // are gone.
  if (capacity_ != other.capacity_ || !line_) {
    capacity_ = other.capacity_;
    line_ = std::make_unique<float[]>(capacity_);
    excitation_ = std::make_unique<float[]>(capacity_);
  }
  std::copy_n(other.line_.get(), capacity_, line_.get());
  std::copy_n(other.excitation_.get(), capacity_, excitation_.get());
  write_index_ = other.write_index_;
  sample_rate_ = other.sample_rate_;
  lowest_frequency_ = other.lowest_frequency_;
  delay_length_ = other.delay_length_;
  frequency_ = other.frequency_;
  decay_time_ = other.decay_time_;
  damping_ = other.damping_;
  loss_state_ = other.loss_state_;
  dc_pole_ = other.dc_pole_;
  dc_gain_ = other.dc_gain_;
  dc_input_ = other.dc_input_;
  dc_output_ = other.dc_output_;
  allpass_coefficient_ = other.allpass_coefficient_;
  allpass_input_ = other.allpass_input_;
  allpass_output_ = other.allpass_output_;
  loop_gain_ = other.loop_gain_;
  energy_coefficient_ = other.energy_coefficient_;
  energy_ = other.energy_;
  noise_state_ = other.noise_state_;
  seed_ = other.seed_;
  return *this;
}

void StringWaveguide::tune() noexcept {
  const double pi = std::numbers::pi;
  const double rate = sample_rate_;
  const double frequency = frequency_;
  const double w = 2.0 * pi * frequency / rate;
  const double period = rate / frequency;
  const double d = damping_;
  const double r = 1.0 - 0.01 * w;
  const double half_sine = math::sin(w / 2.0);
  const double s_w = half_sine * half_sine;

  // The loop's whole delay makes up the period less the phase delays of its
  // filters; the allpass supplies the fraction.
  const double loss_delay =
      d > 1e-6 ? math::atan2(d * math::sin(w), 1.0 - d * math::cos(w)) / w : 0.0;
  const double dc_advance =
      ((pi - w) / 2.0 - math::atan2(r * math::sin(w), 2.0 * r * s_w + 0.01 * w)) / w;
  // At 48000 Hz, 480 Hz and damping 0.21 the period is 100, the loss filter delays about 0.27 and
  // the DC blocker advances about 0.16, so about 99.89 samples are needed.
  const double needed = period - loss_delay + dc_advance;
  // Taking 0.2 off before rounding down leaves the allpass 0.2 to 1.2 samples: 99.89 splits into
  // 99 and 0.89, and 99.1 into 98 and 1.1.
  const double whole = std::max(std::floor(needed - 0.2), 2.0);
  delay_length_ = std::min(static_cast<std::size_t>(whole), capacity_ - 1);
  const double f = std::clamp(needed - static_cast<double>(delay_length_), 0.05, 1.95);
  const double denominator = math::sin(w * (1.0 + f) / 2.0);
  allpass_coefficient_ = static_cast<float>(std::abs(denominator) <= 1e-9
                                                ? (1.0 - f) / (1.0 + f)
                                                : math::sin(w * (1.0 - f) / 2.0) / denominator);

  dc_pole_ = static_cast<float>(r);
  dc_gain_ = static_cast<float>((1.0 + r) / 2.0);

  // The loop filters' magnitude is divided out of the decay gain; the bound
  // keeps the loop below unity at its loudest frequency.
  const auto magnitude = [&](double s) {
    return (1.0 + r) * std::sqrt(s) / std::sqrt(4.0 * r * s + (0.01 * w) * (0.01 * w)) * (1.0 - d) /
           std::sqrt(4.0 * d * s + (1.0 - d) * (1.0 - d));
  };
  const double decay = static_cast<double>(decay_time_);
  // A thousandth is left after the decay time: 2.5 s at 480 Hz is 1200 periods, each keeping about
  // 0.9943.
  const double per_period = math::pow(10.0, -3.0 / (decay * frequency));
  const double compensated = per_period / std::max(magnitude(s_w), 0.25);
  // j is the squared half-angle sine at which the filters together are loudest. Without damping
  // their gain keeps rising to the top of the band, where it is 1.
  double j = 1.0;
  if (d > 1e-6) {
    j = std::min(1.0, std::max(s_w, (1.0 - d) * 0.01 * w / (4.0 * std::sqrt(d * r))));
  }
  const double bound = 0.999999 / std::max(magnitude(j), 0.25);
  // The product of period and w is 2 pi at any pitch, so the first limit is about 1.031; the
  // smallest of the three wins.
  loop_gain_ = static_cast<float>(min_or_other(0.999999 * std::sqrt(period * 0.01 * w + 1.0),
                                               min_or_other(compensated, bound)));
}

StringTick StringWaveguide::tick() noexcept {
  // The delay length is whole, so the read needs no interpolation.
  const std::size_t read = (write_index_ + capacity_ - delay_length_) % capacity_;
  const float x = line_[read];
  loss_state_ = damping_ * loss_state_ + (1.0f - damping_) * x;
  const float y = dc_pole_ * dc_output_ + dc_gain_ * (loss_state_ - dc_input_);
  dc_input_ = loss_state_;
  dc_output_ = y;
  const float a = allpass_coefficient_ * (y - allpass_output_) + allpass_input_;
  allpass_input_ = y;
  allpass_output_ = a;
  const float out = a * loop_gain_;
  line_[write_index_] = out;
  write_index_ = write_index_ + 1 == capacity_ ? 0 : write_index_ + 1;
  energy_ += (out * out - energy_) * energy_coefficient_;
  return {out, energy_};
}

void StringWaveguide::clear() noexcept {
  std::fill_n(line_.get(), capacity_, 0.0f);
  std::fill_n(excitation_.get(), capacity_, 0.0f);
  write_index_ = 0;
  loss_state_ = 0.0f;
  dc_input_ = 0.0f;
  dc_output_ = 0.0f;
  allpass_input_ = 0.0f;
  allpass_output_ = 0.0f;
  energy_ = 0.0f;
  // Restoring the noise makes the same plucks after a clear come out the same; the tuning is kept.
  noise_state_ = seed_;
}

void StringWaveguide::set_seed(std::uint32_t seed) noexcept {
  seed_ = seed == 0 ? kStringNoiseSeed : seed;
  noise_state_ = seed_;
}

void StringWaveguide::excite(float frequency, float amplitude, float brightness,
                             float pick_position) noexcept {
  const float f = std::isfinite(frequency) ? frequency : 220.0f;
  frequency_ = std::clamp(f, lowest_frequency_, sample_rate_ / 8.0f);
  tune();
  // tune() gives at least 2, which keeps n - 1 a valid upper bound for k below.
  const std::size_t n = delay_length_;
  float* e = excitation_.get();

  float sum = 0.0f;
  // One draw serves two samples, the low half and then the high half.
  for (std::size_t q = 0; q < n; q += 2) {
    noise_state_ = xorshift32(noise_state_);
    e[q] = noise_half(noise_state_);
    sum += e[q];
    if (q + 1 < n) {
      e[q + 1] = noise_half(noise_state_ >> 16);
      sum += e[q + 1];
    }
  }
  const float mean = sum / static_cast<float>(n);

  const float b = std::clamp(std::isfinite(brightness) ? brightness : 0.8f, 0.0f, 1.0f);
  // Brightness moves the cutoff from 200 Hz to 0.45 of the rate in equal ratios: at 48000 Hz, 0.5
  // gives about 2078 Hz.
  const float cutoff = 200.0f * math::pow(0.45f * sample_rate_ / 200.0f, b);
  const float pole = math::exp(-2.0f * std::numbers::pi_v<float> * cutoff / sample_rate_);

  const float pick = std::clamp(std::isfinite(pick_position) ? pick_position : 0.2f, 0.0f, 1.0f);
  // The pick position is a share of the period: 0.2 of 100 samples puts the comb's delay at 20.
  const float offset = std::round(pick * sample_rate_ / frequency_);
  std::size_t k = offset >= 1.0f ? static_cast<std::size_t>(std::min(offset, 1e9f)) : 1;
  k = std::clamp<std::size_t>(k, 1, n - 1);

  const float a = std::clamp(std::isfinite(amplitude) ? amplitude : 1.0f, 0.0f, 1.0f);
  float previous = 0.0f;
  float squares = 0.0f;
  for (std::size_t q = 0; q < n; ++q) {
    previous = pole * previous + (1.0f - pole) * (e[q] - mean);
    e[q] = previous;
    // The pick's comb: the wave reflected from the near end cancels the
    // harmonics with a node at the pick.
    const float value = a * (previous - (q >= k ? e[q - k] : 0.0f));
    // These n slots end just before the write index, so the next n ticks read them in order;
    // adding keeps what still rings.
    line_[(write_index_ + capacity_ - n + q) % capacity_] += value;
    squares += value * value;
  }
  // Raising the energy here lets the string count as sounding before its first tick.
  energy_ = std::max(energy_, squares / static_cast<float>(n));
}

}  // namespace veltrane::synth
