// The routing-graph widget headless: recorded names, clicks, keyboard
// activation, double clicks, hover text, "Main out" and node painting.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kit/data/routing_graph/routing_graph.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

// The context lives as long as the harness, so hover, focus and click history carry over from one
// frame to the next. A test therefore drives the widget as a sequence of frames.
struct RoutingHarness {
  ui::Context context;
  double time = 1.0;
  ui::Rect area{{100.0f, 100.0f}, {900.0f, 400.0f}};

  RoutingHarness() { install_kit_fonts(context); }

  // The clock moves before the frame runs, so the first frame sees 1.0 + 0.05 = 1.05. The theme is
  // installed and the root Ui rebuilt on each call, and `area` is read at that moment, so a test
  // resizes the widget by changing `area` between frames.
  void frame(std::vector<ui::InputEvent> events, const std::function<void(ui::Ui&)>& body,
             double step = 0.05) {
    time += step;
    ui::FrameInput input;
    input.time = time;
    input.events = std::move(events);
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      install_kit_theme(ctx, kit_dark_theme());
      ui::central_panel(ctx, "routing", [&] {
        ui::Ui ui(ctx, ui::LayerId::background(), ui::Id::make("routing-root"), area);
        body(ui);
      });
    });
  }
  // Matches the whole name exactly against the records the context holds after the latest frame.
  bool recorded(const std::string& name) const {
    for (const ui::NamedWidgetRecord& r : context.named_widgets()) {
      if (r.name == name) return true;
    }
    return false;
  }
  // A tooltip counts as shown when a layer of tooltip order holds at least one shape; an empty
  // layer does not count.
  bool has_tooltip() {
    for (const auto& [layer, list] : context.graphics().in_order()) {
      if (layer.order == ui::Order::Tooltip && !list->empty()) return true;
    }
    return false;
  }
  // Copies the rectangles out in paint order and skips other shape kinds, so index 0 is the one
  // painted first.
  std::vector<ui::RectShape> rects() {
    std::vector<ui::RectShape> out;
    for (const ui::ClippedShape& s : context.graphics().list(ui::LayerId::background())) {
      if (const auto* r = std::get_if<ui::RectShape>(&s.shape)) out.push_back(*r);
    }
    return out;
  }
};

ui::InputEvent routing_press(ui::Vec2 at, bool down) {
  return input::PointerButtonEvent{at, input::PointerButton::Primary, down, {}};
}

// input 1 → 2 → 3 (output), named by id; 1 is the terminal.
struct RoutingScene {
  // Each entry starts with the node's id and the ids it takes input from, and the trailing 3 is
  // the output id. Two links between the three nodes give the two painted edges the first test
  // expects.
  RoutingGraph graph{{{1, {}, 0}, {2, {1}, 0}, {3, {2}, 0}}, 3};
  RoutingGraphParams params;
  int double_clicks = 0;
  RoutingGraphResponse response;

  RoutingScene() {
    // `params` points at this object's own graph and the hooks and body capture `this`, so a scene
    // must stay where it was built. A copy would still draw and count on the original.
    params.graph = &graph;
    params.id_source = "fixed-custom-effects";
    params.height = 120.0f;
    params.hooks.display_name = [](const RoutingGraphNode& n) {
      // The explicit std::string gives both branches one type, so the lambda returns a string for
      // either name.
      return n.id == 1 ? std::string("Synth input") : "Node";
    };
    params.hooks.is_terminal = [](const RoutingGraphNode& n) { return n.id == 1; };
    params.hooks.on_double_click = [this](const RoutingGraphNode&) { ++double_clicks; };
  }
  // The response is overwritten on each frame, so a test must read it before running the next one.
  std::function<void(ui::Ui&)> body() {
    return [this](ui::Ui& ui) { response = routing_graph_show(ui, params); };
  }
};

TEST(RoutingGraphWidget, RecordsOnlyVisibleBoxesAndPaintsMainOut) {
  RoutingHarness h;
  RoutingScene s;
  h.area.max.x = 100.0f + 300.0f;  // room for the first two columns only
  h.frame({}, s.body());
  EXPECT_TRUE(h.recorded("effect-preview-node:1"));
  EXPECT_TRUE(h.recorded("effect-preview-node:2"));
  EXPECT_FALSE(h.recorded("effect-preview-node:3"));
  // Rectangles are reported for all three nodes even though box 3 is out of view and has no
  // record. Layout and edges do not depend on what is visible.
  EXPECT_EQ(s.response.node_rects.size(), 3u);
  EXPECT_EQ(s.response.edges_painted, 2u);
  EXPECT_TRUE(s.response.main_out_painted);

  // No node has id 42, so there is no box for "Main out" to leave from.
  s.graph.output_id = 42;
  h.frame({}, s.body());
  EXPECT_FALSE(s.response.main_out_painted);
}

TEST(RoutingGraphWidget, AreaIsAtLeastTheAvailableWidth) {
  RoutingHarness h;
  RoutingScene s;
  h.frame({}, s.body());
  const std::vector<ui::RectShape> rects = h.rects();
  ASSERT_FALSE(rects.empty());
  // The background fill comes first and spans the whole width.
  EXPECT_EQ(rects[0].rect.width(), h.area.width());
  EXPECT_EQ(rects[0].fill, kit_dark_theme().background);
}

