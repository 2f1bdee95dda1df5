#include "core/math/math.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "core/base/internal_error.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_lanes.hpp"
#include "core/math/math_log.hpp"
#include "core/math/math_sin_short.hpp"
#include "core/math/math_trig.hpp"

namespace veltrane::math {

using lanes::ScalarLanes;

double exp(double x) { return lanes::exp<ScalarLanes>(x); }
double expm1(double x) { return lanes::expm1<ScalarLanes>(x); }
double tanh(double x) { return lanes::tanh<ScalarLanes>(x); }
double sin(double x) { return lanes::sin<ScalarLanes>(x); }
double cos(double x) { return lanes::cos<ScalarLanes>(x); }
double sin_turns(double t) { return lanes::sin_turns<ScalarLanes>(t); }
double cos_turns(double t) { return lanes::cos_turns<ScalarLanes>(t); }
float exp(float x) { return static_cast<float>(lanes::exp<ScalarLanes>(x)); }
float expm1(float x) { return static_cast<float>(lanes::expm1<ScalarLanes>(x)); }
float tanh(float x) { return static_cast<float>(lanes::tanh<ScalarLanes>(x)); }

namespace {

// The binary32 sine of a moderate argument, 2^-8 <= |x| <= 8 (an LFO's
// turn times 2 pi), without the general reduction: r = x - k pi/2 with pi/2
// in two parts (k <= 5 times the first, of 33 bits, and x less that product
// are exact, the latter by Sterbenz's lemma; r's error is below 2^-84 while
// |r| > 2^-30 for every such binary32 x), then the series of sin r to r^13
// or of cos r to r^14 (truncated below 2^-45 of the result on [-pi/4, pi/4]),
// each by Estrin's scheme. The binary64 value is within 2^-43 of the result
// of the full function, whose own error is below 2^-52; it is taken only
// when no binary32 rounding boundary lies within 2^14 of its ulps (at least
// 2^-39 of the result), where both round alike. Otherwise, and outside the
// range, the full function decides. The exhaustive test holds every binary32
// input of the range to the full function's bits.
constexpr double kQuickSinTwoOverPi = sin_short::kTwoOverPi;
constexpr double kQuickSinHalfPi1 = sin_short::kHalfPi1;
constexpr double kQuickSinHalfPi2 = sin_short::kHalfPi2;
constexpr double kQuickSinRound = sin_short::kRound;

float quick_or_full_sin(float x) {
  const float a = x < 0.0f ? -x : x;
  if (!(a >= sin_short::kFirst && a <= sin_short::kLast)) {
    return static_cast<float>(lanes::sin<ScalarLanes>(x));
  }
  const double v = static_cast<double>(x);
  const double k = (v * kQuickSinTwoOverPi + kQuickSinRound) - kQuickSinRound;
  const double r = (v - k * kQuickSinHalfPi1) - k * kQuickSinHalfPi2;
  const int q = static_cast<int>(k) & 3;
  const double z = r * r;
  // Both series by Estrin's scheme, for a shorter chain of dependent steps.
  const double z2 = z * z;
  const double z4 = z2 * z2;
  double y = 0.0;
  if ((q & 1) != 0) {
    const double low = (-0.5 + z * (1.0 / 24.0)) + z2 * (-1.0 / 720.0 + z * (1.0 / 40320.0));
    const double high = (-1.0 / 3628800.0 + z * (1.0 / 479001600.0)) + z2 * (-1.0 / 87178291200.0);
    y = 1.0 + z * (low + z4 * high);
  } else {
    const double low =
        (-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0));
    const double high = -1.0 / 39916800.0 + z * (1.0 / 6227020800.0);
    y = r + (r * z) * (low + z4 * high);
  }
  if ((q & 2) != 0) y = -y;
  // The low 29 bits of y's significand: a binary32 rounding boundary lies
  // at 2^28 of them.
  const std::uint64_t low = std::bit_cast<std::uint64_t>(y) & sin_short::kLowMask;
  const std::uint64_t boundary = sin_short::kBoundary;
  const std::uint64_t distance = low > boundary ? low - boundary : boundary - low;
  if (distance <= sin_short::kMargin) return static_cast<float>(lanes::sin<ScalarLanes>(x));
  return static_cast<float>(y);
}

// The binary32 tangent of a filter's prewarp argument, 2^-14 <= |x| <= 1.5,
// the same way: r = x - k pi/2 for k = 0 or +-1 (exact up to the second
// part's rounding, |x| - pi/2's first part by Sterbenz's lemma), the series
// of sin r to r^13 and of cos r to r^14 (each below 2^-45 of its value),
// and tan x as sin r / cos r, or -cos r / sin r for odd k. The quotient is
// within 2^-43 of the full function's result and is taken only where no
// binary32 rounding boundary lies within 2^14 of its ulps; otherwise, and
// outside the range, the full function decides. The exhaustive test holds
// every binary32 input of the range to the full function's bits.
float quick_or_full_tan(float x) {
  const float a = x < 0.0f ? -x : x;
  if (!(a >= 0x1p-14f && a <= 1.5f)) return static_cast<float>(lanes::tan<ScalarLanes>(x));
  const double v = static_cast<double>(x);
  const double k = (v * kQuickSinTwoOverPi + kQuickSinRound) - kQuickSinRound;
  const double r = (v - k * kQuickSinHalfPi1) - k * kQuickSinHalfPi2;
  const double z = r * r;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double cos_low = (-0.5 + z * (1.0 / 24.0)) + z2 * (-1.0 / 720.0 + z * (1.0 / 40320.0));
  const double cos_high =
      (-1.0 / 3628800.0 + z * (1.0 / 479001600.0)) + z2 * (-1.0 / 87178291200.0);
  const double c = 1.0 + z * (cos_low + z4 * cos_high);
  const double sin_low =
      (-1.0 / 6.0 + z * (1.0 / 120.0)) + z2 * (-1.0 / 5040.0 + z * (1.0 / 362880.0));
  const double sin_high = -1.0 / 39916800.0 + z * (1.0 / 6227020800.0);
  const double s = r + (r * z) * (sin_low + z4 * sin_high);
  const double y = k == 0.0 ? s / c : -c / s;
  const std::uint64_t low = std::bit_cast<std::uint64_t>(y) & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t boundary = std::uint64_t{1} << 28;
  const std::uint64_t distance = low > boundary ? low - boundary : boundary - low;
  if (distance <= (std::uint64_t{1} << 14)) return static_cast<float>(lanes::tan<ScalarLanes>(x));
  return static_cast<float>(y);
}

// The binary32 2^x of a moderate argument, 2^-20 <= |x| <= 64 (pitch and
// cutoff ratios), the same way: k the nearest integer, f = x - k exact,
// e^(f ln 2) by its series to the 13th power (truncated below 2^-57) by
// Estrin's scheme, and the power of two applied exactly. The value is within
// 2^-50 of the full function's result and is taken only where no binary32
// rounding boundary lies within 2^14 of its ulps; otherwise, and outside the
// range, the full function decides. The exhaustive test holds every binary32
// input of the range to the full function's bits.
constexpr double kQuickExp2Ln2 = 0x1.62e42fefa39efp-1;

float quick_or_full_exp2(float x) {
  const float a = x < 0.0f ? -x : x;
  if (!(a >= 0x1p-20f && a <= 64.0f)) return static_cast<float>(lanes::exp2<ScalarLanes>(x));
  const double v = static_cast<double>(x);
  const double k = (v + kQuickSinRound) - kQuickSinRound;
  const double t = (v - k) * kQuickExp2Ln2;
  const double z = t * t;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double low = (0.5 + t * (1.0 / 6.0)) + z * (1.0 / 24.0 + t * (1.0 / 120.0));
  const double middle =
      (1.0 / 720.0 + t * (1.0 / 5040.0)) + z * (1.0 / 40320.0 + t * (1.0 / 362880.0));
  const double high = (1.0 / 3628800.0 + t * (1.0 / 39916800.0)) +
                      z * (1.0 / 479001600.0 + t * (1.0 / 6227020800.0));
  const double e = 1.0 + (t + z * ((low + z2 * middle) + z4 * high));
  const std::uint64_t low_bits = std::bit_cast<std::uint64_t>(e) & ((std::uint64_t{1} << 29) - 1);
  const std::uint64_t boundary = std::uint64_t{1} << 28;
  const std::uint64_t distance = low_bits > boundary ? low_bits - boundary : boundary - low_bits;
  if (distance <= (std::uint64_t{1} << 14)) return static_cast<float>(lanes::exp2<ScalarLanes>(x));
  const double power =
      std::bit_cast<double>(static_cast<std::uint64_t>(static_cast<std::int64_t>(k) + 1023) << 52);
  return static_cast<float>(e * power);
}

}  // namespace

