#include "core/math/math_reduce.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace veltrane::math::detail {
namespace {

// The bits of 2/pi after the binary point, the first at the top of the
// second word; the first word is zero so that a window may start before
// the binary point.
constexpr std::uint64_t kTwoOverPi[] = {
    0x0000000000000000u, 0xa2f9836e4e441529u, 0xfc2757d1f534ddc0u, 0xdb6295993c439041u,
    0xfe5163abdebbc561u, 0xb7246e3a424dd2e0u, 0x06492eea09d1921cu, 0xfe1deb1cb129a73eu,
    0xe88235f52ebb4484u, 0xe99c7026b45f7e41u, 0x3991d639835339f4u, 0x9c845f8bbdf9283bu,
    0x1ff897ffde05980fu, 0xef2f118b5a0a6d1fu, 0x6d367ecf27cb09b7u, 0x4f463f669e5fea2du,
    0x7527bac7ebe5f17bu, 0x3d0739f78a5292eau, 0x6bfb5fb11f8d5d08u, 0x56033046fc7b6babu,
    0xf0cfbc209af4361du,
};

constexpr double kHalfPiHi = 0x1.921fb54442d18p+0;
constexpr double kHalfPiLo = 0x1.1a62633145c07p-54;

using u128 = unsigned __int128;

// 64 bits of 2/pi starting at bit `position` of the table (0 = the top of
// its first word).
std::uint64_t window(int position) {
  const int word = position / 64;
  const int shift = position % 64;
  if (shift == 0) return kTwoOverPi[word];
  return (kTwoOverPi[word] << shift) | (kTwoOverPi[word + 1] >> (64 - shift));
}

}  // namespace

LargeReduction reduce_large_half_pi(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ffu);
  // |x| = m 2^e with a 53-bit integer m (|x| >= 2^20 is normal).
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;
  // Bits of 2/pi of weight above 2^(1 - e) give multiples of 4 pi/2 and are
  // left out; 192 bits from there on give (2/pi) |x| mod 4 to 2^-137.
  const int position = e - 1 + 63;
  const std::uint64_t w2 = window(position);
  const std::uint64_t w1 = window(position + 64);
  const std::uint64_t w0 = window(position + 128);
  // The low 192 bits of m W, in units of 2^-190.
  const u128 p0 = static_cast<u128>(m) * w0;
  const u128 p1 = static_cast<u128>(m) * w1 + static_cast<std::uint64_t>(p0 >> 64);
  const u128 p2 = static_cast<u128>(m) * w2 + static_cast<std::uint64_t>(p1 >> 64);
  const auto l0 = static_cast<std::uint64_t>(p0);
  const auto l1 = static_cast<std::uint64_t>(p1);
  const auto l2 = static_cast<std::uint64_t>(p2);
  // Two bits of quadrant, then the fraction's top 128 bits; rounding to the
  // nearest quadrant makes the fraction signed, in [-1/2, 1/2).
  const std::uint64_t f_hi = (l2 << 2) | (l1 >> 62);
  const std::uint64_t f_lo = (l1 << 2) | (l0 >> 62);
  std::uint64_t quadrant = ((l2 >> 62) + (f_hi >> 63)) & 3u;
  const u128 fraction = (static_cast<u128>(f_hi) << 64) | f_lo;
  const bool fraction_negative = (f_hi >> 63) != 0;
  u128 magnitude = fraction_negative ? ~fraction + 1 : fraction;
  double hi = 0.0;
  double lo = 0.0;
  if (magnitude != 0) {
    int lz = 0;
    const auto top = static_cast<std::uint64_t>(magnitude >> 64);
    lz = top != 0 ? std::countl_zero(top)
                  : 64 + std::countl_zero(static_cast<std::uint64_t>(magnitude));
    magnitude <<= lz;
    // The top 106 bits as two exact doubles, scaled by 2^-128.
    const auto first = static_cast<std::uint64_t>(magnitude >> 75);
    const auto second =
        static_cast<std::uint64_t>(magnitude >> 22) & ((std::uint64_t{1} << 53) - 1);
    const double f1 = std::ldexp(static_cast<double>(first), 75 - lz - 128);
    const double f2 = std::ldexp(static_cast<double>(second), 22 - lz - 128);
    // r = f pi/2 as hi + lo.
    const double split = 134217729.0;
    const auto halves = [&](double v, double& h, double& t) {
      const double c = split * v;
      h = c - (c - v);
      t = v - h;
    };
    const double p = f1 * kHalfPiHi;
    double ah = 0.0, al = 0.0, bh = 0.0, bl = 0.0;
    halves(f1, ah, al);
    halves(kHalfPiHi, bh, bl);
    const double err = (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
    const double tail = err + (f1 * kHalfPiLo + f2 * kHalfPiHi);
    hi = p + tail;
    lo = tail - (hi - p);
    if (fraction_negative) {
      hi = -hi;
      lo = -lo;
    }
  }
  if (negative) {
    quadrant = (4u - quadrant) & 3u;
    hi = -hi;
    lo = -lo;
  }
  return {static_cast<double>(quadrant), hi, lo};
}

}  // namespace veltrane::math::detail
