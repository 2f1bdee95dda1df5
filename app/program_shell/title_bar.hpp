// The program's content of the kit title bar: the brand, the main menu bar
// beside it and, with the custom chrome, the window controls at the right end.
#pragma once

#include <functional>

#include "kit/ui/chrome/chrome.hpp"

namespace veltrane::app {

inline constexpr std::string_view kBrandText = "Veltrane";

// Draws the title bar with the program's content; true when its close
// control was clicked. `brand` receives the brand's response; `menus`
// draws the menu bar in the space after the brand.
bool program_title_bar_show(ui::Context& context, const kit::KitPalette& palette,
                            const kit::WindowControlLabels& labels, ui::Response* brand,
                            const std::function<void(ui::Ui&)>& menus = {});

}  // namespace veltrane::app
