/*
 * Draws the title bar, window buttons and status bar, and turns pointer input on them and on the
 * window edges into viewport commands. app_title_bar_show lays out the bar and calls
 * title_bar_drag_area, which runs the supplied content before it registers the drag area.
 * kit_window_controls_show records the buttons' rectangle in the context's temporary memory, where
 * window_edge_resize finds it and leaves those presses to the buttons. Moves and resizes without a
 * custom handler both end in begin_native_window_drag. Closing is only reported to the caller,
 * never carried out here.
 */
#include "kit/ui/chrome/chrome.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/memory.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

using ui::Rect;
using ui::Vec2;

// Keys into the context's temporary memory, shared by the functions that draw and those that look
// the rectangles up.
const ui::Id kControlsRectId = ui::Id::make("ostrim-window-controls-rect");
const ui::Id kTitleBarRectId = ui::Id::make("ostrim-window-titlebar-rect");

// Corners reach further in than edges: a point 10 from both the left and the top resizes
// diagonally, while a point 10 from the left alone does not resize.
constexpr float kCornerZone = 12.0f;
constexpr float kEdgeZone = 7.0f;

// Without window focus the three buttons share one grey; holding a button dims whichever colour
// was chosen.
Color32 control_fill(WindowControlKind kind, bool focused, bool held) {
  Color32 fill = Color32::opaque(0x55, 0x55, 0x5C);
  if (focused) {
    switch (kind) {
      case WindowControlKind::Close:
        fill = Color32::opaque(0xFF, 0x5F, 0x57);
        break;
      case WindowControlKind::Minimize:
        fill = Color32::opaque(0xFE, 0xBC, 0x2E);
        break;
      case WindowControlKind::Maximize:
        fill = Color32::opaque(0x28, 0xC8, 0x40);
        break;
    }
  }
  if (held) {
    // The colour is premultiplied, so the channels shrink together with the alpha: 0xCC is 204,
    // which is 255 * 0.8.
    auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::lround(c * 0.8)); };
    fill = Color32::from_premultiplied(dim(fill.r), dim(fill.g), dim(fill.b), 0xCC);
  }
  return fill;
}

// Returns a reference into labels, which must outlive its use. The maximize button is named after
// what a click will do, so a maximized window shows the restore text.
const std::string& control_caption(WindowControlKind kind, bool maximized,
                                   const WindowControlLabels& labels) {
  switch (kind) {
    case WindowControlKind::Close:
      return labels.close;
    case WindowControlKind::Minimize:
      return labels.minimize;
    case WindowControlKind::Maximize:
      break;
  }
  return maximized ? labels.restore : labels.maximize;
}

// SouthWest leaves the switch and is served by the final return, so every path yields a command.
ui::ViewportCommand resize_command(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::North:
      return ui::ViewportCommand::BeginResizeNorth;
    case WindowEdge::South:
      return ui::ViewportCommand::BeginResizeSouth;
    case WindowEdge::East:
      return ui::ViewportCommand::BeginResizeEast;
    case WindowEdge::West:
      return ui::ViewportCommand::BeginResizeWest;
    case WindowEdge::NorthEast:
      return ui::ViewportCommand::BeginResizeNorthEast;
    case WindowEdge::SouthEast:
      return ui::ViewportCommand::BeginResizeSouthEast;
    case WindowEdge::NorthWest:
      return ui::ViewportCommand::BeginResizeNorthWest;
    case WindowEdge::SouthWest:
      break;
  }
  return ui::ViewportCommand::BeginResizeSouthWest;
}

// Opposite edges share a cursor, since both resize along the same axis.
ui::CursorIcon edge_cursor(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::NorthWest:
    case WindowEdge::SouthEast:
      return ui::CursorIcon::ResizeNwSe;
    case WindowEdge::NorthEast:
    case WindowEdge::SouthWest:
      return ui::CursorIcon::ResizeNeSw;
    case WindowEdge::East:
    case WindowEdge::West:
      return ui::CursorIcon::ResizeHorizontal;
    case WindowEdge::North:
    case WindowEdge::South:
      break;
  }
  return ui::CursorIcon::ResizeVertical;
}

// Looks for the press event rather than the button's state, so a button held since an earlier
// frame does not count.
bool primary_pressed_this_frame(const ui::Context& context) {
  for (const ui::InputEvent& event : context.events()) {
    if (const auto* button = std::get_if<input::PointerButtonEvent>(&event)) {
      if (button->button == input::PointerButton::Primary && button->pressed) return true;
    }
  }
  return false;
}

}  // namespace

