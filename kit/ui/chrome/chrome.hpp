// The program window's own chrome, drawn by the kit because the window has
// no system decorations: the 44-point title bar with its drag area, the three
// window controls, and the 29-point status bar at the bottom. This is the
// plain form (no menus, no edge resizing); the title bar reports where the
// window may be dragged so the shell can hand that to the window system.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

inline constexpr float kTitleBarHeight = 44.0f;
inline constexpr float kStatusBarHeight = 29.0f;
inline constexpr float kWindowControlsWidth = 55.0f;
inline constexpr float kTitleBarRowHeight = 26.0f;

struct WindowControlLabels {
  std::string close;
  std::string minimize;
  std::string maximize;
  std::string restore;
};

WindowControlLabels window_control_labels(Language language);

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

// Draws the title bar ("ostrim-window-titlebar") at the top of the space
// left, its drag area ("ostrim-titlebar-drag") under the content: a double
// click toggles maximized, a drag calls `move_handler` when given. True when
// the close control was clicked this frame.
bool app_title_bar_show(ui::Context& context, const KitPalette& palette, bool custom_chrome,
                        const WindowControlLabels& labels,
                        const std::function<void()>& move_handler, const TitleContent& content);

// The three controls (minimize, maximize or restore, close) in a 55 x 26
// row at the right end of `row`. True when close was clicked; the kit
// closes nothing itself.
bool kit_window_controls_show(ui::Ui& row, const KitPalette& palette, bool maximized, bool focused,
                              const WindowControlLabels& labels);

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
