#include "core/synth/nodes/trigger_delay/trigger_time.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace veltrane::synth {
namespace {

using Limbs = std::array<std::uint64_t, 4>;

// Binary32 values are whole multiples of 2^-149; a rate of at least 4096 Hz
// is a whole multiple of 2^-11. Times in units of 2^-149 ms times the rate in
// units of 2^-11 Hz are products in units of 2^-160.
constexpr int kTimeScaleBits = 149;
constexpr int kRateScaleBits = 11;
constexpr int kProductScaleBits = kTimeScaleBits + kRateScaleBits;

// |value| x 2^149 as an integer (value finite, |value| < 2^64).
Limbs scaled_magnitude(float value) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t exponent = (bits >> 23) & 0xFFu;
  std::uint64_t mantissa = bits & 0x7FFFFFu;
  int shift = 0;  // |value| = mantissa x 2^(shift - 149)
  if (exponent != 0) {
    mantissa |= 0x800000u;
    shift = static_cast<int>(exponent) - 1;
  }
  Limbs out{};
  const int limb = shift / 64;
  const int bit = shift % 64;
  out[limb] = mantissa << bit;
  if (bit != 0 && limb + 1 < 4) out[limb + 1] = mantissa >> (64 - bit);
  return out;
}

int limbs_compare(const Limbs& a, const Limbs& b) noexcept {
  for (int i = 3; i >= 0; --i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

Limbs limbs_add(const Limbs& a, const Limbs& b) noexcept {
  Limbs out{};
  unsigned __int128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned __int128 sum = carry + a[i] + b[i];
    out[i] = static_cast<std::uint64_t>(sum);
    carry = sum >> 64;
  }
  return out;
}

// a - b for a >= b.
Limbs limbs_subtract(const Limbs& a, const Limbs& b) noexcept {
  Limbs out{};
  std::uint64_t borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint64_t d = a[i] - b[i];
    const std::uint64_t next = (a[i] < b[i]) || (d < borrow) ? 1 : 0;
    out[i] = d - borrow;
    borrow = next;
  }
  return out;
}

// a x m; the caller keeps the product below 2^256.
Limbs limbs_multiply(const Limbs& a, std::uint64_t m) noexcept {
  Limbs out{};
  unsigned __int128 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a[i]) * m + carry;
    out[i] = static_cast<std::uint64_t>(product);
    carry = product >> 64;
  }
  return out;
}

std::uint64_t rate_units(float rate) noexcept {
  return static_cast<std::uint64_t>(std::ldexp(static_cast<double>(rate), kRateScaleBits));
}

}  // namespace

TriggerTimeConverter trigger_time_converter_new(float rate) noexcept {
  TriggerTimeConverter converter;
  converter.rate = std::isfinite(rate) ? std::clamp(rate, 8000.0f, 1536000.0f) : 48000.0f;
  converter.limit.limbs = limbs_multiply(scaled_magnitude(60000.0f), rate_units(converter.rate));
  return converter;
}

std::uint64_t trigger_time_samples(const TriggerTimeConverter& converter, float ms,
                                   float offset_ms) noexcept {
  const float offset = std::isfinite(offset_ms) ? std::clamp(offset_ms, -60000.0f, 60000.0f) : 0.0f;
  const float time = std::isfinite(ms) ? std::clamp(ms, 0.0f, 60000.0f) : 0.0f;
  const Limbs a = scaled_magnitude(time);
  const Limbs b = scaled_magnitude(offset);
  Limbs total{};
  if (!std::signbit(offset)) {
    total = limbs_add(a, b);
  } else if (limbs_compare(a, b) > 0) {
    total = limbs_subtract(a, b);
  } else {
    return 0;
  }
  Limbs product = limbs_multiply(total, rate_units(converter.rate));
  if (limbs_compare(product, converter.limit.limbs) > 0) product = converter.limit.limbs;
  // ceil(product / 2^160), then ceil of that over 1000: nested ceilings of
  // positive divisors equal the ceiling of the whole quotient.
  constexpr int kLimb = kProductScaleBits / 64;
  constexpr int kBit = kProductScaleBits % 64;
  const std::uint64_t low_bits = product[kLimb] & ((std::uint64_t{1} << kBit) - 1);
  bool remainder = low_bits != 0;
  for (int i = 0; i < kLimb; ++i) remainder = remainder || product[i] != 0;
  const std::uint64_t whole = (product[kLimb] >> kBit) | (product[kLimb + 1] << (64 - kBit));
  const std::uint64_t units = whole + (remainder ? 1 : 0);
  return units / 1000 + (units % 1000 != 0 ? 1 : 0);
}

}  // namespace veltrane::synth