// Copies the catalog texts into strings the result owns.
WindowControlLabels window_control_labels(Language language) {
  return WindowControlLabels{std::string(kit_catalog_text(language, "window.close")),
                             std::string(kit_catalog_text(language, "window.minimize")),
                             std::string(kit_catalog_text(language, "window.maximize")),
                             std::string(kit_catalog_text(language, "window.restore"))};
}

// The table is indexed by the enumerator's value, so its order must follow the declaration of
// WindowEdge. The codes must also stay distinct, because begin_native_window_drag searches them to
// get back to the edge.
int window_edge_hit_code(WindowEdge edge) {
  static constexpr int kCodes[] = {12, 15, 11, 10, 14, 17, 13, 16};
  return kCodes[static_cast<std::size_t>(edge)];
}

ViewportWindowState viewport_window_state(const ui::Context& context) {
  return {context.viewport().maximized, context.viewport().fullscreen};
}

// kHitCaption starts a move and an edge's code starts that resize; any other code does nothing.
void begin_native_window_drag(ui::Context& context, int hit_code) {
  if (hit_code == kHitCaption) {
    context.send_viewport_command(ui::ViewportCommand::BeginMove);
    return;
  }
  // The bound must match the number of entries in the code table.
  for (std::uint8_t e = 0; e < 8; ++e) {
    const auto edge = static_cast<WindowEdge>(e);
    if (window_edge_hit_code(edge) == hit_code) {
      context.send_viewport_command(resize_command(edge));
      return;
    }
  }
}

// The edge becomes a code and is then looked up again, which keeps one path for callers holding an
// edge and callers holding a code.
void begin_native_window_resize(ui::Context& context, WindowEdge edge) {
  begin_native_window_drag(context, window_edge_hit_code(edge));
}

// Only paints: the caller has done the interaction and passes its response. The order matters, as
// the disc lies under its outline, the focus ring and the glyph.
void kit_window_control_paint(ui::Painter& painter, const KitPalette& palette, Rect rect,
                              WindowControlKind kind, bool maximized, bool focused,
                              bool row_hovered, const ui::Response& response) {
  const Vec2 c = rect.center();
  painter.circle(c, 6.5f, control_fill(kind, focused, response.is_pointer_button_down_on), {});
  painter.circle(c, 6.5f, {},
                 ui::Stroke{0.75f, Color32::from_premultiplied(0, 0, 0, focused ? 0x24 : 0x18)});
  // The ring needs window focus too, so an inactive window does not show which button holds the
  // keyboard.
  const bool keyboard_focus = focused && response.has_focus;
  if (keyboard_focus) painter.circle(c, 5.5f, {}, ui::Stroke{1.5f, palette.accent});
  // Hovering anywhere on the row reveals the glyphs of all three buttons; keyboard focus reveals
  // just the focused one.
  if (!(row_hovered || response.hovered || keyboard_focus)) return;
  const Color32 glyph = Color32::from_premultiplied(0, 0, 0, 0x91);
  auto at = [&](float x, float y) { return Vec2{c.x + x, c.y + y}; };
  switch (kind) {
    case WindowControlKind::Close:
      painter.line_segment(at(-2.25f, -2.25f), at(2.25f, 2.25f), {1.1f, glyph});
      painter.line_segment(at(-2.25f, 2.25f), at(2.25f, -2.25f), {1.1f, glyph});
      break;
    case WindowControlKind::Minimize:
      painter.line_segment(at(-2.65f, 0.0f), at(2.65f, 0.0f), {1.2f, glyph});
      break;
    case WindowControlKind::Maximize:
      // Both states draw two right triangles. Maximized, the right angles sit near the centre
      // (0.55 away) and the triangles point inwards; otherwise they sit at the outer corners (2.45
      // away) and point outwards.
      if (maximized) {
        painter.convex_polygon({at(-0.55f, -2.45f), at(-0.55f, -0.55f), at(-2.45f, -0.55f)}, glyph,
                               {});
        painter.convex_polygon({at(0.55f, 2.45f), at(0.55f, 0.55f), at(2.45f, 0.55f)}, glyph, {});
      } else {
        painter.convex_polygon({at(-2.45f, -0.55f), at(-2.45f, -2.45f), at(-0.55f, -2.45f)}, glyph,
                               {});
        painter.convex_polygon({at(2.45f, 0.55f), at(2.45f, 2.45f), at(0.55f, 2.45f)}, glyph, {});
      }
      break;
  }
}

