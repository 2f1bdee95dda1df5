// The stages behind a moment read: the prefilter kernel and its histories,
// the dense alignment, the interval twin of the decimator against exact
// rational references, and the return stage's transactions and texts.
#include <gmpxx.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "core/synth/phase/decimator.hpp"
#include "core/synth/phase/decimator_bounds.hpp"
#include "core/synth/phase/dense_alignment.hpp"
#include "core/synth/phase/moment_prefilter.hpp"
#include "core/synth/phase/phase_failures.hpp"
#include "core/synth/phase/phase_kernels.hpp"
#include "core/synth/phase/phase_source_plan.hpp"
#include "core/synth/phase/phase_tables.hpp"
#include "core/synth/phase/return_stage.hpp"
#include "tests/interval/reference.hpp"
#include "tests/synth/phase/phase_test_levels.hpp"

namespace veltrane::synth::moment_stages_test {
namespace {

using interval::Enclosure;
using interval::ref::contains;
using interval::ref::exact;
using phase_test::kInf;
using phase_test::kNan;

// Equality by bytes: a history with a planted NaN equals its own copy, and -0.0 does not pass for
// 0.0.
template <class T>
bool stage_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

bool same_enclosure(const Enclosure& a, const Enclosure& b) {
  return interval::ref::same_bits(a, b);
}

// --- Prefilter ---

TEST(MomentPrefilter, NumeratorsAreTheBSplinePiecesTimes5040) {
  const PrefilterNumerators m = bspline_bernstein_numerators();
  // Four of the eight rows are written out; the others follow from the symmetry of the spline,
  // with both row and column order reversed. For example, m[6][7] must equal rows[1][0], which is
  // 120.
  const std::int64_t rows[4][8] = {{1, 0, 0, 0, 0, 0, 0, 0},
                                   {120, 64, 32, 16, 8, 4, 2, 1},
                                   {1191, 946, 716, 520, 368, 256, 176, 120},
                                   {2416, 2416, 2336, 2176, 1952, 1696, 1436, 1191}};
  for (std::size_t r = 0; r < 4; ++r) {
    for (std::size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(m[r][j], rows[r][j]) << r << "," << j;
      EXPECT_EQ(m[7 - r][7 - j], rows[r][j]) << r << "," << j;
    }
  }
  // The first coefficient of a piece is the spline's value where that piece begins. Times 5040,
  // which is 7 factorial, these are the Eulerian numbers 1, 120, 1191, 2416 and so on, with 0 at
  // the end of the support.
  const std::int64_t eulerian[8] = {1, 120, 1191, 2416, 1191, 120, 1, 0};
  std::size_t zeros = 0;
  for (std::size_t r = 0; r < 8; ++r) {
    EXPECT_EQ(m[r][0], eulerian[r]);
    for (std::size_t j = 0; j < 8; ++j) zeros += m[r][j] == 0 ? 1 : 0;
  }
  // Shifted B-splines sum to one, so each column must sum to 5040. Column 1 gives 0 + 64 + 946 +
  // 2416 + 1436 + 176 + 2 + 0 = 5040. Constants pass through the filter unchanged because of this.
  for (std::size_t j = 0; j < 8; ++j) {
    std::int64_t sum = 0;
    for (std::size_t r = 0; r < 8; ++r) sum += m[r][j];
    EXPECT_EQ(sum, 5040);
  }
  // Seven zeros in the first row and seven in the last; the six rows between have none.
  EXPECT_EQ(zeros, 14u);
  const PreparedMomentPrefilter p = prepare_moment_prefilter(0);
  for (std::size_t r = 0; r < 8; ++r) {
    for (std::size_t j = 0; j < 8; ++j) {
      // The entries are at most 5040: a long holds them on every system.
      const mpq_class k(static_cast<long>(m[r][j]), 5040);
      // The correctly rounded quotient: one of the two doubles around it.
      EXPECT_GE(p.point[r][j], interval::ref::floor_double(k));
      EXPECT_LE(p.point[r][j], interval::ref::ceil_double(k));
      const mpq_class error = abs(exact(p.point[r][j]) - k);
      // The error is at most 2^-53 of the stored value. For a zero entry this limit is itself
      // zero, so the stored point must be exact.
      EXPECT_LE(error, exact(std::ldexp(p.point[r][j], -53)));
      EXPECT_TRUE(contains(p.enclosure[r][j], k));
      // A zero weight must stay an exact zero, or it would widen every product it enters. A
      // nonzero weight must not collapse to zero.
      EXPECT_EQ(interval::is_exact_zero(p.enclosure[r][j]), m[r][j] == 0);
    }
  }
}

// Owns one block of intervals. The view points into the block's own array, so the block has to
// outlive it; a temporary block lasts until the end of the full expression that calls the filter.
struct MomentBlock {
  std::array<IntervalMoments, kDenseIntervals> intervals{};
  MomentInputs view() const { return MomentInputs(intervals.data(), kDenseIntervals); }
};

// Random moments with enclosures of random width about their midpoints.
MomentBlock random_block(std::mt19937_64& random) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::uniform_real_distribution<double> width(0.0, 1e-9);
  MomentBlock block;
  for (IntervalMoments& interval : block.intervals) {
    for (std::size_t j = 0; j < 8; ++j) {
      const double m = value(random);
      const double r = width(random);
      // The radius is not negative, so even after rounding the ends cannot pass the midpoint, and
      // the midpoint lies inside its own enclosure. The exact reference below, built from
      // midpoints, depends on this.
      interval.midpoints[j] = m;
      interval.moments[j] = {m - r, m + r};
      interval.radii[j] = r;
    }
  }
  return block;
}

// The eight moments of an interval add up to c. Since the weights of each moment sum to one over
// the eight lags, the settled output is c again. Division by 8 just changes the exponent here, so
// no rounding enters.
MomentBlock constant_block(double c) {
  MomentBlock block;
  for (IntervalMoments& interval : block.intervals) {
    for (std::size_t j = 0; j < 8; ++j) {
      interval.midpoints[j] = c / 8.0;
      interval.moments[j] = {c / 8.0, c / 8.0};
    }
  }
  return block;
}

TEST(MomentPrefilter, ZerosAndConstantsPassThroughAtBothWidths) {
  for (const std::uint8_t wide : {std::uint8_t{0}, std::uint8_t{1}}) {
    const PreparedMomentPrefilter p = prepare_moment_prefilter(wide);
    MomentPrefilterOutput out;
    // An empty history and zero moments must give exact zeros: neither a negative zero nor an
    // interval widened by outward rounding is accepted.
    ASSERT_TRUE(moment_prefilter_block(p, {}, constant_block(0.0).view(), out));
    for (std::size_t i = 0; i < kDenseIntervals; ++i) {
      EXPECT_TRUE(stage_bits(out.points[i], 0.0));
      EXPECT_TRUE(same_enclosure(out.enclosures[i], {0.0, 0.0}));
    }
    // The first call fills the history with the constant; from then on the
    // weights of all lags sum to one.
    const double c = 0.7;
    const MomentBlock block = constant_block(c);
    MomentPrefilterHistory history;
    ASSERT_TRUE(moment_prefilter_block(p, history, block.view(), out));
    // From output 7 on, lags 0 to 7 all fall inside this block. Earlier outputs still reach into
    // the empty history and come out smaller.
    for (std::size_t i = 7; i < kDenseIntervals; ++i) EXPECT_NEAR(out.points[i], c, 1e-15);
    // Output 0 sees lag 0 alone, where just the first moment has a nonzero weight: 0.7 / 8 / 5040,
    // about 0.0000174.
    EXPECT_LT(out.points[0], c);
    // The call leaves its input history alone and returns the successor in the output; adopting it
    // is what joins one block to the next.
    history = out.history;
    ASSERT_TRUE(moment_prefilter_block(p, history, block.view(), out));
    for (std::size_t i = 0; i < kDenseIntervals; ++i) {
      EXPECT_NEAR(out.points[i], c, 1e-15);
      EXPECT_TRUE(contains(out.enclosures[i], exact(c)));
      // Containment alone would accept any wide interval, so the width is limited as well.
      EXPECT_LT(out.enclosures[i].upper - out.enclosures[i].lower, 1e-14);
    }
  }
}

// The exact prefilter of the midpoints (the previous block's last seven
// intervals first) lies in the enclosure of every output, and the point
// value is within a few roundings of it.
TEST(MomentPrefilter, EnclosuresContainTheExactPrefilterAcrossCalls) {
  const PrefilterNumerators m = bspline_bernstein_numerators();
  const PreparedMomentPrefilter p = prepare_moment_prefilter();
  std::mt19937_64 random(11);
  MomentPrefilterHistory history;
  // Keeps the midpoints of all blocks in one row, so that the reference can look back over a block
  // boundary without using the history under test.
  std::vector<std::array<double, 8>> stream;
  for (int call = 0; call < 3; ++call) {
    const MomentBlock block = random_block(random);
    for (const IntervalMoments& interval : block.intervals) stream.push_back(interval.midpoints);
    MomentPrefilterOutput out;
    ASSERT_TRUE(moment_prefilter_block(p, history, block.view(), out));
    for (std::size_t i = 0; i < kDenseIntervals; ++i) {
      // Position in the whole stream. Output 0 of the second call is n = 32, and its lag 7 reads
      // interval 25 of the first call.
      const std::size_t n = static_cast<std::size_t>(call) * 32 + i;
      mpq_class y = 0;
      // Lags that reach before the start of the stream are left out, which matches the zeros of an
      // empty history.
      for (std::size_t lag = 0; lag < 8 && lag <= n; ++lag) {
        for (std::size_t j = 0; j < 8; ++j) {
          y += mpq_class(static_cast<long>(m[lag][j]), 5040) * exact(stream[n - lag][j]);
        }
      }
      EXPECT_TRUE(contains(out.enclosures[i], y)) << call << " " << i;
      EXPECT_NEAR(out.points[i], y.get_d(), 1e-14);
    }
    history = out.history;
    // After a whole block both positions in the history are back at 0. They have to agree, since a
    // history with differing positions is refused.
    EXPECT_EQ(history.point_index, 0u);
    EXPECT_EQ(history.enclosure_head, 0u);
  }
}

TEST(MomentPrefilter, OutputsDependOnThePreviousCallsLastSevenIntervalsOnly) {
  const PreparedMomentPrefilter p = prepare_moment_prefilter();
  std::mt19937_64 random(5);
  const MomentBlock first = random_block(random);
  const MomentBlock second = random_block(random);
  // Runs a given block from an empty history and then the same second block. Differences between
  // two results can therefore come only from the first block.
  const auto after = [&](const MomentBlock& previous) {
    MomentPrefilterOutput out;
    EXPECT_TRUE(moment_prefilter_block(p, {}, previous.view(), out));
    const MomentPrefilterHistory history = out.history;
    EXPECT_TRUE(moment_prefilter_block(p, history, second.view(), out));
    return out;
  };
  const MomentPrefilterOutput base = after(first);
  MomentBlock changed = first;
  // Interval 24 lies 8 lags before output 0 of the next block, one more than the filter reaches.
  // Points and enclosures are changed separately because they travel through separate paths.
  changed.intervals[24].midpoints[3] += 0.5;
  changed.intervals[24].moments[3] = {1.5, 1.75};
  const MomentPrefilterOutput unchanged = after(changed);
  EXPECT_TRUE(stage_bits(unchanged.points, base.points));
  for (std::size_t i = 0; i < kDenseIntervals; ++i) {
    EXPECT_TRUE(same_enclosure(unchanged.enclosures[i], base.enclosures[i]));
  }
  changed = first;
  // Interval 25 is at lag 7 for output 0 and out of reach for output 1. At lag 7 only the last
  // moment has a nonzero weight, 1 / 5040, so a change to any other moment would not be seen.
  changed.intervals[25].midpoints[7] += 0.5;
  changed.intervals[25].moments[7] = {1.5, 1.75};
  const MomentPrefilterOutput moved = after(changed);
  EXPECT_NE(moved.points[0], base.points[0]);
  EXPECT_FALSE(same_enclosure(moved.enclosures[0], base.enclosures[0]));
  EXPECT_TRUE(stage_bits(moved.points[1], base.points[1]));
  EXPECT_TRUE(same_enclosure(moved.enclosures[1], base.enclosures[1]));
}

TEST(MomentPrefilter, FailuresNameTheFirstDenseInterval) {
  const PreparedMomentPrefilter p = prepare_moment_prefilter();
  std::mt19937_64 random(9);
  struct Case {
    const char* name;
    void (*plant)(MomentBlock&, MomentPrefilterHistory&);
    MomentPrefilterFailure failure;
  };
  // Kind 0 means the point path and kind 1 the enclosure path; the index is the first interval
  // whose output is affected. Bad history data, or positions that disagree, are reported at
  // interval 0.
  const Case cases[] = {
      {"nan midpoint at 5",
       [](MomentBlock& b, MomentPrefilterHistory&) { b.intervals[5].midpoints[2] = kNan; },
       {0, 5}},
      {"infinite enclosure end at 30",
       [](MomentBlock& b, MomentPrefilterHistory&) { b.intervals[30].moments[6].upper = kInf; },
       {1, 30}},
      {"nan point history",
       [](MomentBlock&, MomentPrefilterHistory& h) { h.points[6][1] = kNan; },
       {0, 0}},
      {"nan enclosure history",
       [](MomentBlock&, MomentPrefilterHistory& h) { h.enclosures[5][0].lower = kNan; },
       {1, 0}},
      {"histories out of step",
       [](MomentBlock&, MomentPrefilterHistory& h) { h.enclosure_head = 3; },
       {1, 0}},
  };
  for (const Case& c : cases) {
    MomentBlock block = random_block(random);
    MomentPrefilterHistory history;
    c.plant(block, history);
    // Copied after planting, so the comparison below covers the planted value and shows that the
    // failed call wrote nothing to its input.
    const MomentPrefilterHistory before = history;
    MomentPrefilterOutput out;
    const auto result = moment_prefilter_block(p, history, block.view(), out);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().kind, c.failure.kind) << c.name;
    EXPECT_EQ(result.error().interval_index, c.failure.interval_index) << c.name;
    EXPECT_TRUE(stage_bits(history, before)) << c.name;
  }
}

