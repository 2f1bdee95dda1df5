// Module faces at the painter seam: the detailed face from zoom 1 up, the
// header separator's width limit, the compact label's size cascade and the
// label left out when it fits at no size. Also the window's default values
// following the patch's mapping precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/workbench/graph/faces.hpp"
#include "app/workbench/graph/window.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::workbench {
namespace {

constexpr ui::Color32 kFaceTestTitle{250, 240, 230, 255};
// Channel values picked apart from the title colour; scaling all four by 0.75 gives 75, 82.5, 90
// and 150, which the first test expects as {75, 83, 90, 150}.
constexpr ui::Color32 kFaceTestSeparator{100, 110, 120, 200};

// Paints one module face per frame without a window and keeps the resulting background-layer
// shapes for the tests to query. The context lives across calls, so one FaceFrame can paint
// several boxes or zooms in turn.
struct FaceFrame {
  ui::Context context;
  double time = 1.0;
  std::vector<ui::ClippedShape> shapes;

  FaceFrame() {
    kit::install_kit_fonts(context);
    kit::install_kit_theme(context, kit::kit_dark_theme());
  }

  void paint(std::string_view label, ui::Rect box, float zoom) {
    const synth::Patch patch = synth::build_preset_modular_warm_poly();
    // Each frame gets a later time than the one before: 1.1 for the first paint, then 1.2 and so
    // on.
    time += 0.1;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      // The 2000 by 2000 clip area is larger than any box painted here, so clipping plays no part
      // in the results.
      ui::Painter painter(ctx.graphics(), ui::LayerId::background(), {{0, 0}, {2000, 2000}});
      // The node stays the same for every paint and is expected to show as "#4"; only label, box
      // and zoom vary between tests.
      paint_module_face(
          ctx, painter, patch.nodes[3], label, box, zoom,
          {{50, 200, 100, 255}, kFaceTestTitle, {90, 90, 90, 255}, kFaceTestSeparator});
    });
    // Assignment replaces the previous frame's shapes, so the queries below describe the latest
    // paint only.
    shapes = context.graphics().list(ui::LayerId::background());
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ui::ClippedShape& s : shapes) {
      if (const auto* text = std::get_if<ui::TextShape>(&s.shape))
        out.push_back(text->galley->text);
    }
    return out;
  }

  // Recognises the header separator purely by its stroke width. The exact float comparison works
  // because 0.75 has an exact binary form; a change of that width in the face must be repeated
  // here.
  std::vector<ui::SegmentShape> separators() const {
    std::vector<ui::SegmentShape> out;
    for (const ui::ClippedShape& s : shapes) {
      const auto* segment = std::get_if<ui::SegmentShape>(&s.shape);
      if (segment != nullptr && segment->stroke.width == 0.75f) out.push_back(*segment);
    }
    return out;
  }

  std::vector<float> text_sizes() const {
    std::vector<float> out;
    for (const ui::ClippedShape& s : shapes) {
      if (const auto* text = std::get_if<ui::TextShape>(&s.shape)) {
        out.push_back(text->galley->rows.empty() ? 0.0f : text->galley->rows[0].rect.height());
      }
    }
    return out;
  }
};

TEST(ModuleFaces, DetailedFromZoomOneWithTitleAndIdentity) {
  FaceFrame frame;
  frame.paint("Filter", {{0, 0}, {300, 180}}, 1.0f);
  EXPECT_EQ(frame.texts(), (std::vector<std::string>{"Filter", "#4"}));
  ASSERT_EQ(frame.separators().size(), 1u);
  // Copied, since separators() returns a temporary vector that is gone after this statement. The
  // assertion above guarantees that element 0 exists.
  const ui::SegmentShape rule = frame.separators()[0];
  // The line is inset by 8 on both sides: from 8 to 300 - 8 = 292.
  EXPECT_EQ(rule.a, (ui::Vec2{8.0f, 30.0f}));
  EXPECT_EQ(rule.b, (ui::Vec2{292.0f, 30.0f}));
  // The separator's alpha (and its premultiplied channels) scaled by 0.75.
  EXPECT_EQ(rule.stroke.color, (ui::Color32{75, 83, 90, 150}));

  // Just below the threshold, with the width scaled to match (300 * 0.9999 = 299.97). The missing
  // "#4" is what tells the compact face from the detailed one.
  frame.paint("Filter", {{0, 0}, {299.97f, 180}}, 0.9999f);
  const auto compact = frame.texts();
  EXPECT_EQ(std::count(compact.begin(), compact.end(), "#4"), 0);
}

