// The records the main menu bar reads and writes in a frame: what it sees of
// the frame, the rows other views draw, the window flags it sets and the
// frame they make up. Light, so the shell's state can hold the seams
// without the menus' code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/state/app_records.hpp"
#include "app/state/shell/view_state.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::sound {
struct DesignEdit;
}

namespace veltrane::app {

struct FrameOutput;

// What the menus read of the frame, as seen at its start.
struct ShellFrameContext {
  bool has_library_folder = false;
  // A library entry is selected; a library job runs or its metadata holds
  // unsaved edits.
  bool library_entry_selected = false;
  bool library_blocked = false;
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
  // The factory sounds in `columns` columns of `rows_per_column`; a choice
  // goes onto the frame's actions.
  std::function<void(ui::Ui&, FrameOutput&, std::uint32_t columns, std::uint32_t rows_per_column)>
      factory_grid;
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
  // Drawn on the bar's row after the last heading (the audio toggle).
  std::function<void(ui::Ui&)> after_menus = nullptr;
};

}  // namespace veltrane::app
