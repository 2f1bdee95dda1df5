// The block kernels of the reconstructed phase reading written once over a
// lane type: halfband outputs, the final return filter, the interpolation
// matrix product and the periodic cubic table. Each translation unit that
// includes this header instantiates them with its own lane type, defined in
// that unit's anonymous namespace, so no instantiation is shared between
// units compiled for different instruction sets. Every lane does exactly the
// scalar arithmetic in the scalar order, so all widths give the same bits.
//
// A lane type L provides: a constructor from double (broadcast), + and *,
// `lane_load(L*, const double*)`, `lane_store(double*, L)`, and for the
// table kernel `lane_floor(L)`, `lane_finite_or_zero(L)` and
// `lane_below_or_zero(L t, double limit)` (t where 0 <= t < limit, else 0).
#pragma once

#include <cstddef>
#include <cstdint>

namespace veltrane::synth::phase_lanes {

// Outputs [first, first + kWidth) of one halfband stage. `even` is the doubled
// 128-entry even ring, `odd` the 32-entry odd ring, `positions[i]` the ring
// index after input pair i.
template <class L, std::size_t kWidth>
void halfband_lane_group(const double* c, const double* even, const double* odd,
                         const std::uint32_t* positions, std::size_t first, double* out) {
  L partial[4] = {L(0.0), L(0.0), L(0.0), L(0.0)};
  const std::uint32_t p = positions[first];
  for (std::uint32_t k = 0; k < 16; ++k) {
    const L early = lane_load(static_cast<L*>(nullptr), even + ((p + 64 - 31 + k) & 63u));
    const L late = lane_load(static_cast<L*>(nullptr), even + ((p + 64 - k) & 63u));
    partial[k & 3u] = partial[k & 3u] + L(c[k]) * (early + late);
  }
  double centre[kWidth];
  for (std::size_t j = 0; j < kWidth; ++j) centre[j] = odd[(positions[first + j] + 32 - 16) & 31u];
  const L sum = ((partial[0] + partial[1]) + partial[2]) + partial[3];
  lane_store(out + first, L(0.5) * lane_load(static_cast<L*>(nullptr), centre) + sum);
}

// The final filter over the 129 values `w`, oldest first: eight partial sums
// over k mod 8, each kWidth of them in one lane group.
template <class L, std::size_t kWidth>
double final_fir_lanes(const double* h, const double* w) {
  constexpr std::size_t kGroups = 8 / kWidth;
  L partial[kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) partial[g] = L(0.0);
  for (std::size_t block = 0; block < 64; block += 8) {
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t k = block + g * kWidth;
      double mirrored[kWidth];
      for (std::size_t j = 0; j < kWidth; ++j) mirrored[j] = w[128 - (k + j)];
      const L pair = lane_load(static_cast<L*>(nullptr), w + k) +
                     lane_load(static_cast<L*>(nullptr), mirrored);
      partial[g] = partial[g] + lane_load(static_cast<L*>(nullptr), h + k) * pair;
    }
  }
  double sums[8];
  for (std::size_t g = 0; g < kGroups; ++g) lane_store(sums + g * kWidth, partial[g]);
  double s = sums[0];
  for (std::size_t r = 1; r < 8; ++r) s = s + sums[r];
  return h[64] * w[64] + s;
}

// out[k] = sum over j of matrix[j][k] x values[j], accumulated in increasing j.
template <class L, std::size_t kWidth>
void interpolate_lanes(const double* matrix, const double* values, double* out) {
  for (std::size_t k = 0; k < 32; k += kWidth) {
    L sum(0.0);
    for (std::size_t j = 0; j < 20; ++j) {
      sum = sum + lane_load(static_cast<L*>(nullptr), matrix + j * 32 + k) * L(values[j]);
    }
    lane_store(out + k, sum);
  }
}

// The 1024-segment periodic cubic table at 32 phases; `segments` holds c0, c1,
// c2, c3 per segment. A non-finite phase reads as phase 0, whose value is
// segment 0's c0.
template <class L, std::size_t kWidth>
void cubic_table_lanes(const double* segments, const double* phases, double* out) {
  for (std::size_t k = 0; k < 32; k += kWidth) {
    const L x = lane_finite_or_zero(lane_load(static_cast<L*>(nullptr), phases + k));
    const L f = x + L(-1.0) * lane_floor(x);
    const L t = lane_below_or_zero(f * L(1024.0), 1024.0);
    double t_values[kWidth];
    lane_store(t_values, t);
    double whole[kWidth];
    double c[4][kWidth];
    for (std::size_t j = 0; j < kWidth; ++j) {
      const auto index = static_cast<std::uint32_t>(t_values[j]);
      whole[j] = static_cast<double>(index);
      for (std::size_t n = 0; n < 4; ++n) c[n][j] = segments[index * 4 + n];
    }
    const L u = t + L(-1.0) * lane_load(static_cast<L*>(nullptr), whole);
    const L c0 = lane_load(static_cast<L*>(nullptr), c[0]);
    const L c1 = lane_load(static_cast<L*>(nullptr), c[1]);
    const L c2 = lane_load(static_cast<L*>(nullptr), c[2]);
    const L c3 = lane_load(static_cast<L*>(nullptr), c[3]);
    lane_store(out + k, ((c3 * u + c2) * u + c1) * u + c0);
  }
}

}  // namespace veltrane::synth::phase_lanes
