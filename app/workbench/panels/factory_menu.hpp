// The factory sounds inside a menu: one entry each, in table order, recorded
// as "sound-factory:" and its identifier; choosing one queues app action 29
// with its index and closes the menu. UI thread.
#pragma once

#include <cstdint>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The 28 entries one below the other.
void factory_sound_menu_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue);

// The same entries in `columns` columns of `rows_per_column` (the Sound
// menu's grid).
void factory_sound_grid_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::uint32_t columns, std::uint32_t rows_per_column);

}  // namespace veltrane::workbench
