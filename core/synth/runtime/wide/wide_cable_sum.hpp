// The cable sum of one wide input: terms of offset + scale * value added to
// -0.0, or, compensated, exactly in a double-double pair. Shared by the wide
// input rules and the resolved wide pass, so both round alike.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/math/fused_multiply_add.hpp"

namespace veltrane::synth {

// The compensated form keeps every rounding error (the product's from a
// fused multiply-add, each addition's from a two-sum) in `low`, so the sum
// is exact up to the final rounding of high + low. Inlined everywhere, so a
// caller built for the FMA instructions makes the fused multiply-add one
// instruction (the same exactly rounded result as the library's call).
struct WideCableSum {
  bool compensated = false;
  double high = -0.0;
  double low = 0.0;

  [[gnu::always_inline]] static void add(double& high, double& low, double term) noexcept {
    const double sum = high + term;
    const double term_part = sum - high;
    const double high_part = sum - term_part;
    low += (high - high_part) + (term - term_part);
    high = sum;
  }

  [[gnu::always_inline]] void term(double scale, double value, double offset) noexcept {
    if (!compensated) {
      high += offset + scale * value;
      return;
    }
    const double product = scale * value;
    low += math::fma(scale, value, -product);
    add(high, low, product);
    add(high, low, offset);
  }

  double result() const noexcept { return low == 0.0 ? high : high + low; }
};

// A sum that is not finite gives 0; any other is held within -1e6..=1e6.
inline double sanitize_wide_cable_sum(double sum) noexcept {
  if (!std::isfinite(sum)) return 0.0;
  return std::clamp(sum, -1.0e6, 1.0e6);
}

}  // namespace veltrane::synth
