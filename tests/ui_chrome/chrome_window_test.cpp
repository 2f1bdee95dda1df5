/*
 * Tests the resize zones at the window's edges, the dragging and double clicking of the title bar,
 * and the shapes painted for the window controls. TitleWindow runs one frame at a time on a clock
 * it advances itself, and records what the move and resize handlers receive, while viewport
 * commands come back in the frame output. An empty frame goes first in these window tests, so that
 * the widgets have places before the pointer arrives. The paint tests call the painter directly
 * through paint_control, except the last, which reads a whole window's graphics and accessibility
 * nodes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <variant>
#include <vector>

#include "kit/ui/chrome/chrome.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

using ui::Vec2;

ui::InputEvent title_move_to(Vec2 at) { return input::PointerMoved{at}; }
ui::InputEvent title_button(Vec2 at, bool pressed) {
  return input::PointerButtonEvent{at, input::PointerButton::Primary, pressed, {}};
}

// The title bar with a menu heading and the controls, the edge zones and a
// slider in the workspace, on a test clock with a chosen window state.
struct TitleWindow {
  ui::Context context;
  // Seconds, advanced by frame before each run, so the tests decide how far apart two clicks are.
  double time = 1.0;
  // Copied into the input of each frame. Nothing applies the returned commands to it, so a window
  // set as maximized stays so even after it has asked for Restore.
  ui::ViewportInfo viewport;
  bool custom_chrome = true;
  // When false, empty handlers are passed, and drags and edge presses come back as viewport
  // commands instead of calls.
  bool with_handlers = true;
  int moves = 0;
  std::vector<WindowEdge> resizes;
  // Lies within the title bar, so the heading and the bar compete for the same clicks and drags.
  ui::Rect heading{{120.0f, 12.0f}, {180.0f, 34.0f}};
  ui::Rect slider{{400.0f, 300.0f}, {600.0f, 320.0f}};

  ui::FrameOutput frame(std::vector<ui::InputEvent> events, double step = 0.05) {
    time += step;
    ui::FrameInput input;
    input.time = time;
    input.events = std::move(events);
    input.viewport = viewport;
    return context.run_frame(std::move(input), [&](ui::Context& ctx) {
      const KitPalette palette = kit_palette_from_ctx(ctx);
      const WindowMoveHandler move = [&] { ++moves; };
      const WindowResizeHandler resize = [&](WindowEdge edge) { resizes.push_back(edge); };
      app_title_bar_show(
          ctx, palette, custom_chrome, window_control_labels(Language::English),
          with_handlers ? move : WindowMoveHandler{}, [&](ui::Ui& row, TitleContentArgs& args) {
            // The response is dropped: the heading is here to take the pointer from the bar
            // beneath it.
            ctx.interact(heading, row.id().with("menu-heading"), ui::Sense::click_only());
            kit_window_controls_show(row, args.palette, args.maximized, args.focused, args.labels);
          });
      window_edge_resize(ctx, with_handlers ? resize : WindowResizeHandler{});
      ui::central_panel(ctx, "workspace", [&] {
        ctx.interact(slider, ui::Id::make("slider"), ui::Sense::drag_only());
      });
    });
  }
  std::vector<ui::ViewportCommand> click(Vec2 at) {
    std::vector<ui::ViewportCommand> commands;
    // A braced list is evaluated left to right, so the press frame runs before the release frame.
    // With the default step, two calls in a row put their presses 0.1 s apart, which the tests
    // count on for a double click.
    for (auto out :
         {frame({title_move_to(at), title_button(at, true)}), frame({title_button(at, false)})}) {
      commands.insert(commands.end(), out.commands.begin(), out.commands.end());
    }
    return commands;
  }
  // Dereferences an optional, so a frame with the controls must have run.
  ui::Rect controls() const { return *window_controls_rect(context); }
};

TEST(WindowEdgeTest, CornersAreTwelveAndEdgesSevenPointsDeep) {
  const ui::Rect screen{{0.0f, 0.0f}, {1280.0f, 820.0f}};
  struct Case {
    Vec2 at;
    std::optional<WindowEdge> edge;
  };
  // Both limits are inclusive, and a corner needs both distances within 12. At (10, 410) the left
  // edge is 10 away, too far for the 7 of an edge, and no corner is near; at (12, 12) the point is
  // still a corner, at (13, 13) it is nothing. On the far sides the last edge points are 1280 - 7
  // = 1273 and 820 - 7 = 813.
  const Case cases[] = {
      {{10.0f, 10.0f}, WindowEdge::NorthWest},
      {{12.0f, 12.0f}, WindowEdge::NorthWest},
      {{10.0f, 410.0f}, std::nullopt},
      {{7.0f, 410.0f}, WindowEdge::West},
      {{1273.0f, 410.0f}, WindowEdge::East},
      {{640.0f, 7.0f}, WindowEdge::North},
      {{640.0f, 813.0f}, WindowEdge::South},
      {{1270.0f, 5.0f}, WindowEdge::NorthEast},
      {{1270.0f, 815.0f}, WindowEdge::SouthEast},
      {{5.0f, 815.0f}, WindowEdge::SouthWest},
      {{13.0f, 13.0f}, std::nullopt},
      {{640.0f, 410.0f}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_edge_at(screen, c.at), c.edge) << c.at.x << "," << c.at.y;
  }
  EXPECT_EQ(window_edge_hit_code(WindowEdge::NorthWest), 13);
  EXPECT_EQ(window_edge_hit_code(WindowEdge::SouthEast), 17);
}

TEST(WindowEdgeTest, CursorAndResizeFollowTheWindowState) {
  struct Case {
    const char* name;
    bool maximized;
    bool fullscreen;
    bool on_controls;
    Vec2 at;
    ui::CursorIcon cursor;
    std::vector<WindowEdge> resizes;
  };
  const Case cases[] = {
      {"west edge",
       false,
       false,
       false,
       {5.0f, 410.0f},
       ui::CursorIcon::ResizeHorizontal,
       {WindowEdge::West}},
      {"north-west corner",
       false,
       false,
       false,
       {10.0f, 10.0f},
       ui::CursorIcon::ResizeNwSe,
       {WindowEdge::NorthWest}},
      {"maximized", true, false, false, {5.0f, 410.0f}, ui::CursorIcon::Default, {}},
      {"fullscreen", false, true, false, {5.0f, 410.0f}, ui::CursorIcon::Default, {}},
      {"close control in the corner zone", false, false, true, {}, ui::CursorIcon::Default, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleWindow window;
    window.viewport.maximized = c.maximized;
    window.viewport.fullscreen = c.fullscreen;
    window.frame({});
    // The place of the controls is known only after the first frame, so this point is worked out
    // here and the table row leaves its own empty.
    const Vec2 at = c.on_controls ? Vec2{window.controls().max.x - 4.0f, 10.0f} : c.at;
    // The cursor is read on a plain move, before a button is pressed, so hovering alone has to
    // change it.
    EXPECT_EQ(window.frame({title_move_to(at)}).cursor, c.cursor);
    const std::vector<ui::ViewportCommand> commands = window.click(at);
    // One click must record its edge exactly once: the press reports it and the release adds
    // nothing. Maximized and fullscreen windows record none.
    EXPECT_EQ(window.resizes, c.resizes);
    if (c.on_controls) {
      EXPECT_EQ(commands, std::vector<ui::ViewportCommand>{});  // close only reports
    }
  }
}

TEST(WindowEdgeTest, ADraggedWidgetKeepsTheCursor) {
  TitleWindow window;
  window.frame({});
  const Vec2 start = window.slider.center();
  // The press lands on the slider at (500, 310), which makes it the owner of the drag that
  // follows.
  window.frame({title_move_to(start), title_button(start, true)});
  window.frame({title_move_to({300.0f, 310.0f})});
  // x = 3 is inside the 7 deep west zone, yet the button is still held for the slider, so neither
  // the cursor nor the resize list may change.
  const ui::FrameOutput out = window.frame({title_move_to({3.0f, 310.0f})});
  EXPECT_EQ(out.cursor, ui::CursorIcon::Default);
  EXPECT_TRUE(window.resizes.empty());
}

TEST(WindowEdgeTest, WithoutAHandlerThePressAsksTheWindowToResize) {
  TitleWindow window;
  window.with_handlers = false;
  window.frame({});
  // The point is 5 from the right and 5 from the bottom, so the corner wins over either edge.
  EXPECT_EQ(window.click({1275.0f, 815.0f}),
            std::vector<ui::ViewportCommand>{ui::ViewportCommand::BeginResizeSouthEast});
}

TEST(TitleBarTest, DoubleClicksAndDragsOfTheBar) {
  struct Case {
    const char* name;
    bool custom_chrome;
    bool maximized;
    bool on_heading;
    std::vector<ui::ViewportCommand> double_click;
    int moves;
  };
  const Case cases[] = {
      {"empty area", true, false, false, {ui::ViewportCommand::Maximize}, 1},
      {"empty area, maximized", true, true, false, {ui::ViewportCommand::Restore}, 1},
      {"menu heading", true, false, true, {}, 0},
      {"chrome off", false, false, false, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TitleWindow window;
    window.custom_chrome = c.custom_chrome;
    window.viewport.maximized = c.maximized;
    window.frame({});
    const Vec2 at = c.on_heading ? window.heading.center() : Vec2{640.0f, 22.0f};
    std::vector<ui::ViewportCommand> commands = window.click(at);
    const std::vector<ui::ViewportCommand> second = window.click(at);
    // The commands of both clicks are compared as one list, so a double click must yield its
    // command once and the first click must not add one of its own.
    commands.insert(commands.end(), second.begin(), second.end());
    EXPECT_EQ(commands, c.double_click);
    // A drag: the move starts as the drag does, not at the press.
    window.frame({}, 1.0);
    // The idle frame above lets a full second pass, which separates this press from the double
    // click.
    window.frame({title_move_to(at), title_button(at, true)});
    EXPECT_EQ(window.moves, 0);
    // The pointer travels (30, 5) with the button held, and this is the frame in which the handler
    // is called. The heading and the switched-off chrome leave the count at 0.
    window.frame({title_move_to({at.x + 30.0f, at.y + 5.0f})});
    EXPECT_EQ(window.moves, c.moves);
    // The release must not report a second move.
    window.frame({title_button({at.x + 30.0f, at.y + 5.0f}, false)});
    EXPECT_EQ(window.moves, c.moves);
  }
}

TEST(TitleBarTest, WithoutAHandlerADragAsksTheWindowToMove) {
  TitleWindow window;
  window.with_handlers = false;
  window.frame({});
  window.frame({title_move_to({640.0f, 22.0f}), title_button({640.0f, 22.0f}, true)});
  // The command belongs to the frame in which the pointer moves, so the output of that frame is
  // the one kept.
  const ui::FrameOutput out = window.frame({title_move_to({680.0f, 30.0f})});
  EXPECT_EQ(out.commands, std::vector<ui::ViewportCommand>{ui::ViewportCommand::BeginMove});
}

// The shapes `kit_window_control_paint` records for one control.
struct PaintedControl {
  // Shapes are sorted by kind. The painting order survives within each list, which the tests use
  // as an index, but not between the lists.
  std::vector<ui::CircleShape> circles;
  std::vector<ui::SegmentShape> segments;
  std::vector<ui::PathShape> paths;
};

PaintedControl paint_control(WindowControlKind kind, bool maximized, bool focused, bool row_hovered,
                             const ui::Response& response) {
  ui::Graphics graphics;
  // The clip of 100 by 100 is far larger than the control's rectangle, whose centre is (20, 23).
  ui::Painter painter(graphics, ui::LayerId::foreground(), {{0.0f, 0.0f}, {100.0f, 100.0f}});
  const KitPalette palette{Color32::gray(30), Color32::white(), Color32::gray(150),
                           Color32::opaque(90, 100, 240), Color32::gray(60)};
  kit_window_control_paint(painter, palette, {{10.0f, 10.0f}, {30.0f, 36.0f}}, kind, maximized,
                           focused, row_hovered, response);
  PaintedControl out;
  for (const ui::ClippedShape& s : graphics.list(ui::LayerId::foreground())) {
    // Shapes of other kinds are passed over, so a test sees nothing of them.
    if (auto* c = std::get_if<ui::CircleShape>(&s.shape)) out.circles.push_back(*c);
    if (auto* g = std::get_if<ui::SegmentShape>(&s.shape)) out.segments.push_back(*g);
    if (auto* p = std::get_if<ui::PathShape>(&s.shape)) out.paths.push_back(*p);
  }
  return out;
}

TEST(WindowControlPaintTest, ColoursRimsAndGlyphs) {
  ui::Response idle;
  ui::Response held;
  // The pointer is over this one control with the button down, while row_hovered is passed
  // separately and stays false in the held cases.
  held.hovered = true;
  held.is_pointer_button_down_on = true;
  struct Case {
    const char* name;
    WindowControlKind kind;
    bool focused;
    bool row_hovered;
    // A reference to idle or held above, both of which outlive the table.
    const ui::Response& response;
    Color32 fill;
    std::uint8_t rim_alpha;
    std::size_t glyph_shapes;
  };
  // A held control is painted at 80 percent with premultiplied alpha: for close, 255, 95 and 87
  // become 204, 76 and 70 (69.6 rounded), with alpha 204. Without focus the fill is grey and the
  // rim fainter, but hovering the row still brings out the glyph.
  const Case cases[] = {
      {"close, unfocused", WindowControlKind::Close, false, false, idle,
       Color32::opaque(0x55, 0x55, 0x5C), 0x18, 0},
      {"minimize, unfocused, row hovered", WindowControlKind::Minimize, false, true, idle,
       Color32::opaque(0x55, 0x55, 0x5C), 0x18, 1},
      {"close, focused, row hovered", WindowControlKind::Close, true, true, idle,
       Color32::opaque(0xFF, 0x5F, 0x57), 0x24, 2},
      {"close, held", WindowControlKind::Close, true, false, held,
       Color32::from_premultiplied(204, 76, 70, 204), 0x24, 2},
      {"maximize, held", WindowControlKind::Maximize, true, false, held,
       Color32::from_premultiplied(32, 160, 51, 204), 0x24, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PaintedControl painted =
        paint_control(c.kind, false, c.focused, c.row_hovered, c.response);
    // Stops the test here if shapes are missing, since the fill at index 0 and the rim at index 1
    // are read next.
    ASSERT_GE(painted.circles.size(), 2u);
    EXPECT_EQ(painted.circles[0].radius, 6.5f);
    EXPECT_EQ(painted.circles[0].fill, c.fill);
    EXPECT_EQ(painted.circles[1].stroke.width, 0.75f);
    EXPECT_EQ(painted.circles[1].stroke.color, Color32::from_premultiplied(0, 0, 0, c.rim_alpha));
    // The close and minimize glyphs are made of segments and the maximize glyph of paths, so the
    // sum covers each kind of control.
    EXPECT_EQ(painted.segments.size() + painted.paths.size(), c.glyph_shapes);
  }
}

TEST(WindowControlPaintTest, MaximizedWindowsShowInwardTriangles) {
  for (const bool maximized : {false, true}) {
    // The empty response is neither hovered nor held; the glyph appears because row_hovered is
    // true.
    const PaintedControl painted =
        paint_control(WindowControlKind::Maximize, maximized, true, true, {});
    ASSERT_EQ(painted.paths.size(), 2u);
    // The upper-left triangle's corner lies at (-2.45, -2.45) pointing out,
    // or at (-0.55, -0.55) pointing in; the centre is (20, 23).
    const std::vector<Vec2>& upper = painted.paths[0].points;
    // The search compares floats exactly, so the painter has to arrive at the very same corner
    // value, with no tolerance.
    const bool corner_out =
        std::find(upper.begin(), upper.end(), Vec2{17.55f, 20.55f}) != upper.end();
    const bool corner_in =
        std::find(upper.begin(), upper.end(), Vec2{19.45f, 22.45f}) != upper.end();
    EXPECT_EQ(corner_out, !maximized);
    EXPECT_EQ(corner_in, maximized);
  }
}

TEST(WindowControlPaintTest, HoveringOneControlShowsEveryGlyphAndMaximizedReadsRestore) {
  TitleWindow window;
  // Switched on before the first frame, so that the frames below collect the nodes read at the
  // end.
  window.context.set_accessibility_client(true);
  window.viewport.maximized = true;
  window.frame({});
  const ui::Rect controls = window.controls();
  // This is the centre of the first control, minimize; the glyphs of the other two must appear as
  // well.
  window.frame({title_move_to({controls.min.x + 10.0f, controls.center().y})});
  std::size_t glyphs = 0;
  for (const ui::ClippedShape& s : window.context.graphics().list(ui::LayerId::foreground())) {
    // The stroke colour picks the glyph strokes out from other segments in this layer. Paths are
    // counted without such a filter.
    if (std::holds_alternative<ui::SegmentShape>(s.shape) &&
        std::get<ui::SegmentShape>(s.shape).stroke.color ==
            Color32::from_premultiplied(0, 0, 0, 0x91)) {
      ++glyphs;
    }
    if (std::holds_alternative<ui::PathShape>(s.shape)) ++glyphs;
  }
  // Close: two strokes; minimize: one; restore: two triangles.
  EXPECT_EQ(glyphs, 5u);
  std::vector<std::string> labels;
  for (const ui::AccessNode& node : window.context.accessibility_nodes()) {
    // Other roles are skipped, so the list holds the button labels in the order in which the nodes
    // were recorded.
    if (node.role == "button") labels.push_back(node.label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"Minimize", "Restore", "Close"}));
}

}  // namespace
}  // namespace veltrane::kit
