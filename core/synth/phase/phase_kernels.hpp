// The interpolation and periodic table kernels of the reconstructed phase
// reading, and the builders of its shared tables: the 20 x 32 Lagrange
// interpolation matrix, the 1024-segment sine kernel and the decimator
// coefficients. The builders run on the control side; the block kernels run
// once per output sample on the audio thread, in the variant chosen by the
// level byte stored with each table, and allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/synth/phase/decimator.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kInterpolationNodes = 20;
inline constexpr std::size_t kInterpolationPoints = 32;
inline constexpr std::size_t kSineSegments = 1024;

struct InterpolationMatrix {
  // Row r (node r - 9) after row r - 1, 32 values each; column k is the
  // point t = (k + 1) / 32 of the interval between nodes 0 and 1.
  std::array<double, kInterpolationNodes * kInterpolationPoints> values{};
  std::uint8_t kernel_level = 0;
};

struct SineKernelTable {
  // Segment i: c0, c1, c2, c3 of the cubic over [i / 1024, (i + 1) / 1024).
  std::array<double, kSineSegments * 4> segments{};
  std::uint8_t kernel_level = 0;
};

// Channels of the interpolation, in node-major input order.
inline constexpr std::size_t kPhaseChannel = 0;
inline constexpr std::size_t kOffsetChannel = 1;
inline constexpr std::size_t kLevelChannel = 2;

InterpolationMatrix build_interpolation_matrix();
SineKernelTable build_sine_kernel_table();
DecimatorCoefficients build_decimator_coefficients();

// sin(2 pi phase) for a phase in cycles; 0 for a non-finite phase.
double sine_kernel_read(const SineKernelTable& table, double phase) noexcept;
void sine_kernel_read32(const SineKernelTable& table, std::span<const double, 32> phases,
                        std::span<double, 32> out) noexcept;

// `nodes`: 20 nodes of (phase, offset, level). With `uniform` the phase
// channel is the exact ramp v_9 + (k + 1) x increment / 32; a channel whose
// values all compare equal is copied; the rest go through the matrix.
// `out` holds the three channels one after another, 32 points each.
void cardinal_interpolate_block(const InterpolationMatrix& matrix,
                                std::span<const double, 60> nodes, bool uniform, double increment,
                                std::span<double, 96> out) noexcept;

void periodic_cubic_table_block(const SineKernelTable& table, std::span<const double, 32> phases,
                                std::span<double, 32> out) noexcept;

}  // namespace veltrane::synth
