// Exact rational polynomials for the bound tests: products, compositions with
// affine maps and integrals over [0, 1], all in GMP rationals.
#pragma once

#include <gmpxx.h>

#include <cstddef>
#include <vector>

namespace veltrane::interval::ref {

// Coefficients in ascending powers.
using Polynomial = std::vector<mpq_class>;

inline Polynomial multiply(const Polynomial& p, const Polynomial& q) {
  if (p.empty() || q.empty()) return {};
  Polynomial r(p.size() + q.size() - 1, mpq_class(0));
  for (std::size_t i = 0; i < p.size(); ++i) {
    for (std::size_t j = 0; j < q.size(); ++j) r[i + j] += p[i] * q[j];
  }
  return r;
}

inline Polynomial add(const Polynomial& p, const Polynomial& q) {
  Polynomial r(std::max(p.size(), q.size()), mpq_class(0));
  for (std::size_t i = 0; i < p.size(); ++i) r[i] += p[i];
  for (std::size_t i = 0; i < q.size(); ++i) r[i] += q[i];
  return r;
}

inline Polynomial power(const Polynomial& p, unsigned e) {
  Polynomial r{mpq_class(1)};
  for (unsigned i = 0; i < e; ++i) r = multiply(r, p);
  return r;
}

// p(q(x)).
inline Polynomial compose(const Polynomial& p, const Polynomial& q) {
  Polynomial r;
  for (std::size_t i = p.size(); i-- > 0;) r = add(multiply(r, q), Polynomial{p[i]});
  return r;
}

inline mpq_class evaluate(const Polynomial& p, const mpq_class& x) {
  mpq_class v = 0;
  for (std::size_t i = p.size(); i-- > 0;) v = v * x + p[i];
  return v;
}

inline mpq_class integral01(const Polynomial& p) {
  mpq_class sum = 0;
  for (std::size_t i = 0; i < p.size(); ++i) sum += p[i] / mpq_class(static_cast<long>(i + 1));
  return sum;
}

// B_k(a + b x) = C(7, k) t^k (1 - t)^(7 - k) with t = a + b x.
inline Polynomial bernstein_of_affine(unsigned k, const mpq_class& a, const mpq_class& b) {
  static constexpr long kBinomial[8] = {1, 7, 21, 35, 35, 21, 7, 1};
  const Polynomial t{a, b};
  const Polynomial rest{1 - a, -b};
  return multiply(Polynomial{mpq_class(kBinomial[k])}, multiply(power(t, k), power(rest, 7 - k)));
}

}  // namespace veltrane::interval::ref
