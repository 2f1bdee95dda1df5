// The affine reader's phase windows: sub-step starts, cell spans and
// in-cell fractions, with the refusals the reader relies on.
#include "core/synth/sources/phase_windows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace veltrane::synth {
namespace phase_windows_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PhaseCellSpan, CellsTheLineCrosses) {
  // p and q are the start and step in periods, n the table length. The expected span holds start
  // and step in cells, the first cell, the direction and the cell count: 0.25 and 3.5 / 256 over
  // 256 cells run from 64 to 67.5, so cells 64 to 67, four in all.
  struct Case {
    const char* what;
    double p, q;
    std::uint64_t n;
    std::optional<PhaseCellSpan> expected;
  };
  const Case cases[] = {
      {"still line", 0.5, 0.0, 1024, PhaseCellSpan{512, 0, 512, 1, 1}},
      {"forward", 0.25, 3.5 / 256, 256, PhaseCellSpan{64, 3.5, 64, 1, 4}},
      // The outward end lies just below cell 510, so cell 509 is listed too.
      {"backward from a whole cell", 0.5, -2.0 / 1024, 1024, PhaseCellSpan{512, -2, 511, -1, 3}},
      {"backward inside a cell", 0.25, -1.5 / 256, 256, PhaseCellSpan{64, -1.5, 63, -1, 2}},
      {"past the period's end", 1.0, 3.0 / 8, 8, PhaseCellSpan{8, 3, 8, 1, 4}},
      {"128 cells", 0.25 / 1024, 127.5 / 1024, 1024, PhaseCellSpan{0.25, 127.5, 0, 1, 128}},
      {"129 cells", 0.5 / 1024, 127.5 / 1024, 1024, std::nullopt},
      {"step above 128", 0.0, 128.5 / 1024, 1024, std::nullopt},
      {"table of 4", 0.5, 0.0, 4, std::nullopt},
      {"table of 100", 0.5, 0.0, 100, std::nullopt},
      {"table above 65536", 0.5, 0.0, 131072, std::nullopt},
      {"start before the period", -0.001, 0.0, 256, std::nullopt},
      {"start after the period", 1.001, 0.0, 256, std::nullopt},
      {"NaN start", kNan, 0.0, 256, std::nullopt},
      {"infinite step", 0.5, kInf, 256, std::nullopt},
  };
  for (const Case& c : cases) {
    // Equality can be exact because the accepted inputs are binary fractions, so scaling by a
    // power of two rounds nothing. The limit counts touched cells: 0.25 to 127.75 touches 128,
    // while 0.5 to 128 also touches cell 128 and is refused.
    EXPECT_EQ(phase_cell_span(c.p, c.q, c.n), c.expected) << c.what;
  }
}

TEST(PhaseFractionRange, PositionsInsideOneCell) {
  // The position p0 + p1 x fraction is taken over the whole fraction interval, made relative to
  // cell c and clamped to 0..1. From 5.5 with slope -2 over 0.5..1 it runs from 4.5 down to 3.5,
  // below cell 5, so both ends clamp to 0.
  struct Case {
    const char* what;
    double p0, p1;
    interval::Enclosure fraction;
    std::int64_t c;
    std::optional<PhaseFractionRange> expected;
  };
  const Case cases[] = {
      {"first cell", 0.25, 0.5, {0.0, 1.0}, 0, PhaseFractionRange{0.25, 0.75}},
      {"clamped at the exit", 0.9, 0.5, {0.0, 1.0}, 0, PhaseFractionRange{0.9, 1.0}},
      {"a later cell", 5.5, -2.0, {0.0, 0.0}, 5, PhaseFractionRange{0.5, 0.5}},
      {"clamped below", 5.5, -2.0, {0.5, 1.0}, 5, PhaseFractionRange{0.0, 0.0}},
      {"NaN slope", 0.25, kNan, {0.0, 1.0}, 0, std::nullopt},
      {"infinite start", kInf, 0.5, {0.0, 1.0}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto range = phase_fraction_range(c.p0, c.p1, c.fraction, c.c);
    ASSERT_EQ(range.has_value(), c.expected.has_value()) << c.what;
    if (!range) continue;
    // Outward rounding may move an end by a step before clamping.
    EXPECT_NEAR(range->lower, c.expected->lower, 1e-15) << c.what;
    EXPECT_NEAR(range->upper, c.expected->upper, 1e-15) << c.what;
    // The result must enclose the exact range, so an end may err outward but not inward.
    EXPECT_LE(range->lower, c.expected->lower) << c.what;
    EXPECT_GE(range->upper, c.expected->upper) << c.what;
    EXPECT_GE(range->lower, 0.0) << c.what;
    EXPECT_LE(range->upper, 1.0) << c.what;
  }
}

TEST(PhaseStepWindow, StartOfEachSubStep) {
  // Sub-step i starts at phase + i d / 32, reduced to the period.
  for (const double d : {0.0, 0.5, -0.75, 3.25}) {
    for (const std::uint64_t i : {0u, 1u, 17u, 31u}) {
      const interval::Enclosure phase{2.375, 2.375};
      const auto window = phase_step_window(phase, d, i);
      ASSERT_TRUE(window) << d << " " << i;
      // For d = 3.25 and i = 17 the start is 2.375 + 1.7265625 = 4.1015625, which reduces to
      // 0.1015625.
      const double start = 2.375 + d * static_cast<double>(i) / 32.0;
      EXPECT_DOUBLE_EQ(window->centre, start - std::floor(start)) << d << " " << i;
      EXPECT_EQ(window->step, d / 32.0);
      EXPECT_GE(window->radius, 0.0);
      // The phase is a single point here, so the radius holds rounding error alone.
      EXPECT_LT(window->radius, 1e-14);
    }
  }
  // A wide phase enclosure gives a radius that covers it.
  const auto wide = phase_step_window({0.25, 0.5}, 0.0, 0);
  ASSERT_TRUE(wide);
  // The centre is the midpoint of 0.25 and 0.5, and the radius must reach both ends, 0.125 away.
  EXPECT_DOUBLE_EQ(wide->centre, 0.375);
  EXPECT_GE(wide->radius, 0.125);
  // No window for what cannot be represented.
  EXPECT_FALSE(phase_step_window({0.25, 0.25}, kNan, 3));
  EXPECT_FALSE(phase_step_window({0.25, kInf}, 0.5, 3));
  EXPECT_FALSE(phase_step_window({0.25, 0.25}, kInf, 31));
}

}  // namespace phase_windows_test
}  // namespace veltrane::synth
