/*
 * Builds three coefficient tables and evaluates two of them: a 20-node Lagrange interpolation
 * matrix, a periodic cubic sine table and the Kaiser-windowed taps of two decimation filters. Each
 * build function stores the kernel level it selected in its table, and the block functions branch
 * on that stored level: 2 runs the AVX-512 code, 1 the AVX code and other values the scalar loops.
 * A table must therefore be built before use and read on a processor that supports its level.
 */
#include "core/synth/phase/phase_kernels.hpp"

#include <algorithm>
#include <cmath>

#include "core/math/math.hpp"
#include "core/synth/phase/phase_vector_kernels.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::synth {
namespace {

constexpr double kKernelTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// The modified Bessel function I0 at z with q = (z / 2)^2, by its series.
double bessel_i0(double q) noexcept {
  // Term n is q^n / (n!)^2, made from the one before by a factor q / n^2. Summing stops once a
  // term falls below 2^-52 of the sum, or after 63 terms; q = 0 returns 1 after one pass.
  double sum = 1.0;
  double term = 1.0;
  for (int n = 1; n <= 63; ++n) {
    const double nn = static_cast<double>(n) * static_cast<double>(n);
    term = (q / nn) * term;
    sum = sum + term;
    if (sum * 0x1p-52 > term) break;
  }
  return sum;
}

double kaiser_window(double x, double zeroth) noexcept {
  // At the centre, x = 0 gives z = 10 and q = 25, the argument zeroth was computed from, so the
  // weight is 1. The clamp keeps |x| > 1 from taking the root of a negative number.
  const double z = std::sqrt(std::max(1.0 - x * x, 0.0)) * 10.0;
  return bessel_i0(z * z * 0.25) / zeroth;
}

void interpolate_channel(const InterpolationMatrix& matrix, const double* values,
                         double* out) noexcept {
  switch (matrix.kernel_level) {
    case 2:
      phase_vector::interpolate_avx512(matrix.values.data(), values, out);
      return;
    case 1:
      phase_vector::interpolate_avx(matrix.values.data(), values, out);
      return;
    default:
      // Weights lie node by node, one run of points each. `out` must not overlap `values`, which
      // later points still read.
      for (std::size_t k = 0; k < kInterpolationPoints; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j < kInterpolationNodes; ++j) {
          sum = sum + matrix.values[j * kInterpolationPoints + k] * values[j];
        }
        out[k] = sum;
      }
      return;
  }
}

}  // namespace

InterpolationMatrix build_interpolation_matrix() {
  InterpolationMatrix matrix;
  for (int r = 0; r < 20; ++r) {
    const double a = static_cast<double>(r - 9);
    for (int j = 0; j < 32; ++j) {
      // Points run from 1/32 to 1, between node 0 (row 9) and node 1 (row 10). At t = 1 the factor
      // t - 1 is zero, so row 10 alone has a nonzero weight there.
      const double t = static_cast<double>(j + 1) / 32.0;
      double value = 1.0;
      for (int m = -9; m <= 10; ++m) {
        if (m == r - 9) continue;
        const double node = static_cast<double>(m);
        value = value * ((t - node) / (a - node));
      }
      matrix.values[static_cast<std::size_t>(r) * 32 + static_cast<std::size_t>(j)] = value;
    }
  }
  matrix.kernel_level = select_decimator_kernel_level();
  return matrix;
}

SineKernelTable build_sine_kernel_table() {
  SineKernelTable table;
  // The mask makes the samples periodic: for i = 0, i + 1023 is the sample before the start, and
  // sample 1024 is exactly sample 0.
  const auto y = [](std::size_t j) {
    return math::sin(static_cast<double>(j & 1023u) * 0x1p-10 * kKernelTwoPi);
  };
  for (std::size_t i = 0; i < kSineSegments; ++i) {
    const double ym = y(i + 1023);
    const double y0 = y(i);
    const double y1 = y(i + 1);
    const double y2 = y(i + 2);
    double* segment = table.segments.data() + i * 4;
    segment[0] = y0;
    // Coefficients of the cubic through the samples at x = -1, 0, 1 and 2. At x = 1 they sum to
    // y1, so adjoining segments meet, up to rounding.
    segment[1] = ((ym / -3.0 + y1) - y0 * 0.5) - y2 / 6.0;
    segment[2] = (ym + y1) * 0.5 - y0;
    segment[3] = (y0 - y1) * 0.5 + (y2 - ym) / 6.0;
  }
  table.kernel_level = select_decimator_kernel_level();
  return table;
}

