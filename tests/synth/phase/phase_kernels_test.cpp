// The shared tables of the reconstructed phase reading against exact and
// high-precision references, and the block kernels' fast paths and levels.
#include "core/synth/phase/phase_kernels.hpp"

#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "core/math/math.hpp"
#include "tests/interval/reference.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth {
namespace {

using phase_test::kInf;
using phase_test::kNan;
using phase_test::supported_levels;

using interval::ref::exact;

// The decimator recipe at 256 bits, from the same double constants.
class MpfrRecipe {
 public:
  // The variables must be initialised before zeroth_value runs, because it works in q_, sum_ and
  // term_. It caches the series at 25, the window's denominator, so that the window is exactly 1
  // at x = 0.
  MpfrRecipe() {
    mpfr_inits2(256, a_, b_, q_, sum_, term_, zeroth_, nullptr);
    zeroth_value(25.0, zeroth_);
  }
  ~MpfrRecipe() { mpfr_clears(a_, b_, q_, sum_, term_, zeroth_, nullptr); }

  // window(x) x kernel, where kernel = sin(f x arg_scale) / (f x pi).
  double tap(double x, double f, double arg_scale, bool centre, double centre_value) {
    // z^2 / 4 = 25 (1 - x^2).
    mpfr_set_d(q_, x, MPFR_RNDN);
    mpfr_sqr(q_, q_, MPFR_RNDN);
    mpfr_ui_sub(q_, 1, q_, MPFR_RNDN);
    // Beyond |x| = 1 the difference turns negative, and it is held at zero there. The tests pass x
    // from -1 to 0, and x = -1 reaches zero by itself.
    if (mpfr_sgn(q_) < 0) mpfr_set_zero(q_, 1);
    mpfr_mul_ui(q_, q_, 25, MPFR_RNDN);
    bessel(q_, a_);
    mpfr_div(a_, a_, zeroth_, MPFR_RNDN);
    // At the centre f is 0 and the sine quotient would be 0/0, so the caller supplies the kernel's
    // value there.
    if (centre) {
      mpfr_mul_d(a_, a_, centre_value, MPFR_RNDN);
    } else {
      // The design rounds the sine's argument to double first.
      mpfr_set_d(b_, f * arg_scale, MPFR_RNDN);
      mpfr_sin(b_, b_, MPFR_RNDN);
      mpfr_mul(a_, a_, b_, MPFR_RNDN);
      mpfr_set_d(b_, f, MPFR_RNDN);
      mpfr_mul_d(b_, b_, 3.141592653589793, MPFR_RNDN);
      mpfr_div(a_, a_, b_, MPFR_RNDN);
    }
    // Everything up to here stays at 256 bits apart from the sine's argument, so the result
    // carries essentially one rounding to double.
    return mpfr_get_d(a_, MPFR_RNDN);
  }

