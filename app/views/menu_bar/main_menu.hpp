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

#include "app/state/app_action.hpp"
#include "app/state/app_records.hpp"
#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/menu/menu.hpp"

namespace veltrane::app {

// What the menus read of the frame, as seen at its start.
struct ShellFrameContext {
  bool has_library_folder = false;
  std::string sound_name;
  // The current sound's control-response law (1 accurate, 0 original), its
  // four signal-path choices and its render quality (0 X1, 1 X2, 2 X4).
  std::uint8_t control_response = 0;
  std::array<std::uint8_t, 4> signal_path{};
  std::uint8_t render_quality = 0;
  std::size_t undo_steps = 0;
  std::size_t redo_steps = 0;
  bool preview_export_running = false;
  bool design_edit_running = false;
};

// Rows whose content other views draw; each draws nothing while unset.
struct MenuSeams {
  // The factory sounds in `columns` columns of `rows_per_column`.
  std::function<void(ui::Ui&, std::uint32_t columns, std::uint32_t rows_per_column)> factory_grid;
  // The "Signal path" submenu row; an edit when a choice was made.
  std::function<std::optional<sound::DesignEdit>(ui::Ui&, const std::array<std::uint8_t, 4>&,
                                                 bool editable)>
      signal_path;
  // The updater's row at the top of the Help menu.
  std::function<void(ui::Ui&)> updater_entry;
};

// Window flags kept outside the view state.
struct MenuWindowFlags {
  bool& document;
  bool& variations;
  bool& performances;
};

struct MenuFrame {
  kit::Language language = kit::Language::English;
  FrameOutput& output;
  const ShellFrameContext& shell;
  ShellViewState& views;
  AppSettings& settings;
  MenuWindowFlags windows;
  const MenuSeams& seams;
};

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
