// The Kaiser window's Bessel series, shared by the sinc table and the
// fractional delay designer so both windows round identically.
#pragma once

namespace veltrane::dsp {

// The window shape both designers use.
inline constexpr double kKaiserBeta = 8.6;

// Power series of the modified Bessel function I0 at 2z (z is half the
// argument), truncated once a term falls below 1e-12 of the sum and after
// at most 23 terms beyond the leading 1.
double bessel_i0_series(double z) noexcept;

}  // namespace veltrane::dsp