// --- Dense alignment ---

TEST(DenseAlignment, DelaysBothStreamsBy28AndChecksPointsFirst) {
  std::array<double, 32> p{};
  std::array<double, 32> q{};
  std::array<Enclosure, 32> e{};
  std::array<Enclosure, 32> f{};
  // The values are chosen so that an output reveals its origin: 0 to 31 come from the first block
  // and 100 to 131 from the second. Offsets of 0.5 are exact, so equality can be tested.
  for (std::size_t i = 0; i < 32; ++i) {
    p[i] = static_cast<double>(i);
    q[i] = 100.0 + static_cast<double>(i);
    e[i] = {p[i] - 0.5, p[i] + 0.5};
    f[i] = {q[i] - 0.5, q[i] + 0.5};
  }
  DenseAlignmentOutput first;
  ASSERT_TRUE(dense_alignment_stage({}, p, e, first));
  // With an empty state, the first 28 outputs are the zeros held in it; the first four inputs
  // follow at positions 28 to 31.
  for (std::size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(first.points[i], 0.0);
    EXPECT_TRUE(same_enclosure(first.enclosures[i], {0.0, 0.0}));
  }
  DenseAlignmentOutput second;
  ASSERT_TRUE(dense_alignment_stage(first.successor, q, f, second));
  for (std::size_t i = 0; i < 32; ++i) {
    // Output 0 is p[4], output 27 is p[31], output 28 is q[0] and output 31 is q[3]. The last 28
    // inputs of the second block wait in its successor.
    const double expected = i < 28 ? p[i + 4] : q[i - 28];
    EXPECT_EQ(second.points[i], expected);
    EXPECT_EQ(second.enclosures[i].lower, expected - 0.5);
  }

  struct Case {
    std::size_t point;
    double point_value;
    std::size_t enclosure;
    Enclosure bad;
    DenseAlignmentFailure failure;
  };
  // In the first case both streams are bad at position 0 and the point is reported, which fixes
  // the order of the checks. The first number of a failure is the stream, 0 for points and 1 for
  // enclosures; the second is the position.
  const Case cases[] = {
      {0, kNan, 0, {kNan, 1.0}, {0, 0}},
      {31, -kInf, 3, {0.0, 1.0}, {0, 31}},
      {0, 0.0, 9, {0.0, kInf}, {1, 9}},
      {0, 0.0, 17, {-kInf, 0.0}, {1, 17}},
  };
  for (const Case& c : cases) {
    std::array<double, 32> points = p;
    std::array<Enclosure, 32> enclosures = e;
    // A point value of 0.0 in a case means that the point is left as it is. The enclosure is
    // replaced in every case, by a finite one where the point is the subject.
    points[c.point] = c.point_value == 0.0 ? points[c.point] : c.point_value;
    enclosures[c.enclosure] = c.bad;
    DenseAlignmentOutput out;
    const auto result = dense_alignment_stage(first.successor, points, enclosures, out);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.failure);
  }
}

