#include "core/synth/phase/derivative_anchors.hpp"

#include <limits>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

std::int64_t signed_euclidean_remainder(std::int64_t x, std::int64_t divisor) {
  base::ensure(divisor != 0, "Euclidean remainder by zero");
  base::ensure(!(x == std::numeric_limits<std::int64_t>::min() && divisor == -1),
               "Euclidean remainder overflows");
  const std::int64_t r = x % divisor;
  if (r >= 0) return r;
  return divisor > 0 ? r + divisor : r - divisor;
}

}  // namespace veltrane::synth
