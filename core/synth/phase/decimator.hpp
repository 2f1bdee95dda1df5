// The halfband decimator of the reconstructed phase reading: 32 sub-sample
// values per output sample through four halfband stages (32 to 2) and a
// 129-tap final low-pass over the two-times stream, with the histories each
// stage keeps. `decimate_block` never fails (non-finite values enter the
// histories as 0); `decimate_block_checked` reports the first non-finite
// value. Audio thread; nothing here allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tl/expected.hpp>

#include "core/synth/phase/phase_failures.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kDecimatorBlock = 32;
// The chain's delay in samples of the 32-times rate.
inline constexpr std::size_t kDecimatorDelay = 1489;

struct DecimatorCoefficients {
  // c_k: the tap at distance 31 - 2k from the centre of the 63-tap halfband.
  std::array<double, 16> halfband{};
  // h_k: the tap at distance 64 - k from the centre of the 129-tap final
  // filter; h_64 is the centre.
  std::array<double, 65> final{};
  // 0 scalar, 1 AVX, 2 AVX-512F.
  std::uint8_t kernel_level = 0;
  // 1 when the processor has AVX2 (read by the interval twin).
  std::uint8_t wide_interval = 0;
};

struct HalfbandStageState {
  // Entry j and j + 64 always hold the same value.
  std::array<double, 128> even{};
  std::array<double, 32> odd{};
  // Position 0..63 of the newest even sample.
  std::uint64_t index = 0;
  friend bool operator==(const HalfbandStageState&, const HalfbandStageState&) = default;
};

struct DecimatorState {
  std::array<HalfbandStageState, 4> stages{};
  // The two-times stream; entry j and j + 256 always hold the same value.
  std::array<double, 512> final_ring{};
  // Position 0..255 of the newest final-ring value.
  std::uint64_t final_index = 0;
  friend bool operator==(const DecimatorState&, const DecimatorState&) = default;
};

// 2 when the active vector level is AVX-512F, 1 at AVX or above, else 0.
std::uint8_t select_decimator_kernel_level() noexcept;

// n outputs from 2n inputs, oldest first (n = 16, 8, 4, 2).
void halfband1_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 32> inputs, std::span<double, 16> outputs) noexcept;
void halfband2_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 16> inputs, std::span<double, 8> outputs) noexcept;
void halfband3_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 8> inputs, std::span<double, 4> outputs) noexcept;
void halfband4_step(HalfbandStageState& state, const DecimatorCoefficients& coefficients,
                    std::span<const double, 4> inputs, std::span<double, 2> outputs) noexcept;

// The final filter over 129 values, oldest first, at the given kernel level.
double final_return_fir(std::uint8_t kernel_level, const std::array<double, 65>& final,
                        const double* window) noexcept;

double decimate_block(DecimatorState& state, const DecimatorCoefficients& coefficients,
                      std::span<const double, 32> inputs) noexcept;

// On failure the stages that ran have advanced (an Input failure leaves the
// state untouched); callers that keep their state run it on a copy.
tl::expected<double, PhaseReturnFailure> decimate_block_checked(
    DecimatorState& state, const DecimatorCoefficients& coefficients,
    std::span<const double, 32> inputs) noexcept;

}  // namespace veltrane::synth