// --- Interval twin of the decimator ---

// The chain as plain FIR filters over whole streams in exact rationals: the
// output of block m is the final filter at two-times sample 2m + 1.
std::vector<mpq_class> exact_cascade(const DecimatorCoefficients& c, std::vector<mpq_class> x) {
  // The half-band filter has 63 taps, of which 16 coefficients are stored. They fill the even
  // positions from both ends, k = 15 giving 30 and 32. The centre tap at 31 is one half and the
  // other odd positions are zero.
  std::array<mpq_class, 63> g;
  for (auto& v : g) v = 0;
  for (int k = 0; k < 16; ++k) g[2 * k] = g[62 - 2 * k] = exact(c.halfband[k]);
  g[31] = mpq_class(1, 2);
  // Four halvings take a block from 32 samples to 2, and the final filter halves once more to a
  // single output.
  for (int stage = 0; stage < 4; ++stage) {
    std::vector<mpq_class> y(x.size() / 2);
    for (std::size_t m = 0; m < y.size(); ++m) {
      mpq_class sum = 0;
      for (std::size_t j = 0; j < 63; ++j) {
        // Samples before the start count as zero, as in a fresh state. These stages read up to the
        // even sample 2m, while the final filter reads up to the odd one.
        if (2 * m >= j && g[j] != 0) sum += g[j] * x[2 * m - j];
      }
      y[m] = sum;
    }
    x = std::move(y);
  }
  std::array<mpq_class, 129> h;
  // The 129 taps are symmetric around position 64, so 65 stored coefficients are enough; at k = 64
  // both targets are the same tap.
  for (int k = 0; k <= 64; ++k) h[k] = h[128 - k] = exact(c.final[k]);
  std::vector<mpq_class> out(x.size() / 2);
  for (std::size_t m = 0; m < out.size(); ++m) {
    mpq_class sum = 0;
    for (std::size_t j = 0; j < 129; ++j) {
      if (2 * m + 1 >= j && h[j] != 0) sum += h[j] * x[2 * m + 1 - j];
    }
    out[m] = sum;
  }
  return out;
}