 private:
  void zeroth_value(double q, mpfr_t out) {
    mpfr_set_d(q_, q, MPFR_RNDN);
    bessel(q_, out);
  }
  // Sums q^n / (n!)^2, the power series of the modified Bessel function I0(z) with q = z^2 / 4.
  // Each term is the previous one times q / n^2. For the largest q used, 25, the terms stop
  // growing at n = 5 and are far below 256-bit precision long before n reaches 400. The argument
  // must not be sum_ or term_, which are overwritten first.
  void bessel(const mpfr_t q, mpfr_t out) {
    mpfr_set_ui(sum_, 1, MPFR_RNDN);
    mpfr_set_ui(term_, 1, MPFR_RNDN);
    for (unsigned n = 1; n < 400; ++n) {
      mpfr_mul(term_, term_, q, MPFR_RNDN);
      mpfr_div_ui(term_, term_, n * n, MPFR_RNDN);
      mpfr_add(sum_, sum_, term_, MPFR_RNDN);
    }
    mpfr_set(out, sum_, MPFR_RNDN);
  }
  // Scratch space shared by the methods: tap overwrites a_, b_ and q_, and bessel overwrites sum_
  // and term_. zeroth_ is written once, by the constructor, and must survive every tap.
  mpfr_t a_, b_, q_, sum_, term_, zeroth_;
};

TEST(DecimatorCoefficients, MatchAHighPrecisionEvaluationOfTheirDesign) {
  const DecimatorCoefficients built = build_decimator_coefficients();
  MpfrRecipe recipe;
  std::array<double, 16> halfband{};
  double half_sum = 0.0;
  for (int j = 0; j < 16; ++j) {
    // The stored half covers the odd offsets -31 to -1, so j = 0 gives x = -31/32 and j = 15 gives
    // x = -1/32.
    const double f = 2.0 * j - 31.0;
    halfband[j] = recipe.tap(f * 0.03125, f, 1.5707963267948966, false, 0.0);
    half_sum += halfband[j];
  }
  std::array<double, 65> final{};
  double final_sum = 0.0;
  for (int j = 0; j < 65; ++j) {
    const double h = j - 64.0;
    final[j] = recipe.tap(h * 0.015625, h, 1.36659280431156, j == 64, 0.435);
    // Entries 0 to 63 stand for a tap on both sides of the centre and count twice in the gain;
    // entry 64 is the centre and counts once.
    final_sum += j == 64 ? final[j] : 2.0 * final[j];
  }
  for (int j = 0; j < 16; ++j) {
    // The sixteen stored taps are scaled to sum to 0.25, the same total that the next test
    // requires of the built table.
    const double expected = halfband[j] * (0.25 / half_sum);
    EXPECT_NEAR(built.halfband[j], expected, 8 * std::abs(expected) * 0x1p-52) << "halfband " << j;
  }
  for (int j = 0; j < 65; ++j) {
    const double expected = final[j] / final_sum;
    // The sine of a large argument loses relative accuracy where the tap is
    // tiny; bound by the centre tap's scale there.
    EXPECT_NEAR(built.final[j], expected, 8 * 0x1p-52 * std::max(std::abs(expected), 1e-3))
        << "final " << j;
  }
}

TEST(DecimatorCoefficients, SumToTheirUnitGainsAndAlternateInSign) {
  const DecimatorCoefficients built = build_decimator_coefficients();
  double half = 0.0;
  for (double tap : built.halfband) half += tap;
  EXPECT_NEAR(half, 0.25, 1e-15);
  double final = built.final[64];
  for (int j = 0; j < 64; ++j) final += 2.0 * built.final[j];
  EXPECT_NEAR(final, 1.0, 1e-15);
  // Offset -1 (the last entry) is the largest and positive; signs alternate
  // outward.
  for (int j = 15; j >= 0; --j) {
    // Counting outward from the last entry, an even distance means a positive tap: j = 15 is
    // positive, j = 14 negative, j = 13 positive again.
    EXPECT_EQ(built.halfband[j] > 0.0, (15 - j) % 2 == 0) << j;
    if (j < 15) {
      EXPECT_LT(std::abs(built.halfband[j]), std::abs(built.halfband[15]));
    }
  }
}

TEST(SineKernelTable, EachSegmentIsTheExactCubicThroughItsFourSamples) {
  const SineKernelTable table = build_sine_kernel_table();
  // Reads a sample back as the constant term of its segment. Adding 1024 before the remainder
  // keeps index -1 valid: it becomes 1023, the neighbour the first segment needs, and 1024 and
  // 1025 wrap to 0 and 1 for the last ones.
  const auto y = [&](int i) {
    return table.segments[static_cast<std::size_t>((i + 1024) % 1024) * 4];
  };
  for (int i = 0; i < 1024; ++i) {
    // The samples must equal the project's own sine exactly, not merely closely, since they are
    // the data the other three coefficients are derived from.
    EXPECT_EQ(y(i), math::sin(static_cast<double>(i) * 0x1p-10 * 6.283185307179586)) << i;
    const mpq_class ym = exact(y(i - 1)), y0 = exact(y(i)), y1 = exact(y(i + 1)),
                    y2 = exact(y(i + 2));
    // Coefficients, in powers of the fraction within the segment, of the cubic through the samples
    // at -1, 0, 1 and 2. The four add up to y1, so a segment ends exactly where the next one
    // begins.
    const mpq_class c[4] = {y0, -ym / 3 - y0 / 2 + y1 - y2 / 6, (ym + y1) / 2 - y0,
                            (y0 - y1) / 2 + (y2 - ym) / 6};
    for (int n = 1; n < 4; ++n) {
      const double got = table.segments[static_cast<std::size_t>(i) * 4 + n];
      // An absolute bound of 2^-51, which leaves room for a few roundings in double arithmetic.
      EXPECT_LE(mpq_class(abs(exact(got) - c[n])).get_d(), 4 * 0x1p-53)
          << "segment " << i << " c" << n;
    }
  }
}

TEST(SineKernelTable, ReadsItsNodesExactlyAndFoldsEveryPhaseIntoOneCycle) {
  const SineKernelTable table = build_sine_kernel_table();
  const auto node = [&](int i) { return table.segments[static_cast<std::size_t>(i) * 4]; };
  struct Case {
    double phase;
    double expected;
  };
  // Phases are in cycles, so -0.25 folds to 0.75 and reads node 768. For -1e-20 the fold 1 - 1e-20
  // rounds to 1.0 in double, and the read must still give the start of the cycle. NaN and both
  // infinities read as zero.
  const Case cases[] = {
      {0.0, 0.0},         {0.25, node(256)}, {0.5, node(512)}, {0.75, node(768)},
      {-0.25, node(768)}, {1.0, 0.0},        {-1.0, 0.0},      {-1e-20, 0.0},
      {kNan, 0.0},        {kInf, 0.0},       {-kInf, 0.0},
  };
  for (const Case& c : cases) {
    const double got = sine_kernel_read(table, c.phase);
    // Comparing bits instead of values makes -0.0 fail where 0.0 is expected.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(c.expected))
        << c.phase;
  }
  // A tenth of a cycle falls at 102.4 segments, between two nodes, so this read depends on the
  // cubic and not just on a stored sample.
  EXPECT_NEAR(sine_kernel_read(table, 0.1), std::sin(0.2 * M_PI), 1e-9);
}

TEST(InterpolationMatrix, IsTheLagrangeBasisOverNodesMinusNineToTen) {
  const InterpolationMatrix matrix = build_interpolation_matrix();
  for (int j = 0; j < 32; ++j) {
    // Column j is the time (j + 1) / 32, so the block leaves out t = 0 and ends exactly on t = 1.
    const mpq_class t(j + 1, 32);
    double column = 0.0;
    for (int r = 0; r < 20; ++r) {
      mpq_class basis = 1;
      for (int m = -9; m <= 10; ++m) {
        // Row r belongs to the node at r - 9. Skipping that node keeps the divisor from being
        // zero.
        if (m != r - 9) basis *= (t - m) / mpq_class(r - 9 - m);
      }
      const double got = matrix.values[static_cast<std::size_t>(r) * 32 + j];
      EXPECT_LE(mpq_class(abs(exact(got) - basis)).get_d(), 1e-14) << r << "," << j;
      column += got;
    }
    // Lagrange basis values add up to 1 at any time, so a constant input must come out unchanged
    // apart from rounding.
    EXPECT_NEAR(column, 1.0, 1e-13) << j;
  }
  // The last column is t = 1, which is itself a node: row 10 must be exactly 1 there and the row
  // of node 0 exactly 0, with no rounding residue.
  EXPECT_EQ(matrix.values[9 * 32 + 31], 0.0);
  EXPECT_EQ(matrix.values[10 * 32 + 31], 1.0);
}

TEST(CardinalInterpolation, TakesTheRampAndConstantPathsAndPassesNanThroughTheMatrix) {
  const InterpolationMatrix matrix = build_interpolation_matrix();
  // Nodes are interleaved, three channels to a time step, while the output holds 32 consecutive
  // points for each channel.
  std::array<double, 60> nodes{};
  for (int j = 0; j < 20; ++j) {
    nodes[j * 3] = 0.3 * j;  // not the ramp the increment gives
    nodes[j * 3 + 1] = 2.5;
    nodes[j * 3 + 2] = kNan;
  }
  std::array<double, 96> out{};
  cardinal_interpolate_block(matrix, nodes, true, 0.01, out);
  for (int k = 0; k < 32; ++k) {
    // nodes[27] is channel 0 at step 9, time zero, with the value 2.7. The ramp path ends near
    // 2.71, whereas reading the nodes would end at 3.0, so the two paths cannot be confused. The
    // order of operations matters because the comparison is exact.
    EXPECT_EQ(out[k], ((k + 1) * 0.01) * 0.03125 + nodes[27]) << k;
    EXPECT_EQ(out[32 + k], 2.5);
    EXPECT_TRUE(std::isnan(out[64 + k]));
  }
  // Not uniform: a straight line goes through the matrix and stays one.
  cardinal_interpolate_block(matrix, nodes, false, 0.01, out);
  for (int k = 0; k < 32; ++k) EXPECT_NEAR(out[k], 0.3 * (9 + (k + 1) / 32.0), 1e-12) << k;
}

TEST(PhaseKernels, EveryLevelGivesTheSameBits) {
  const InterpolationMatrix base_matrix = build_interpolation_matrix();
  const SineKernelTable base_table = build_sine_kernel_table();
  // A fixed seed repeats the same inputs on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-40.0, 40.0);
  for (int round = 0; round < 50; ++round) {
    std::array<double, 60> nodes;
    for (double& v : nodes) v = value(random);
    std::array<double, 32> phases;
    for (double& p : phases) p = value(random);
    // The special phases sit among ordinary ones, so a kernel that handles several elements at
    // once has to treat each by itself.
    phases[3] = kNan;
    phases[9] = -kInf;
    phases[17] = -1e-20;
    std::array<double, 96> interpolated0{};
    std::array<double, 32> table0{};
    for (std::uint8_t level : supported_levels()) {
      InterpolationMatrix matrix = base_matrix;
      matrix.kernel_level = level;
      SineKernelTable table = base_table;
      table.kernel_level = level;
      std::array<double, 96> interpolated{};
      std::array<double, 32> sines{};
      cardinal_interpolate_block(matrix, nodes, false, 0.0, interpolated);
      periodic_cubic_table_block(table, phases, sines);
      // Level 0 provides the bits the others are held to, so supported_levels has to list it
      // first; otherwise a level would be compared with zeros.
      if (level == 0) {
        interpolated0 = interpolated;
        table0 = sines;
        continue;
      }
      for (int k = 0; k < 96; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(interpolated[k]),
                  std::bit_cast<std::uint64_t>(interpolated0[k]))
            << "level " << int(level) << " point " << k;
      }
      for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(sines[k]), std::bit_cast<std::uint64_t>(table0[k]))
            << "level " << int(level) << " phase " << phases[k];
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
