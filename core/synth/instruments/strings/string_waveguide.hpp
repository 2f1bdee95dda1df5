// A tuned, damped string loop: a delay line closed through a one-pole loss
// filter, a DC blocker and a fractional-delay allpass, with a loop gain set
// from a 60 dB decay time, plucked by one period of shaped noise. Both arrays
// are allocated when the waveguide is built; nothing afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace veltrane::synth {

inline constexpr std::uint32_t kStringNoiseSeed = 795749149;

// A decay or release time in seconds as the strings use it: not finite 2.5,
// then 0.05..=20.
float string_decay_seconds(float seconds) noexcept;
// The strings' rate: not finite 48000, then 8000..=384000.
float string_sample_rate(float requested) noexcept;
// A setting clamped to low..=high, `fallback` when not finite.
float string_setting(float value, float fallback, float low, float high) noexcept;

struct StringTick {
  float sample = 0.0f;
  float energy = 0.0f;
};

class StringWaveguide {
 public:
  // A rate outside 8000..=384000 and a lowest frequency outside 5..=rate/8
  // are clamped (not finite: 48000 and 20); a seed of 0 takes the default.
  StringWaveguide(float sample_rate, float lowest_frequency, std::uint32_t seed);
  StringWaveguide(const StringWaveguide& other);
  StringWaveguide& operator=(const StringWaveguide& other);
  StringWaveguide(StringWaveguide&&) noexcept = default;
  StringWaveguide& operator=(StringWaveguide&&) noexcept = default;
  ~StringWaveguide() = default;

  // Derives delay length, allpass, DC blocker and loop gain from the
  // frequency, decay time, damping and rate.
  void tune() noexcept;
  StringTick tick() noexcept;
  // Silence, with the noise state back to the seed.
  void clear() noexcept;
  // Tunes to `frequency` and adds one period of shaped noise onto what the
  // loop holds. Non-finite arguments take 220, 1, 0.8 and 0.2.
  void excite(float frequency, float amplitude, float brightness, float pick_position) noexcept;

  void set_decay_time(float seconds) noexcept { decay_time_ = seconds; }
  void set_damping(float damping) noexcept { damping_ = damping; }
  // The seed a clear restores; also restarts the noise now.
  void set_seed(std::uint32_t seed) noexcept;

  float sample_rate() const noexcept { return sample_rate_; }
  float lowest_frequency() const noexcept { return lowest_frequency_; }
  std::size_t capacity() const noexcept { return capacity_; }
  std::size_t delay_length() const noexcept { return delay_length_; }
  float frequency() const noexcept { return frequency_; }
  float decay_time() const noexcept { return decay_time_; }
  float damping() const noexcept { return damping_; }
  float loop_gain() const noexcept { return loop_gain_; }
  float energy() const noexcept { return energy_; }
  std::uint32_t noise_state() const noexcept { return noise_state_; }
  std::uint32_t seed() const noexcept { return seed_; }
  std::span<const float> delay_line() const noexcept { return {line_.get(), capacity_}; }
  std::span<const float> excitation() const noexcept { return {excitation_.get(), capacity_}; }

 private:
  std::size_t capacity_;
  std::unique_ptr<float[]> line_;
  std::unique_ptr<float[]> excitation_;
  std::size_t write_index_ = 0;
  float sample_rate_;
  float lowest_frequency_;
  std::size_t delay_length_ = 2;
  float frequency_;
  float decay_time_ = 2.5f;
  float damping_ = 0.21f;
  float loss_state_ = 0.0f;
  float dc_pole_ = 0.0f;
  float dc_gain_ = 0.0f;
  float dc_input_ = 0.0f;
  float dc_output_ = 0.0f;
  float allpass_coefficient_ = 0.0f;
  float allpass_input_ = 0.0f;
  float allpass_output_ = 0.0f;
  float loop_gain_ = 0.0f;
  float energy_coefficient_;
  float energy_ = 0.0f;
  std::uint32_t noise_state_;
  std::uint32_t seed_;
};

}  // namespace veltrane::synth
