/*
 * Checks and routes four lane-wise enclosure operations, and supplies their scalar forms. Each
 * packed entry point first compares the array lengths, then (except the multipoint one) settles an
 * exactly zero factor itself, and only then views the enclosures as raw double pairs for a kernel.
 * The choice between AVX2 and scalar rests on the caller's level and on a processor check cached
 * for the process. Results go into the caller's target array, which is also an input.
 */
#include "core/interval/packed_kernels.hpp"

#include <cmath>
#include <type_traits>

#include "core/base/internal_error.hpp"
#include "core/interval/packed_lanes.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace veltrane::interval {
namespace {

// Lane k occupies doubles 2k and 2k + 1, so another member or padding in Enclosure would shift all
// lanes after the first.
static_assert(std::is_standard_layout_v<Enclosure> && sizeof(Enclosure) == 2 * sizeof(double),
              "the vector kernels read enclosures as (lower, upper) pairs");

constexpr const char* kLengthText = "packed enclosure arrays have equal lengths";

// The result spans twice as many doubles as the span has lanes; callers pass the count separately,
// in enclosures.
const double* pairs(std::span<const Enclosure> lanes) {
  return reinterpret_cast<const double*>(lanes.data());
}
double* pairs(std::span<Enclosure> lanes) { return reinterpret_cast<double*>(lanes.data()); }

const Enclosure* enclosures(const double* pairs) {
  return reinterpret_cast<const Enclosure*>(pairs);
}
Enclosure* enclosures(double* pairs) { return reinterpret_cast<Enclosure*>(pairs); }

// The level comes from the caller and proves nothing about the processor, so a nonzero level still
// needs the hardware check.
bool use_avx2(std::uint8_t level) { return level != 0 && lanes::avx2_usable(); }

}  // namespace

namespace lanes {

bool avx2_usable() noexcept {
  // Reads the detected level, not the active one, and keeps the first answer; lowering the active
  // level changes packed_kernel_level but not this.
  static const bool usable = cpu::detected_vector_level() >= cpu::VectorLevel::Avx2;
  return usable;
}

void multiply_accumulate_scalar(const double* s, const double* src, double* dst,
                                std::size_t count) noexcept {
  const Enclosure scale = *enclosures(s);
  const Enclosure* source = enclosures(src);
  Enclosure* target = enclosures(dst);
  for (std::size_t k = 0; k < count; ++k) {
    // With target [1, 2], scale [2, 3] and source [1, 1] the product is [2, 3] and the new target
    // [3, 5], before any outward rounding.
    target[k] = interval_add_zero_aware(target[k], interval_mul_zero_aware(scale, source[k]));
  }
}

void horner_step_scalar(const double* s, const double* src, double* dst,
                        std::size_t count) noexcept {
  const Enclosure point = *enclosures(s);
  const Enclosure* source = enclosures(src);
  Enclosure* target = enclosures(dst);
  for (std::size_t k = 0; k < count; ++k) {
    // The old target is multiplied before the source is added: target [1, 2], point [3, 3] and
    // source [1, 1] give [4, 7] before rounding.
    target[k] = interval_add_zero_aware(interval_mul_zero_aware(target[k], point), source[k]);
  }
}

void horner_step_multipoint_scalar(const double* x, const double* src, double* dst,
                                   std::size_t count) noexcept {
  const Enclosure* points = enclosures(x);
  const Enclosure* source = enclosures(src);
  Enclosure* target = enclosures(dst);
  for (std::size_t k = 0; k < count; ++k) {
    target[k] = interval_add_zero_aware(interval_mul_zero_aware(target[k], points[k]), source[k]);
  }
}

void symmetric_accumulate_scalar(double w, const double* a, const double* b, double* dst,
                                 std::size_t count) noexcept {
  const Enclosure* first = enclosures(a);
  const Enclosure* second = enclosures(b);
  Enclosure* target = enclosures(dst);
  const bool w_finite = std::isfinite(w);
  for (std::size_t k = 0; k < count; ++k) {
    const Enclosure sum = interval_add_zero_aware(first[k], second[k]);
    Enclosure scaled;
    // Zero times an infinite or NaN weight has no defined value, so such a lane takes the whole
    // line; a finite weight contributes exact zero.
    if (is_exact_zero(sum)) {
      scaled = w_finite ? Enclosure{0.0, 0.0} : kWholeLine;
    } else {
      scaled = interval_scale_outward(sum, w);
    }
    target[k] = interval_add_zero_aware(target[k], scaled);
  }
}

}  // namespace lanes

