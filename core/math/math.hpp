// The engine's own transcendental functions (exp, expm1, tanh, sin, cos, tan,
// log, log2, log1p, exp2, pow) for the audio path: the
// same bits on every machine and with every C library, at most 1 ulp from the correctly rounded
// result. The binary32 forms evaluate the binary64 ones and round once more. Each block form gives,
// element by element, the bits of the scalar function on every instruction set.
#pragma once

#include <cstdint>
#include <span>

namespace veltrane::math {

double exp(double x);
double expm1(double x);
double tanh(double x);
float exp(float x);
float expm1(float x);
float tanh(float x);
// Of radians, and of turns: sin_turns(t) is sin 2 pi t, exact in its
// reduction for every t (a whole number of turns gives exactly 0).
double sin(double x);
double cos(double x);
double sin_turns(double t);
double cos_turns(double t);
float sin(float x);
float cos(float x);
float sin_turns(float t);
float cos_turns(float t);
double tan(double x);
float tan(float x);
double log(double x);
double log2(double x);
double log1p(double x);
double exp2(double x);
float log(float x);
float log2(float x);
float log1p(float x);
float exp2(float x);
double log10(double x);
float log10(float x);
// sqrt(x^2 + y^2) without overflow or underflow on the way; inf when either
// is infinite (even with a NaN), else NaN when either is NaN.
double hypot(double x, double y);
float hypot(float x, float y);
// The angle of (x, y) in [-pi, pi], with C's rules for zeros, infinities
// and NaN.
double atan2(double y, double x);
float atan2(float y, float x);
// x^y, with C's rules for zeros, infinities, NaN and negative x.
double pow(double x, double y);
float pow(float x, float y);

// The instruction sets the block forms are built for. Only use one the
// processor has; the caller chooses (from its detected vector level).
enum class MathIsa : std::uint8_t { Scalar, Sse2, Avx2, Avx512 };
const char* math_isa_name(MathIsa isa);

// out[i] = f(in[i]) for every i; the spans have equal lengths (an internal
// error otherwise) and may be the same span.
void exp_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void expm1_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void tanh_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void exp_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void expm1_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void tanh_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void sin_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void cos_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void sin_turns_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void cos_turns_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void sin_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void cos_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void sin_turns_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void cos_turns_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void tan_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void log_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void log2_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void log1p_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void exp2_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void tan_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void log_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void log2_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void log1p_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void exp2_block(MathIsa isa, std::span<const float> in, std::span<float> out);
void log10_block(MathIsa isa, std::span<const double> in, std::span<double> out);
void log10_block(MathIsa isa, std::span<const float> in, std::span<float> out);
// out[i] = pow(base, y[i]): one base for the whole block, as a gain from
// decibels (base 10) or a ratio raised to many exponents takes it.
void pow_block(MathIsa isa, double base, std::span<const double> y, std::span<double> out);

}  // namespace veltrane::math
