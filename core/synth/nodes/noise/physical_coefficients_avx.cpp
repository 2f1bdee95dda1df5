// Four sections per step. Compiled with -mavx and called only when the
// processor and operating system support AVX.
#include <immintrin.h>

#include "core/synth/nodes/noise/physical_coefficient_kernels.hpp"

namespace veltrane::synth::noise_lanes {
namespace {

struct Avx4 {
  __m256d v;
  Avx4(double x) : v(_mm256_set1_pd(x)) {}  // NOLINT: broadcast, as a scalar converts
  explicit Avx4(__m256d x) : v(x) {}
};

Avx4 operator+(Avx4 a, Avx4 b) { return Avx4(_mm256_add_pd(a.v, b.v)); }
Avx4 operator-(Avx4 a, Avx4 b) { return Avx4(_mm256_sub_pd(a.v, b.v)); }
Avx4 operator*(Avx4 a, Avx4 b) { return Avx4(_mm256_mul_pd(a.v, b.v)); }
Avx4 operator/(Avx4 a, Avx4 b) { return Avx4(_mm256_div_pd(a.v, b.v)); }
// Flips the sign bit, as scalar negation does (zeros included).
Avx4 operator-(Avx4 a) { return Avx4(_mm256_xor_pd(a.v, _mm256_set1_pd(-0.0))); }
Avx4 lane_sqrt(Avx4 a) { return Avx4(_mm256_sqrt_pd(a.v)); }
// Bitwise rather than a blend: compiled for AVX alone, a blend of a compare
// becomes a branch per lane.
Avx4 lane_select_equal(Avx4 a, Avx4 b, Avx4 equal, Avx4 other) {
  const __m256d mask = _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ);
  return Avx4(_mm256_or_pd(_mm256_and_pd(mask, equal.v), _mm256_andnot_pd(mask, other.v)));
}
Avx4 lane_load(Avx4*, const double* p) { return Avx4(_mm256_loadu_pd(p)); }
void lane_store(double* p, Avx4 a) { _mm256_storeu_pd(p, a.v); }

constexpr std::size_t kWidth = 4;

}  // namespace

std::size_t pole_sets_avx(double sample_rate, const double* frequencies, PoleOutputs out,
                          std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) pole_group<Avx4>(sample_rate, frequencies, out, i);
  return i;
}

std::size_t coefficients_avx(double sample_rate, const double* frequencies, double zero_ratio,
                             double x, PoleArrays poles, SectionOutputs out,
                             std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) {
    coefficient_group<Avx4>(sample_rate, frequencies, zero_ratio, x, poles, out, i);
  }
  return i;
}

}  // namespace veltrane::synth::noise_lanes
