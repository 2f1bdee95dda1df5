// The wavetable frame preview, the variation range texts, the variation
// target list and the thinning of tempo point handles.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/views/sources/wavetable_preview.hpp"
#include "app/views/tempo_map/tempo_handles.hpp"
#include "app/views/variations/variation_form.hpp"
#include "app/views/variations/variation_ranges.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::app {
namespace {

using synth::ParameterId;
using synth::ParameterKind;

// The centre line lies at y = 120. Samples from -4 to 4 fill the height of 200, so one unit is 25
// high, and larger samples mean a smaller y.
const ui::Rect kPlot{{10.0f, 20.0f}, {522.0f, 220.0f}};  // 512 wide, 200 high

TEST(DesignFragments, WavetablePreviewOf256Samples) {
  std::vector<float> frame(256);
  // A ramp from -2 in steps of 1/64, up to 1.984375. No two samples are equal, so a point taken
  // from the wrong sample shows.
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<float>(i) / 64.0f - 2.0f;
  }
  const std::vector<ui::Vec2> points = wavetable_frame_preview_points(frame, kPlot, 0, 512);
  // The range includes both ends: 0 to 512 are 513 points, one for each unit of width and one for
  // the right edge.
  ASSERT_EQ(points.size(), 513u);
  for (std::size_t i = 0; i < points.size(); ++i) {
    SCOPED_TRACE(i);
    // Each sample covers two points, for instance points 6 and 7 read sample 3. Point 512 would
    // read sample 256, so the index is held at 255.
    const float sample = frame[std::min<std::size_t>(i / 2, 255)];
    EXPECT_FLOAT_EQ(points[i].x, 10.0f + static_cast<float>(i));
    EXPECT_FLOAT_EQ(points[i].y, 120.0f - 25.0f * sample);
  }
  EXPECT_FLOAT_EQ(points.back().y, 120.0f - 25.0f * frame[255]);
}

TEST(DesignFragments, WavetablePreviewScaleAndRanges) {
  struct Case {
    const char* name;
    float sample;
    float y;
  };
  // For example, 2 gives 120 - 2 * 25 = 70. The last case gives 120 - 200 = -80: a point outside
  // the plot is returned as it is, not held at the edge.
  const Case cases[] = {{"zero on the centre line", 0.0f, 120.0f},
                        {"2 a quarter above", 2.0f, 70.0f},
                        {"+4 on the top edge", 4.0f, 20.0f},
                        {"-4 on the bottom edge", -4.0f, 220.0f},
                        {"8 outside", 8.0f, -80.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<float> frame(300, c.sample);
    for (const ui::Vec2& p : wavetable_frame_preview_points(frame, kPlot, 0, 512)) {
      EXPECT_FLOAT_EQ(p.y, c.y);
    }
  }
  // One sample is stretched over the full width.
  const std::vector<float> one{1.0f};
  EXPECT_EQ(wavetable_frame_preview_points(one, kPlot, 0, 512).size(), 513u);
  // First and last are the same, so there is one point, at 10 + 256 = 266. If the first lies after
  // the last, there is none.
  const std::vector<ui::Vec2> part = wavetable_frame_preview_points(one, kPlot, 256, 256);
  ASSERT_EQ(part.size(), 1u);
  EXPECT_FLOAT_EQ(part[0].x, 266.0f);
  EXPECT_TRUE(wavetable_frame_preview_points(one, kPlot, 3, 2).empty());
  EXPECT_TRUE(wavetable_frame_preview_points({}, kPlot, 0, 512).empty());
}

TEST(DesignFragments, PhysicalNumbers) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  // Numbers outside the range of binary32 are accepted: they become infinity or zero. Refused are
  // blank text, trailing characters, a doubled sign and hexadecimal. Surrounding blanks are
  // skipped, wide and non-breaking ones included.
  const Case cases[] = {
      {" 0.5 ", 0.5f},        {"\t1e3\n", 1000.0f},   {"-2.25", -2.25f},
      {"+7", 7.0f},           {".5", 0.5f},           {"1.", 1.0f},
      {"inf", inf},           {"-Infinity", -inf},    {"1e39", inf},
      {"-1e39", -inf},        {"1e-50", 0.0f},        {"1e400", inf},
      {"", std::nullopt},     {"   ", std::nullopt},  {"abc", std::nullopt},
      {"1.5x", std::nullopt}, {"1 2", std::nullopt},  {"+-1", std::nullopt},
      {"+", std::nullopt},    {"0x10", std::nullopt}, {"\u00a03\u3000", 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_physical_number(c.text), c.value);
  }
  // NaN is not equal to itself, so it cannot stand in the table and is checked by hand.
  const std::optional<float> nan = parse_physical_number(" nan");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
  // Read as binary32 directly, not rounded twice through binary64:
  // 1 + 2^-24 + 2^-60 lies just above the midpoint of 1 and its successor.
  EXPECT_EQ(parse_physical_number(
                "1.000000059604644776193847656250867361737988403547205962240695953369140625"),
            std::nextafter(1.0f, 2.0f));
}

