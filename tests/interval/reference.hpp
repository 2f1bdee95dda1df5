// Independent references for the interval tests: exact rationals (GMP) for
// binary64 arithmetic and polynomials, and high-precision values (MPFR) for
// constants and transcendental functions.
#pragma once

#include <gmpxx.h>
#include <mpfr.h>

#include <cstdint>
#include <string>

#include "core/interval/enclosure.hpp"

namespace veltrane::interval::ref {

// The exact value of a finite binary64.
mpq_class exact(double value);

// Whether the enclosure contains the exact rational (infinite ends count).
bool contains(const Enclosure& enclosure, const mpq_class& value);
// Whether the enclosure contains the MPFR value exactly.
bool contains(const Enclosure& enclosure, const mpfr_t value);

// Largest binary64 not above / smallest not below an exact rational (may be
// an infinity past the finite range).
double floor_double(const mpq_class& value);
double ceil_double(const mpq_class& value);

// Bitwise equality of two binary64 values and of two enclosures.
bool same_bits(double a, double b);
bool same_bits(const Enclosure& a, const Enclosure& b);

// Hex bit pattern, for failure messages and generated tables.
std::string hex_bits(double value);

// RAII MPFR number at the given precision.
class BigFloat {
 public:
  explicit BigFloat(mpfr_prec_t precision = 256) { mpfr_init2(value_, precision); }
  ~BigFloat() { mpfr_clear(value_); }
  BigFloat(const BigFloat&) = delete;
  BigFloat& operator=(const BigFloat&) = delete;
  mpfr_ptr get() { return value_; }
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

}  // namespace veltrane::interval::ref
