// The stereo phaser: twelve first-order lattice allpasses per channel with a
// tap after 4, 6, 8 or 12 (crossfaded when the count changes), damped
// regeneration, a sine-triangle LFO that may follow the tempo and blend with
// an envelope follower, per-stage spread, stereo phase and pitch offsets,
// coefficients at a 4 kHz control rate with linear ramps between, and a
// bass protection that keeps the low band dry. Also the sweep range the
// phaser page draws.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/fx/graph/effect_graph_error.hpp"

namespace veltrane::fx {

inline constexpr std::size_t kStereoPhaserValueCount = 16;
inline constexpr std::size_t kStereoPhaserStages = 12;

struct StereoPhaserChannel {
  std::array<double, kStereoPhaserStages> coefficient{};
  std::array<double, kStereoPhaserStages> increment{};
  std::array<double, kStereoPhaserStages> state{};
  float feedback = 0;
  std::array<float, 2> bass{};
};

struct StereoPhaser {
  std::array<StereoPhaserChannel, 2> channels;
  double phase = 0;
  double envelope = 0;
  double attack = 1;
  double release = 1;
  // Taps after 4, 6, 8 and 12 stages.
  std::array<double, 4> weights{};
  double weight_coefficient = 1;
  std::uint32_t chosen = 1;
  std::uint64_t interval = 1;
  std::uint64_t countdown = 0;
  std::array<double, kStereoPhaserStages> multipliers{};
  double spread_applied = 0;
  double regeneration = 0;
  double damping = 1;
  double trim = 1;
  double bass_coefficient = 0;
  double mix = 0;
  std::array<double, kStereoPhaserValueCount> applied{};
  // Clear until the first coefficients are set directly.
  bool ramping = false;
  double sample_rate = 48000;
};

// Exactly sixteen values, else the program stops ("stereo phaser descriptor
// shape").
StereoPhaser stereo_phaser_new(double sample_rate, std::span<const double> values);
void stereo_phaser_update(StereoPhaser& unit, std::span<const double> values) noexcept;
std::array<float, 2> stereo_phaser_process(StereoPhaser& unit, float left, float right,
                                           double tempo) noexcept;
// `frames` interleaved stereo frames in place, each as the frame function
// gives it; the unit's values must not change meanwhile.
void stereo_phaser_process_block(StereoPhaser& unit, float* interleaved, std::size_t frames,
                                 double tempo) noexcept;
void stereo_phaser_reset(StereoPhaser& unit) noexcept;
bool stereo_phaser_is_silent(const StereoPhaser& unit) noexcept;

// Low, centre and high of the sweep: left channel first, then right.
using StereoPhaserSweepRange = std::array<std::array<double, 3>, 2>;
// Binds the three values as the effect page does (the rate-adapted
// descriptors of the stereo phaser) and returns the binding's error when
// one is refused.
EffectResult<StereoPhaserSweepRange> stereo_phaser_sweep_range(float sample_rate, double centre_hz,
                                                               double depth,
                                                               double offset_semitones);

}  // namespace veltrane::fx
