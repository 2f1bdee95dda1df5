/*
 * Builds the built-in dark and light looks, chooses between them, and copies a chosen one into
 * Dear ImGui's own style struct. `Styles` holds one shared, immutable style per theme;
 * `effective_theme` turns the user's preference and the system's report into a theme, and
 * `style_for` gives the handle for it. `apply_to_toolkit_style` then overwrites the whole ImGui
 * style, so it has to run again after a different style is chosen. `TextRendering::alpha_table`
 * stands apart from that path and turns glyph coverage into alpha.
 */
#include "kit/ui/toolkit/style.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace veltrane::ui {
namespace {

Color32 gray(std::uint8_t l) { return Color32::gray(l); }
Color32 rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32::opaque(r, g, b); }
Stroke stroke(float width, Color32 color) { return {width, color}; }

// ImGui takes straight alpha as floats from 0 to 1, while the toolkit's colours are premultiplied.
// Without the conversion a translucent colour would be multiplied by its alpha twice and come out
// too dark.
ImVec4 im(Color32 c) {
  const Color32 s = c.to_straight();
  return {s.r / 255.0f, s.g / 255.0f, s.b / 255.0f, s.a / 255.0f};
}

}  // namespace

// Unless an override is set, ordinary text takes its colour from
// `widgets.noninteractive.fg_stroke`, so changing that stroke recolours text everywhere
// `text_color` is used.
Visuals Visuals::dark() {
  Visuals v;
  v.dark_mode = true;
  v.weak_text_color = gray(120);
  v.widgets.noninteractive = {
      gray(27), gray(27), stroke(1, gray(60)), stroke(1, gray(140)), CornerRadius::same(2), 0};
  // The empty third entry is a stroke of width 0, which `is_empty` counts as nothing to draw.
  v.widgets.inactive = {gray(60), gray(60), {}, stroke(1, gray(180)), CornerRadius::same(2), 0};
  v.widgets.hovered = {
      gray(70), gray(70), stroke(1, gray(150)), stroke(1.5f, gray(240)), CornerRadius::same(3), 1};
  v.widgets.active = {gray(55),
                      gray(55),
                      stroke(1, Color32::white()),
                      stroke(2, Color32::white()),
                      CornerRadius::same(2),
                      1};
  v.widgets.open = {
      gray(27), gray(45), stroke(1, gray(60)), stroke(1, gray(210)), CornerRadius::same(2), 0};
  v.selection = {rgb(0, 92, 128), stroke(1, rgb(192, 222, 255))};
  v.hyperlink_color = rgb(90, 170, 255);
  // Alpha 0 with non-zero channels only adds light under premultiplied blending: over the gray(27)
  // panel it gives gray 32. Straight alpha can't express this, so the value would be lost in `im`.
  v.faint_bg_color = Color32::from_premultiplied(5, 5, 5, 0);
  v.extreme_bg_color = gray(10);
  v.text_edit_bg_color = gray(10);
  v.warn_fg_color = rgb(255, 143, 0);
  v.error_fg_color = rgb(255, 0, 0);
  v.window_corner_radius = CornerRadius::same(6);
  v.window_shadow = {{10, 20}, 15, 0, Color32::from_premultiplied(0, 0, 0, 96)};
  v.window_fill = gray(27);
  v.window_stroke = stroke(1, gray(60));
  v.menu_corner_radius = CornerRadius::same(6);
  v.panel_fill = gray(27);
  v.popup_shadow = {{6, 10}, 8, 0, Color32::from_premultiplied(0, 0, 0, 96)};
  v.text_cursor.stroke = stroke(2, rgb(192, 222, 255));
  return v;
}

