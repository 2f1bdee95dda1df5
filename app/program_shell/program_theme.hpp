// The program's own colours for the kit theme, in dark and light, and the
// one installation of fonts, theme and ordered input that the window and
// the headless driver both make.
#pragma once

#include <array>

#include "kit/ui/theme/theme.hpp"

namespace veltrane::app {

// Comfortable, no reduced motion, dark, teal accent.
inline constexpr kit::KitThemeOptions kProgramThemeOptions{0x1020001u};

// The fourteen palette colours of `theme`, in the kit palette's order.
std::array<ui::Color32, 14> kit_palette_colors(const kit::KitTheme& theme);

// The kit's theme for `options` with the program's fourteen colours in the
// mode the options resolve to.
kit::KitTheme program_theme(kit::KitThemeOptions options, const ui::Context& context);

// Installs `program_theme(options)`; an unchanged theme keeps the style.
void apply_program_palette(ui::Context& context, kit::KitThemeOptions options);

// Kit fonts, the palette for `kProgramThemeOptions` and the ordered input
// with its one barrier, a primary press.
void install_program_theme(ui::Context& context);

}  // namespace veltrane::app