TEST(DecimatorBounds, ContainTheExactChainForInputsInsideTheEnclosures) {
  DecimatorCoefficients c = build_decimator_coefficients();
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> centre(-1.0, 1.0);
  std::uniform_real_distribution<double> width(0.0, 1e-6);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  constexpr std::size_t kBlocks = 40;
  for (const std::uint8_t wide : {std::uint8_t{0}, std::uint8_t{1}}) {
    c.wide_interval = wide;
    std::vector<Enclosure> enclosures(32 * kBlocks);
    std::vector<mpq_class> inside(32 * kBlocks);
    for (std::size_t i = 0; i < enclosures.size(); ++i) {
      const double m = centre(random);
      const double r = width(random);
      enclosures[i] = {m - r, m + r};
      // Either end or a point between them.
      const double t = unit(random);
      // A fifth of the picks are lower ends and a fifth are upper ends, because the extremes are
      // where a bound that is too tight would fail. The rest lie between.
      const double pick = t < 0.2 ? m - r : t < 0.4 ? m + r : m - r + 2.0 * r * unit(random);
      // Rounding in the sum can carry a pick just past an end. The clamp keeps it inside, since
      // the bound promises nothing for inputs outside their enclosure.
      inside[i] = exact(std::fmin(std::fmax(pick, m - r), m + r));
    }
    const std::vector<mpq_class> expected = exact_cascade(c, inside);
    DecimatorBoundState state;
    for (std::size_t b = 0; b < kBlocks; ++b) {
      // This call advances the state in place when it succeeds, so the blocks have to be passed in
      // stream order.
      const auto result = decimator_bounds_target(
          state, std::span<const Enclosure, 32>(enclosures.data() + 32 * b, 32), c);
      ASSERT_TRUE(result);
      EXPECT_TRUE(contains(*result, expected[b])) << "block " << b;
      EXPECT_LT(result->upper - result->lower, 1e-4);
    }
  }
}

