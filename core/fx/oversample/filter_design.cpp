/*
 * Computes two filter tables: the half-band from a windowed-sinc loop here, the low-pass by
 * handing its range, centre and norm to the shared Kaiser sinc routine.
 */
#include "core/fx/oversample/filter_design.hpp"

#include <algorithm>
#include <cmath>

#include "core/dsp/kaiser.hpp"
#include "core/fx/kernels/kaiser_sinc.hpp"
#include "core/math/math.hpp"

namespace veltrane::fx {

HalfbandCoefficients design_halfband_kaiser_24() noexcept {
  constexpr float kHalfPi = 1.5707964f;
  constexpr float kPi = 3.1415927f;
  constexpr float kBeta = 8.0f;
  constexpr float kHalfLength = 23.0f;
  const float norm = static_cast<float>(dsp::bessel_i0_series(static_cast<double>(kBeta) / 2.0));
  HalfbandCoefficients h{};
  for (std::size_t j = 0; j < kHalfbandCoefficients; ++j) {
    const float e = static_cast<float>(2 * static_cast<int>(j) - 23);
    // e is odd, so the divisor is never zero; j = 11 and j = 12 give e = -1 and 1, both about
    // 0.318.
    const float ideal = math::sin(e * kHalfPi) / (e * kPi);
    const float ratio = e / kHalfLength;
    // At e = -23 and 23 the root's operand is zero; the clamp keeps rounding from taking it
    // negative.
    const float argument = kBeta * std::sqrt(std::max(0.0f, 1.0f - ratio * ratio));
    const double window = dsp::bessel_i0_series(static_cast<double>(argument) / 2.0);
    h[j] = ideal * (static_cast<float>(window) / norm);
  }
  return h;
}

std::array<float, kKaiserLowpassTaps> design_kaiser_lowpass_79() noexcept {
  std::array<float, kKaiserLowpassTaps> taps{};
  kaiser_sinc_taps(0, kKaiserLowpassTaps, kKaiserLowpassCentre, kaiser_sinc_norm(), taps);
  return taps;
}

}  // namespace veltrane::fx
