// Correctly rounded transcendental functions for the values the engine builds
// once and keeps (wavetables, transform twiddles, tuning tables, tempo maps,
// parameter curves): evaluated in double-double arithmetic (about 100 bits)
// from sums and products alone, with no fused multiply-add and no call into
// the C library, then rounded once to the result's format. A result is the
// correctly rounded value whenever the exact value does not lie within 2^-100
// of its size from a rounding boundary, which no value the engine builds
// does; so the bits are the same on every machine and with every C library.
// An evaluation costs a few hundred nanoseconds: for tables and settings, not
// for the audio path (which has math.hpp's functions).
#pragma once

namespace veltrane::math::exact {

// sin and cos of radians; |x| up to 2^30 (the engine's own sin and cos
// beyond).
double sin(double x);
double cos(double x);
float sin(float x);
float cos(float x);
double exp(double x);
double exp2(double x);
double expm1(double x);
// Of x > 0; 0 gives -inf, a negative x NaN.
double log(double x);
double log2(double x);
double log1p(double x);
// x^y, with C's rules for zeros, infinities, NaN and negative x.
double pow(double x, double y);
float pow(float x, float y);

}  // namespace veltrane::math::exact
