/*
 * Derives the phase afresh on each sample from the voice clock instead of accumulating it, so it
 * cannot drift from the transport. A step sums the cached base phase, the phase elapsed since the
 * base and the offset control, then writes the outputs from that sum. Pulse and playing are
 * written only while the clock runs, and sine and cosine only when in use; otherwise those slots
 * keep what the caller left in them.
 */
#include "core/synth/nodes/clock/musical_clock_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/math/fused_multiply_add.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

constexpr double kClockTwoPi = 6.283185307179586;

// fmod(x, 1), plus 1 when negative.
double clock_wrap(double x) noexcept {
  const double f = std::fmod(x, 1.0);
  return f < 0.0 ? f + 1.0 : f;
}

// Unlike ==, this treats a repeated NaN as unchanged and tells 0.0 from -0.0.
bool same_bits(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace

double musical_clock_base_phase(double quarters, double cycles_per_quarter) noexcept {
  const double g = quarters * cycles_per_quarter;
  // The part of the product that rounding removed from g. It is added only after g is wrapped,
  // since next to a large g it would be lost again.
  const double e = math::fma(quarters, cycles_per_quarter, -g);
  return clock_wrap(clock_wrap(g) + e);
}

void musical_clock_step(MusicalClockNodeState& state, const VoiceClock& clock,
                        std::span<const float> controls, std::span<float> outputs) {
  require_node_slots(controls.size(), kMusicalClockControls, "controls");
  require_node_slots(outputs.size(), kMusicalClockOutputs, "outputs");
  // The limits are 1/64 and 64. The cache is keyed on the clamped value, so control movement
  // beyond a limit does not recompute the base phase.
  const float c32 = std::isfinite(controls[0]) ? std::clamp(controls[0], 0.015625f, 64.0f) : 1.0f;
  const double c = c32;
  const double q = clock.beat_base;
  MusicalClockPositionCache& cache = state.cache;
  if (!cache.valid || !same_bits(cache.quarters, q) || !same_bits(cache.cycles_per_quarter, c)) {
    cache = MusicalClockPositionCache{true, q, c, musical_clock_base_phase(q, c)};
  }
  const double offset = std::isfinite(controls[1]) ? std::clamp(controls[1], 0.0f, 1.0f) : 0.0f;
  // With c = 2 at 120 BPM and 48000 Hz, 6000 frames give 6000 * 120 * 2 / 2880000 = 0.5 cycles.
  const double elapsed =
      static_cast<double>(clock.frames) * clock.tempo_bpm * c / (clock.rate * 60.0);
  double phase = clock_wrap(cache.base_phase + clock_wrap(elapsed) + offset);
  if (phase == 1.0) phase = 0.0;
  state.phase = phase;

  outputs[0] = static_cast<float>(phase);
  if (clock.running) {
    const float duty = std::isfinite(controls[2]) ? std::clamp(controls[2], 0.0f, 1.0f) : 0.5f;
    // Since phase stays below 1, a duty of 1 holds the pulse high and a duty of 0 holds it low.
    outputs[1] = static_cast<double>(duty) > phase ? 1.0f : 0.0f;
    outputs[5] = 1.0f;
  }
  outputs[4] = static_cast<float>(clock.tempo_bpm / 60.0);
  if (state.quadrature_used) {
    outputs[kMusicalClockSineOutput] = musical_clock_sine(phase);
    outputs[kMusicalClockCosineOutput] = musical_clock_cosine(phase);
  }
}

float musical_clock_sine(double phase) noexcept {
  return static_cast<float>(math::sin(kClockTwoPi * phase));
}

float musical_clock_cosine(double phase) noexcept {
  return static_cast<float>(math::cos(kClockTwoPi * phase));
}

}  // namespace veltrane::synth
