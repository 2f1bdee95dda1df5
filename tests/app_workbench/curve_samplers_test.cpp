/*
 * Checks the plot samplers against values worked out by hand: a periodic shape, a folding transfer
 * curve and a compressed response curve, and then the search filter of the sound list. A sampler
 * takes positions, settings and an output vector, and leaves one point per position in the same
 * order, so results are compared index by index. Points lie in a unit square whose y grows
 * downwards, so a positive value is drawn at a smaller y. The tests share no state beyond one
 * constant list of positions.
 */
#include "app/workbench/glyphs/curve_samplers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/text/list_rules.hpp"

namespace veltrane::workbench {
namespace {

// Both ends and unevenly spaced points between them. At rate 0 the position must not matter, so
// each of these has to give the same phase and the same height.
const std::vector<float> kShapePositions{0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f};

TEST(CurveSamplersTest, PeriodicPhaseFoldsOffsetsIntoTheUnitInterval) {
  struct Case {
    float rate;
    float offset;
    float phase;
  };
  // At rate 0 the phase is the offset less its floor: 3.5 gives 0.5, and -0.25 gives -0.25 + 1 =
  // 0.75. Whole numbers of either sign give 0.
  const Case cases[] = {{0.0f, 1.25f, 0.25f},
                        {0.0f, -0.25f, 0.75f},
                        {0.0f, 0.0f, 0.0f},
                        {0.0f, -1.0f, 0.0f},
                        {0.0f, 3.5f, 0.5f},
                        // So small that adding one rounds to one: the next
                        // period's start, never 1.
                        {0.0f, -1e-9f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    const PeriodicShapeSettings settings{c.rate, c.offset, PeriodicShape::Ramp, 0.5f, 0.4f};
    for (const float x : kShapePositions) {
      EXPECT_FLOAT_EQ(periodic_shape_phase(settings, x), c.phase);
    }
  }
  // With a rate the position counts: 2 × 0.75 = 1.5 periods, which folds to a phase of 0.5.
  const PeriodicShapeSettings moving{2.0f, 0.0f, PeriodicShape::Ramp, 0.5f, 0.4f};
  EXPECT_FLOAT_EQ(periodic_shape_phase(moving, 0.75f), 0.5f);
}

TEST(CurveSamplersTest, PeriodicShapesDrawAroundTheCentreLine) {
  struct Case {
    const char* name;
    PeriodicShape shape;
    float pulse_width;
    float offset;
    float y;  // at every position, rate 0
  };
  // The height is 0.5 - 0.4 × value for a shape value in -1..1. The ramp at phase 0.75 is worth
  // 0.5, so y = 0.5 - 0.2 = 0.3. A square of width 0 stays low for the whole period and one of
  // width 1 stays high, even at the period's last instant.
  const Case cases[] = {
      {"sine at a quarter", PeriodicShape::Sine, 0.5f, 0.25f, 0.1f},
      {"ramp at three quarters", PeriodicShape::Ramp, 0.5f, 0.75f, 0.3f},
      {"triangle at the middle", PeriodicShape::Triangle, 0.5f, 0.5f, 0.1f},
      {"triangle at the start", PeriodicShape::Triangle, 0.5f, 0.0f, 0.9f},
      {"square width 0", PeriodicShape::Square, 0.0f, 0.0f, 0.9f},
      {"square width 0 late", PeriodicShape::Square, 0.0f, 0.99f, 0.9f},
      {"square width 1", PeriodicShape::Square, 1.0f, 0.0f, 0.1f},
      {"square width 1 late", PeriodicShape::Square, 1.0f, 0.99f, 0.1f},
      {"square width 1 just before a period", PeriodicShape::Square, 1.0f, -1e-9f, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PeriodicShapeSettings settings{0.0f, c.offset, c.shape, c.pulse_width, 0.4f};
    std::vector<Vec2> points;
    sample_periodic_shape(kShapePositions, settings, points);
    // Fatal on purpose, because the loop below indexes the expected positions by the point's
    // number.
    ASSERT_EQ(points.size(), kShapePositions.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_FLOAT_EQ(points[i].x, kShapePositions[i]);
      EXPECT_NEAR(points[i].y, c.y, 1e-6f);
    }
  }
}

TEST(CurveSamplersTest, PeriodicPositionsAreClampedAndTheListReused) {
  const std::vector<float> positions{-0.5f, 1.5f};
  // Starts with five stale points for two positions: a sampler that appended, or overwrote without
  // shrinking, would not end with a size of 2.
  std::vector<Vec2> points(5, Vec2{9.0f, 9.0f});
  sample_periodic_shape(positions, {1.0f, 0.0f, PeriodicShape::Sine, 0.5f, 0.4f}, points);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].x, 0.0f);
  EXPECT_EQ(points[1].x, 1.0f);
}

TEST(CurveSamplersTest, FoldedInputs) {
  struct Case {
    double f;
    double folded;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Folding is a triangle of period 4: the identity between -1 and 1, then reflected at each end.
  // 3 lies 2 past the upper end and comes back to -1, and -3.5 + 4 gives 0.5. Infinities and NaN,
  // which have no place in a period, give 0.
  const Case cases[] = {{1.0, 1.0},  {3.0, -1.0}, {-1.0, -1.0},       {0.5, 0.5}, {2.0, 0.0},
                        {-2.0, 0.0}, {-3.0, 1.0}, {-3.5, 0.5},        {5.0, 1.0}, {4.0, 0.0},
                        {inf, 0.0},  {-inf, 0.0}, {std::nan(""), 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_DOUBLE_EQ(fold_input(c.f), c.folded);
  }
}

TEST(CurveSamplersTest, FoldingTransferCompressesItsOutput) {
  const std::vector<double> positions{0.0, 0.25, 0.5, 0.75, 1.0};
  std::vector<Vec2> points;
  // Drive 1, full mix: inputs −1, −0.5, 0, 0.5, 1 pass unfolded.
  sample_folding_transfer(positions, {1.0, 0.0, 1.0, 1.0f, 1.0f, 0.0f}, points);
  ASSERT_EQ(points.size(), positions.size());
  const double inputs[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double m = inputs[i];
    EXPECT_FLOAT_EQ(points[i].x, static_cast<float>(positions[i]));
    // The compression m / (|m| + 1) maps any finite input into -1..1. The input 1 becomes 0.5, so
    // the right end is drawn at 0.5 - 0.4 × 0.5 = 0.3.
    EXPECT_FLOAT_EQ(points[i].y, static_cast<float>(0.5 - 0.4 * m / (std::fabs(m) + 1.0)));
  }
  // Drive 3: the right end folds from 3 to −1.
  sample_folding_transfer(positions, {3.0, 0.0, 1.0, 1.0f, 1.0f, 0.0f}, points);
  // The folded -1 compresses to -0.5, and 0.5 + 0.4 × 0.5 = 0.7 puts the point below the centre
  // line.
  EXPECT_FLOAT_EQ(points[4].y, 0.7f);
  // A huge gain stays inside 0.1..0.9.
  sample_folding_transfer(positions, {1.0, 0.0, 1.0, 1.0f, 1e30f, 0.0f}, points);
  for (const Vec2& p : points) {
    EXPECT_GE(p.y, 0.1f);
    EXPECT_LE(p.y, 0.9f);
  }
}

TEST(CurveSamplersTest, ThresholdZeroDrawsTheFoldedPartAsZero) {
  const std::vector<double> positions{0.0, 0.5, 1.0};
  std::vector<Vec2> points;
  // Full mix: only the folded part shows, and it is 0 everywhere.
  sample_folding_transfer(positions, {1.0, 0.0, 0.0, 1.0f, 1.0f, 0.0f}, points);
  for (const Vec2& p : points) EXPECT_FLOAT_EQ(p.y, 0.5f);
  // Half mix: the dry half of the input remains.
  sample_folding_transfer(positions, {1.0, 0.0, 0.0, 0.5f, 1.0f, 0.0f}, points);
  // At the right end the input 1 mixed by half leaves 0.5, which compresses to 0.5 / 1.5 = 1/3 and
  // is drawn near 0.367.
  EXPECT_FLOAT_EQ(points[2].y, static_cast<float>(0.5 - 0.4 * 0.5 / 1.5));
}

TEST(CurveSamplersTest, ResponseCurveCompressesTheResponse) {
  const std::vector<double> positions{0.0, 500.0, 1000.0};
  std::vector<Vec2> points;
  // A response r is drawn at 0.9 - 0.8 × r / (1 + r): 0 lies on the bottom line, 1 in the middle,
  // and 1e12 all but reaches the top line at 0.1. The x is the position divided by the 1000 given
  // as full scale.
  sample_response_curve(
      positions, 1000.0, [](double x) { return x == 0.0     ? 0.0
                                               : x == 500.0 ? 1.0
                                                            : 1e12; }, points);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_FLOAT_EQ(points[0].x, 0.0f);
  EXPECT_FLOAT_EQ(points[0].y, 0.9f);
  EXPECT_FLOAT_EQ(points[1].x, 0.5f);
  EXPECT_FLOAT_EQ(points[1].y, 0.5f);
  EXPECT_FLOAT_EQ(points[2].x, 1.0f);
  EXPECT_NEAR(points[2].y, 0.1f, 1e-6f);
}

TEST(CurveSamplersTest, SoundListFilter) {
  struct Entry {
    std::string_view title;
    std::string_view detail;
  };
  const std::vector<Entry> entries{
      {"Warm PAD", "soft strings"}, {"Bass", "Deep SUB"}, {"ÉCLAT", "bright"}};
  struct Case {
    const char* search;
    std::vector<std::size_t> kept;
  };
  const Case cases[] = {
      {"", {0, 1, 2}}, {"pad", {0}},  // title lower-cased
      {"PAD", {}},                    // an upper-case search matches only through the detail
      {"SUB", {1}},                   // detail as stored
      {"sub", {}},                    // the detail is not lower-cased
      {"s", {0, 1}},                  // order kept
      {"éclat", {2}},                 // full Unicode lower-casing
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    // The result holds pointers into the span, so the entries must outlive it. Comparing addresses
    // below shows that these very entries were kept, not equal copies.
    const std::vector<const Entry*> kept = filter_sound_list(
        std::span<const Entry>(entries), c.search, [](const Entry& e) { return e.title; },
        [](const Entry& e) { return e.detail; });
    ASSERT_EQ(kept.size(), c.kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], &entries[c.kept[i]]);
  }
}

}  // namespace
}  // namespace veltrane::workbench