float sin(float x) { return quick_or_full_sin(x); }
float cos(float x) { return static_cast<float>(lanes::cos<ScalarLanes>(x)); }
float sin_turns(float t) { return static_cast<float>(lanes::sin_turns<ScalarLanes>(t)); }
float cos_turns(float t) { return static_cast<float>(lanes::cos_turns<ScalarLanes>(t)); }
double tan(double x) { return lanes::tan<ScalarLanes>(x); }
double log(double x) { return lanes::log<ScalarLanes>(x); }
double log2(double x) { return lanes::log2<ScalarLanes>(x); }
double log1p(double x) { return lanes::log1p<ScalarLanes>(x); }
double exp2(double x) { return lanes::exp2<ScalarLanes>(x); }
double pow(double x, double y) {
  // A positive finite base other than 1 and a finite exponent meet none of
  // C's rules: the short path takes the same steps and gives the same bits.
  if (x > 0.0 && x < lanes::kLogInf && x != 1.0 && y > -lanes::kLogInf && y < lanes::kLogInf) {
    const lanes::Pair<ScalarLanes> la = x == 10.0
                                            ? lanes::Pair<ScalarLanes>{kPowLog10Hi, kPowLog10Lo}
                                            : lanes::pow_base_log<ScalarLanes>(x);
    return lanes::pow_with_log_of_positive<ScalarLanes>(y, la);
  }
  return lanes::pow<ScalarLanes>(x, y);
}
double log10(double x) { return lanes::log10<ScalarLanes>(x); }
float log10(float x) { return static_cast<float>(lanes::log10<ScalarLanes>(x)); }
float tan(float x) { return quick_or_full_tan(x); }
float log(float x) { return static_cast<float>(lanes::log<ScalarLanes>(x)); }
float log2(float x) { return static_cast<float>(lanes::log2<ScalarLanes>(x)); }
float log1p(float x) { return static_cast<float>(lanes::log1p<ScalarLanes>(x)); }
float exp2(float x) { return quick_or_full_exp2(x); }
float pow(float x, float y) { return static_cast<float>(lanes::pow<ScalarLanes>(x, y)); }