TEST(DecimatorBounds, ZerosStayExactAndPointsWiden) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  DecimatorBoundState state;
  const std::array<Enclosure, 32> zeros{};
  // Two hundred blocks are more than the memory of the chain, so an interval that widened slowly
  // in the history would show up too.
  for (int b = 0; b < 200; ++b) {
    const auto result = decimator_bounds_target(state, zeros, c);
    ASSERT_TRUE(result);
    EXPECT_TRUE(same_enclosure(*result, {0.0, 0.0}));
  }
  // A unit impulse as a degenerate input: every output it reaches is an
  // interval of positive width around the point chain's value.
  std::array<Enclosure, 32> impulse{};
  impulse[0] = {1.0, 1.0};
  DecimatorState point_state;
  std::array<double, 32> points{};
  points[0] = 1.0;
  bool widened = false;
  for (int b = 0; b < 60; ++b) {
    // The point chain and the interval chain each take the same block once per round. If one of
    // them were advanced separately, the values would no longer belong together.
    const double v = decimate_block(point_state, c, points);
    const auto result = decimator_bounds_target(state, impulse, c);
    ASSERT_TRUE(result);
    EXPECT_LE(result->lower, v);
    EXPECT_GE(result->upper, v);
    if (result->lower < result->upper) widened = true;
    // The first block is exempt from the strict check. The impulse stays within reach for all 60
    // blocks: the final filter spans 129 samples, and two are used per block.
    if (b > 0) {
      EXPECT_LT(result->lower, result->upper) << b;
    }
    // The impulse belongs to the first block alone; later blocks are silent and carry just its
    // response.
    impulse[0] = {0.0, 0.0};
    points[0] = 0.0;
  }
  EXPECT_TRUE(widened);
}

