/*
 * Checks the small geometry and parameter helpers behind the graph layout and the glyph drawings.
 * Many cases are tables whose rows hold an input and the result worked out by hand, and
 * SCOPED_TRACE names the row that failed. The segment tests share segment_values, which fills a
 * parameter list in one number domain, and reader_of, which turns that list into the lookup
 * function the reading helper takes. They follow a value from storage to the finished shape, to
 * see where it is narrowed to float and when a missing parameter fails the whole read.
 */
#include "app/workbench/graph/layout_fragments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/workbench/glyphs/glyph_fragments.hpp"
#include "core/synth/params/parameter_values.hpp"

namespace veltrane::workbench {
namespace {

using synth::ParameterDomain;
using synth::ParameterId;
using synth::ParameterKind;
using synth::ParameterValue;

// A module adds (height + 36) * (width + 70) to the start value, where the width is the one passed
// in: the extents' own widths 1 and 999 play no part. The row "two" gives 5 + 136 * 80 + 100 * 80
// = 18885.
TEST(LayoutFragmentsTest, PaddedModuleArea) {
  struct Case {
    const char* name;
    std::vector<Vec2> extents;
    float width;
    float start;
    float area;
  };
  const Case cases[] = {
      {"none", {}, 300.0f, 0.0f, 0.0f},
      {"none from a start", {}, 300.0f, 12.5f, 12.5f},
      {"height 0", {{300.0f, 0.0f}}, 300.0f, 0.0f, 36.0f * 370.0f},
      {"two",
       {{1.0f, 100.0f}, {999.0f, 64.0f}},
       10.0f,
       5.0f,
       5.0f + 136.0f * 80.0f + 100.0f * 80.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(padded_module_area(c.extents, c.width, c.start), c.area);
  }
}

// The height is the lowest bottom edge, y + size, but at least the size itself. With size 24, y =
// 40 gives 64, while y = -100 gives -76 and is held at 24.
TEST(LayoutFragmentsTest, RoutingLayoutHeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<Vec2> positions;
    float size;
    float height;
  };
  const Case cases[] = {
      {"no nodes", {}, 24.0f, 24.0f},
      {"two nodes", {{5.0f, 0.0f}, {9.0f, 40.0f}}, 24.0f, 64.0f},
      {"above the top", {{0.0f, -100.0f}}, 24.0f, 24.0f},
      {"a NaN position is passed over", {{0.0f, nan}, {0.0f, 10.0f}}, 24.0f, 34.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(routing_layout_height(c.positions, c.size), c.height);
  }
  // A NaN size is replaced by the first node's bottom, which is NaN too.
  EXPECT_TRUE(std::isnan(routing_layout_height({}, nan)));
}

TEST(LayoutFragmentsTest, EmptyMapsKeepTheModuleOrder) {
  const std::vector<synth::NodeId> modules{7, 2, 9};
  const auto maps = empty_maps_by_module<std::map<int, float>>(modules);
  ASSERT_EQ(maps.size(), 3u);
  for (std::size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(maps[i].first, modules[i]);
    EXPECT_TRUE(maps[i].second.empty());
  }
}

TEST(LayoutFragmentsTest, CableLength) {
  struct Case {
    const char* name;
    std::vector<Vec2> points;
    float length;
  };
  // The 3-4-5 segment and the vertical one of 6 add up to 11. In the last row 3e30 squared is
  // about 9e60, past float's range of about 3.4e38, so squaring in float would give infinity.
  const Case cases[] = {
      {"empty", {}, 0.0f},
      {"one point", {{3.0f, 4.0f}}, 0.0f},
      {"two segments", {{0.0f, 0.0f}, {3.0f, 4.0f}, {3.0f, 10.0f}}, 11.0f},
      {"huge", {{0.0f, 0.0f}, {3e30f, 4e30f}}, 5e30f},  // no overflow from squaring
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(cable_length(c.points), c.length);
  }
}

TEST(GlyphFragmentsTest, SineGlyphPoints) {
  // Both indices are inclusive, so 0 to 32 makes 33 points. The expected points fit x = 0.04 +
  // 0.92 * i / 32 and y = 0.5 - 0.34 * sin(2 * pi * i / 32); i = 8 gives 0.27 and 0.16.
  const std::vector<Vec2> points = sine_glyph_points(0, 32);
  ASSERT_EQ(points.size(), 33u);
  struct Case {
    std::size_t i;
    Vec2 point;
  };
  const Case cases[] = {{0, {0.04f, 0.5f}},
                        {8, {0.27f, 0.16f}},
                        {16, {0.5f, 0.5f}},
                        {24, {0.73f, 0.84f}},
                        {32, {0.96f, 0.5f}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_NEAR(points[c.i].x, c.point.x, 1e-6f);
    EXPECT_NEAR(points[c.i].y, c.point.y, 1e-6f);
  }
  EXPECT_TRUE(sine_glyph_points(1, 0).empty());
  const std::vector<Vec2> part = sine_glyph_points(8, 8);
  ASSERT_EQ(part.size(), 1u);
  // Exact equality: a partial range must give the very points the full range has at those indices.
  EXPECT_EQ(part[0].x, points[8].x);
  EXPECT_EQ(part[0].y, points[8].y);
}

TEST(GlyphFragmentsTest, WaveformGlyphContours) {
  // Cutoff position 0.5 puts the centre at 0.5; width 0.22.
  const std::array<std::vector<Vec2>, 3> waves = three_wave_glyphs(0.5f, 1.0f);
  // With 49 points, index 24 lies at x = 24 / 48 = 0.5, right on the centre.
  for (const std::vector<Vec2>& wave : waves) {
    ASSERT_EQ(wave.size(), 49u);
    EXPECT_EQ(wave.front().x, 0.0f);
    EXPECT_EQ(wave.back().x, 1.0f);
  }
  // At the centre: step 0.5, bump 1, peak 0.12.
  EXPECT_FLOAT_EQ(waves[0][24].y, 0.85f - 0.3f - 0.12f);
  // The middle curve has its full 0.6 height at the centre, giving 0.13; the two outer ones are
  // halfway up and give 0.43.
  EXPECT_FLOAT_EQ(waves[1][24].y, 0.85f - 0.6f - 0.12f);
  EXPECT_FLOAT_EQ(waves[2][24].y, 0.85f - 0.3f - 0.12f);
  // Far from the centre the lowpass passes on the left and stops on the right.
  EXPECT_FLOAT_EQ(waves[0][0].y, 0.25f);
  EXPECT_FLOAT_EQ(waves[0][48].y, 0.85f);
  EXPECT_FLOAT_EQ(waves[2][0].y, 0.85f);
  EXPECT_FLOAT_EQ(waves[2][48].y, 0.25f);
  EXPECT_EQ(three_wave_glyphs(0.5f, 1.0f)[1].size(),
            waveform_glyph_builder(1, 0.5f, 1.0f, 0.22f).size());
  // Notch has no peak; allpass is a flat line; a large weight is clamped.
  EXPECT_FLOAT_EQ(waveform_glyph_builder(3, 0.5f, 1.0f, 0.22f)[24].y, 0.85f);
  const std::vector<Vec2> allpass = waveform_glyph_builder(4, 0.5f, 1.0f, 0.22f);
  ASSERT_EQ(allpass.size(), 2u);
  EXPECT_EQ(allpass[0].y, 0.22f);
  EXPECT_EQ(allpass[1].x, 1.0f);
  // With weight 1 this point is at 0.13; weight 100 brings it only to 0.08.
  EXPECT_FLOAT_EQ(waveform_glyph_builder(1, 0.5f, 100.0f, 0.22f)[24].y, 0.08f);
}

// A module's values by key; absent keys read as none.
SegmentParameterReader reader_of(const synth::ParameterValues& values) {
  // The lambda keeps a reference, so the list must outlive the reader; a temporary list would
  // leave it dangling.
  return [&values](ParameterId key) { return synth::parameter_values_get(values, key); };
}

// Segment i gets time 0.1 * i, value 0.3 + i and curve -i, so segment 1 is 0.1, 1.3 and -1.
// Segment 0 has a time of exactly zero, which the zero_time checks rely on.
synth::ParameterValues segment_values(ParameterDomain domain, std::uint8_t segments) {
  synth::ParameterValues values(domain);
  for (std::uint8_t i = 0; i < segments; ++i) {
    const double time = i == 0 ? 0.0 : 0.1 * i;
    const auto put = [&](ParameterKind kind, double v) {
      synth::parameter_values_set(values, ParameterId::member(kind, i),
                                  domain == ParameterDomain::Binary64
                                      ? ParameterValue::binary64(v)
                                      : ParameterValue::binary32(static_cast<float>(v)));
    };
    put(ParameterKind::SegmentTime, time);
    put(ParameterKind::SegmentValue, 0.3 + i);
    put(ParameterKind::SegmentCurve, -1.0 * i);
  }
  return values;
}

TEST(GlyphFragmentsTest, SegmentShapesByPrecision) {
  const synth::ParameterValues wide = segment_values(ParameterDomain::Binary64, 3);
  const synth::ParameterValues narrow = segment_values(ParameterDomain::Binary32, 3);
  struct Case {
    const char* name;
    const synth::ParameterValues* values;
    ParameterDomain module;
    double value_of_segment_1;
  };
  // One narrow side is enough to round 1.3 to the nearest float, about 1.29999995; the full double
  // survives only when both the module and the stored values are binary64.
  const Case cases[] = {
      {"double module, double values", &wide, ParameterDomain::Binary64, 1.3},
      {"single module, double values", &wide, ParameterDomain::Binary32, static_cast<double>(1.3f)},
      {"double module, single values", &narrow, ParameterDomain::Binary64,
       static_cast<double>(1.3f)},
      {"single module, single values", &narrow, ParameterDomain::Binary32,
       static_cast<double>(1.3f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shapes = read_segment_shapes(reader_of(*c.values), c.module, 3, 1000.0);
    ASSERT_TRUE(shapes.has_value());
    ASSERT_EQ(shapes->size(), 3u);
    EXPECT_EQ((*shapes)[1].value, c.value_of_segment_1);
    EXPECT_TRUE((*shapes)[0].zero_time);
    EXPECT_EQ((*shapes)[0].time, 0.0);
    EXPECT_FALSE((*shapes)[1].zero_time);
    EXPECT_EQ((*shapes)[2].curve, -2.0);
  }
  const auto scaled = read_segment_shapes(reader_of(wide), ParameterDomain::Binary64, 2, 1000.0);
  ASSERT_TRUE(scaled.has_value());
  EXPECT_DOUBLE_EQ((*scaled)[1].time, 100.0);
  // A zero time keeps its flag whatever the scale.
  const auto zero_scale = read_segment_shapes(reader_of(wide), ParameterDomain::Binary64, 2, 0.0);
  EXPECT_TRUE((*zero_scale)[0].zero_time);
  // Scaled by 0 this time is zero too, yet the flag stays false: it tells of the stored time,
  // before scaling.
  EXPECT_FALSE((*zero_scale)[1].zero_time);
}

TEST(GlyphFragmentsTest, SegmentShapesFailOnAMissingParameter) {
  synth::ParameterValues values = segment_values(ParameterDomain::Binary64, 3);
  const auto none = read_segment_shapes(reader_of(values), ParameterDomain::Binary64, 0, 1.0);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // Only segment 2 loses a parameter, so a read of two segments does not meet the gap, while a
  // read of three fails as a whole.
  synth::parameter_values_remove(values, ParameterId::member(ParameterKind::SegmentCurve, 2));
  EXPECT_TRUE(
      read_segment_shapes(reader_of(values), ParameterDomain::Binary64, 2, 1.0).has_value());
  EXPECT_FALSE(
      read_segment_shapes(reader_of(values), ParameterDomain::Binary64, 3, 1.0).has_value());
}

TEST(GlyphFragmentsTest, SegmentParametersOfTheEditor) {
  synth::NodeSpec node;
  node.id = 5;
  node.kind = synth::NodeKind{synth::NodeKind::FunctionGenerator{2, {}}};
  node.parameters = segment_values(ParameterDomain::Binary64, 1);  // segment 1 unauthored
  const ExactValueCheck accept = [](const synth::ParameterDescriptor&, ParameterValue value) {
    return std::optional<ParameterValue>(value);
  };
  // A segment's row holds time, value and curve at 0, 1 and 2. Segment 1 has no stored values, so
  // its time comes from the descriptor's default instead of failing the read.
  const auto segments = read_segment_parameters(node, 2, accept);
  ASSERT_TRUE(segments.has_value());
  ASSERT_EQ(segments->size(), 2u);
  const synth::ParameterDescriptor* time1 = synth::parameter_descriptor_for(
      node.kind, ParameterId::member(ParameterKind::SegmentTime, 1));
  ASSERT_NE(time1, nullptr);
  EXPECT_EQ((*segments)[1][0].descriptor, time1);
  EXPECT_EQ((*segments)[1][0].value.widened(), static_cast<double>(time1->default_value));
  EXPECT_EQ((*segments)[0][1].value, ParameterValue::binary64(0.3));
  EXPECT_EQ((*segments)[0][2].descriptor->key, ParameterId::member(ParameterKind::SegmentCurve, 0));

  // More segments than the kind has, or a refusing check, fail.
  EXPECT_FALSE(read_segment_parameters(node, 3, accept).has_value());
  const ExactValueCheck refuse_curves = [](const synth::ParameterDescriptor& d, ParameterValue v) {
    return d.key.kind == ParameterKind::SegmentCurve ? std::nullopt
                                                     : std::optional<ParameterValue>(v);
  };
  EXPECT_FALSE(read_segment_parameters(node, 1, refuse_curves).has_value());
  // With no segments to read there is no value to check, so a refusing check cannot fail the call.
  EXPECT_TRUE(read_segment_parameters(node, 0, refuse_curves).has_value());
}

}  // namespace
}  // namespace veltrane::workbench
