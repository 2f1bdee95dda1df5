// The brand mark and the fixed custom-effects graph through the headless
// driver, their shapes read at the painter seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/workbench/effects/custom_effects_graph.hpp"
#include "app/workbench/glyphs/brand_mark.hpp"
#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

// A background area at the origin of the screen, drawing `body` each pass.
ui::HeadlessUi rig(std::function<void(ui::Ui&)> body) {
  // The callback keeps its own copy of the body, but the bodies in these tests capture locals by
  // reference. Those locals must therefore be declared before the HeadlessUi so that they outlive
  // it.
  return ui::acceptance_headless_context_new([body = std::move(body)](ui::Context& c) {
    ui::AreaOptions options;
    options.order = ui::Order::Background;
    options.fixed_pos = ui::Vec2{40.0f, 20.0f};
    options.fixed_size = ui::Vec2{600.0f, 400.0f};
    ui::area(c, "helpers-rig", options, body);
  });
}

// Joins the shape lists of the layers in the order the context gives them. The result is a copy,
// so it can be kept while later frames run.
std::vector<ui::ClippedShape> shapes(const ui::HeadlessUi& headless) {
  std::vector<ui::ClippedShape> all;
  for (const auto& [layer, list] : headless.context->graphics().in_order()) {
    all.insert(all.end(), list->begin(), list->end());
  }
  return all;
}

std::vector<std::string> texts(const ui::HeadlessUi& headless) {
  std::vector<std::string> out;
  for (const ui::ClippedShape& shape : shapes(headless)) {
    // Shapes of other types give a null pointer here, and a text shape without a galley has no
    // string to read; both are skipped.
    const auto* text = std::get_if<ui::TextShape>(&shape.shape);
    if (text != nullptr && text->galley) out.push_back(text->galley->text);
  }
  return out;
}

TEST(BrandMark, SquareLineAndDotsOnTheGridAndItsHoverText) {
  ui::Response response;
  ui::HeadlessUi headless = rig([&](ui::Ui& ui) { response = paint_brand_mark(ui); });
  ui::acceptance_settle_frames(headless);
  EXPECT_FLOAT_EQ(response.rect.width(), 30.0f);
  EXPECT_FLOAT_EQ(response.rect.height(), 26.0f);

  // The square sits centred, 2 in from each side of the 30-point slot.
  const ui::Vec2 origin{response.rect.min.x + 2.0f, response.rect.min.y};
  // The mark is designed on a 64-unit grid and drawn 26 points wide, so one unit is 0.40625
  // points. Grid x 12 lands 4.875 points right of the square's left edge.
  const float unit = 26.0f / 64.0f;
  std::optional<ui::RectShape> square;
  std::optional<ui::PathShape> line;
  std::vector<ui::CircleShape> dots;
  for (const ui::ClippedShape& shape : shapes(headless)) {
    // Only a rectangle filled with the ink colour counts as the square, so other rectangles in the
    // frame do no harm. Paths and circles are not filtered; the dot count checked below would
    // expose a stray circle.
    if (const auto* r = std::get_if<ui::RectShape>(&shape.shape); r && r->fill == kBrandMarkInk) {
      square = *r;
    } else if (const auto* p = std::get_if<ui::PathShape>(&shape.shape)) {
      line = *p;
    } else if (const auto* c = std::get_if<ui::CircleShape>(&shape.shape)) {
      dots.push_back(*c);
    }
  }
  ASSERT_TRUE(square.has_value());
  EXPECT_FLOAT_EQ(square->rect.min.x, origin.x);
  EXPECT_FLOAT_EQ(square->rect.width(), 26.0f);
  EXPECT_FLOAT_EQ(square->rect.height(), 26.0f);
  EXPECT_FLOAT_EQ(square->radius.nw, 7.0f);

  ASSERT_TRUE(line.has_value());
  EXPECT_FALSE(line->closed);
  EXPECT_EQ(line->stroke.color, kBrandMarkLine);
  // 4.2 grid units scale to about 1.706 points; the tolerance absorbs float rounding.
  EXPECT_NEAR(line->stroke.width, 4.2f * unit, 1e-5);
  const ui::Vec2 grid[] = {{12, 33}, {20, 33}, {26, 17}, {34, 47}, {42, 25}, {52, 25}};
  ASSERT_EQ(line->points.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_NEAR(line->points[i].x, origin.x + grid[i].x * unit, 1e-4) << i;
    EXPECT_NEAR(line->points[i].y, origin.y + grid[i].y * unit, 1e-4) << i;
  }
  ASSERT_EQ(dots.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The dots sit on the two ends of the line, grid points (12, 33) and (52, 25).
    const ui::Vec2 at = i == 0 ? grid[0] : grid[5];
    EXPECT_NEAR(dots[i].center.x, origin.x + at.x * unit, 1e-4);
    EXPECT_NEAR(dots[i].center.y, origin.y + at.y * unit, 1e-4);
    EXPECT_NEAR(dots[i].radius, 3.4f * unit, 1e-5);
    EXPECT_EQ(dots[i].fill, kBrandMarkLine);
  }

  // Hovering shows the product's name.
  const std::vector<std::string> before = texts(headless);
  // Counting before the pointer moves shows that the name is absent at rest, so the single match
  // afterwards must come from hovering.
  EXPECT_EQ(std::count(before.begin(), before.end(), "Veltrane"), 0);
  ui::acceptance_run_frame_with_input(headless, {input::PointerMoved{response.rect.center()}});
  ui::acceptance_settle_frames(headless);
  const std::vector<std::string> after = texts(headless);
  EXPECT_EQ(std::count(after.begin(), after.end(), "Veltrane"), 1);
}

