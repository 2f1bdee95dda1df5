// The settings row (a description of icon, label and hint beside, or on
// narrow widths above, a caller's control) and the full-width separator.
// No state; UI thread only.
#pragma once

#include <functional>
#include <string_view>

#include "kit/ui/icons/icons.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

// Stacks below 440 points with a hint, 300 without.
void kit_settings_row_show(ui::Ui& ui, KitIcon icon, std::string_view label, std::string_view hint,
                           const std::function<void(ui::Ui&)>& control);
// The description block in a box `width` wide.
void kit_settings_row_layout(ui::Ui& ui, const KitTheme& theme, KitIcon icon,
                             std::string_view label, std::string_view hint, float width);
float settings_row_label_height(const ui::Ui& ui, const KitTheme& theme, KitIcon icon,
                                std::string_view label, std::string_view hint, float width);
void kit_separator_show(ui::Ui& ui);

}  // namespace veltrane::kit
