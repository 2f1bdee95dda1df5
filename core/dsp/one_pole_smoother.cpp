/*
 * Builds a smoother from a time constant and advances one by many frames without looping.
 */
#include "core/dsp/one_pole_smoother.hpp"

#include <algorithm>
#include <limits>

#include "core/math/math.hpp"

namespace veltrane::dsp {

OnePoleSmoother one_pole_smoother_new(double value, double smoothing_ms,
                                      double sample_rate) noexcept {
  const double start = std::isfinite(value) ? value : 0.0;
  double coefficient = 1.0;
  if (std::isfinite(smoothing_ms) && std::isfinite(sample_rate)) {
    const double frames = std::max(sample_rate, 1.0) * std::max(smoothing_ms, 0.0) * 0.001;
    if (std::isfinite(frames) && frames > std::numeric_limits<double>::epsilon()) {
      // This is 1 - exp(-1 / frames); expm1 keeps precision when frames is large. 10 ms at 48000
      // Hz is 480 frames and gives about 0.00208.
      coefficient = -math::expm1(-1.0 / frames);
    }
  }
  return {start, start, coefficient};
}

double smoother_advance_frames(OnePoleSmoother& smoother, std::uint64_t frames) noexcept {
  if (frames == 0 || smoother.current == smoother.target) return smoother.current;
  // Handled apart because log1p(-1) is minus infinity.
  if (smoother.coefficient == 1.0) {
    smoother.current = smoother.target;
    return smoother.current;
  }
  // e is (1 - coefficient)^frames - 1. With coefficient 0.5 and 2 frames it is -0.75, so moving
  // from 0 to 1 gives 0.75, as two single steps would.
  const double e = math::expm1(static_cast<double>(frames) * math::log1p(-smoother.coefficient));
  if (e == -1.0) {
    smoother.current = smoother.target;
  } else if (const double difference = smoother.target - smoother.current;
             std::isfinite(difference)) {
    smoother.current = smoother.current - difference * e;
  } else {
    smoother.current = smoother.current * (e + 1.0) - smoother.target * e;
  }
  return smoother.current;
}

}  // namespace veltrane::dsp
