// Four binary64 lanes. Compiled with -mavx (no AVX2, no FMA) and called only
// when the processor and operating system support AVX.
#include <immintrin.h>

#include "core/synth/phase/phase_lane_kernels.hpp"
#include "core/synth/phase/phase_vector_kernels.hpp"

namespace veltrane::synth::phase_lanes {
namespace {

struct Avx4 {
  __m256d v;
  Avx4() : v(_mm256_setzero_pd()) {}
  Avx4(double x) : v(_mm256_set1_pd(x)) {}  // NOLINT: broadcast, as a scalar converts
  explicit Avx4(__m256d x) : v(x) {}
};

Avx4 operator+(Avx4 a, Avx4 b) { return Avx4(_mm256_add_pd(a.v, b.v)); }
Avx4 operator*(Avx4 a, Avx4 b) { return Avx4(_mm256_mul_pd(a.v, b.v)); }
Avx4 lane_load(Avx4*, const double* p) { return Avx4(_mm256_loadu_pd(p)); }
void lane_store(double* p, Avx4 a) { _mm256_storeu_pd(p, a.v); }
Avx4 lane_floor(Avx4 a) { return Avx4(_mm256_floor_pd(a.v)); }
Avx4 lane_finite_or_zero(Avx4 a) {
  // x - x is 0 exactly for finite x and NaN otherwise.
  const __m256d finite = _mm256_cmp_pd(_mm256_sub_pd(a.v, a.v), _mm256_setzero_pd(), _CMP_EQ_OQ);
  return Avx4(_mm256_and_pd(a.v, finite));
}
Avx4 lane_below_or_zero(Avx4 t, double limit) {
  const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(t.v, _mm256_setzero_pd(), _CMP_GE_OQ),
                                       _mm256_cmp_pd(t.v, _mm256_set1_pd(limit), _CMP_LT_OQ));
  return Avx4(_mm256_and_pd(t.v, inside));
}

constexpr std::size_t kWidth = 4;

}  // namespace
}  // namespace veltrane::synth::phase_lanes

namespace veltrane::synth::phase_vector {

using phase_lanes::Avx4;
using phase_lanes::kWidth;

void halfband_group_avx(const double* c, const double* even, const double* odd,
                        const std::uint32_t* positions, std::size_t first, double* out) noexcept {
  phase_lanes::halfband_lane_group<Avx4, kWidth>(c, even, odd, positions, first, out);
}

double final_fir_avx(const double* h, const double* w) noexcept {
  return phase_lanes::final_fir_lanes<Avx4, kWidth>(h, w);
}

void interpolate_avx(const double* matrix, const double* values, double* out) noexcept {
  phase_lanes::interpolate_lanes<Avx4, kWidth>(matrix, values, out);
}

void cubic_table_avx(const double* segments, const double* phases, double* out) noexcept {
  phase_lanes::cubic_table_lanes<Avx4, kWidth>(segments, phases, out);
}

}  // namespace veltrane::synth::phase_vector
