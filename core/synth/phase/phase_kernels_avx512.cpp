// Eight binary64 lanes. Compiled with -mavx512f and called only when the
// processor and operating system support AVX-512F.
#include <immintrin.h>

#include "core/synth/phase/phase_lane_kernels.hpp"
#include "core/synth/phase/phase_vector_kernels.hpp"

namespace veltrane::synth::phase_lanes {
namespace {

struct Avx8 {
  __m512d v;
  Avx8() : v(_mm512_setzero_pd()) {}
  Avx8(double x) : v(_mm512_set1_pd(x)) {}  // NOLINT: broadcast, as a scalar converts
  explicit Avx8(__m512d x) : v(x) {}
};

Avx8 operator+(Avx8 a, Avx8 b) { return Avx8(_mm512_add_pd(a.v, b.v)); }
Avx8 operator*(Avx8 a, Avx8 b) { return Avx8(_mm512_mul_pd(a.v, b.v)); }
Avx8 lane_load(Avx8*, const double* p) { return Avx8(_mm512_loadu_pd(p)); }
void lane_store(double* p, Avx8 a) { _mm512_storeu_pd(p, a.v); }
Avx8 lane_floor(Avx8 a) {
  // The zero-masked form: GCC 12 warns about the plain form's undefined
  // pass-through operand.
  return Avx8(_mm512_maskz_roundscale_pd(0xFF, a.v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
Avx8 lane_finite_or_zero(Avx8 a) {
  // x - x is 0 exactly for finite x and NaN otherwise.
  const __mmask8 finite =
      _mm512_cmp_pd_mask(_mm512_sub_pd(a.v, a.v), _mm512_setzero_pd(), _CMP_EQ_OQ);
  return Avx8(_mm512_maskz_mov_pd(finite, a.v));
}
Avx8 lane_below_or_zero(Avx8 t, double limit) {
  const __mmask8 inside = _mm512_cmp_pd_mask(t.v, _mm512_setzero_pd(), _CMP_GE_OQ) &
                          _mm512_cmp_pd_mask(t.v, _mm512_set1_pd(limit), _CMP_LT_OQ);
  return Avx8(_mm512_maskz_mov_pd(inside, t.v));
}

constexpr std::size_t kWidth = 8;

}  // namespace
}  // namespace veltrane::synth::phase_lanes

namespace veltrane::synth::phase_vector {

using phase_lanes::Avx8;
using phase_lanes::kWidth;

void halfband_group_avx512(const double* c, const double* even, const double* odd,
                           const std::uint32_t* positions, std::size_t first,
                           double* out) noexcept {
  phase_lanes::halfband_lane_group<Avx8, kWidth>(c, even, odd, positions, first, out);
}

double final_fir_avx512(const double* h, const double* w) noexcept {
  return phase_lanes::final_fir_lanes<Avx8, kWidth>(h, w);
}

void interpolate_avx512(const double* matrix, const double* values, double* out) noexcept {
  phase_lanes::interpolate_lanes<Avx8, kWidth>(matrix, values, out);
}

void cubic_table_avx512(const double* segments, const double* phases, double* out) noexcept {
  phase_lanes::cubic_table_lanes<Avx8, kWidth>(segments, phases, out);
}

}  // namespace veltrane::synth::phase_vector
