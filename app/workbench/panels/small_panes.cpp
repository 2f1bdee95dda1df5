#include "app/workbench/panels/small_panes.hpp"

#include <algorithm>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {

void show_unsaved_sound_body(ui::Ui& ui, float spacing) {
  const float width = std::max(ui.max_rect().width(), 0.0f);
  ui.set_min_width(width);
  const ui::FontId font{13.0f, "proportional"};
  ui::Painter painter = ui.painter();
  const kit::GalleyRef galley =
      kit::detail::wrapped_galley(painter, kUnsavedSoundBody, font, width);
  const ui::Rect rect = ui.allocate({width, galley ? galley->size.y + spacing : spacing});
  if (!ui.is_sizing_pass() && galley) {
    kit::kit_paint_text_galley(painter, rect.min, galley, kit::kit_theme_for_ui(ui).text);
  }
}

}  // namespace veltrane::workbench
