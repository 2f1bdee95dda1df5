/*
 * Restyles the given style for compact menus, taking two of the fills from the theme.
 */
#include "app/views/menu_bar/menu_styles.hpp"

namespace veltrane::app {

void apply_compact_menu_style(ui::Style& style, const kit::KitTheme& theme) {
  style.spacing.item_spacing.x = 1.0f;
  style.spacing.button_padding = {7.0f, 3.0f};
  style.spacing.interact_size.y = 26.0f;
  ui::Widgets& widgets = style.visuals.widgets;
  // Sets what the four states share. The fills follow one by one, and the active state keeps the
  // weak fill it already had.
  for (ui::WidgetVisuals* state :
       {&widgets.inactive, &widgets.hovered, &widgets.active, &widgets.open}) {
    state->bg_stroke = ui::Stroke{0.0f, ui::Color32::transparent()};
    state->corner_radius = ui::CornerRadius::same(5.0f);
  }
  widgets.inactive.weak_bg_fill = ui::Color32::transparent();
  widgets.hovered.weak_bg_fill = theme.surface_hover;
  widgets.open.weak_bg_fill = theme.accent_soft;
}

}  // namespace veltrane::app