Visuals Visuals::light() {
  Visuals v;
  v.dark_mode = false;
  v.weak_text_color = gray(140);
  v.widgets.noninteractive = {
      gray(248), gray(248), stroke(1, gray(190)), stroke(1, gray(80)), CornerRadius::same(2), 0};
  v.widgets.inactive = {gray(230), gray(230), {}, stroke(1, gray(60)), CornerRadius::same(2), 0};
  v.widgets.hovered = {gray(220),
                       gray(220),
                       stroke(1, gray(105)),
                       stroke(1.5f, Color32::black()),
                       CornerRadius::same(3),
                       1};
  v.widgets.active = {gray(165),
                      gray(165),
                      stroke(1, Color32::black()),
                      stroke(2, Color32::black()),
                      CornerRadius::same(2),
                      1};
  v.widgets.open = {gray(220),
                    gray(220),
                    stroke(1, gray(160)),
                    stroke(1, Color32::black()),
                    CornerRadius::same(2),
                    0};
  v.selection = {rgb(144, 209, 255), stroke(1, rgb(0, 83, 125))};
  v.hyperlink_color = rgb(0, 155, 255);
  // The counterpart of the dark tint: black at alpha 5 scales what lies below by 250/255, so the
  // gray(248) panel becomes about 243.
  v.faint_bg_color = Color32::from_premultiplied(0, 0, 0, 5);
  v.extreme_bg_color = Color32::white();
  v.text_edit_bg_color = Color32::white();
  v.warn_fg_color = rgb(255, 100, 0);
  v.error_fg_color = rgb(255, 0, 0);
  v.window_corner_radius = CornerRadius::same(6);
  v.window_shadow = {{10, 20}, 15, 0, Color32::from_premultiplied(0, 0, 0, 25)};
  v.window_fill = gray(248);
  v.window_stroke = stroke(1, gray(190));
  v.menu_corner_radius = CornerRadius::same(6);
  v.panel_fill = gray(248);
  v.popup_shadow = {{6, 10}, 8, 0, Color32::from_premultiplied(0, 0, 0, 25)};
  v.text_cursor.stroke = stroke(2, rgb(0, 83, 125));
  return v;
}

Color32 Visuals::text_color() const {
  return override_text_color ? *override_text_color : widgets.noninteractive.fg_stroke.color;
}

// Indexed by a coverage byte, giving the alpha byte to use. In each mode 0 stays 0 and 255 stays
// 255, so empty and solid pixels don't change.
std::array<std::uint8_t, 256> TextRendering::alpha_table() const {
  std::array<std::uint8_t, 256> table{};
  // A NaN, infinite, zero or negative gamma falls back to 1, which leaves coverage as it is. An
  // exponent of 0 would turn even coverage 0 opaque, since pow(0, 0) is 1.
  const float g = std::isfinite(gamma) && gamma > 0.0f ? gamma : 1.0f;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const float c = static_cast<float>(i) / 255.0f;
    float a = c;
    switch (alpha_from_coverage) {
      case AlphaFromCoverage::Linear:
        break;
      case AlphaFromCoverage::Gamma:
        // A gamma below 1 strengthens partial coverage and one above 1 weakens it: with 0.5,
        // coverage 64 becomes 128.
        a = std::pow(c, g);
        break;
      case AlphaFromCoverage::TwoCoverageMinusCoverageSq:
        // Coverage 128 becomes 192, for example.
        a = 2.0f * c - c * c;  // thin strokes of dark-on-light text stay legible
        break;
    }
    // Rounding keeps the linear table an exact identity; truncation could drop an entry by one
    // when i / 255 * 255 lands just below i.
    table[i] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
  }
  return table;
}

Style Style::for_mode(bool dark) {
  Style s;
  s.visuals = dark ? Visuals::dark() : Visuals::light();
  return s;
}

// Both handles are filled here and `set_style_for` refuses null, so `style_for` can be
// dereferenced without a check.
Styles::Styles()
    : dark_(std::make_shared<const Style>(Style::for_mode(true))),
      light_(std::make_shared<const Style>(Style::for_mode(false))) {}

Theme Styles::effective_theme() const {
  switch (preference_) {
    case ThemePreference::Dark:
      return Theme::Dark;
    case ThemePreference::Light:
      return Theme::Light;
    case ThemePreference::System:
      break;
  }
  // Reached only for the system preference; light is used while no system theme is known.
  return system_theme_.value_or(Theme::Light);
}

// The reference is to the member itself, so a later `set_style_for` changes what it shows. Copy
// the handle to hold on to the present style.
const StyleHandle& Styles::style_for(Theme theme) const {
  return theme == Theme::Dark ? dark_ : light_;
}

void Styles::set_style_for(Theme theme, StyleHandle style) {
  // A null handle is ignored and the theme keeps its current style.
  if (!style) return;
  (theme == Theme::Dark ? dark_ : light_) = std::move(style);
}

