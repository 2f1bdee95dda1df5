// The block forms of each instruction set, as the dispatch in math.cpp
// calls them (count values from in to out), one per function.
#pragma once

#include <cstddef>

namespace veltrane::math {

enum class Function {
  Exp,
  Expm1,
  Tanh,
  Sin,
  Cos,
  SinTurns,
  CosTurns,
  Tan,
  Log,
  Log2,
  Log1p,
  Exp2,
  Log10
};
inline constexpr std::size_t kFunctionCount = 13;

struct BlockForms {
  void (*f64[kFunctionCount])(const double* in, double* out, std::size_t count);
  void (*f32[kFunctionCount])(const float* in, float* out, std::size_t count);
  // base^y[i] for count exponents.
  void (*pow_f64)(double base, const double* y, double* out, std::size_t count);
  // The same with the base's logarithm given as the pair its own form takes.
  void (*pow_f64_of_log)(double base, double log_hi, double log_lo, const double* y, double* out,
                         std::size_t count);
};

// log 10 as the hi + lo pair the lanes' pow takes for it (the tests check
// it), so the decibels' base takes no logarithm per block.
inline constexpr double kPowLog10Hi = 0x1.26bb1bbb55516p+1;
inline constexpr double kPowLog10Lo = -0x1.f48b4aap-53;

extern const BlockForms kScalarForms;
extern const BlockForms kSse2Forms;
extern const BlockForms kAvx2Forms;
// kAvx2Forms' bits, with the fused multiply-add where the processor has it.
extern const BlockForms kAvx2FmaForms;
extern const BlockForms kAvx512Forms;

}  // namespace veltrane::math
