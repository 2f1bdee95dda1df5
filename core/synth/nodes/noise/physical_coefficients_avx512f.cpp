// Eight sections per step. Compiled with -mavx512f and called only when the
// processor and operating system support AVX-512F.
#include <immintrin.h>

#include <cstdint>

#include "core/synth/nodes/noise/physical_coefficient_kernels.hpp"

namespace veltrane::synth::noise_lanes {
namespace {

struct Avx8 {
  __m512d v;
  Avx8(double x) : v(_mm512_set1_pd(x)) {}  // NOLINT: broadcast, as a scalar converts
  explicit Avx8(__m512d x) : v(x) {}
};

Avx8 operator+(Avx8 a, Avx8 b) { return Avx8(_mm512_add_pd(a.v, b.v)); }
Avx8 operator-(Avx8 a, Avx8 b) { return Avx8(_mm512_sub_pd(a.v, b.v)); }
Avx8 operator*(Avx8 a, Avx8 b) { return Avx8(_mm512_mul_pd(a.v, b.v)); }
Avx8 operator/(Avx8 a, Avx8 b) { return Avx8(_mm512_div_pd(a.v, b.v)); }
// Flips the sign bit, as scalar negation does (zeros included).
Avx8 operator-(Avx8 a) {
  return Avx8(_mm512_castsi512_pd(
      _mm512_xor_si512(_mm512_castpd_si512(a.v), _mm512_set1_epi64(INT64_MIN))));
}
// The zero-masked form: GCC 12 warns about the plain form's undefined
// pass-through operand.
Avx8 lane_sqrt(Avx8 a) { return Avx8(_mm512_maskz_sqrt_pd(0xFF, a.v)); }
Avx8 lane_select_equal(Avx8 a, Avx8 b, Avx8 equal, Avx8 other) {
  return Avx8(_mm512_mask_blend_pd(_mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ), other.v, equal.v));
}
Avx8 lane_load(Avx8*, const double* p) { return Avx8(_mm512_loadu_pd(p)); }
void lane_store(double* p, Avx8 a) { _mm512_storeu_pd(p, a.v); }

constexpr std::size_t kWidth = 8;

}  // namespace

std::size_t pole_sets_avx512f(double sample_rate, const double* frequencies, PoleOutputs out,
                              std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) pole_group<Avx8>(sample_rate, frequencies, out, i);
  return i;
}

std::size_t coefficients_avx512f(double sample_rate, const double* frequencies, double zero_ratio,
                                 double x, PoleArrays poles, SectionOutputs out,
                                 std::size_t count) noexcept {
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) {
    coefficient_group<Avx8>(sample_rate, frequencies, zero_ratio, x, poles, out, i);
  }
  return i;
}

}  // namespace veltrane::synth::noise_lanes