// Returns true when close was clicked and leaves the closing to the caller; minimize, maximize and
// restore are sent as commands from here.
bool kit_window_controls_show(ui::Ui& row, const KitPalette& palette, bool maximized, bool focused,
                              const WindowControlLabels& labels) {
  ui::Context& context = row.ctx();
  const Rect bounds = row.max_rect();
  // The strip is aligned to the right of the row and centred vertically, whatever the row's
  // height.
  const Rect strip{
      {bounds.max.x - kWindowControlsWidth, bounds.center().y - kTitleBarRowHeight / 2},
      {bounds.max.x, bounds.center().y + kTitleBarRowHeight / 2}};
  // Senses hover only, so it tells the buttons that the pointer is on the row without taking their
  // clicks.
  const ui::Response row_response =
      context.interact(strip, row.id().with("window-controls"), ui::Sense::hover());
  ui::Painter painter = row.painter();
  bool close = false;
  Rect hit_union = strip;
  constexpr std::array<WindowControlKind, 3> kOrder{
      WindowControlKind::Minimize, WindowControlKind::Maximize, WindowControlKind::Close};
  for (std::size_t i = 0; i < kOrder.size(); ++i) {
    const WindowControlKind kind = kOrder[i];
    // Centres fall 6.5, 27.5 and 48.5 from the strip's left. Each hit area is 20 wide, so
    // neighbours are 1 apart, and the first begins 3.5 left of the strip; hit_union grows to
    // include that.
    const float centre_x = strip.min.x + 21.0f * static_cast<float>(i) + 6.5f;
    const Rect hit{{centre_x - 10.0f, strip.min.y}, {centre_x + 10.0f, strip.max.y}};
    hit_union.min.x = std::min(hit_union.min.x, hit.min.x);
    hit_union.max.x = std::max(hit_union.max.x, hit.max.x);
    // The id comes from the kind, not the position, so changing kOrder leaves each button's
    // identity alone.
    const ui::Id id = ui::Id::make("ostrim-window-control").with(static_cast<std::uint64_t>(kind));
    const ui::Response response = context.interact(hit, id, ui::Sense::focusable_click());
    const std::string& caption = control_caption(kind, maximized, labels);
    detail::describe_widget(context, response, "button", caption);
    kit_window_control_paint(painter, palette, hit, kind, maximized, focused, row_response.hovered,
                             response);
    if (response.clicked) {
      switch (kind) {
        case WindowControlKind::Minimize:
          context.send_viewport_command(ui::ViewportCommand::Minimize);
          break;
        case WindowControlKind::Maximize:
          // Uses the same flag as the caption, so the command matches the text shown.
          context.send_viewport_command(maximized ? ui::ViewportCommand::Restore
                                                  : ui::ViewportCommand::Maximize);
          break;
        case WindowControlKind::Close:
          close = true;
          break;
      }
    }
    detail::hover_text_show(context, response, caption);
  }
  // Stored with the viewport's id, so that window_edge_resize can ignore a rectangle that belongs
  // to another viewport.
  context.memory().insert_temp<WindowControlsRect>(kControlsRectId,
                                                   {context.viewport_id(), hit_union});
  return close;
}

// Empty until the controls have been drawn and recorded.
std::optional<Rect> window_controls_rect(const ui::Context& context) {
  auto stored = context.memory().get_temp<WindowControlsRect>(kControlsRectId);
  if (!stored) return std::nullopt;
  return stored->rect;
}

std::optional<Rect> title_bar_rect(const ui::Context& context) {
  return context.memory().get_temp<Rect>(kTitleBarRectId);
}