TEST(DecimatorBounds, FailuresNameTheirStageAndLane) {
  const DecimatorCoefficients c = build_decimator_coefficients();
  std::array<Enclosure, 32> inputs{};
  for (std::size_t i = 0; i < 32; ++i) inputs[i] = {0.25, 0.5};
  DecimatorBoundState state;
  // Puts nonzero data into the state, so the later comparison can tell an untouched state from a
  // cleared one.
  ASSERT_TRUE(decimator_bounds_target(state, inputs, c));
  for (const Enclosure bad : {Enclosure{kNan, 0.0}, Enclosure{0.0, kInf}, Enclosure{-kInf, 0.0}}) {
    std::array<Enclosure, 32> with_bad = inputs;
    with_bad[7] = bad;
    // A second bad input at a higher lane: the error must still name lane 7, the first one.
    with_bad[20] = {kNan, kNan};
    const DecimatorBoundState before = state;
    const auto result = decimator_bounds_target(state, with_bad, c);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (PhaseReturnFailure{PhaseReturnStage::Input, 7}));
    EXPECT_TRUE(stage_bits(state, before));
  }
  // Ends near the largest double overflow in the first stage's pair sums
  // once both taps of a pair hold one (the second block).
  const double big = std::numeric_limits<double>::max();
  std::array<Enclosure, 32> huge{};
  for (std::size_t i = 0; i < 32; ++i) huge[i] = {big * 0.75, big};
  DecimatorBoundState fresh;
  // The first huge block passes and is kept in the state, where it supplies the other tap of each
  // pair for the next call.
  ASSERT_TRUE(decimator_bounds_target(fresh, huge, c));
  const auto result = decimator_bounds_target(fresh, huge, c);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().stage, PhaseReturnStage::Halfband1);
  // The first stage turns 32 inputs into 16 outputs, so its lanes run from 0 to 15.
  EXPECT_LT(result.error().lane, 16u);
}

// --- Return stage ---

struct ReturnFixture {
  // Must be declared before the plan: members are initialised in declaration order, and the plan
  // is built from a clone of these tables.
  PhaseTablesRef tables = share_phase_reconstruction_tables(storage::SynthesisReservation{});
  ReconstructedPhaseSourcePlan plan;
  std::unique_ptr<DecimatorBoundState> bounds = new_decimator_bound_state();