std::uint8_t packed_kernel_level() noexcept {
  // The comparisons rely on the enumerators being ordered by capability. Levels 1 and 2 take the
  // same path here, since use_avx2 only tests for nonzero.
  const cpu::VectorLevel level = cpu::active_vector_level();
  if (level < cpu::VectorLevel::Avx2) return 0;
  return level >= cpu::VectorLevel::Avx512f ? 2 : 1;
}

void packed_multiply_accumulate(std::uint8_t level, const Enclosure& s,
                                std::span<const Enclosure> src, std::span<Enclosure> dst) {
  // The kernels get one count, taken from dst, so a shorter src would be read past its end.
  // Checking before the zero test reports a mismatch even when s is zero.
  base::ensure(src.size() == dst.size(), kLengthText);
  if (is_exact_zero(s)) return;
  const double* scale = &s.lower;
  if (use_avx2(level)) {
    lanes::multiply_accumulate_avx2(scale, pairs(src), pairs(dst), dst.size());
  } else {
    lanes::multiply_accumulate_scalar(scale, pairs(src), pairs(dst), dst.size());
  }
}

void packed_horner_step(std::uint8_t level, const Enclosure& s, std::span<const Enclosure> src,
                        std::span<Enclosure> dst) {
  base::ensure(src.size() == dst.size(), kLengthText);
  // A zero point removes the old target entirely, even where its ends are infinite, so dst needs
  // no arithmetic and gets the exact bits of src.
  if (is_exact_zero(s)) {
    for (std::size_t k = 0; k < dst.size(); ++k) dst[k] = src[k];
    return;
  }
  const double* point = &s.lower;
  if (use_avx2(level)) {
    lanes::horner_step_avx2(point, pairs(src), pairs(dst), dst.size());
  } else {
    lanes::horner_step_scalar(point, pairs(src), pairs(dst), dst.size());
  }
}

void packed_horner_step_multipoint(std::span<const Enclosure> x, std::span<const Enclosure> src,
                                   std::span<Enclosure> dst) {
  base::ensure(x.size() == dst.size() && src.size() == dst.size(), kLengthText);
  // There is no level argument, so lowering the active vector level does not move this operation
  // to the scalar kernel.
  if (lanes::avx2_usable()) {
    lanes::horner_step_multipoint_avx2(pairs(x), pairs(src), pairs(dst), dst.size());
  } else {
    lanes::horner_step_multipoint_scalar(pairs(x), pairs(src), pairs(dst), dst.size());
  }
}

void packed_symmetric_accumulate(std::uint8_t level, double w, std::span<const Enclosure> a,
                                 std::span<const Enclosure> b, std::span<Enclosure> dst) {
  base::ensure(a.size() == dst.size() && b.size() == dst.size(), kLengthText);
  // Also true for -0.0. A NaN weight compares unequal and goes on to the kernel, while the AVX2
  // form counts on w being nonzero here.
  if (w == 0.0) return;
  if (use_avx2(level)) {
    lanes::symmetric_accumulate_avx2(w, pairs(a), pairs(b), pairs(dst), dst.size());
  } else {
    lanes::symmetric_accumulate_scalar(w, pairs(a), pairs(b), pairs(dst), dst.size());
  }
}

}  // namespace veltrane::interval
