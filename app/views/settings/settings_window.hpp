// The settings sheet (appearance, interface language, unusable saved
// settings, the way to the about dialog) and the about dialog it gives way
// to. Both are drawn every frame from the application's records; the menus
// open them by setting a flag. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/state/app_records.hpp"
#include "app/state/shell/frame_output.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

struct AppearanceChoice {
  std::uint8_t value;
  std::string_view key;
  kit::KitIcon icon;
  std::string_view widget_id;
};
inline constexpr std::array<AppearanceChoice, 3> kAppearanceChoices{{
    {kAppearanceSystem, "appearance.system", kit::KitIcon::Monitor, "preferences-theme:system"},
    {kAppearanceLight, "appearance.light", kit::KitIcon::Sun, "preferences-theme:light"},
    {kAppearanceDark, "appearance.dark", kit::KitIcon::Moon, "preferences-theme:dark"},
}};
inline constexpr std::array<std::string_view, 2> kLanguageOptionIds{"preferences-language:en",
                                                                    "preferences-language:zh-CN"};

// The option of the language popup at `index`: 6 inside the popup's sides,
// 6 + 30 × index below its top, 28 high.
ui::Rect language_option_rect(ui::Rect popup, std::size_t index);

// Stores the language for the program's and the kit's texts; asks for a
// repaint only when the stored language changes.
void apply_interface_language(ui::Context& context, std::uint8_t language);

// Every frame, whether or not a dialog is open. Widgets are recorded and the
// replace action queued into `output`.
void settings_window_show(ui::Context& context, AppSettings& settings, FrameOutput& output);

}  // namespace veltrane::app
