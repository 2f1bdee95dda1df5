// The constants of the binary32 sine's short reduction (2^-8 <= |x| <= 8):
// the scalar form in math.cpp and the AVX2 block form in
// math_sin_short_avx2.hpp take the same operations on them, so both give the
// same bits.
#pragma once

#include <cstdint>

namespace veltrane::math::sin_short {

inline constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
inline constexpr double kHalfPi1 = 0x1.921fb544p+0;
inline constexpr double kHalfPi2 = 0x1.0b4611a626331p-34;
// 1.5 x 2^52: a sum with it rounds to an integer.
inline constexpr double kRound = 6755399441055744.0;
inline constexpr float kFirst = 0x1p-8f;
inline constexpr float kLast = 8.0f;
// A binary32 rounding boundary lies at 2^28 of the low 29 bits of the
// binary64 value's significand; the short value is taken only farther than
// 2^14 of them from it.
inline constexpr std::uint64_t kLowMask = (std::uint64_t{1} << 29) - 1;
inline constexpr std::uint64_t kBoundary = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMargin = std::uint64_t{1} << 14;

}  // namespace veltrane::math::sin_short
