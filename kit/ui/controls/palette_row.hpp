// Palette and list rows: one clickable line of icon and label that keeps
// its icon readable on the theme, and the kit's two contrast helpers.
// UI thread only.
#pragma once

#include <optional>
#include <string_view>

#include "kit/ui/controls/button.hpp"

namespace veltrane::kit {

// The caller asks the response whether the row was clicked.
Response kit_palette_row_show(ui::Ui& ui, KitIcon icon, Color32 icon_color, std::string_view label,
                              bool enabled, std::optional<std::string_view> tooltip);

// Single precision, threshold 0.03928; alpha ignored.
float kit_relative_luminance(Color32 color);
// `foreground` mixed toward black (light backgrounds) or white in 15 % steps
// until it contrasts 4.5 with `background`; at most 32 steps.
Color32 kit_readable_on(Color32 foreground, Color32 background);
// Double precision with the standard sRGB threshold 0.04045; 1 to 21.
double kit_contrast_ratio(Color32 a, Color32 b);

}  // namespace veltrane::kit