DecimatorCoefficients build_decimator_coefficients() {
  DecimatorCoefficients coefficients;
  const double zeroth = bessel_i0(25.0);
  for (std::size_t j = 0; j < 16; ++j) {
    // f takes the odd values -31 to -1, so the division below never meets zero.
    const double f = 2.0 * static_cast<double>(j) - 31.0;
    const double w = kaiser_window(f * 0.03125, zeroth);
    coefficients.halfband[j] = w * (math::sin(f * kHalfPi) / (f * kPi));
  }
  for (std::size_t j = 0; j < 65; ++j) {
    const double h = static_cast<double>(j) - 64.0;
    // At h = 0 the quotient would be 0 / 0; 0.435 is its limit, 1.36659280431156 / pi.
    const double c = j == 64 ? 0.435 : math::sin(h * 1.36659280431156) / (h * kPi);
    coefficients.final[j] = c * kaiser_window(h * 0.015625, zeroth);
  }
  double s = 0.0;
  for (std::size_t j = 0; j < 64; ++j) s = s + coefficients.final[j];
  // The array holds one half and the centre of a symmetric filter, so the half counts twice and
  // the centre once; all 129 mirrored taps then sum to 1.
  s = s + s;
  s = s + coefficients.final[64];
  for (double& tap : coefficients.final) tap = tap / s;
  double half = 0.0;
  for (double tap : coefficients.halfband) half = half + tap;
  // The 16 stored taps are scaled to sum to 0.25, or 0.5 with their mirror images.
  const double g = 0.25 / half;
  for (double& tap : coefficients.halfband) tap = tap * g;
  coefficients.kernel_level = select_decimator_kernel_level();
  coefficients.wide_interval = cpu::active_vector_level() >= cpu::VectorLevel::Avx2 ? 1 : 0;
  return coefficients;
}

double sine_kernel_read(const SineKernelTable& table, double phase) noexcept {
  if (!std::isfinite(phase)) return 0.0;
  double f = (phase - std::floor(phase)) * 1024.0;
  // A tiny negative phase such as -1e-20 rounds to a fraction of exactly 1, giving 1024; it wraps
  // to 0. Phase -0.25 gives 768.
  if (!(f < 1024.0)) f = 0.0;
  const auto index = static_cast<std::size_t>(std::clamp(f, 0.0, 65535.0));
  const double x = f - static_cast<double>(index);
  const double* c = table.segments.data() + std::min<std::size_t>(index, 1023) * 4;
  return ((c[3] * x + c[2]) * x + c[1]) * x + c[0];
}

void sine_kernel_read32(const SineKernelTable& table, std::span<const double, 32> phases,
                        std::span<double, 32> out) noexcept {
  for (std::size_t k = 0; k < 32; ++k) out[k] = sine_kernel_read(table, phases[k]);
}

void cardinal_interpolate_block(const InterpolationMatrix& matrix,
                                std::span<const double, 60> nodes, bool uniform, double increment,
                                std::span<double, 96> out) noexcept {
  for (std::size_t c = 0; c < 3; ++c) {
    double values[kInterpolationNodes];
    for (std::size_t j = 0; j < kInterpolationNodes; ++j) values[j] = nodes[j * 3 + c];
    double* channel = out.data() + c * kInterpolationPoints;
    // A uniform phase is a straight line from node 0, held in values[9]; the last point is
    // values[9] + increment.
    if (c == kPhaseChannel && uniform) {
      for (std::size_t k = 0; k < kInterpolationPoints; ++k) {
        channel[k] = (static_cast<double>(k + 1) * increment) * 0.03125 + values[9];
      }
      continue;
    }
    // Copying a constant channel keeps it exact, since the rounded weights need not sum to exactly
    // 1.
    const bool constant =
        !std::isnan(values[0]) && std::all_of(values + 1, values + kInterpolationNodes,
                                              [&](double v) { return v == values[0]; });
    if (constant) {
      std::fill(channel, channel + kInterpolationPoints, values[0]);
      continue;
    }
    interpolate_channel(matrix, values, channel);
  }
}

void periodic_cubic_table_block(const SineKernelTable& table, std::span<const double, 32> phases,
                                std::span<double, 32> out) noexcept {
  switch (table.kernel_level) {
    case 2:
      phase_vector::cubic_table_avx512(table.segments.data(), phases.data(), out.data());
      return;
    case 1:
      phase_vector::cubic_table_avx(table.segments.data(), phases.data(), out.data());
      return;
    default:
      sine_kernel_read32(table, phases, out);
      return;
  }
}

}  // namespace veltrane::synth
