/*
 * Runs sine and cosine over blocks of angles, through the vector loop of the requested instruction
 * set or a scalar loop here. Each function first checks that the spans have equal lengths, because
 * the vector forms get raw pointers and a single count. It then picks a function pointer by `isa`,
 * and a null pointer leads to the scalar loop. The in-turn functions also reject an angle outside
 * [0, 7] before any output is written.
 */
#include "core/math/math_sincos.hpp"

#include <cstddef>

#include "core/base/internal_error.hpp"
#include "core/math/lanes_scalar.hpp"
#include "core/math/math_sincos_lanes.hpp"

namespace veltrane::math {

void sincos_block(MathIsa isa, std::span<const double> in, std::span<double> sines,
                  std::span<double> cosines) {
  base::ensure(in.size() == sines.size() && in.size() == cosines.size(),
               "math: block of equal lengths");
  // Stays null for Scalar and for a value that none of the three tests match; the later check on
  // `isa` stops the second case before anything is stored.
  SincosBlock vector_form = nullptr;
  if (isa == MathIsa::Sse2) vector_form = kSincosSse2;
  if (isa == MathIsa::Avx2) vector_form = kSincosAvx2;
  if (isa == MathIsa::Avx512) vector_form = kSincosAvx512;
  if (vector_form != nullptr) {
    vector_form(in.data(), sines.data(), cosines.data(), in.size());
    return;
  }
  base::ensure(isa == MathIsa::Scalar, "math: instruction set has block forms");
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Read before either store: `in` may be one of the outputs.
    const double x = in[i];
    sines[i] = sin(x);
    cosines[i] = cos(x);
  }
}

void cos_in_turn_block(MathIsa isa, std::span<const double> in, std::span<double> out) {
  base::ensure(in.size() == out.size(), "math: block of equal lengths");
  // Tested here for every instruction set, since a CosInTurnBlock returns void and cannot report a
  // bad angle. NaN fails both comparisons, while -0.0 and 7.0 pass.
  for (const double x : in) base::ensure(x >= 0 && x <= 7, "math: angle within a turn");
  CosInTurnBlock vector_form = nullptr;
  if (isa == MathIsa::Sse2) vector_form = kCosInTurnSse2;
  if (isa == MathIsa::Avx2) vector_form = kCosInTurnAvx2;
  if (isa == MathIsa::Avx512) vector_form = kCosInTurnAvx512;
  if (vector_form != nullptr) {
    vector_form(in.data(), out.data(), in.size());
    return;
  }
  base::ensure(isa == MathIsa::Scalar, "math: instruction set has block forms");
  for (std::size_t i = 0; i < in.size(); ++i) {
    out[i] = lanes::cos_in_turn<lanes::ScalarLanes>(in[i]);
  }
}

void sincos_in_turn_block(MathIsa isa, std::span<const double> in, std::span<double> sines,
                          std::span<double> cosines) {
  base::ensure(in.size() == sines.size() && in.size() == cosines.size(),
               "math: block of equal lengths");
  SincosInTurnBlock vector_form = nullptr;
  if (isa == MathIsa::Sse2) vector_form = kSincosInTurnSse2;
  if (isa == MathIsa::Avx2) vector_form = kSincosInTurnAvx2;
  if (isa == MathIsa::Avx512) vector_form = kSincosInTurnAvx512;
  if (vector_form != nullptr) {
    // The vector form checks the angles before it writes.
    base::ensure(vector_form(in.data(), sines.data(), cosines.data(), in.size()),
                 "math: angle within a turn");
    return;
  }
  base::ensure(isa == MathIsa::Scalar, "math: instruction set has block forms");
  // A separate pass before the stores: for {1.0, 8.0} the 8.0 fails while sines[0] is still
  // untouched.
  for (const double x : in) base::ensure(x >= 0 && x <= 7, "math: angle within a turn");
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Read before either store: `in` may be one of the outputs.
    const double x = in[i];
    sines[i] = sin(x);
    cosines[i] = cos(x);
  }
}

}  // namespace veltrane::math
