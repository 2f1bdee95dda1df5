#include "core/fx/units/modulation/phaser.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/base/internal_error.hpp"
#include "core/fx/units/common/math_isa.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

namespace {

constexpr double kPhaserTwoPi = 6.283185307179586;

void phaser_apply(PhaserUnit& unit, std::span<const double> values) noexcept {
  for (PhaserChannel& channel : unit.channels) {
    channel.rate = values[0];
    channel.depth = std::clamp(values[1], 0.0, 1.0);
    channel.feedback = std::clamp(values[2], -0.95, 0.95);
    channel.mix = std::clamp(values[3], 0.0, 1.0);
  }
  std::copy_n(values.begin(), kPhaserValueCount, unit.applied.begin());
}

}  // namespace

PhaserUnit phaser_build(std::uint32_t stages, double sample_rate, std::span<const double> values) {
  base::ensure(values.size() >= kPhaserValueCount, "phaser requires its four values");
  PhaserUnit unit;
  unit.stages = stages;
  unit.block.assign(std::size_t{8} * stages, 0.0f);
  for (PhaserChannel& channel : unit.channels) channel.sample_rate = sample_rate;
  phaser_apply(unit, values);
  return unit;
}

void phaser_update(PhaserUnit& unit, std::span<const double> values) noexcept {
  if (values.size() < kPhaserValueCount) return;
  bool same = true;
  for (std::size_t i = 0; i < kPhaserValueCount; ++i) {
    same = same &&
           std::bit_cast<std::uint64_t>(values[i]) == std::bit_cast<std::uint64_t>(unit.applied[i]);
  }
  if (!same) phaser_apply(unit, values);
}

namespace {

struct PhaserCoefficients {
  float b0 = 0;
  float b1 = 0;
};

PhaserCoefficients phaser_coefficients(const PhaserChannel& channel) noexcept {
  const double sweep =
      (math::sin(channel.phase) * 0.5 + 0.5) * channel.depth + (1 - channel.depth) * 0.5;
  const double omega = kPhaserTwoPi * (sweep * 1800 + 200) / channel.sample_rate;
  const double alpha = math::sin(omega) / 2;
  return {static_cast<float>((1 - alpha) / (1 + alpha)),
          static_cast<float>(-2 * math::cos(omega) / (1 + alpha))};
}

float phaser_run_channel(PhaserUnit& unit, std::size_t index, PhaserCoefficients k,
                         float x) noexcept {
  PhaserChannel& channel = unit.channels[index];
  const std::size_t n = unit.stages;
  float* x1 = unit.block.data() + 4 * n * index;
  float* x2 = x1 + n;
  float* y1 = x2 + n;
  float* y2 = y1 + n;
  float signal = x;
  for (std::size_t i = 0; i < n; ++i) {
    // A subnormal output becomes 0: the swept allpasses otherwise circle
    // among the smallest subnormals for good and never fall silent.
    float y = k.b0 * (signal - y2[i]) + k.b1 * (x1[i] - y1[i]) + x2[i];
    if (std::fpclassify(y) == FP_SUBNORMAL) y = 0;
    x2[i] = x1[i];
    x1[i] = signal;
    y2[i] = y1[i];
    y1[i] = y;
    signal = y;
  }
  channel.phase += kPhaserTwoPi * channel.rate / channel.sample_rate;
  if (channel.phase > kPhaserTwoPi) channel.phase -= kPhaserTwoPi;
  if (channel.mix == 0) return x;
  const auto mix = static_cast<float>(channel.mix);
  return (signal + 0.3f * static_cast<float>(channel.feedback) * x) * mix + x * (1 - mix);
}

bool phaser_channels_agree(const PhaserChannel& a, const PhaserChannel& b) noexcept {
  return a.phase == b.phase && a.depth == b.depth && a.sample_rate == b.sample_rate;
}

}  // namespace

float phaser_process_channel(PhaserUnit& unit, std::size_t index, float x) noexcept {
  return phaser_run_channel(unit, index, phaser_coefficients(unit.channels[index]), x);
}

std::array<float, 2> phaser_process(PhaserUnit& unit, float left, float right) noexcept {
  // Both channels sweep alike, so one design usually serves the pair.
  const PhaserCoefficients k = phaser_coefficients(unit.channels[0]);
  const PhaserCoefficients k_right = phaser_channels_agree(unit.channels[0], unit.channels[1])
                                         ? k
                                         : phaser_coefficients(unit.channels[1]);
  const float l = phaser_run_channel(unit, 0, k, left);
  return {l, phaser_run_channel(unit, 1, k_right, right)};
}

void phaser_process_block(PhaserUnit& unit, float* interleaved, std::size_t frames) noexcept {
  const PhaserChannel& first = unit.channels[0];
  const PhaserChannel& second = unit.channels[1];
  // Channels that agree and sweep at one rate agree on every frame, so one
  // design serves both, as the frame function finds frame by frame.
  if (!phaser_channels_agree(first, second) || !(first.rate == second.rate)) {
    for (std::size_t f = 0; f < frames; ++f) {
      const std::array<float, 2> y =
          phaser_process(unit, interleaved[2 * f], interleaved[2 * f + 1]);
      interleaved[2 * f] = y[0];
      interleaved[2 * f + 1] = y[1];
    }
    return;
  }
  // A stretch of frames' sweep phases, then the sines and cosines of the
  // designs in the processor's vector form, then the allpasses frame by frame.
  constexpr std::size_t kStretch = 64;
  std::array<double, kStretch> sweep_sine;
  std::array<double, kStretch> omega;
  std::array<double, kStretch> omega_sine;
  std::array<double, kStretch> omega_cosine;
  const math::MathIsa isa = unit_math_isa();
  for (std::size_t at = 0; at < frames; at += kStretch) {
    const std::size_t count = std::min(kStretch, frames - at);
    double phase = first.phase;
    for (std::size_t i = 0; i < count; ++i) {
      sweep_sine[i] = phase;
      phase += kPhaserTwoPi * first.rate / first.sample_rate;
      if (phase > kPhaserTwoPi) phase -= kPhaserTwoPi;
    }
    const std::span<double> sines(sweep_sine.data(), count);
    math::sin_block(isa, sines, sines);
    for (std::size_t i = 0; i < count; ++i) {
      const double sweep = (sweep_sine[i] * 0.5 + 0.5) * first.depth + (1 - first.depth) * 0.5;
      omega[i] = kPhaserTwoPi * (sweep * 1800 + 200) / first.sample_rate;
    }
    const std::span<const double> omegas(omega.data(), count);
    math::sin_block(isa, omegas, std::span<double>(omega_sine.data(), count));
    math::cos_block(isa, omegas, std::span<double>(omega_cosine.data(), count));
    for (std::size_t i = 0; i < count; ++i) {
      const double alpha = omega_sine[i] / 2;
      const PhaserCoefficients k = {static_cast<float>((1 - alpha) / (1 + alpha)),
                                    static_cast<float>(-2 * omega_cosine[i] / (1 + alpha))};
      float* x = interleaved + 2 * (at + i);
      x[0] = phaser_run_channel(unit, 0, k, x[0]);
      x[1] = phaser_run_channel(unit, 1, k, x[1]);
    }
  }
}

void phaser_reset(PhaserUnit& unit) noexcept {
  std::fill(unit.block.begin(), unit.block.end(), 0.0f);
  for (PhaserChannel& channel : unit.channels) channel.phase = 0;
}

bool phaser_is_silent(const PhaserUnit& unit) noexcept {
  return std::all_of(unit.block.begin(), unit.block.end(), [](float s) { return s == 0; });
}

}  // namespace veltrane::fx
