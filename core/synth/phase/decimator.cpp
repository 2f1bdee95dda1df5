/*
 * Reduces each block of 32 values to one output by halving the rate four times and filtering the
 * resulting two-value stream. Each stage first writes its input pairs into ring histories, then
 * computes its outputs from them, and those outputs feed the next stage. The histories carry over
 * between calls, so blocks must arrive in stream order and each stream needs its own state. The
 * kernel level in the coefficients picks scalar or vector code for the stages and the final
 * filter.
 */
#include "core/synth/phase/decimator.hpp"

#include <cmath>
#include <optional>

#include "core/synth/phase/phase_lane_kernels.hpp"
#include "core/synth/phase/phase_vector_kernels.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace phase_lanes {
namespace {

// The scalar lane: one value.
struct Scalar1 {
  double v = 0.0;
  Scalar1() = default;
  Scalar1(double x) : v(x) {}  // NOLINT: converts as a double does
};
Scalar1 operator+(Scalar1 a, Scalar1 b) { return Scalar1(a.v + b.v); }
Scalar1 operator*(Scalar1 a, Scalar1 b) { return Scalar1(a.v * b.v); }
// The unnamed pointer carries no data; its type selects the overload for this lane type.
Scalar1 lane_load(Scalar1*, const double* p) { return Scalar1(*p); }
void lane_store(double* p, Scalar1 a) { *p = a.v; }

}  // namespace
}  // namespace phase_lanes

namespace {

double finite_or_zero(double x) noexcept { return std::isfinite(x) ? x : 0.0; }

// Writes the input pairs into the rings and records the even position after
// each pair.
void write_pairs(HalfbandStageState& state, const double* inputs, std::size_t pairs,
                 std::uint32_t* positions) noexcept {
  // Starting from index 62, two pairs go to even slots 63 and 0 and to odd slots 31 and 0.
  for (std::size_t i = 0; i < pairs; ++i) {
    const std::uint64_t index = (state.index + 1) & 63u;
    state.index = index;
    // A NaN or infinity left in the ring would spoil every output whose taps reach it, in later
    // blocks too, so it is replaced before it is stored.
    const double even = finite_or_zero(inputs[2 * i]);
    state.even[index] = even;
    // The second copy lets a run of up to 64 entries starting at any slot 0..63 be read without
    // wrapping. Both copies must be written together.
    state.even[index + 64] = even;
    state.odd[index & 31u] = finite_or_zero(inputs[2 * i + 1]);
    positions[i] = static_cast<std::uint32_t>(index);
  }
}

// Vector width of a stage's outputs at each kernel level (1 is scalar).
std::size_t stage_width(std::size_t outputs, std::uint8_t level) noexcept {
  // For 16, 8, 4 or 2 outputs the chosen width divides the count, so the group loops leave no
  // remainder. At level 2, 16 outputs run as two groups of 8, but 4 outputs still use the
  // four-wide AVX kernel.
  if (outputs <= 2) return 1;
  if (level >= 2 && outputs >= 8) return 8;
  if (level >= 1) return 4;
  return 1;
}

void halfband_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                   const double* inputs, double* outputs, std::size_t n) noexcept {
  // Sixteen entries cover the largest stage; a larger n would overrun the array.
  std::uint32_t positions[16];
  // All pairs are stored before the first output is computed, so the ring already holds samples
  // newer than output 0 needs. The recorded positions let each output read relative to its own
  // pair, not the newest one.
  write_pairs(state, inputs, n, positions);
  const double* c = coefficients.halfband.data();
  const double* even = state.even.data();
  const double* odd = state.odd.data();
  switch (stage_width(n, coefficients.kernel_level)) {
    case 8:
      for (std::size_t i = 0; i < n; i += 8) {
        phase_vector::halfband_group_avx512(c, even, odd, positions, i, outputs);
      }
      return;
    case 4:
      for (std::size_t i = 0; i < n; i += 4) {
        phase_vector::halfband_group_avx(c, even, odd, positions, i, outputs);
      }
      return;
    default:
      for (std::size_t i = 0; i < n; ++i) {
        phase_lanes::halfband_lane_group<phase_lanes::Scalar1, 1>(c, even, odd, positions, i,
                                                                  outputs);
      }
      return;
  }
}

void write_final(DecimatorState& state, double value) noexcept {
  const std::uint64_t index = (state.final_index + 1) & 255u;
  state.final_index = index;
  const double stored = finite_or_zero(value);
  state.final_ring[index] = stored;
  state.final_ring[index + 256] = stored;
}

// The 129 newest final-ring values, oldest first, as one contiguous run.
const double* final_window(const DecimatorState& state) noexcept {
  // With final_index 0 the window covers entries 128..256, and 256 is the copy of entry 0. With
  // 255 it covers 383..511, ending on the last entry of the ring.
  return state.final_ring.data() + state.final_index + 256 - 128;
}

