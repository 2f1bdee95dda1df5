/*
 * Paints the factory sound table as clickable menu rows, either one below the other or in columns
 * filled top to bottom. Both layouts hand table indices to one entry routine, so recording,
 * queuing and closing work alike. A click changes no sound here; it only appends an action to the
 * frame output.
 */
#include "app/workbench/panels/factory_menu.hpp"

#include <algorithm>
#include <string>

#include "app/state/app_action.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/toolkit/menu.hpp"

namespace veltrane::workbench {
namespace {

void factory_entry_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                        std::size_t index) {
  const FactorySoundEntry& entry = kFactorySoundEntries[index];
  const ui::Response response = kit::kit_menu_item_paint(
      kit::kit_menu_row_new(std::string(workbench_text(catalogue, entry.display_name))), ui);
  app::record_named_widget_owned(output, "sound-factory:" + std::string(entry.identifier),
                                 response);
  if (response.clicked) {
    // The action carries the index as one byte, so the table must stay within 256 entries.
    output.actions.push_back(app::factory_sound_action(static_cast<std::uint8_t>(index)));
    ui::close_enclosing_menu(ui);
  }
}

}  // namespace

void factory_sound_menu_show(ui::Ui& ui, app::FrameOutput& output,
                             const kit::Catalogue& catalogue) {
  for (std::size_t i = 0; i < kFactorySoundEntries.size(); ++i) {
    factory_entry_show(ui, output, catalogue, i);
  }
}

void factory_sound_grid_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::uint32_t columns, std::uint32_t rows_per_column) {
  const std::uint32_t count = static_cast<std::uint32_t>(kFactorySoundEntries.size());
  const std::uint32_t rows = rows_per_column > 0 ? rows_per_column : count;
  // Rounds up to the columns the entries need: 28 entries at 10 rows give (28 + 9) / 10 = 3, even
  // if 5 are requested. Zero rows_per_column puts all in one column. For every entry to appear,
  // columns times rows must reach the count.
  const std::uint32_t used =
      std::max<std::uint32_t>(1, std::min(columns, (count + rows - 1) / rows));
  const ui::Rect max = ui.max_rect();
  const float width = std::max(max.width() / static_cast<float>(used), kit::kMenuRowMinimumWidth);
  for (std::uint32_t column = 0; column < used; ++column) {
    const ui::Rect rect{{max.min.x + width * static_cast<float>(column), max.min.y},
                        {max.min.x + width * static_cast<float>(column + 1), max.max.y}};
    ui.scope(ui::Id::from_value(column + 1), rect, [&](ui::Ui& inner) {
      for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint32_t index = column * rows + row;
        if (index >= count) break;
        factory_entry_show(inner, output, catalogue, index);
      }
    });
  }
  // The row minimum can push the columns past the available width, so the menu is told their real
  // total.
  ui.set_min_width(width * static_cast<float>(used));
}

}  // namespace veltrane::workbench