// `toolkit_style` must point to a live `ImGuiStyle`; the cast can't check it.
void apply_to_toolkit_style(const Style& style, void* toolkit_style) {
  ImGuiStyle& s = *static_cast<ImGuiStyle*>(toolkit_style);
  const Visuals& v = style.visuals;
  // Start from ImGui's defaults so nothing from the previously applied style lingers, size scaling
  // included. The base palette comes next, because it supplies the colours not assigned below and
  // would overwrite them if it ran later.
  s = ImGuiStyle();
  if (v.dark_mode) {
    ImGui::StyleColorsDark(&s);
  } else {
    ImGui::StyleColorsLight(&s);
  }
  s.ItemSpacing = {style.spacing.item_spacing.x, style.spacing.item_spacing.y};
  s.FramePadding = {style.spacing.button_padding.x, style.spacing.button_padding.y};
  // ImGui has a single rounding per kind of element, so the north-west corner stands for all four;
  // a style with unequal corners loses the others here.
  s.WindowRounding = v.window_corner_radius.nw;
  s.PopupRounding = v.menu_corner_radius.nw;
  s.ChildRounding = v.window_corner_radius.nw;
  s.FrameRounding = v.widgets.inactive.corner_radius.nw;
  s.GrabRounding = v.widgets.inactive.corner_radius.nw;
  s.WindowBorderSize = v.window_stroke.width;
  s.PopupBorderSize = v.window_stroke.width;
  s.FrameBorderSize = v.widgets.inactive.bg_stroke.width;
  s.ScrollbarSize = style.spacing.scroll.bar_width;
  s.GrabMinSize = style.spacing.scroll.handle_min_length;
  // Half the bar's width gives the grab fully round ends.
  s.ScrollbarRounding = style.spacing.scroll.bar_width / 2.0f;
  s.Colors[ImGuiCol_Text] = im(v.text_color());
  s.Colors[ImGuiCol_TextDisabled] = im(v.weak_text_color);
  // ImGui windows take the panel fill and popups the window fill. The built-in styles use the same
  // gray for both, so a mix-up would show only in a customised style.
  s.Colors[ImGuiCol_WindowBg] = im(v.panel_fill);
  // Child regions let the fill of their parent window show through.
  s.Colors[ImGuiCol_ChildBg] = im(Color32::transparent());
  s.Colors[ImGuiCol_PopupBg] = im(v.window_fill);
  s.Colors[ImGuiCol_Border] = im(v.window_stroke.color);
  s.Colors[ImGuiCol_FrameBg] = im(v.text_edit_bg_color);
  s.Colors[ImGuiCol_FrameBgHovered] = im(v.widgets.hovered.bg_fill);
  s.Colors[ImGuiCol_FrameBgActive] = im(v.widgets.active.bg_fill);
  s.Colors[ImGuiCol_Button] = im(v.widgets.inactive.weak_bg_fill);
  s.Colors[ImGuiCol_ButtonHovered] = im(v.widgets.hovered.weak_bg_fill);
  s.Colors[ImGuiCol_ButtonActive] = im(v.widgets.active.weak_bg_fill);
  s.Colors[ImGuiCol_Header] = im(v.widgets.open.weak_bg_fill);
  s.Colors[ImGuiCol_HeaderHovered] = im(v.widgets.hovered.weak_bg_fill);
  s.Colors[ImGuiCol_HeaderActive] = im(v.widgets.active.weak_bg_fill);
  s.Colors[ImGuiCol_TextSelectedBg] = im(v.selection.bg_fill);
  s.Colors[ImGuiCol_ScrollbarBg] = im(v.extreme_bg_color);
  s.Colors[ImGuiCol_ScrollbarGrab] = im(v.widgets.inactive.bg_fill);
  s.Colors[ImGuiCol_ScrollbarGrabHovered] = im(v.widgets.hovered.bg_fill);
  s.Colors[ImGuiCol_ScrollbarGrabActive] = im(v.widgets.active.bg_fill);
  s.Colors[ImGuiCol_CheckMark] = im(v.selection.stroke.color);
  s.Colors[ImGuiCol_SliderGrab] = im(v.selection.bg_fill);
  // Same colour as at rest, so a slider's grab doesn't change while dragged.
  s.Colors[ImGuiCol_SliderGrabActive] = im(v.selection.bg_fill);
  s.Colors[ImGuiCol_Separator] = im(v.widgets.noninteractive.bg_stroke.color);
}

}  // namespace veltrane::ui
