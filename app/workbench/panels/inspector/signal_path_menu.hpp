// Design › Signal path: the sound's four patch-wide precision choices
// (signal path, macros and routing, stored controls, parameters) as groups
// of two menu rows. Picking a row that changes a choice leaves one design
// edit in the context's result; nothing changes while the menu draws.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "app/workbench/edits/workbench_edits.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// Every row of the menu is at least this wide.
inline constexpr float kSignalPathRowMinimumWidth = 232.0f;

// One frame's view of the four choices (1 precise, 0 original).
struct SignalPathMenuContext {
  bool editable = true;
  std::uint8_t signal = 0;
  std::uint8_t mapping = 0;
  std::uint8_t target = 0;
  std::uint8_t parameter = 0;
  WorkbenchFrameEdits& edits;
  std::optional<sound::DesignEdit> result;
};

// The groups and their rows; disabled when the sound cannot be edited.
void draw_signal_path_precision(ui::Ui& ui, SignalPathMenuContext& context);
// The menu body: the rows at one width, the widest row of the last frame.
void show_signal_path_menu(ui::Ui& ui, SignalPathMenuContext& context);
// The "Signal path" submenu row, recorded as "signal-path", with its menu.
ui::Response signal_path_submenu(ui::Ui& ui, SignalPathMenuContext& context);

}  // namespace veltrane::workbench
