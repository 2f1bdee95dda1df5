// The one-pole smoother every gliding parameter uses: effect-node parameters,
// the effect units' internal glides and the engine's gains. One step per
// frame; a coefficient of 1 jumps straight to the target.
#pragma once

#include <cmath>
#include <cstdint>

namespace veltrane::dsp {

struct OnePoleSmoother {
  double current = 0.0;
  double target = 0.0;
  // 0 < coefficient <= 1.
  double coefficient = 1.0;
  friend bool operator==(const OnePoleSmoother&, const OnePoleSmoother&) = default;
};

// Starts at rest on `value` (0 when not finite). A time constant of at most
// one rounding unit, or a non-finite time or rate, gives coefficient 1.
OnePoleSmoother one_pole_smoother_new(double value, double smoothing_ms,
                                      double sample_rate) noexcept;

// One frame. A difference too large to be finite is bridged by the weighted
// sum instead, so the value stays finite.
inline double one_pole_smoother_step(OnePoleSmoother& smoother) noexcept {
  if (smoother.coefficient == 1.0) {
    smoother.current = smoother.target;
  } else if (const double difference = smoother.target - smoother.current;
             std::isfinite(difference)) {
    smoother.current += smoother.coefficient * difference;
  } else {
    smoother.current =
        smoother.target * smoother.coefficient + (1.0 - smoother.coefficient) * smoother.current;
  }
  return smoother.current;
}

// `frames` steps at once, in closed form (for fast-forwarding over a block).
double smoother_advance_frames(OnePoleSmoother& smoother, std::uint64_t frames) noexcept;

}  // namespace veltrane::dsp