TEST(FixedCustomEffectsGraph, HeightRulesSelectionAndClicks) {
  // input 1 → 2 → 3 (output).
  const kit::RoutingGraph graph{{{1, {}, 0}, {2, {1}, 0}, {3, {2}, 0}}, 3};
  struct Case {
    float height;
    float shown;  // the view's height: the asked one, never above the content
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  kit::RoutingGraphResponse response;
  // A height of 40 is used as given and -5 is clamped to 0. The value -1 is a marker for input
  // that is not finite, where the test compares the drawn result instead of a height.
  const Case cases[] = {{40.0f, 40.0f}, {-5.0f, 0.0f}, {nan, -1.0f}, {inf, -1.0f}};
  // Filled by the NaN case and then compared with the infinite one, so both must end at the same
  // bottom edge.
  std::optional<float> tall;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    ui::HeadlessUi headless = rig([&](ui::Ui& ui) {
      const ui::Rect area{{60.0f, 40.0f}, {560.0f, 400.0f}};
      response = draw_fixed_custom_effects_graph(ui, graph, c.height, 2, true, area);
    });
    ui::acceptance_settle_frames(headless);
    // All three node rectangles are reported at every height, even at 0 where nothing is visible.
    ASSERT_EQ(response.node_rects.size(), 3u);
    const ui::Rect node = response.node_rects.at(2);
    EXPECT_GE(node.min.x, 60.0f) << "drawn inside the given area";
    if (c.shown >= 0.0f) {
      // A named entry exists only for a box that is shown: present at height 40, absent at height
      // 0.
      EXPECT_EQ(ui::acceptance_find_named_entry(headless, "effect-preview-node:2").has_value(),
                c.shown > 0.0f);
    } else {
      // Not finite: as tall as 120 asks for.
      const auto entry = ui::acceptance_find_named_entry(headless, "effect-preview-node:3");
      ASSERT_TRUE(entry.has_value());
      if (!tall) tall = entry->rect.max.y;
      EXPECT_FLOAT_EQ(entry->rect.max.y, *tall);
    }
  }

  // A click on a box activates it; without interaction nothing does.
  for (const bool interactive : {true, false}) {
    SCOPED_TRACE(interactive);
    // The body runs again on later frames, where the response no longer reports the click. Only a
    // set value is stored, so the activation is not overwritten.
    std::optional<std::uint32_t> activated;
    ui::HeadlessUi headless = rig([&](ui::Ui& ui) {
      const auto shown = draw_fixed_custom_effects_graph(
          ui, graph, 120.0f, std::nullopt, interactive, {{60.0f, 40.0f}, {560.0f, 400.0f}});
      if (shown.activated) activated = shown.activated;
    });
    ui::acceptance_settle_frames(headless);
    // The box must be found and clicked in both modes. In the passive case this shows that the
    // missing activation comes from the flag and not from a missed click.
    ASSERT_TRUE(ui::acceptance_click_widget_center(headless, "effect-preview-node:2").has_value());
    ui::acceptance_settle_frames(headless);
    EXPECT_EQ(activated, interactive ? std::optional<std::uint32_t>(2) : std::nullopt);
  }
}

}  // namespace
}  // namespace veltrane::workbench
