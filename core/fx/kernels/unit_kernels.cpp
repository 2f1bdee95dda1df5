/*
 * Computes the expander's gate reduction, the tempo-synced delay length and the phaser's sweep
 * frequencies. The gate step picks a path from the level and the open flag, sets a target through
 * gate_target, then glides the smoothed reduction towards it; only this step keeps state between
 * calls, in the struct its caller passes.
 */
#include "core/fx/kernels/unit_kernels.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/numeric.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {
namespace {

// The reduction the gate aims at for a level below `reference`: none above
// it, the ratio's slope below, a quadratic knee in between.
double gate_target(const ExpanderGateSettings& settings, double reference, double level) noexcept {
  const double below = reference - level;
  const double half_knee = settings.knee_db / 2.0;
  double excess;
  if (below <= -half_knee) {
    excess = 0.0;
  } else if (below >= half_knee) {
    excess = below;
  } else {
    // With a 6 dB knee, a level at the reference gives 9 / 12 = 0.75 dB, and one 3 dB below gives
    // 36 / 12 = 3 dB, where the straight line takes over.
    const double into_knee = below + half_knee;
    excess = into_knee * into_knee / (2.0 * settings.knee_db);
  }
  // A NaN reduction (a NaN level, or 0 x infinity for silence at ratio 1)
  // means the full range.
  return base::min_ignoring_nan(settings.range_db, (settings.ratio - 1.0) * excess);
}

}  // namespace

void expander_gate_step(ExpanderGateState& state, const ExpanderGateSettings& settings,
                        double level_db) noexcept {
  const double threshold = settings.threshold_db;
  const double close_below = threshold - settings.hysteresis_db;
  enum class Path { Rearm, Hold, Close };
  Path path;
  if (level_db >= threshold) {
    state.open = true;
    path = level_db >= close_below ? Path::Rearm : Path::Hold;
  } else if (state.open) {
    path = level_db >= close_below ? Path::Rearm : Path::Hold;
  } else {
    path = Path::Close;
  }

  if (path == Path::Hold) {
    // The cap lets a shortened hold time act at once. Holding leaves the target as it was; with 3
    // hold frames, the fourth frame below closes the gate.
    const std::uint64_t left = std::min(state.hold_remaining, settings.hold_frames);
    if (left == 0) {
      path = Path::Close;
    } else {
      state.hold_remaining = left - 1;
    }
  }
  if (path == Path::Rearm) {
    state.hold_remaining = settings.hold_frames;
    state.target_db = gate_target(settings, close_below, level_db);
  } else if (path == Path::Close) {
    state.open = false;
    // Once closed, the reduction is measured from the threshold itself, so reopening needs the
    // full threshold again.
    state.target_db = gate_target(settings, threshold, level_db);
  }

  // A held target may predate a smaller range, so it is limited again; ratio 1 overrides the full
  // range that silence yields.
  const double goal =
      settings.ratio == 1.0 ? 0.0 : base::min_ignoring_nan(state.target_db, settings.range_db);
  const double smoothed = state.smoothed_db;
  // A growing reduction is the gate closing and uses the release coefficient; a shrinking one uses
  // the attack.
  const double coefficient = smoothed <= goal ? settings.coefficients[1] : settings.coefficients[0];
  state.smoothed_db = smoothed + (goal - smoothed) * coefficient;
}

double tempo_delay_frames(double free_delay_ms, double beats, double tempo_bpm,
                          double sample_rate) noexcept {
  // One beat at 120 BPM is 500 ms, or 24000 frames at 48 kHz. The free delay is not clamped.
  const double ms = beats != 0.0
                        ? base::clamp_propagating_nan(beats * 60000.0 / tempo_bpm, 1.0, 2000.0)
                        : free_delay_ms;
  return ms * sample_rate * 0.001;
}

double phaser_sweep_frequency(double position, double centre_hz, double depth,
                              double offset_semitones, double sample_rate) noexcept {
  const double octaves = offset_semitones / 12.0 + position * depth * 2.5;
  // The rate limit is applied last, so it wins over the 25 Hz floor at very low rates.
  return std::min(0.45 * sample_rate, std::max(25.0, centre_hz * math::exp2(octaves)));
}

std::array<double, 3> phaser_sweep_points(const PhaserSweep& sweep) noexcept {
  std::array<double, 3> points{};
  const double positions[] = {-1.0, 0.0, 1.0};
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i] = phaser_sweep_frequency(positions[i], sweep.centre_hz, sweep.depth,
                                       sweep.offset_semitones, sweep.sample_rate);
  }
  return points;
}

}  // namespace veltrane::fx