namespace {

template <class T, T (*kFunction)(T)>
void scalar_block(const T* in, T* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kFunction(in[i]);
}

// The same with the function's steps inlined in the loop, for tanh and
// expm1, whose calls cost a good part of their time (measured; exp's inlined
// loop was no faster).
template <class T, T (*kFunction)(T)>
[[gnu::flatten]] void scalar_block_inline(const T* in, T* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kFunction(in[i]);
}

void scalar_pow_block(double base, const double* y, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = pow(base, y[i]);
}

void scalar_pow_block_of_log(double base, double, double, const double* y, double* out,
                             std::size_t count) {
  scalar_pow_block(base, y, out, count);
}

// Whether the processor has the fused multiply-add, probed once before
// main (a use before that takes the plain AVX2 forms: the same bits).
bool math_has_fma() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("fma") != 0;
}
const bool kMathHasFma = math_has_fma();

const BlockForms& forms(MathIsa isa) {
  static const std::array<const BlockForms*, 4> table{&kScalarForms, &kSse2Forms, &kAvx2Forms,
                                                      &kAvx512Forms};
  const auto index = static_cast<std::size_t>(isa);
  base::ensure(index < table.size(), "math: instruction set has block forms");
  if (isa == MathIsa::Avx2 && kMathHasFma) return kAvx2FmaForms;
  return *table[index];
}

