// The factory sounds inside a menu: one entry each, in table order, recorded
// as "sound-factory:" and its identifier; choosing one queues app action 29
// with its index and closes the menu. UI thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// The 28 entries one below the other.
void factory_sound_menu_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue);

// The menu's list under `heading`: the entries in a vertical scroll area
// that shrinks to them and is at most kFactoryListMaxHeight tall; the wheel
// over it scrolls it. The area is recorded as "sound-factory-list"; every
// entry is recorded, also those scrolled out of view (clipped, they take no
// clicks).
inline constexpr float kFactoryListMaxHeight = 350.0f;
void factory_sound_list_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::string_view heading);

// The same entries in `columns` columns of `rows_per_column` (the Sound
// menu's grid).
void factory_sound_grid_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::uint32_t columns, std::uint32_t rows_per_column);

}  // namespace veltrane::workbench
