// The field width rule and the segment shares as pure tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::kit {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(KitFieldWidth, Table) {
  struct Case {
    float available;
    float requested;
    float minimum;
    float width;
  };
  const Case cases[] = {
      {500.0f, 280.0f, 72.0f, 280.0f},  // fits
      {200.0f, 280.0f, 72.0f, 200.0f},  // capped by the space
      {500.0f, 10.0f, 72.0f, 72.0f},    // raised to the minimum
      {50.0f, 10.0f, 72.0f, 50.0f},     // the minimum never exceeds the space
      {10.0f, 280.0f, 72.0f, 24.0f},    // the space counts as at least 24
      {500.0f, kNaN, 72.0f, 500.0f},    // no finite request: all the space
      {500.0f, kInf, 64.0f, 500.0f},   {kInf, 280.0f, 72.0f, 280.0f},  // unbounded space
      {kInf, 10.0f, 64.0f, 64.0f},     {kInf, kNaN, 72.0f, 240.0f},   {kInf, 260.0f, 64.0f, 260.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit_field_width(c.available, c.requested, c.minimum), c.width)
        << c.available << " " << c.requested << " " << c.minimum;
  }
}

TEST(SegmentWidths, ShareTheTrackInProportionToTheNaturalWidths) {
  EXPECT_EQ(segment_natural_width(40.0f, false), 62.0f);
  EXPECT_EQ(segment_natural_width(40.0f, true), 78.0f);
  struct Case {
    std::vector<float> natural;
    float track;
    std::vector<float> widths;
  };
  const Case cases[] = {
      {{50.0f, 50.0f}, 104.0f, {50.0f, 50.0f}},   // natural size
      {{30.0f, 90.0f}, 64.0f, {15.0f, 45.0f}},    // squeezed, same ratio
      {{30.0f, 90.0f}, 244.0f, {60.0f, 180.0f}},  // stretched
      {{0.0f, 0.0f}, 100.0f, {0.0f, 0.0f}},       // nothing to share by
      {{}, 4.0f, {}},                             // empty list
  };
  for (const Case& c : cases) {
    EXPECT_EQ(segment_widths(c.natural, c.track), c.widths) << c.track;
  }
}

}  // namespace
}  // namespace veltrane::kit
