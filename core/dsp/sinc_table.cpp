/*
 * Computes each coefficient row in binary64, normalises it and stores it as binary32. The window
 * depends on phase and tap but not on cutoff, so it is worked out once and reused for every level.
 * Rows are appended by level, then phase, which is the order row() relies on.
 */
#include "core/dsp/sinc_table.hpp"

#include <algorithm>
#include <cmath>

#include "core/dsp/kaiser.hpp"
#include "core/math/math.hpp"

namespace veltrane::dsp {
namespace {

constexpr double kPhaseStep = -0.001953125;   // -1/512
constexpr double kHalfSpanInverse = 0.03125;  // the window spans +-32 samples

SincCoefficientTable build_table() {
  const double i0_beta = bessel_i0_series(kKaiserBeta * 0.5);

  // The window moves with the phase, so each phase has its own row.
  std::vector<double> window(static_cast<std::size_t>(kSincPhases) * kSincTaps);
  for (int phase = 0; phase < kSincPhases; ++phase) {
    for (int tap = 0; tap < kSincTaps; ++tap) {
      const double x = ((phase * kPhaseStep) + (tap - 31.0)) * kHalfSpanInverse;
      // Both Bessel arguments are halved alike, so the window is exactly 1 at its centre.
      const double z = std::sqrt(std::max(1.0 - x * x, 0.0)) * kKaiserBeta * 0.5;
      window[static_cast<std::size_t>(phase) * kSincTaps + tap] = bessel_i0_series(z) / i0_beta;
    }
  }

  SincCoefficientTable table;
  table.values.reserve(kSincTableSize);
  double row[kSincTaps];
  for (int level = 0; level < kSincLevels; ++level) {
    const double cutoff = 0.4 / (level * 0.03125 + 1.0);
    for (int phase = 0; phase < kSincPhases; ++phase) {
      double sum = 0.0;
      for (int tap = 0; tap < kSincTaps; ++tap) {
        const double d = (phase * kPhaseStep) + (tap - 31.0);
        // The limit at d = 0, reached at phase 0, tap 31 and phase 512, tap 32.
        double h = d == 0.0 ? cutoff + cutoff
                            : math::sin((cutoff * 6.283185307179586) * d) / (d * 3.141592653589793);
        h = h * window[static_cast<std::size_t>(phase) * kSincTaps + tap];
        row[tap] = h;
        sum = sum + h;
      }
      // Needs the finished sum, hence a second pass.
      for (int tap = 0; tap < kSincTaps; ++tap) {
        table.values.push_back(static_cast<float>(row[tap] / sum));
      }
    }
  }
  return table;
}

}  // namespace

const SincCoefficientTable& sinc_coefficient_table() {
  static const SincCoefficientTable table = build_table();
  return table;
}

}  // namespace veltrane::dsp
