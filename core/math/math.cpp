#include "core/math/math.hpp"

#include <array>
#include <cstddef>

#include "core/base/internal_error.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_lanes.hpp"
#include "core/math/math_log.hpp"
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
float sin(float x) { return static_cast<float>(lanes::sin<ScalarLanes>(x)); }
float cos(float x) { return static_cast<float>(lanes::cos<ScalarLanes>(x)); }
float sin_turns(float t) { return static_cast<float>(lanes::sin_turns<ScalarLanes>(t)); }
float cos_turns(float t) { return static_cast<float>(lanes::cos_turns<ScalarLanes>(t)); }
double tan(double x) { return lanes::tan<ScalarLanes>(x); }
double log(double x) { return lanes::log<ScalarLanes>(x); }
double log2(double x) { return lanes::log2<ScalarLanes>(x); }
double log1p(double x) { return lanes::log1p<ScalarLanes>(x); }
double exp2(double x) { return lanes::exp2<ScalarLanes>(x); }
double pow(double x, double y) { return lanes::pow<ScalarLanes>(x, y); }
double log10(double x) { return lanes::log10<ScalarLanes>(x); }
float log10(float x) { return static_cast<float>(lanes::log10<ScalarLanes>(x)); }
float tan(float x) { return static_cast<float>(lanes::tan<ScalarLanes>(x)); }
float log(float x) { return static_cast<float>(lanes::log<ScalarLanes>(x)); }
float log2(float x) { return static_cast<float>(lanes::log2<ScalarLanes>(x)); }
float log1p(float x) { return static_cast<float>(lanes::log1p<ScalarLanes>(x)); }
float exp2(float x) { return static_cast<float>(lanes::exp2<ScalarLanes>(x)); }
float pow(float x, float y) { return static_cast<float>(lanes::pow<ScalarLanes>(x, y)); }

namespace {

template <class T, T (*kFunction)(T)>
void scalar_block(const T* in, T* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kFunction(in[i]);
}

void scalar_pow_block(double base, const double* y, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = pow(base, y[i]);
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
    {scalar_block<double, exp>, scalar_block<double, expm1>, scalar_block<double, tanh>,
     scalar_block<double, sin>, scalar_block<double, cos>, scalar_block<double, sin_turns>,
     scalar_block<double, cos_turns>, scalar_block<double, tan>, scalar_block<double, log>,
     scalar_block<double, log2>, scalar_block<double, log1p>, scalar_block<double, exp2>,
     scalar_block<double, log10>},
    {scalar_block<float, exp>, scalar_block<float, expm1>, scalar_block<float, tanh>,
     scalar_block<float, sin>, scalar_block<float, cos>, scalar_block<float, sin_turns>,
     scalar_block<float, cos_turns>, scalar_block<float, tan>, scalar_block<float, log>,
     scalar_block<float, log2>, scalar_block<float, log1p>, scalar_block<float, exp2>,
     scalar_block<float, log10>},
    scalar_pow_block,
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
  forms(isa).pow_f64(base, y.data(), out.data(), y.size());
}

}  // namespace veltrane::math