TEST(ModuleFaces, NoSeparatorOnANarrowModule) {
  FaceFrame frame;
  // Widths 40 and 48 bracket the limit: with insets of 8 the line would be 24 long in the first
  // box and 32 in the second, where it must appear.
  frame.paint("Filter", {{0, 0}, {40, 60}}, 1.0f);
  EXPECT_TRUE(frame.separators().empty());
  frame.paint("Filter", {{0, 0}, {48, 60}}, 1.0f);
  EXPECT_EQ(frame.separators().size(), 1u);
}

TEST(ModuleFaces, CompactLabelCascade) {
  struct Case {
    std::string name;
    std::string label;
    ui::Rect box;
    bool drawn;
  };
  const std::vector<Case> cases{
      {"roomy box keeps the label", "Filter", {{0, 0}, {150, 90}}, true},
      {"long label wraps into two rows", "State variable filter", {{0, 0}, {90, 120}}, true},
      {"too low for any band", "Filter", {{0, 0}, {150, 30}}, false},
      {"too narrow for any layout", "Oscillator", {{0, 0}, {14, 120}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh context per case keeps one label's layout from influencing the next.
    FaceFrame frame;
    frame.paint(c.label, c.box, 0.5f);
    const auto texts = frame.texts();
    // When no label is expected, no text at all may be painted, and the loop below then has
    // nothing to check.
    EXPECT_EQ(!texts.empty(), c.drawn);
    for (const ui::ClippedShape& s : frame.shapes) {
      if (const auto* text = std::get_if<ui::TextShape>(&s.shape)) {
        EXPECT_FALSE(text->galley->elided);
        // A drawn label must leave 8 units of the box width free, so the 90 wide box allows at
        // most 82.
        EXPECT_LE(text->galley->size.x, c.box.width() - 8.0f);
      }
    }
  }
}

TEST(ConnectionsWindowFrame, DefaultValuesFollowTheMappingPrecision) {
  ConnectionsWindowRecord record;
  // 0.1 has no exact binary form, so its float and double versions differ, while -2.5 is exact in
  // both. Only the scale can therefore reveal how the conversion was done.
  record.default_scale = synth::MappingValue::binary32(0.1f);
  record.default_offset = synth::MappingValue::binary32(-2.5f);
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.mapping_precision = synth::NumericPrecision::LegacyF32;
  // The three calls work on the same record in sequence: matching precision leaves it unchanged,
  // then it is widened, then narrowed again.
  match_default_values_to_patch(record, patch);
  EXPECT_EQ(record.default_scale, synth::MappingValue::binary32(0.1f));
  patch.mapping_precision = synth::NumericPrecision::Binary64;
  match_default_values_to_patch(record, patch);
  // Widened exactly, not re-read from a decimal text.
  EXPECT_EQ(record.default_scale, synth::MappingValue::binary64(static_cast<double>(0.1f)));
  EXPECT_EQ(record.default_offset, synth::MappingValue::binary64(-2.5));
  patch.mapping_precision = synth::NumericPrecision::LegacyF32;
  match_default_values_to_patch(record, patch);
  // Narrowing a double that came from a float restores that float exactly, so the round trip loses
  // nothing.
  EXPECT_EQ(record.default_scale, synth::MappingValue::binary32(0.1f));
}

}  // namespace
}  // namespace veltrane::workbench
