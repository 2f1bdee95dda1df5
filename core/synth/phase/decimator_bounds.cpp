/*
 * Runs the decimator's filter chain on intervals, giving an enclosure of the output in place of a
 * single value. Inputs pass through four halving stages into a final ring, and one symmetric sum
 * over that ring gives the result. Nothing non-finite is replaced by zero: the first such bound
 * ends the call with its stage and lane, and the stages already run stay advanced. Like the plain
 * decimator, it needs blocks in stream order and one state per stream.
 */
#include "core/synth/phase/decimator_bounds.hpp"

#include <cmath>
#include <cstddef>

#include "core/interval/packed_kernels.hpp"

namespace veltrane::synth {
namespace {

using interval::Enclosure;

bool bounds_finite(const Enclosure& e) noexcept {
  return std::isfinite(e.lower) && std::isfinite(e.upper);
}

// c (.) A with the exact zeros kept: only non-zero coefficients get here.
Enclosure scaled(double c, const Enclosure& a) noexcept {
  return interval::interval_scale_outward(a, c);
}

// One halfband stage on n lanes: writes the n input pairs, then runs the 16
// taps over all lanes before the centre tap. Returns the first non-finite
// output's lane, or n.
std::size_t bound_halfband(IntervalHalfbandStage& stage, const DecimatorCoefficients& coefficients,
                           std::uint8_t level, const Enclosure* inputs, Enclosure* outputs,
                           std::size_t n) {
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t index = (stage.index + 1) & 63u;
    stage.index = index;
    stage.even[index] = inputs[2 * i];
    stage.even[index + 64] = inputs[2 * i];
    stage.odd[index & 31u] = inputs[2 * i + 1];
    // Lane i belongs to ring slot first + i, so for each tap the samples of all lanes form one
    // consecutive run.
    if (i == 0) first = index;
  }
  const std::span<Enclosure> lanes(outputs, n);
  for (Enclosure& lane : lanes) lane = {0.0, 0.0};
  for (std::uint64_t k = 0; k < 16; ++k) {
    const double c = coefficients.halfband[k];
    // Skipping a zero tap leaves the sums untouched, with no needless rounding step.
    if (c == 0.0) continue;
    // For first = 5 and k = 0 with 16 lanes, early covers entries 38..53 and late 5..20. For first
    // = 60, late covers 60..75, which works only because entries 64 and up repeat the ring.
    const std::span<const Enclosure> early(stage.even.data() + ((first + 64 - 31 + k) & 63u), n);
    const std::span<const Enclosure> late(stage.even.data() + ((first + 64 - k) & 63u), n);
    interval::packed_symmetric_accumulate(level, c, early, late, lanes);
  }
  for (std::size_t i = 0; i < n; ++i) {
    // With 16 lanes this call wrote odd slots first..first + 15, and the centres are read from
    // first + 16..first + 31, modulo 32. These are exactly the slots kept from before, so a stage
    // with more lanes would read overwritten centres.
    const Enclosure& centre = stage.odd[(first + i + 32 - 16) & 31u];
    outputs[i] = interval::interval_add_zero_aware(outputs[i], scaled(0.5, centre));
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!bounds_finite(outputs[i])) return i;
  }
  return n;
}

void write_final(DecimatorBoundState& state, const Enclosure& value) noexcept {
  const std::uint64_t index = (state.final_index + 1) & 255u;
  state.final_index = index;
  state.final_ring[index] = value;
  state.final_ring[index + 256] = value;
}

}  // namespace

tl::expected<Enclosure, PhaseReturnFailure> decimator_bounds_target(
    DecimatorBoundState& state, std::span<const Enclosure, kDecimatorBlock> inputs,
    const DecimatorCoefficients& coefficients) {
  const auto fail = [](PhaseReturnStage stage, std::uint64_t lane) {
    return tl::unexpected(PhaseReturnFailure{stage, lane});
  };
  for (std::size_t i = 0; i < kDecimatorBlock; ++i) {
    if (!bounds_finite(inputs[i])) return fail(PhaseReturnStage::Input, i);
  }
  const std::uint8_t level = coefficients.wide_interval;
  Enclosure h1[16];
  Enclosure h2[8];
  Enclosure h3[4];
  Enclosure h4[2];
  if (const std::size_t lane =
          bound_halfband(state.stages[0], coefficients, level, inputs.data(), h1, 16);
      lane < 16) {
    return fail(PhaseReturnStage::Halfband1, lane);
  }
  if (const std::size_t lane = bound_halfband(state.stages[1], coefficients, level, h1, h2, 8);
      lane < 8) {
    return fail(PhaseReturnStage::Halfband2, lane);
  }
  if (const std::size_t lane = bound_halfband(state.stages[2], coefficients, level, h2, h3, 4);
      lane < 4) {
    return fail(PhaseReturnStage::Halfband3, lane);
  }
  // Two outputs: each its own running sum, the same arithmetic as a lane.
  if (const std::size_t lane = bound_halfband(state.stages[3], coefficients, 0, h3, h4, 2);
      lane < 2) {
    return fail(PhaseReturnStage::Halfband4, lane);
  }
  write_final(state, h4[0]);
  write_final(state, h4[1]);
  // The newest value is window[128] and the centre is window[64]; the mirrored ring keeps the run
  // contiguous for any final_index.
  const Enclosure* window = state.final_ring.data() + state.final_index + 256 - 128;
  Enclosure acc{0.0, 0.0};
  for (std::size_t k = 0; k < 64; ++k) {
    const double h = coefficients.final[k];
    if (h == 0.0) continue;
    // Taps at equal distance from the centre share a coefficient, so each pair is added first and
    // scaled once: k = 0 joins entries 0 and 128, k = 63 joins 63 and 65. The centre has no
    // partner and is added after the loop.
    const Enclosure pair = interval::interval_add_zero_aware(window[k], window[128 - k]);
    acc = interval::interval_add_zero_aware(acc, scaled(h, pair));
  }
  if (coefficients.final[64] != 0.0) {
    acc = interval::interval_add_zero_aware(acc, scaled(coefficients.final[64], window[64]));
  }
  if (!bounds_finite(acc)) return fail(PhaseReturnStage::FinalReturn, 0);
  return acc;
}

}  // namespace veltrane::synth