TEST(RoutingGraphWidget, ClickKeyboardAndDoubleClick) {
  RoutingHarness h;
  RoutingScene s;
  // A frame without input comes first because the box positions are known only from a response.
  h.frame({}, s.body());
  const ui::Vec2 at = s.response.node_rects.at(2).center();
  // The press and the release go into separate frames, and the activation is read after the
  // release.
  h.frame({input::PointerMoved{at}, routing_press(at, true)}, s.body());
  h.frame({routing_press(at, false)}, s.body());
  EXPECT_EQ(s.response.activated, 2u);
  EXPECT_EQ(s.double_clicks, 0);
  // Frames are 0.05 apart, so the releases fall at 1.15 and 1.25, close enough to count as a
  // double click. The second click still reports an activation of its own.
  h.frame({routing_press(at, true)}, s.body());
  h.frame({routing_press(at, false)}, s.body());
  EXPECT_EQ(s.double_clicks, 1);
  EXPECT_EQ(s.response.activated, 2u);
  // A full second passes with nothing but a pointer move, which shows that `activated` belongs to
  // one frame and is not kept from the click.
  h.frame({input::PointerMoved{{880.0f, 390.0f}}}, s.body(), 1.0);
  EXPECT_FALSE(s.response.activated);
  // The box kept the focus from the click: Enter activates it.
  h.frame(
      {input::KeyEvent{
          input::keys::kEnter, input::default_physical_key(input::keys::kEnter), true, false, {}}},
      s.body());
  EXPECT_EQ(s.response.activated, 2u);
}

TEST(RoutingGraphWidget, NotInteractiveStillShowsHoverText) {
  RoutingHarness h;
  RoutingScene s;
  s.params.interactive = false;
  std::string hovered;
  s.params.hooks.hover_text = [&](const RoutingGraphNode& n, std::string_view label) {
    // The label handed to the hook already carries the id, as in "#2 Node". Node 2 has one input,
    // and the text keeps the plural word for it.
    hovered = std::string(label) + " · " + std::to_string(n.inputs.size()) + " stereo inputs";
    return hovered;
  };
  h.frame({}, s.body());
  const ui::Vec2 at = s.response.node_rects.at(2).center();
  h.frame({input::PointerMoved{at}, routing_press(at, true)}, s.body());
  h.frame({routing_press(at, false)}, s.body());
  // The same press and release that activate a box in the interactive case must do nothing here,
  // while the tooltip still appears.
  EXPECT_FALSE(s.response.activated);
  EXPECT_TRUE(h.has_tooltip());
  EXPECT_EQ(hovered, "#2 Node · 1 stereo inputs");
}

TEST(RoutingGraphWidget, DefaultHoverTextCountsStereoInputs) {
  RoutingHarness h;
  RoutingScene s;
  // The node is added before the first frame so that the layout includes it and `node_rects` has
  // an entry for 7.
  s.graph.nodes.push_back({7, {1, 2, 3}, 0});
  h.frame({}, s.body());
  const ui::Vec2 at = s.response.node_rects.at(7).center();
  h.frame({input::PointerMoved{at}}, s.body());
  // This frame has no events: the pointer position kept by the context must be enough to hold the
  // tooltip.
  h.frame({}, s.body());
  ASSERT_TRUE(h.has_tooltip());
  std::string shown;
  // The text of all tooltip layers is joined, so the comparison also fails if a second tooltip or
  // an extra line is painted.
  for (const auto& [layer, list] : h.context.graphics().in_order()) {
    if (layer.order != ui::Order::Tooltip) continue;
    for (const ui::ClippedShape& shape : *list) {
      if (const auto* text = std::get_if<ui::TextShape>(&shape.shape)) shown += text->galley->text;
    }
  }
  EXPECT_EQ(shown, "#7 Node · 3 stereo inputs");
}

TEST(RoutingGraphWidget, SelectedInputNodeHasTerminalFillAndSelectedBorder) {
  RoutingHarness h;
  RoutingScene s;
  s.params.selected = 1;
  h.frame({}, s.body());
  const KitTheme theme = kit_dark_theme();
  const ui::Rect input = s.response.node_rects.at(1);
  bool filled = false;
  bool bordered = false;
  bool other_border = false;
  // Fill and border may be separate shapes on the same rectangle, so each is looked for on its
  // own. Rectangles are compared exactly, which ties the painting to the rectangles in the
  // response.
  for (const ui::RectShape& r : h.rects()) {
    if (r.rect == input && r.fill == theme.surface) filled = true;
    if (r.rect == input && r.stroke == ui::Stroke{1.75f, theme.accent}) bordered = true;
    // Box 2 is not selected, so its border is 1.0 wide rather than 1.75 and its colour lies 45% of
    // the way from the raised surface to the border colour.
    if (r.rect == s.response.node_rects.at(2) && r.stroke.width == 1.0f) {
      other_border = r.stroke.color == kit_color_lerp(theme.surface_raised, theme.border, 0.45f);
    }
  }
  EXPECT_TRUE(filled);
  EXPECT_TRUE(bordered);
  EXPECT_TRUE(other_border);
}

}  // namespace
}  // namespace veltrane::kit
