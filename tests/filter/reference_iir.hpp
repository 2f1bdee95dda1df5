// Long-double references for the filter tests: polynomials in z^-1, the bilinear
// transform of analog prototypes, and a direct-form recursion to run them.
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <random>
#include <utility>
#include <vector>

namespace veltrane::filter::test {

using Real = long double;
// Coefficients of ascending powers of z^-1 (or of s for analog prototypes).
using Poly = std::vector<Real>;

inline Poly add(const Poly& a, const Poly& b) {
  Poly out(std::max(a.size(), b.size()), 0.0L);
  for (std::size_t i = 0; i < a.size(); ++i) out[i] += a[i];
  for (std::size_t i = 0; i < b.size(); ++i) out[i] += b[i];
  return out;
}

inline Poly multiply(const Poly& a, const Poly& b) {
  Poly out(a.size() + b.size() - 1, 0.0L);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
  }
  return out;
}

inline Poly scaled(const Poly& a, Real factor) {
  Poly out = a;
  for (Real& value : out) value *= factor;
  return out;
}

inline Poly power(const Poly& a, int exponent) {
  Poly out{1.0L};
  for (int i = 0; i < exponent; ++i) out = multiply(out, a);
  return out;
}

// Maps an analog polynomial in s (ascending powers, degree <= order) through
// s = (1 / g) (1 - z^-1) / (1 + z^-1), multiplied by g^order (1 + z^-1)^order.
inline Poly bilinear(const Poly& analog, int order, Real g) {
  const Poly minus{1.0L, -1.0L};
  const Poly plus{1.0L, 1.0L};
  Poly out{0.0L};
  for (std::size_t power_of_s = 0; power_of_s < analog.size(); ++power_of_s) {
    // s^n contributes g^(order - n) (1 - z^-1)^n (1 + z^-1)^(order - n).
    Real factor = 1.0L;
    for (int i = 0; i < order - static_cast<int>(power_of_s); ++i) factor *= g;
    out = add(out, scaled(multiply(power(minus, static_cast<int>(power_of_s)),
                                   power(plus, order - static_cast<int>(power_of_s))),
                          analog[power_of_s] * factor));
  }
  return out;
}

inline std::complex<Real> evaluate_at(const Poly& p, Real omega) {
  std::complex<Real> sum = 0.0L;
  const std::complex<Real> z_inverse = std::polar(1.0L, -omega);
  std::complex<Real> term = 1.0L;
  for (const Real c : p) {
    sum += c * term;
    term *= z_inverse;
  }
  return sum;
}

// Direct form I: a[0] y[n] = sum b[i] x[n-i] - sum_{i>=1} a[i] y[n-i].
class DirectForm {
 public:
  DirectForm(Poly numerator, Poly denominator)
      : b_(std::move(numerator)),
        a_(std::move(denominator)),
        x_(b_.size(), 0.0L),
        y_(a_.size(), 0.0L) {}

  Real step(Real x) {
    for (std::size_t i = x_.size() - 1; i > 0; --i) x_[i] = x_[i - 1];
    x_[0] = x;
    Real sum = 0.0L;
    for (std::size_t i = 0; i < b_.size(); ++i) sum += b_[i] * x_[i];
    for (std::size_t i = 1; i < a_.size(); ++i) sum -= a_[i] * y_[i - 1];
    const Real out = sum / a_[0];
    for (std::size_t i = y_.size() - 1; i > 0; --i) y_[i] = y_[i - 1];
    y_[0] = out;
    return out;
  }

 private:
  Poly b_;
  Poly a_;
  std::vector<Real> x_;
  std::vector<Real> y_;  // y_[i] holds y[n - 1 - i] before a step
};

// A reproducible noise input in [-amplitude, amplitude].
inline std::vector<double> noise(std::size_t count, double amplitude, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> distribution(-amplitude, amplitude);
  std::vector<double> out(count);
  for (double& value : out) value = distribution(engine);
  return out;
}

}  // namespace veltrane::filter::test