  explicit ReturnFixture(std::uint64_t representation = kStandaloneTables)
      : plan(prepare_phase_reconstruction_plan(48000.0f, 0.0, representation, tables.clone())) {}
};

// A sine with its amplitude limited by scale, so neighbouring inputs differ and a swapped or
// shifted lane changes the result.
std::array<double, 32> ramp(double scale) {
  std::array<double, 32> p{};
  for (std::size_t i = 0; i < 32; ++i) p[i] = scale * std::sin(0.3 * static_cast<double>(i));
  return p;
}

std::array<Enclosure, 32> around(const std::array<double, 32>& p, double r) {
  std::array<Enclosure, 32> e{};
  for (std::size_t i = 0; i < 32; ++i) e[i] = {p[i] - r, p[i] + r};
  return e;
}

TEST(ReturnStage, ZerosGiveAnExactZeroAndNReadsAdvanceBothChainsNBlocks) {
  ReturnFixture f;
  PhaseReturnOutput out;
  ASSERT_TRUE(phase_return_stage(f.plan.decimator, *f.bounds, std::array<double, 32>{},
                                 std::array<Enclosure, 32>{}, out));
  EXPECT_TRUE(stage_bits(out.value, 0.0));
  EXPECT_TRUE(stage_bits(out.lower, 0.0));
  EXPECT_TRUE(stage_bits(out.upper, 0.0));

  ReturnFixture g;
  const auto points = ramp(0.5);
  const auto enclosures = around(points, 1e-9);
  DecimatorState expected_points;
  DecimatorBoundState expected_bounds;
  const DecimatorCoefficients& c = g.tables->decimator;
  // Compares the stage with its two chains run separately on the same input. The separate chains
  // advance in place, whereas the stage returns both successors in its output and leaves storing
  // them to the caller.
  for (int n = 0; n < 5; ++n) {
    const double v = decimate_block(expected_points, c, points);
    ASSERT_TRUE(decimator_bounds_target(expected_bounds, enclosures, c));
    ASSERT_TRUE(phase_return_stage(g.plan.decimator, *g.bounds, points, enclosures, out));
    EXPECT_EQ(out.value, v);
    EXPECT_LE(out.lower, v);
    EXPECT_GE(out.upper, v);
    // A failure in between moves nothing.
    std::array<double, 32> bad = points;
    bad[3] = kNan;
    // The failing call gets its own output object, because the good result in out has not been
    // stored yet.
    PhaseReturnOutput ignored;
    ASSERT_FALSE(phase_return_stage(g.plan.decimator, *g.bounds, bad, enclosures, ignored));
    *g.plan.decimator.state = out.decimator;
    *g.bounds = out.bounds;
  }
  // Had one of the failed calls in between moved a history, the bits would differ here after five
  // rounds.
  EXPECT_TRUE(stage_bits(*g.plan.decimator.state, expected_points));
  EXPECT_TRUE(stage_bits(*g.bounds, expected_bounds));
  // The final filter takes two samples per block, so five blocks move its index to 10.
  EXPECT_EQ(g.plan.decimator.state->final_index, 10u);
  EXPECT_EQ(g.bounds->final_index, 10u);
}