// Takes the limits as raw text, since reading them is what the tests are about. The key is the
// same for all rows; the node tells the results apart.
VariationTargetRow row_of(std::string label, const char* minimum, const char* maximum,
                          bool selected, synth::NodeId node = 1) {
  VariationTargetRow row;
  row.label = std::move(label);
  row.minimum_text = minimum;
  row.maximum_text = maximum;
  row.node = node;
  row.key = ParameterId::fixed(ParameterKind::Cutoff);
  row.selected = selected;
  return row;
}

TEST(DesignFragments, VariationRanges) {
  using Ranges = std::vector<VariationRange>;
  const ParameterId cutoff = ParameterId::fixed(ParameterKind::Cutoff);
  struct Case {
    const char* name;
    std::vector<VariationTargetRow> rows;
    tl::expected<Ranges, std::string> result;
  };
  // Unselected rows are not read at all, so their bad texts do no harm. Among the selected rows
  // the first error ends the reading, with the minimum checked before the maximum, and the row's
  // label opens the message.
  const Case cases[] = {
      {"no selected rows", {row_of("#1 · filter · Cutoff", "x", "y", false)}, Ranges{}},
      {"no rows", {}, Ranges{}},
      {"selected in row order",
       {row_of("a", " 20 ", "1e3", true, 4), row_of("b", "bad", "bad", false),
        row_of("c", "0.5", "1", true, 2)},
       Ranges{{4, cutoff, 20.0f, 1000.0f}, {2, cutoff, 0.5f, 1.0f}}},
      {"bad minimum",
       {row_of("#3 · oscillator · Ratio", "low", "2", true)},
       tl::unexpected(std::string("#3 · oscillator · Ratio: minimum must be a physical number"))},
      {"bad maximum",
       {row_of("#3 · oscillator · Ratio", "1", "", true)},
       tl::unexpected(std::string("#3 · oscillator · Ratio: maximum must be a physical number"))},
      {"both bad reports the minimum",
       {row_of("r", "?", "?", true)},
       tl::unexpected(std::string("r: minimum must be a physical number"))},
      {"the first failing row ends it",
       {row_of("ok", "1", "2", true), row_of("first", "1", "no", true),
        row_of("second", "no", "1", true)},
       tl::unexpected(std::string("first: maximum must be a physical number"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_variation_ranges(c.rows), c.result);
  }
  // NaN counts as a number here and passes through; it is kept apart because it would not compare
  // equal.
  const auto with_nan = parse_variation_ranges(std::vector{row_of("n", "nan", "1", true)});
  ASSERT_TRUE(with_nan.has_value());
  EXPECT_TRUE(std::isnan((*with_nan)[0].minimum));
}

TEST(ViewFragments, TempoHandleStride) {
  struct Case {
    std::size_t count;
    std::size_t stride;
  };
  // The stride is the count divided by 1024, rounded up and at least 1. So 1025 points already
  // give 2, and 2049 give 3.
  const Case cases[] = {{0, 1}, {1, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {2049, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(tempo_handle_stride(c.count), c.stride);
  }
}

TEST(ViewFragments, TempoPointHandles) {
  // Asks the rule about each point in turn and returns the indices that get a handle, in ascending
  // order.
  const auto handles = [](std::size_t count, std::optional<std::size_t> selected) {
    const std::size_t stride = tempo_handle_stride(count);
    std::vector<std::size_t> with;
    for (std::size_t n = 0; n < count; ++n) {
      if (tempo_point_handle_rule(stride, selected, count, n)) with.push_back(n);
    }
    return with;
  };
  EXPECT_EQ(handles(1024, std::nullopt).size(), 1024u);
  const std::vector<std::size_t> thinned = handles(1025, 7);
  // The 513 even points 0..1024 (the last among them), and the selected 7.
  EXPECT_EQ(thinned.size(), 514u);
  EXPECT_TRUE(std::is_sorted(thinned.begin(), thinned.end()));
  for (std::size_t n : thinned) EXPECT_TRUE(n % 2 == 0 || n == 7) << n;
  EXPECT_EQ(thinned.back(), 1024u);
  // An odd count: the last point is odd and keeps its handle too.
  const std::vector<std::size_t> odd = handles(1027, std::nullopt);
  EXPECT_EQ(odd.back(), 1026u);
  // With 1028 points the last index is 1027, which the stride of 2 would skip; it has a handle
  // because it is the last. Point 1025 is skipped as well, unless it is selected.
  EXPECT_TRUE(tempo_point_handle_rule(2, std::nullopt, 1028, 1027));
  EXPECT_FALSE(tempo_point_handle_rule(2, std::nullopt, 1028, 1025));
  EXPECT_TRUE(tempo_point_handle_rule(2, 1025, 1028, 1025));
}

// What one frame of the list reported: the scroll result, each range of rows it asked for, with
// the end excluded, and the metrics it passed along.
struct ListFrame {
  ui::ScrollOutput output;
  std::vector<std::pair<std::size_t, std::size_t>> drawn;
  VariationTargetRowMetrics metrics;
};

// Runs one frame with the list inside a root of 400 by 800. The rows are left empty because only
// their number matters for the layout.
ListFrame list_frame(ui::Context& context, float height, std::size_t count) {
  ListFrame frame;
  std::vector<VariationTargetRow> rows(count);
  ui::FrameInput input;
  input.time = 1.0;
  context.run_frame(std::move(input), [&](ui::Context& ctx) {
    ui::central_panel(ctx, "variations", [&] {
      ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("variations-root"),
                {{0.0f, 0.0f}, {400.0f, 800.0f}});
      frame.output = variation_target_list_show(
          ui, height, rows,
          [&](ui::Ui& inner, std::size_t first, std::size_t end,
              const VariationTargetRowMetrics& metrics) {
            // Ranges are collected rather than overwritten, as the list may ask for rows more than
            // once; the tests read the last one.
            frame.drawn.emplace_back(first, end);
            frame.metrics = metrics;
            // Takes up the space real rows would, so the scroll area has content to measure.
            for (std::size_t i = first; i < end; ++i) {
              inner.allocate({inner.max_rect().width(), metrics.row_height});
            }
          });
    });
  });
  return frame;
}

TEST(ViewFragments, VariationTargetListKeepsItsHeight) {
  ui::Context context;
  // The fonts have to be installed before the first frame is run.
  kit::install_kit_fonts(context);
  const ListFrame three = list_frame(context, 300.0f, 3);
  EXPECT_FLOAT_EQ(three.output.inner_rect.height(), 300.0f);  // not shrunk to three rows
  EXPECT_FLOAT_EQ(three.output.inner_rect.width(), 400.0f);
  EXPECT_EQ(three.metrics.row_height, kVariationTargetRowHeight);
  EXPECT_EQ(three.metrics.count, 3u);
  const float spacing = three.metrics.item_spacing;
  // One spacing is counted for each row, the last included, so three rows make three spacings and
  // not two.
  EXPECT_FLOAT_EQ(three.output.content_height, 3.0f * (kVariationTargetRowHeight + spacing));
  ASSERT_FALSE(three.drawn.empty());
  EXPECT_EQ(three.drawn.back(), (std::pair<std::size_t, std::size_t>{0, 3}));

  const ListFrame many = list_frame(context, 300.0f, 100);
  ASSERT_FALSE(many.drawn.empty());
  // The list starts unscrolled, so drawing begins at row 0 and ends where the 300 of height are
  // filled.
  EXPECT_EQ(many.drawn.back().first, 0u);
  EXPECT_LT(many.drawn.back().second, 100u);  // only the visible rows

  const ListFrame tiny = list_frame(context, 20.0f, 100);
  EXPECT_FLOAT_EQ(tiny.output.inner_rect.height(), 64.0f);  // at least 64 once it scrolls
  // Without rows nothing scrolls, so the minimum of 64 does not apply and the 20 asked for are
  // kept.
  const ListFrame tiny_short = list_frame(context, 20.0f, 0);
  EXPECT_FLOAT_EQ(tiny_short.output.inner_rect.height(), 20.0f);
}

}  // namespace
}  // namespace veltrane::app