// close_clicked is handed to the content by way of its arguments; nothing else in this function
// sets it.
void title_bar_drag_area(ui::Ui& ui, const KitPalette& palette, bool custom_chrome, bool maximized,
                         const WindowControlLabels& labels, const WindowMoveHandler& move_handler,
                         const TitleContent& content, bool& close_clicked) {
  ui::Context& context = ui.ctx();
  const bool focused = context.viewport().focused;
  const Rect row = ui.max_rect();
  ui.scope(ui::Id::make("title-content"), row, [&](ui::Ui& inner) {
    TitleContentArgs args{palette, custom_chrome, maximized, focused, labels, close_clicked};
    if (content) content(inner, args);
  });
  // A press goes to the first widget that senses it: registered after the
  // content, the drag area gets only the bar's empty parts.
  const ui::Response drag =
      context.interact(row, ui::Id::make("ostrim-titlebar-drag"),
                       custom_chrome ? ui::Sense{true, true, false} : ui::Sense::hover());
  // With system chrome the content is still drawn, but the bar sends no window commands.
  if (!custom_chrome) return;
  // Tested before the drag, so a double click toggles the window size and does not also start a
  // move.
  if (drag.double_clicked) {
    context.send_viewport_command(maximized ? ui::ViewportCommand::Restore
                                            : ui::ViewportCommand::Maximize);
  } else if (drag.drag_started) {
    // Ends the toolkit's drag before the window move takes over the pointer. A drag left active
    // would also make window_edge_resize return early.
    context.stop_dragging();
    if (move_handler) {
      move_handler();
    } else {
      begin_native_window_drag(context, kHitCaption);
    }
  }
}

bool app_title_bar_show(ui::Context& context, const KitPalette& palette, bool custom_chrome,
                        const WindowControlLabels& labels, const WindowMoveHandler& move_handler,
                        const TitleContent& content) {
  const bool maximized = context.viewport().maximized;
  const Rect available = context.available_rect();
  const Rect bar{available.min, {available.max.x, available.min.y + kTitleBarHeight}};
  // The panel body captures this by reference and the content may set it, so it is returned only
  // after the panel has run.
  bool close = false;
  ui::top_panel(context, "ostrim-window-titlebar", kTitleBarHeight, [&] {
    ui::Ui ui(context, ui::LayerId::foreground(), ui::Id::make("ostrim-window-titlebar"), bar);
    ui::Painter painter = ui.painter();
    painter.rect_filled(bar, {}, palette.background);
    // Insets of 14 left, 12 right and 9 above and below leave a row 18 shorter than the bar.
    const Rect row{{bar.min.x + 14.0f, bar.min.y + 9.0f}, {bar.max.x - 12.0f, bar.max.y - 9.0f}};
    ui.scope(ui::Id::make("drag-area"), row, [&](ui::Ui& inner) {
      title_bar_drag_area(inner, palette, custom_chrome, maximized, labels, move_handler, content,
                          close);
    });
    // The highlight is inset by 2 on each side, so a bar 4 wide or less would give a line of no or
    // negative length.
    if (bar.width() > 4.0f && bar.height() > 3.0f) {
      // The red channel alone decides between light and dark. A light background gives 110 * 0.55,
      // rounded to 61, and a dark one 7.7, rounded to 8; equal premultiplied channels make it
      // translucent white.
      const float alpha = palette.background.r >= 128 ? 110.0f : 14.0f;
      const auto a = static_cast<std::uint8_t>(std::lround(alpha * 0.55f));
      painter.line_segment({bar.min.x + 2.0f, bar.min.y + 1.0f},
                           {bar.max.x - 2.0f, bar.min.y + 1.0f},
                           {1.0f, Color32::from_premultiplied(a, a, a, a)});
    }
    // Half a unit up from the bottom keeps the 1-wide stroke inside the bar.
    painter.line_segment({bar.min.x, bar.max.y - 0.5f}, {bar.max.x, bar.max.y - 0.5f},
                         {1.0f, palette.border});
  });
  context.memory().insert_temp<Rect>(kTitleBarRectId, bar);
  return close;
}

// Corners are tested before edges, or the edge strips would claim them. In an 800 × 600 screen at
// the origin, (5, 5) is NorthWest, (5, 300) is West, (10, 590) is SouthWest and (10, 300) is none.
// Points outside the screen also match an edge, and in a window too small for separate zones left
// and top win.
std::optional<WindowEdge> window_edge_at(Rect screen, Vec2 p) {
  const bool left_corner = p.x <= screen.min.x + kCornerZone;
  const bool right_corner = p.x >= screen.max.x - kCornerZone;
  const bool top_corner = p.y <= screen.min.y + kCornerZone;
  const bool bottom_corner = p.y >= screen.max.y - kCornerZone;
  if (left_corner && top_corner) return WindowEdge::NorthWest;
  if (left_corner && bottom_corner) return WindowEdge::SouthWest;
  if (right_corner && top_corner) return WindowEdge::NorthEast;
  if (right_corner && bottom_corner) return WindowEdge::SouthEast;
  if (p.x <= screen.min.x + kEdgeZone) return WindowEdge::West;
  if (p.x >= screen.max.x - kEdgeZone) return WindowEdge::East;
  if (p.y <= screen.min.y + kEdgeZone) return WindowEdge::North;
  if (p.y >= screen.max.y - kEdgeZone) return WindowEdge::South;
  return std::nullopt;
}

