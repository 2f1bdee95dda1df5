/*
 * Gives the tests their exact yardstick: doubles become GMP rationals without rounding, enclosures
 * are tested against rational or MPFR values, rationals are rounded down or up to doubles, and
 * doubles are compared by their bits.
 */
#include "tests/interval/reference.hpp"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <limits>

namespace veltrane::interval::ref {

mpq_class exact(double value) {
  // Rationals have no infinity or NaN, so the value must be finite; the helpers below sort out
  // infinite ends before they call this.
  mpq_class q;
  mpq_set_d(q.get_mpq_t(), value);
  return q;
}

namespace {

bool at_most(double end, const mpq_class& value) {
  if (end == -std::numeric_limits<double>::infinity()) return true;
  if (end == std::numeric_limits<double>::infinity()) return false;
  return exact(end) <= value;
}
bool at_least(double end, const mpq_class& value) {
  if (end == std::numeric_limits<double>::infinity()) return true;
  if (end == -std::numeric_limits<double>::infinity()) return false;
  return exact(end) >= value;
}

}  // namespace

bool contains(const Enclosure& enclosure, const mpq_class& value) {
  if (std::isnan(enclosure.lower) || std::isnan(enclosure.upper)) return false;
  return at_most(enclosure.lower, value) && at_least(enclosure.upper, value);
}

bool contains(const Enclosure& enclosure, const mpfr_t value) {
  // mpfr_cmp_d returns 0 for a NaN, which would pass as equal, so NaN ends must be refused first.
  if (std::isnan(enclosure.lower) || std::isnan(enclosure.upper)) return false;
  return mpfr_cmp_d(value, enclosure.lower) >= 0 && mpfr_cmp_d(value, enclosure.upper) <= 0;
}

double floor_double(const mpq_class& value) {
  // mpq to double truncates toward zero; correct the direction afterwards.
  const double d = mpq_get_d(value.get_mpq_t());
  // A value beyond the largest double rounds down to that double; one below the lowest has only
  // -infinity beneath it.
  if (std::isinf(d)) return d > 0 ? std::numeric_limits<double>::max() : d;
  const mpq_class e = exact(d);
  if (e <= value) {
    // Truncation may land far below for huge values: step up while allowed.
    double next = std::nextafter(d, std::numeric_limits<double>::infinity());
    while (!std::isinf(next) && exact(next) <= value) {
      next = std::nextafter(next, std::numeric_limits<double>::infinity());
    }
    // next is now the first double above the value, so one step back gives the floor.
    return std::nextafter(next, -std::numeric_limits<double>::infinity());
  }
  // Truncation moved a negative value up, as with -1/3, so the floor is one step below d.
  return std::nextafter(d, -std::numeric_limits<double>::infinity());
}

// A zero comes back as -0.0, which same_bits tells apart from 0.0.
double ceil_double(const mpq_class& value) { return -floor_double(-value); }

bool same_bits(double a, double b) {
  // Unlike ==, this separates 0.0 from -0.0 and lets a NaN equal itself.
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(const Enclosure& a, const Enclosure& b) {
  return same_bits(a.lower, b.lower) && same_bits(a.upper, b.upper);
}

std::string hex_bits(double value) {
  return fmt::format("0x{:016X}", std::bit_cast<std::uint64_t>(value));
}

}  // namespace veltrane::interval::ref
