// Setting and signal sanitising shared by the filter designs: non-finite values
// take a fixed default, then a fixed clamp applies.
#pragma once

#include <cmath>

namespace veltrane::filter {

// min(upper, max(lower, value)).
template <class Real>
constexpr Real clamp_to(Real value, Real lower, Real upper) noexcept {
  const Real raised = value < lower ? lower : value;
  return upper < raised ? upper : raised;
}

template <class Real>
Real finite_or(Real value, Real fallback) noexcept {
  return std::isfinite(value) ? value : fallback;
}

// A non-finite value becomes `fallback`, then the clamp applies.
template <class Real>
Real sanitize_setting(Real value, Real fallback, Real lower, Real upper) noexcept {
  return clamp_to(finite_or(value, fallback), lower, upper);
}

// Signals and states: non-finite to 0, magnitude limited to 1e6.
template <class Real>
Real sanitize_signal(Real value) noexcept {
  return std::isfinite(value) ? clamp_to(value, Real(-1e6), Real(1e6)) : Real(0);
}

}  // namespace veltrane::filter