template <std::size_t N>
std::optional<std::uint64_t> first_nonfinite(const double (&values)[N]) noexcept {
  // Returns an optional because lane 0 is a valid answer; callers test for presence, not for a
  // non-zero lane.
  for (std::size_t i = 0; i < N; ++i) {
    if (!std::isfinite(values[i])) return i;
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t select_decimator_kernel_level() noexcept {
  const cpu::VectorLevel level = cpu::active_vector_level();
  // The levels are compared by order, so the highest must be tested first: an AVX-512F processor
  // would also pass the AVX test.
  if (level >= cpu::VectorLevel::Avx512f) return 2;
  if (level >= cpu::VectorLevel::Avx) return 1;
  return 0;
}

void halfband1_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 32> inputs, std::span<double, 16> outputs) noexcept {
  halfband_step(state, coefficients, inputs.data(), outputs.data(), 16);
}
void halfband2_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 16> inputs, std::span<double, 8> outputs) noexcept {
  halfband_step(state, coefficients, inputs.data(), outputs.data(), 8);
}
void halfband3_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 8> inputs, std::span<double, 4> outputs) noexcept {
  halfband_step(state, coefficients, inputs.data(), outputs.data(), 4);
}
void halfband4_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 4> inputs, std::span<double, 2> outputs) noexcept {
  halfband_step(state, coefficients, inputs.data(), outputs.data(), 2);
}

// The window must have 129 readable values, and the level must not exceed what the processor
// supports, or the vector kernels would execute instructions it lacks.
double final_return_fir(std::uint8_t kernel_level, const std::array<double, 65>& final,
                        const double* window) noexcept {
  if (kernel_level >= 2) return phase_vector::final_fir_avx512(final.data(), window);
  if (kernel_level == 1) return phase_vector::final_fir_avx(final.data(), window);
  return phase_lanes::final_fir_lanes<phase_lanes::Scalar1, 1>(final.data(), window);
}

double decimate_block(DecimatorState& state, const DecimatorCoefficients& coefficients,
                      std::span<const double, 32> inputs) noexcept {
  double h1[16];
  double h2[8];
  double h3[4];
  double h4[2];
  halfband1_step(state.stages[0], coefficients, inputs, h1);
  halfband2_step(state.stages[1], coefficients, h1, h2);
  halfband3_step(state.stages[2], coefficients, h2, h3);
  halfband4_step(state.stages[3], coefficients, h3, h4);
  // Both values go in, older first, before the filter runs once. The window thus moves by two
  // entries per block, which makes the last halving from two values to one.
  write_final(state, h4[0]);
  write_final(state, h4[1]);
  // Non-finite stage outputs become 0 when the next stage stores them, but this result is returned
  // without such a replacement.
  return final_return_fir(coefficients.kernel_level, coefficients.final, final_window(state));
}

tl::expected<double, PhaseReturnFailure> decimate_block_checked(
    DecimatorState& state, const DecimatorCoefficients& coefficients,
    std::span<const double, 32> inputs) noexcept {
  const auto fail = [](PhaseReturnStage stage, std::uint64_t lane) {
    return tl::unexpected(PhaseReturnFailure{stage, lane});
  };
  for (std::size_t i = 0; i < 32; ++i) {
    if (!std::isfinite(inputs[i])) return fail(PhaseReturnStage::Input, i);
  }
  double h1[16];
  double h2[8];
  double h3[4];
  double h4[2];
  halfband1_step(state.stages[0], coefficients, inputs, h1);
  // Each stage's output is tested before the next stage runs, because storing it would turn a
  // non-finite value into 0 and hide it. After a failure here, stage 0 has advanced while the
  // later stages and the final ring have not.
  if (auto lane = first_nonfinite(h1)) return fail(PhaseReturnStage::Halfband1, *lane);
  halfband2_step(state.stages[1], coefficients, h1, h2);
  if (auto lane = first_nonfinite(h2)) return fail(PhaseReturnStage::Halfband2, *lane);
  halfband3_step(state.stages[2], coefficients, h2, h3);
  if (auto lane = first_nonfinite(h3)) return fail(PhaseReturnStage::Halfband3, *lane);
  halfband4_step(state.stages[3], coefficients, h3, h4);
  if (auto lane = first_nonfinite(h4)) return fail(PhaseReturnStage::Halfband4, *lane);
  write_final(state, h4[0]);
  write_final(state, h4[1]);
  const double out =
      final_return_fir(coefficients.kernel_level, coefficients.final, final_window(state));
  if (!std::isfinite(out)) return fail(PhaseReturnStage::FinalReturn, 0);
  return out;
}

}  // namespace veltrane::synth
