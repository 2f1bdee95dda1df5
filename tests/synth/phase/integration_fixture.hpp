// Band-limited wavetables bound at a lookup rate, the controls a moment
// source integrates with, and the trajectories of a steady tone, a vibrato
// and a position sweep, for the mixture integration tests and benchmark.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "core/interval/packed_kernels.hpp"
#include "core/synth/patch/sound_assets.hpp"
#include "core/synth/phase/phase_records.hpp"
#include "core/synth/sources/wavetable_mixture.hpp"

namespace veltrane::synth::integration_fixture {

// 32 x 6 kHz.
inline constexpr double kLookupRate = 192000.0;
inline constexpr double kOutputRate = kLookupRate / 32.0;

// Frames of `length` samples holding 1 to `harmonics` harmonics of random
// amplitude and phase.
inline WavetableSpec harmonic_spec(std::size_t frames, std::size_t length, int harmonics,
                                   unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> count(1, harmonics);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  WavetableSpec spec;
  spec.id = 7;
  for (std::size_t f = 0; f < frames; ++f) {
    const int n_harmonics = count(random);
    std::vector<double> amplitude, phase;
    for (int n = 0; n < n_harmonics; ++n) {
      amplitude.push_back(0.5 * unit(random) / (n + 1));
      phase.push_back(unit(random));
    }
    std::vector<float> frame(length);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      double x = 0.0;
      for (int n = 0; n < n_harmonics; ++n) {
        x += amplitude[n] *
             std::sin(2.0 * M_PI * ((n + 1) * (static_cast<double>(i) / length) + phase[n]));
      }
      frame[i] = static_cast<float>(x);
    }
    spec.frames.push_back(std::move(frame));
  }
  return spec;
}

// The mixture template of the given wavetable bound at `rate`; empty when a step refuses.
inline std::optional<MixtureRateBinding> bound_mixture(const WavetableSpec& spec,
                                                       double rate = kLookupRate) {
  auto storage = prepare_wavetable_reconstruction(spec);
  if (!storage) return std::nullopt;
  auto mixture = prepare_wavetable_mixture(*storage);
  if (!mixture) return std::nullopt;
  auto shape = mixture_rate_binding_shape(*mixture, rate);
  if (!shape) return std::nullopt;
  auto binding = bind_mixture_rate(*shape, std::nullopt);
  if (!binding) return std::nullopt;
  return std::move(*binding);
}

// What a moment source integrates with.
inline MixtureIntegrationControls source_controls() {
  MixtureIntegrationControls controls;
  controls.accuracy_target = 3.75e-7;
  controls.boundary_fraction = 0.25;
  controls.work_budget = 16384;
  controls.component_budget = 81920;
  controls.boundary_budget = 64;
  controls.depth_limit = 32;
  controls.avx2_kernels = interval::packed_kernel_level() != 0 ? 1 : 0;
  return controls;
}

// A steady tone of `frequency` Hz: a uniform phase ramp, all else constant.
inline PhaseTrajectory steady_tone(double frequency, double level, double position,
                                   double start_phase = 0.125, double phase_offset = 0.0) {
  PhaseTrajectory trajectory;
  trajectory.uniform = true;
  trajectory.increment = frequency / kOutputRate;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    TrajectoryPoint& point = trajectory.points[p];
    point.unwrapped_phase = start_phase + (static_cast<double>(p) - 9.0) * trajectory.increment;
    point.phase_offset = phase_offset;
    point.level = level;
    point.position = position;
    point.frequency = frequency;
  }
  return trajectory;
}

// A 5 Hz vibrato of `depth` (a share of the frequency) about `frequency`:
// the phase follows the moving frequency.
inline PhaseTrajectory vibrato(double frequency, double depth, double level, double position,
                               double seconds = 0.01) {
  PhaseTrajectory trajectory;
  trajectory.uniform = false;
  const double w = 2.0 * M_PI * 5.0;
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    const double t = seconds + (static_cast<double>(p) - 9.0) / kOutputRate;
    TrajectoryPoint& point = trajectory.points[p];
    point.unwrapped_phase = frequency * (t - depth * std::cos(w * t) / w);
    point.phase_offset = 0.0;
    point.level = level;
    point.position = position;
    point.frequency = frequency * (1.0 + depth * std::sin(w * t));
  }
  trajectory.increment =
      trajectory.points[19].unwrapped_phase - trajectory.points[18].unwrapped_phase;
  return trajectory;
}

// A steady tone whose position moves `rate` per output sample.
inline PhaseTrajectory position_sweep(double frequency, double level, double position,
                                      double rate) {
  PhaseTrajectory trajectory = steady_tone(frequency, level, position);
  for (std::size_t p = 0; p < kTrajectoryPoints; ++p) {
    trajectory.points[p].position = position + rate * (static_cast<double>(p) - 9.0);
  }
  return trajectory;
}

}  // namespace veltrane::synth::integration_fixture
