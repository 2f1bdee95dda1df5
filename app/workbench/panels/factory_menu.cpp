#include "app/workbench/panels/factory_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/state/app_action.hpp"
#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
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

void factory_sound_list_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::string_view heading) {
  ui::Context& context = ui.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const ui::Rect caption = ui.allocate({kit::kMenuRowMinimumWidth, 18.0f});
  if (!ui.is_sizing_pass()) {
    ui::Painter painter = ui.painter();
    kit::kit_paint_centered_text(painter, caption.min, {}, heading,
                                 ui::FontId{11.0f, "proportional"}, theme.text_muted);
  }
  const float gap = ui.style()->spacing.item_spacing.y;
  const std::array<float, kFactorySoundEntries.size()> heights = [] {
    std::array<float, kFactorySoundEntries.size()> all{};
    all.fill(kit::kMenuRowHeight);
    return all;
  }();
  const float content = static_cast<float>(heights.size()) * (kit::kMenuRowHeight + gap) - gap;
  // As wide as the widest entry was in the previous layout, in whole points:
  // the area clips at whole pixels.
  const ui::Id width_key = ui.id().with("sound-factory-list-width");
  const float width = std::ceil(std::max(context.memory().get_temp<float>(width_key).value_or(0.0f),
                                         kit::kMenuRowMinimumWidth));
  float widest = 0.0f;
  const ui::ScrollOutput scrolled = ui::scroll_rows(
      ui, "sound-factory-list", {width, std::min(content, kFactoryListMaxHeight)}, heights, gap,
      [&](ui::Ui& inner, std::size_t first, std::size_t) {
        // Every entry is laid out, from the list's top: the area clips those
        // out of view, so they are recorded but take no clicks.
        const float above = static_cast<float>(first) * (kit::kMenuRowHeight + gap);
        const ui::Rect max = inner.max_rect();
        inner.scope(
            ui::Id::make("entries"),
            ui::Rect{{max.min.x, max.min.y - above}, {max.max.x, max.min.y - above + content}},
            [&](ui::Ui& entries) {
              factory_sound_menu_show(entries, output, catalogue);
              widest = entries.min_rect().width();
            });
      });
  context.memory().insert_temp(width_key, widest);
  ui::Response area;
  area.id = ui.id().with("sound-factory-list");
  area.rect = scrolled.inner_rect;
  area.interact_rect = scrolled.inner_rect.intersect(ui.clip_rect());
  app::record_named_widget(output, "sound-factory-list", area);
}

void factory_sound_grid_show(ui::Ui& ui, app::FrameOutput& output, const kit::Catalogue& catalogue,
                             std::uint32_t columns, std::uint32_t rows_per_column) {
  const std::uint32_t count = static_cast<std::uint32_t>(kFactorySoundEntries.size());
  const std::uint32_t rows = rows_per_column > 0 ? rows_per_column : count;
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
  ui.set_min_width(width * static_cast<float>(used));
}

}  // namespace veltrane::workbench
