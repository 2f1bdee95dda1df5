// The program's main menu bar in the title bar: File, Edit, Sound, Design,
// Perform, View and Help. A row either sets a window flag or a small value
// of the application state, or appends an `AppAction` to the frame's list;
// menus never change the sound or the library themselves. Every row is
// recorded under its widget id. The kit's menu button runs each body
// between its navigation begin and end (row widths, keyboard). UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_records.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "app/views/menu_bar/menu_frame.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

inline constexpr std::array<std::uint32_t, 7> kPreviewRates{8000,  44100,  48000, 88200,
                                                            96000, 192000, 384000};

// The row's text for a rate: "{rate} Hz".
std::string preview_rate_text(std::uint32_t rate);

struct FactoryGridLayout {
  float max_height = 0.0f;
  std::uint32_t rows_that_fit = 1;
  std::uint32_t columns_allowed = 1;
  std::uint32_t columns = 1;
  float min_width = 0.0f;
  std::uint32_t rows_per_column = 0;
};
inline constexpr std::uint32_t kFactorySoundCount = 28;
FactoryGridLayout factory_library_layout(float available_height, ui::Vec2 screen,
                                         float interact_height, float item_spacing_y);

// A window row: sets `flag` (never clears it) and closes the menu.
ui::Response menu_window_entry_show(ui::Ui& ui, FrameOutput& output, std::string_view widget_id,
                                    std::string_view label, bool& flag);
// An action row: appends `prepared` and closes the menu when activated;
// otherwise the action is dropped. Returns whether it was activated.
bool menu_action_entry_show(ui::Ui& ui, FrameOutput& output, std::string_view widget_id,
                            std::string_view label, bool enabled, AppAction prepared,
                            std::optional<ui::KeyboardShortcut> shortcut);

void file_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void edit_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void sound_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void design_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void perform_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void view_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);
void about_menu_show(ui::Ui& ui, const kit::MenuBodyContext& menu, MenuFrame& frame);

void control_response_menu_show(ui::Ui& ui, MenuFrame& frame);
void render_quality_menu_show(ui::Ui& ui, MenuFrame& frame);
void preview_rate_menu_show(ui::Ui& ui, MenuFrame& frame);
void factory_library_menu_show(ui::Ui& ui, MenuFrame& frame);

// The bar with its seven headings across `ui`.
void main_menu_bar_show(ui::Ui& ui, MenuFrame& frame);

}  // namespace veltrane::app
