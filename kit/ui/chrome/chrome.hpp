// The program window's own chrome, drawn by the kit because the window has
// no system decorations: the 44-point title bar with its drag area, the three
// window controls, the resize zones along the edges, the 29-point status bar,
// the status strip and the toast stack. Moving and resizing go through
// handlers or the toolkit's begin-move and begin-resize commands, so the
// press still reaches the kit (a double click maximises, menus open).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

inline constexpr float kTitleBarHeight = 44.0f;
inline constexpr float kStatusBarHeight = 29.0f;
inline constexpr float kWindowControlsWidth = 55.0f;
inline constexpr float kTitleBarRowHeight = 26.0f;

enum class WindowControlKind : std::uint8_t { Close = 0, Minimize = 1, Maximize = 2 };

struct WindowControlLabels {
  std::string close;
  std::string minimize;
  std::string maximize;
  std::string restore;
};

WindowControlLabels window_control_labels(Language language);

// The frame part a resize starts from; `window_edge_hit_code` gives the
// hit-test code of the native frame for it (moving uses 2).
enum class WindowEdge : std::uint8_t {
  North = 0,
  South = 1,
  East = 2,
  West = 3,
  NorthEast = 4,
  SouthEast = 5,
  NorthWest = 6,
  SouthWest = 7,
};

inline constexpr int kHitCaption = 2;
int window_edge_hit_code(WindowEdge edge);

// The last drawn window controls: the native window and the union of the
// three hit rectangles ("ostrim-window-controls-rect", temporary memory).
struct WindowControlsRect {
  std::uint64_t viewport = 0;
  ui::Rect rect;
};

struct ViewportWindowState {
  bool maximized = false;
  bool fullscreen = false;
};

ViewportWindowState viewport_window_state(const ui::Context& context);

// Asks the window system to move the window (hit code 2) or resize it from
// the edge of a hit code (10 to 17) now; other codes do nothing.
void begin_native_window_drag(ui::Context& context, int hit_code);
void begin_native_window_resize(ui::Context& context, WindowEdge edge);

// What the title bar's content is given: its row, the window's state and
// the close flag it may set.
struct TitleContentArgs {
  const KitPalette& palette;
  bool custom_chrome = true;
  bool maximized = false;
  bool focused = true;
  const WindowControlLabels& labels;
  bool& close_clicked;
};
using TitleContent = std::function<void(ui::Ui& row, TitleContentArgs& args)>;
using WindowMoveHandler = std::function<void()>;
using WindowResizeHandler = std::function<void(WindowEdge)>;

// Draws the title bar ("ostrim-window-titlebar") at the top of the space
// left, with `title_bar_drag_area` inside. True when the close control was
// clicked this frame.
bool app_title_bar_show(ui::Context& context, const KitPalette& palette, bool custom_chrome,
                        const WindowControlLabels& labels, const WindowMoveHandler& move_handler,
                        const TitleContent& content);

// The drag area ("ostrim-titlebar-drag") under the title content: with the
// custom chrome on, a double click toggles maximized and a drag starts a
// window move through `move_handler` (else the toolkit's move command).
void title_bar_drag_area(ui::Ui& ui, const KitPalette& palette, bool custom_chrome, bool maximized,
                         const WindowControlLabels& labels, const WindowMoveHandler& move_handler,
                         const TitleContent& content, bool& close_clicked);

// The three controls (minimize, maximize or restore, close) in a 55 x 26
// row at the right end of `row`. True when close was clicked; the kit
// closes nothing itself.
bool kit_window_controls_show(ui::Ui& row, const KitPalette& palette, bool maximized, bool focused,
                              const WindowControlLabels& labels);

// Paints one control about the centre of `rect`.
void kit_window_control_paint(ui::Painter& painter, const KitPalette& palette, ui::Rect rect,
                              WindowControlKind kind, bool maximized, bool focused,
                              bool row_hovered, const ui::Response& response);

// The resize zones along the window's edges (12-point corners, 7-point
// edges): sets the resize cursor and, on a press, calls `handler` with the
// edge (else the toolkit's resize command). Call once per frame after the
// title bar.
void window_edge_resize(ui::Context& context, const WindowResizeHandler& handler);

// The edge zone under `point` in a window of `screen`, if any.
std::optional<WindowEdge> window_edge_at(ui::Rect screen, ui::Vec2 point);

// The union of the controls' hit rectangles as last drawn, if any.
std::optional<ui::Rect> window_controls_rect(const ui::Context& context);
// The title bar's rectangle as last drawn, if any.
std::optional<ui::Rect> title_bar_rect(const ui::Context& context);

struct StatusBarItem {
  std::string text;
};

// A bottom panel of exactly 29 points under `id`: the main text on the
// left, the secondary text on the right. Returns the panel's response.
ui::Response kit_status_bar_show(ui::Context& context, ui::Id id, std::string_view main_text,
                                 std::string_view secondary_text,
                                 std::span<const StatusBarItem> items = {});

}  // namespace veltrane::kit