void window_edge_resize(ui::Context& context, const WindowResizeHandler& handler) {
  const auto pointer = context.pointer_position();
  const ViewportWindowState state = viewport_window_state(context);
  // A maximized or fullscreen window is not resized by its edges, and there is nothing to test
  // without a pointer.
  if (state.maximized || state.fullscreen || !pointer) return;
  const bool pressed = primary_pressed_this_frame(context);
  // A widget drag passing over an edge must not change the cursor or resize. A press in this frame
  // still goes on, because that same press may have just started the drag.
  if (!pressed && context.is_dragging_widget()) return;
  // Where the window buttons overlap a resize zone, the buttons win.
  if (auto controls = context.memory().get_temp<WindowControlsRect>(kControlsRectId)) {
    if (controls->viewport == context.viewport_id() && controls->rect.contains(*pointer)) return;
  }
  const auto edge = window_edge_at(context.screen_rect(), *pointer);
  if (!edge) return;
  context.set_cursor(edge_cursor(*edge));
  // Hovering stops here with only the cursor changed.
  if (!pressed) return;
  // Cancels a widget drag the same press may have begun, so that the pointer does not drive two
  // things at once.
  context.stop_dragging();
  if (handler) {
    handler(*edge);
  } else {
    begin_native_window_resize(context, *edge);
  }
}

// Lays out from the right: items first, then the secondary text, and the main text gets the width
// that remains. The returned response senses hover over the whole bar.
ui::Response kit_status_bar_show(ui::Context& context, ui::Id id, std::string_view main_text,
                                 std::string_view secondary_text,
                                 std::span<const StatusBarItem> items) {
  const Rect available = context.available_rect();
  const Rect bar{{available.min.x, available.max.y - kStatusBarHeight}, available.max};
  const KitTheme theme = kit_theme_for_ctx(context);
  ui::Response response;
  ui::bottom_panel(context, "veltrane-statusbar", kStatusBarHeight, [&] {
    ui::Painter painter(context.graphics(), ui::LayerId::foreground(), bar);
    painter.rect_filled(bar, {}, theme.surface);
    painter.line_segment({bar.min.x, bar.min.y + 0.5f}, {bar.max.x, bar.min.y + 0.5f},
                         {1.0f, theme.border});
    response = context.interact(bar, id, ui::Sense::hover());
    const ui::FontId font{12.0f, "proportional"};
    const float middle = bar.center().y;
    float right = bar.max.x - 12.0f;
    // Walks backwards because placement runs right to left, so the last item ends up at the far
    // right and the reading order is kept.
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      const Rect placed =
          kit_paint_centered_text(painter, {right, middle}, {KitAlign::Max, KitAlign::Center},
                                  item->text, font, theme.text_muted);
      // Each text starts from the painted edge of the previous one. With the bar ending at 800, a
      // text 50 wide fills 738 to 788 and the next one ends at 726.
      right = placed.min.x - 12.0f;
    }
    if (!secondary_text.empty()) {
      const Rect placed =
          kit_paint_centered_text(painter, {right, middle}, {KitAlign::Max, KitAlign::Center},
                                  secondary_text, font, theme.text_muted);
      right = placed.min.x - 12.0f;
    }
    // Items can use up more than the bar's width, so the remainder is held at zero rather than
    // going negative.
    const float width = std::max(right - (bar.min.x + 12.0f), 0.0f);
    const KitTextGalley fitted = kit_text_galley(painter, main_text, font, width);
    // No galley means no main text is drawn; the rest of the bar stays.
    if (fitted.galley) {
      const float height = fitted.galley->size.y;
      kit_paint_text_galley(painter, {bar.min.x + 12.0f, middle - height / 2.0f}, fitted.galley,
                            theme.text);
    }
  });
  return response;
}

}  // namespace veltrane::kit
