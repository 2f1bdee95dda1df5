#include "core/math/math.hpp"

#include <array>
#include <cstddef>

#include "core/base/internal_error.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_isa.hpp"
#include "core/math/math_lanes.hpp"

namespace veltrane::math {

using lanes::ScalarLanes;

double exp(double x) { return lanes::exp<ScalarLanes>(x); }
double expm1(double x) { return lanes::expm1<ScalarLanes>(x); }
double tanh(double x) { return lanes::tanh<ScalarLanes>(x); }
float exp(float x) { return static_cast<float>(lanes::exp<ScalarLanes>(x)); }
float expm1(float x) { return static_cast<float>(lanes::expm1<ScalarLanes>(x)); }
float tanh(float x) { return static_cast<float>(lanes::tanh<ScalarLanes>(x)); }

namespace {

template <class T, T (*kFunction)(T)>
void scalar_block(const T* in, T* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kFunction(in[i]);
}

const BlockForms& forms(MathIsa isa) {
  static const std::array<const BlockForms*, 4> table{&kScalarForms, &kSse2Forms, &kAvx2Forms,
                                                      &kAvx512Forms};
  const auto index = static_cast<std::size_t>(isa);
  base::ensure(index < table.size(), "math: instruction set has block forms");
  return *table[index];
}

template <class T>
void check(std::span<const T> in, std::span<T> out) {
  base::ensure(in.size() == out.size(), "math: block of equal lengths");
}

}  // namespace

const BlockForms kScalarForms{
    scalar_block<double, exp>, scalar_block<double, expm1>, scalar_block<double, tanh>,
    scalar_block<float, exp>,  scalar_block<float, expm1>,  scalar_block<float, tanh>,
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

void exp_block(MathIsa isa, std::span<const double> in, std::span<double> out) {
  check(in, out);
  forms(isa).exp_f64(in.data(), out.data(), in.size());
}
void expm1_block(MathIsa isa, std::span<const double> in, std::span<double> out) {
  check(in, out);
  forms(isa).expm1_f64(in.data(), out.data(), in.size());
}
void tanh_block(MathIsa isa, std::span<const double> in, std::span<double> out) {
  check(in, out);
  forms(isa).tanh_f64(in.data(), out.data(), in.size());
}
void exp_block(MathIsa isa, std::span<const float> in, std::span<float> out) {
  check(in, out);
  forms(isa).exp_f32(in.data(), out.data(), in.size());
}
void expm1_block(MathIsa isa, std::span<const float> in, std::span<float> out) {
  check(in, out);
  forms(isa).expm1_f32(in.data(), out.data(), in.size());
}
void tanh_block(MathIsa isa, std::span<const float> in, std::span<float> out) {
  check(in, out);
  forms(isa).tanh_f32(in.data(), out.data(), in.size());
}

}  // namespace veltrane::math
