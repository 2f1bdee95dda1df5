/*
 * Lays the program's fourteen colours over a theme the kit has built, and installs the result with
 * the fonts and the ordered input. The colours go by position alone: both palettes, the
 * assignments in program_theme and the list in kit_palette_colors share one order, so a colour
 * moved in one place has to move in all of them.
 */
#include "app/program_shell/program_theme.hpp"

#include "kit/ui/input_sequence/input_sequence.hpp"
#include "kit/ui/text/kit_fonts.hpp"

namespace veltrane::app {
namespace {

// The narrowing casts keep the low byte of each shift: 0x14B8A6 gives 0x14, then 0x14B8 cut to
// 0xB8, then 0xA6.
constexpr ui::Color32 rgb(std::uint32_t v) {
  return ui::Color32::opaque(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                             static_cast<std::uint8_t>(v));
}

// Background, surface, raised surface, text, muted text, border, accent,
// accent text, on accent, soft accent, hover, danger, success, warning.
constexpr std::array<ui::Color32, 14> kDarkPalette{
    rgb(0x0D1015), rgb(0x13171E), rgb(0x1B202A), rgb(0xF1F4F9), rgb(0x949EB0),
    rgb(0x2B3342), rgb(0x14B8A6), rgb(0x5EEAD4), rgb(0x091416), rgb(0x162E34),
    rgb(0x212835), rgb(0xF87171), rgb(0x34D399), rgb(0xFBBF24)};
constexpr std::array<ui::Color32, 14> kLightPalette{
    rgb(0xF4F5F8), rgb(0xECEFF4), rgb(0xFFFFFF), rgb(0x151921), rgb(0x5A6272),
    rgb(0xD4DAE4), rgb(0x0D9488), rgb(0x0F766E), rgb(0xFFFFFF), rgb(0xDAF2EE),
    rgb(0xE2E7EE), rgb(0xC41A38), rgb(0x0A7248), rgb(0xA44800)};

}  // namespace

// Reads the fields back in the order program_theme writes them, so for a theme made there the
// result equals the palette that was chosen.
std::array<ui::Color32, 14> kit_palette_colors(const kit::KitTheme& t) {
  return {t.background,    t.surface, t.surface_raised, t.text,      t.text_muted,
          t.border,        t.accent,  t.accent_text,    t.on_accent, t.accent_soft,
          t.surface_hover, t.danger,  t.success,        t.warning};
}

kit::KitTheme program_theme(kit::KitThemeOptions options, const ui::Context& context) {
  // The kit theme comes first because its dark flag picks the palette; the fields not assigned
  // below keep the kit's values.
  kit::KitTheme t = kit::kit_theme_new(options, context);
  const std::array<ui::Color32, 14>& p = t.dark ? kDarkPalette : kLightPalette;
  t.background = p[0];
  t.surface = p[1];
  t.surface_raised = p[2];
  t.text = p[3];
  t.text_muted = p[4];
  t.border = p[5];
  t.accent = p[6];
  t.accent_text = p[7];
  t.on_accent = p[8];
  t.accent_soft = p[9];
  t.surface_hover = p[10];
  t.danger = p[11];
  t.success = p[12];
  t.warning = p[13];
  return t;
}

void apply_program_palette(ui::Context& context, kit::KitThemeOptions options) {
  kit::install_kit_theme(context, program_theme(options, context));
}

void install_program_theme(ui::Context& context) {
  kit::install_kit_fonts(context);
  apply_program_palette(context, kProgramThemeOptions);
  kit::install_input_sequence(context, kit::primary_press_barriers());
}

}  // namespace veltrane::app
