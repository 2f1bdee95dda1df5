/*
 * Fills the context's font families from three sources: the embedded variable font at three
 * weights, the faces the toolkit already had, and the CJK font. The order of steps matters: the
 * toolkit's names are collected before anything is added, and the CJK face is added after the
 * copied ones so that it ends up behind them. Only the CJK step can end the function early, so it
 * comes after the styles have been switched.
 */
#include "kit/ui/text/kit_fonts.hpp"

#include <memory>
#include <string>
#include <vector>

#include "kit/ui/text/cjk_font.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/text.hpp"

extern "C" {
// Only the addresses of these two symbols matter: they bound the embedded font, and its size is
// their difference.
extern const unsigned char vt_kit_ui_font_begin[];
extern const unsigned char vt_kit_ui_font_end[];
}

namespace veltrane::kit {
namespace {

using ui::FamilyPlacement;
using ui::FontPriority;

constexpr std::string_view kProportional = "proportional";
constexpr std::string_view kMonospace = "monospace";

const FontBytes& ui_font_bytes() {
  // One copy, made at first use, serves the three weights and every later install.
  static const FontBytes bytes = [] {
    const auto data = kit_ui_font_data();
    return std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
  }();
  return bytes;
}

// The design is the "opsz" 14 one; a face without that axis ignores it.
void add_inter(ui::Fonts& fonts, std::string_view name, float weight, std::string_view family) {
  auto face = ui::FontFace::from_bytes(ui_font_bytes(), {{"wght", weight}, {"opsz", 14.0f}});
  // A font that does not load is skipped silently, and its family keeps whatever else it holds.
  if (!face) return;
  (void)fonts.add_face(std::string(name), std::move(*face),
                       {FamilyPlacement{std::string(family), FontPriority::First}});
}

// Every face name of the kit starts with this prefix, which is how a repeated install tells its
// own faces from the toolkit's.
bool is_kit_face(std::string_view name) { return name.starts_with("vevud-"); }

}  // namespace

std::span<const std::uint8_t> kit_ui_font_data() {
  return {vt_kit_ui_font_begin,
          static_cast<std::size_t>(vt_kit_ui_font_end - vt_kit_ui_font_begin)};
}

void install_kit_fonts(ui::Context& context) {
  ui::Fonts& fonts = context.fonts();
  std::vector<std::string> toolkit_faces;
  for (std::string& name : fonts.family(kProportional)) {
    // Without this test a second install would copy the kit's own faces too, adding for example
    // "vevud-ui-fallback-vevud-cjk".
    if (!is_kit_face(name)) toolkit_faces.push_back(std::move(name));
  }
  add_inter(fonts, kKitRegularFace, 400.0f, kProportional);
  add_inter(fonts, kKitEmphasisFace, 600.0f, kKitEmphasisFamily);
  add_inter(fonts, kKitButtonFace, 500.0f, kKitButtonFamily);
  for (const std::string& name : toolkit_faces) {
    // The same face is registered again under a prefixed name, so the toolkit's entry and its
    // place in the proportional family stay as they were.
    if (auto face = fonts.face(name)) {
      (void)fonts.add_face(std::string(kKitFallbackPrefix) + name, std::move(*face),
                           {FamilyPlacement{std::string(kKitButtonFamily), FontPriority::Last},
                            FamilyPlacement{std::string(kKitEmphasisFamily), FontPriority::Last}});
    }
  }
  // Both modes are rewritten, so a later switch between dark and light keeps the kit's families.
  for (ui::Theme mode : {ui::Theme::Dark, ui::Theme::Light}) {
    ui::Styles& styles = context.styles();
    styles.set_style_for(mode, ui::rewrite_style(*styles.style_for(mode), [](ui::Style& style) {
                           style.text_styles.button.family = std::string(kKitButtonFamily);
                           style.text_styles.heading.family = std::string(kKitEmphasisFamily);
                         }));
  }
  const FontBytes& cjk = kit_cjk_font_data();
  if (!cjk || cjk->empty()) return;
  // Its glyphs are baked as text asks for them, not ahead.
  ui::GlyphSet none;
  none.ranges.clear();
  // The member index matters for the system's collection, which holds several fonts in one file;
  // for a single font it is 0.
  auto face = ui::FontFace::from_bytes(cjk, {}, std::move(none), cjk_font_face_index(*cjk));
  if (!face) return;
  (void)fonts.add_face(std::string(kKitCjkFace), std::move(*face),
                       {FamilyPlacement{std::string(kProportional), FontPriority::Last},
                        FamilyPlacement{std::string(kMonospace), FontPriority::Last},
                        FamilyPlacement{std::string(kKitButtonFamily), FontPriority::Last},
                        FamilyPlacement{std::string(kKitEmphasisFamily), FontPriority::Last}});
}

}  // namespace veltrane::kit