template <class T>
void run(MathIsa isa, Function f, std::span<const T> in, std::span<T> out) {
  base::ensure(in.size() == out.size(), "math: block of equal lengths");
  const auto index = static_cast<std::size_t>(f);
  if constexpr (sizeof(T) == sizeof(double)) {
    forms(isa).f64[index](in.data(), out.data(), in.size());
  } else {
    forms(isa).f32[index](in.data(), out.data(), in.size());
  }
}

}  // namespace

const BlockForms kScalarForms{
    {scalar_block<double, exp>, scalar_block_inline<double, expm1>,
     scalar_block_inline<double, tanh>, scalar_block<double, sin>, scalar_block<double, cos>,
     scalar_block<double, sin_turns>, scalar_block<double, cos_turns>, scalar_block<double, tan>,
     scalar_block<double, log>, scalar_block<double, log2>, scalar_block<double, log1p>,
     scalar_block<double, exp2>, scalar_block<double, log10>},
    {scalar_block<float, exp>, scalar_block_inline<float, expm1>, scalar_block_inline<float, tanh>,
     scalar_block<float, sin>, scalar_block<float, cos>, scalar_block<float, sin_turns>,
     scalar_block<float, cos_turns>, scalar_block<float, tan>, scalar_block<float, log>,
     scalar_block<float, log2>, scalar_block<float, log1p>, scalar_block<float, exp2>,
     scalar_block<float, log10>},
    scalar_pow_block,
    scalar_pow_block_of_log,
};

const char* math_isa_name(MathIsa isa) {
  switch (isa) {
    case MathIsa::Scalar:
      return "scalar";
    case MathIsa::Sse2:
      return "sse2";
    case MathIsa::Avx2:
      return "avx2";
    case MathIsa::Avx512:
      return "avx512";
  }
  return "scalar";
}

#define VT_MATH_BLOCK(name, function)                                         \
  void name(MathIsa isa, std::span<const double> in, std::span<double> out) { \
    run(isa, Function::function, in, out);                                    \
  }                                                                           \
  void name(MathIsa isa, std::span<const float> in, std::span<float> out) {   \
    run(isa, Function::function, in, out);                                    \
  }
VT_MATH_BLOCK(exp_block, Exp)
VT_MATH_BLOCK(expm1_block, Expm1)
VT_MATH_BLOCK(tanh_block, Tanh)
VT_MATH_BLOCK(sin_block, Sin)
VT_MATH_BLOCK(cos_block, Cos)
VT_MATH_BLOCK(sin_turns_block, SinTurns)
VT_MATH_BLOCK(cos_turns_block, CosTurns)
VT_MATH_BLOCK(tan_block, Tan)
VT_MATH_BLOCK(log_block, Log)
VT_MATH_BLOCK(log2_block, Log2)
VT_MATH_BLOCK(log1p_block, Log1p)
VT_MATH_BLOCK(exp2_block, Exp2)
VT_MATH_BLOCK(log10_block, Log10)
#undef VT_MATH_BLOCK

void pow_block(MathIsa isa, double base, std::span<const double> y, std::span<double> out) {
  base::ensure(y.size() == out.size(), "math: block of equal lengths");
  if (base == 10.0) {
    forms(isa).pow_f64_of_log(base, kPowLog10Hi, kPowLog10Lo, y.data(), out.data(), y.size());
    return;
  }
  forms(isa).pow_f64(base, y.data(), out.data(), y.size());
}

}  // namespace veltrane::math