TEST(ReturnStage, FailuresNameTheirChainRepeatAndLeaveBothHistories) {
  ReturnFixture f;
  const auto points = ramp(0.25);
  const auto enclosures = around(points, 1e-7);
  PhaseReturnOutput out;
  // One stored block gives both histories nonzero contents before the failures are tried.
  ASSERT_TRUE(phase_return_stage(f.plan.decimator, *f.bounds, points, enclosures, out));
  *f.plan.decimator.state = out.decimator;
  *f.bounds = out.bounds;

  const double big = std::numeric_limits<double>::max();
  struct Case {
    std::size_t point;
    double point_value;
    std::size_t enclosure;
    Enclosure bad;
    PhaseReturnError error;
  };
  // Chain 0 is the point chain and chain 1 the interval chain. In the second case both inputs are
  // bad, and the point at lane 31 is reported although the bad enclosure has the lower lane 9.
  const Case cases[] = {
      {5, kNan, 0, {0.0, 0.0}, {0, {PhaseReturnStage::Input, 5}}},
      {31, kInf, 9, {0.0, kInf}, {0, {PhaseReturnStage::Input, 31}}},
      {0, 0.0, 9, {0.0, kInf}, {1, {PhaseReturnStage::Input, 9}}},
  };
  for (const Case& c : cases) {
    std::array<double, 32> p = points;
    std::array<Enclosure, 32> e = enclosures;
    // A value of 0.0 marks a case that leaves the points unchanged; the enclosure is replaced each
    // time.
    if (c.point_value != 0.0) p[c.point] = c.point_value;
    e[c.enclosure] = c.bad;
    const DecimatorState points_before = *f.plan.decimator.state;
    const DecimatorBoundState bounds_before = *f.bounds;
    // A second try with the same input must give the same error, with both histories still
    // unchanged.
    for (int repeat = 0; repeat < 2; ++repeat) {
      const auto result = phase_return_stage(f.plan.decimator, *f.bounds, p, e, out);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().chain, c.error.chain);
      EXPECT_EQ(result.error().failure, c.error.failure);
      EXPECT_TRUE(stage_bits(*f.plan.decimator.state, points_before));
      EXPECT_TRUE(stage_bits(*f.bounds, bounds_before));
    }
  }
  // Finite points whose sums overflow fail in the point chain's first stage
  // once both taps of a pair hold one.
  std::array<double, 32> huge{};
  // One value of 0.9 times the largest double fits, but a pair adds up to 1.8 times and overflows.
  // The enclosures stay small, so the failure has to come from the point chain.
  huge.fill(big * 0.9);
  ASSERT_TRUE(phase_return_stage(f.plan.decimator, *f.bounds, huge, enclosures, out));
  *f.plan.decimator.state = out.decimator;
  *f.bounds = out.bounds;
  const auto result = phase_return_stage(f.plan.decimator, *f.bounds, huge, enclosures, out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().chain, 0u);
  EXPECT_EQ(result.error().failure.stage, PhaseReturnStage::Halfband1);
}

TEST(ReturnStage, BothTableRepresentationsReadAlike) {
  ReturnFixture standalone(kStandaloneTables);
  ReturnFixture backed(kBackingTables);
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  // Both fixtures store their successors after each block, so a difference in one block would also
  // carry over into the results of later ones.
  for (int n = 0; n < 8; ++n) {
    std::array<double, 32> p{};
    for (double& v : p) v = value(random);
    const auto e = around(p, 1e-8);
    PhaseReturnOutput a;
    PhaseReturnOutput b;
    ASSERT_TRUE(phase_return_stage(standalone.plan.decimator, *standalone.bounds, p, e, a));
    ASSERT_TRUE(phase_return_stage(backed.plan.decimator, *backed.bounds, p, e, b));
    // Compared by bits, because the two table forms must give identical results and not merely
    // close ones.
    EXPECT_TRUE(stage_bits(a.value, b.value));
    EXPECT_TRUE(stage_bits(a.lower, b.lower));
    EXPECT_TRUE(stage_bits(a.upper, b.upper));
    *standalone.plan.decimator.state = a.decimator;
    *standalone.bounds = a.bounds;
    *backed.plan.decimator.state = b.decimator;
    *backed.bounds = b.bounds;
  }
}

TEST(ReturnStage, ChainFailuresReachUsersInTheirOwnTexts) {
  using E = MomentSourceError;
  // The work counts are part of both errors but do not appear in either text.
  const PhaseMixtureWork work{};
  // A bound failure prints the nested return failure with its field names, while a direct return
  // failure prints a short phrase with stage and lane. The comparison is exact, so a change in
  // wording or spacing fails here.
  EXPECT_EQ(display_text(
                E{E::Bounds{{MomentFailureStage::Return{{PhaseReturnStage::Halfband2, 3}}}, work}}),
            "nonfinite moment source bound at Return(PhaseReturnFailure { stage: Halfband2, "
            "lane: 3 })");
  EXPECT_EQ(display_text(E{E::Return{{PhaseReturnStage::Halfband3, 2}, work}}),
            "nonfinite phase return at Halfband3, lane 2");
}

}  // namespace
}  // namespace veltrane::synth::moment_stages_test
