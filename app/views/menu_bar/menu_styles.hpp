// The style modifier the library's compact popup menus are handed: it
// tightens their rows, changing the style it is given in place.
#pragma once

#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/style.hpp"

namespace veltrane::app {

// Item spacing 1 across (down unchanged), button padding 7 x 3, widget
// height 26; the interactive states without a stroke, corner radius 5, a
// transparent resting fill and the theme's hover and accent-soft fills for
// hovered and open rows. Nothing else changes.
void apply_compact_menu_style(ui::Style& style, const kit::KitTheme& theme);

}  // namespace veltrane::app
