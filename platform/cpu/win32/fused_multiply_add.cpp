// Correctly rounded fused multiply-add for the Windows build. The C library
// of the cross toolchain computes fma and fmaf without rounding once, so its
// last bit differs from the Linux build's (and from the processor's own
// instruction) for some inputs; every std::fma of the engine links these
// instead, which makes a Windows render carry the same bytes as a Linux one.
// The processor's instruction where it has one; elsewhere an exact
// product and sum rounded once (round-to-odd, then to nearest).
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/cpu/cpu_features.hpp"

namespace veltrane::cpu {
namespace {

[[gnu::target("fma")]] double hardware_fma(double a, double b, double c) noexcept {
  return _mm_cvtsd_f64(_mm_fmadd_sd(_mm_set_sd(a), _mm_set_sd(b), _mm_set_sd(c)));
}

[[gnu::target("fma")]] float hardware_fmaf(float a, float b, float c) noexcept {
  return _mm_cvtss_f32(_mm_fmadd_ss(_mm_set_ss(a), _mm_set_ss(b), _mm_set_ss(c)));
}

bool has_fma_instruction() noexcept {
  // The instruction uses the YMM state only as AVX does: AVX2 machines and
  // the rare AVX machine with FMA.
  static const bool present = [] {
    if (detected_vector_level() < VectorLevel::Avx) return false;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    return (ecx & (1u << 12)) != 0;
  }();
  return present;
}

struct Pair {
  double high;
  double low;
};

Pair two_sum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// Exact while |a|, |b| and their product keep clear of overflow and underflow.
Pair two_product(double a, double b) noexcept {
  constexpr double kSplit = 134217729.0;  // 2^27 + 1
  const double p = a * b;
  const double ta = kSplit * a;
  const double a_high = ta - (ta - a);
  const double a_low = a - a_high;
  const double tb = kSplit * b;
  const double b_high = tb - (tb - b);
  const double b_low = b - b_high;
  return {p, ((a_high * b_high - p) + a_high * b_low + a_low * b_high) + a_low * b_low};
}

// a + b rounded to odd: when inexact, the neighbour whose last bit is 1.
double add_round_to_odd(double a, double b) noexcept {
  const Pair sum = two_sum(a, b);
  if (sum.low == 0.0) return sum.high;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(sum.high);
  if ((bits & 1u) != 0) return sum.high;
  // Toward the error's side of the exact sum.
  return std::nextafter(sum.high, sum.low > 0.0 ? std::numeric_limits<double>::infinity()
                                                : -std::numeric_limits<double>::infinity());
}

// Boldo and Melquiond's emulation: exact when every intermediate is a normal
// number; the exponents are checked for that first.
bool in_safe_range(double a, double b, double c) noexcept {
  int ea = 0, eb = 0, ec = 0;
  std::frexp(a, &ea);
  std::frexp(b, &eb);
  std::frexp(c, &ec);
  const int product = ea + eb;
  return ea > -480 && ea < 480 && eb > -480 && eb < 480 && product > -900 && product < 900 &&
         (c == 0.0 || (ec > -900 && ec < 900));
}

double software_fma(double a, double b, double c) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a == 0.0 || b == 0.0) {
    // The product is exact (a zero, an infinity or a NaN): one rounding.
    return a * b + c;
  }
  if (!in_safe_range(a, b, c)) {
    // Scaled by powers of two, exactly, into the safe range and back.
    int ea = 0, eb = 0;
    const double ma = std::frexp(a, &ea);
    const double mb = std::frexp(b, &eb);
    const double scaled_c = std::ldexp(c, -(ea + eb));
    if (std::ldexp(scaled_c, ea + eb) == c && std::isnormal(scaled_c)) {
      const double scaled = software_fma(ma, mb, scaled_c);
      const double result = std::ldexp(scaled, ea + eb);
      if (std::isnormal(result) && std::ldexp(result, -(ea + eb)) == scaled) return result;
    }
    // Results in the subnormal range: the long double form, one bit short
    // of exact in rare ties.
    return static_cast<double>(static_cast<long double>(a) * b + c);
  }
  const Pair product = two_product(a, b);
  const Pair sum = two_sum(c, product.high);
  return sum.high + add_round_to_odd(sum.low, product.low);
}

float software_fmaf(float a, float b, float c) noexcept {
  // The product of two floats is exact in a double; the sum rounded to odd
  // in 53 bits then rounds to nearest in 24 bits as the exact sum would.
  const double product = static_cast<double>(a) * static_cast<double>(b);
  if (!std::isfinite(product) || !std::isfinite(c)) return static_cast<float>(product + c);
  return static_cast<float>(add_round_to_odd(product, static_cast<double>(c)));
}

}  // namespace
}  // namespace veltrane::cpu

extern "C" double fma(double a, double b, double c) {
  if (veltrane::cpu::has_fma_instruction()) return veltrane::cpu::hardware_fma(a, b, c);
  return veltrane::cpu::software_fma(a, b, c);
}

extern "C" float fmaf(float a, float b, float c) {
  if (veltrane::cpu::has_fma_instruction()) return veltrane::cpu::hardware_fmaf(a, b, c);
  return veltrane::cpu::software_fmaf(a, b, c);
}
