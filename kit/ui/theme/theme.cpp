/*
 * Builds kit themes and carries them through the toolkit's style in both directions. kit_theme_new
 * picks a preset and lays an accent over it; install_kit_theme turns a theme into a style and
 * stores the style handle together with the theme. The lookups kit_theme_for_ui and
 * kit_theme_for_ctx compare the style now in force with the stored one and take over only what
 * changed. Without a usable stored pair they read a theme out of the style alone. The style slots
 * written by build_kit_style and the slots read back must therefore stay matched.
 */
#include "kit/ui/theme/theme.hpp"

#include <cmath>
#include <limits>

namespace veltrane::kit {
namespace {

// The bytes run red, green, blue, alpha from the top, so 0x4F5DF0FF gives r 0x4F, g 0x5D, b 0xF0
// and a 0xFF. They are taken as already premultiplied. At alpha 0xFF that makes no difference, but
// a translucent literal would need its channels scaled beforehand.
constexpr Color32 rgba_hex(std::uint32_t v) {
  return Color32::from_premultiplied(
      static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
      static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

struct AccentColors {
  Color32 dark_accent;
  Color32 dark_text;
  Color32 light_accent;
  Color32 light_text;
};

// Rows are indexed by the value of KitAccent, so their order must follow the enum. Row 0 repeats
// the accent and accent_text of both presets.
constexpr AccentColors kAccents[4] = {
    {rgba_hex(0x4F5DF0FF), rgba_hex(0x94A3FFFF), rgba_hex(0x4353FFFF), rgba_hex(0x3442D4FF)},
    {rgba_hex(0x0F847CFF), rgba_hex(0x5EEAD4FF), rgba_hex(0x0B7872FF), rgba_hex(0x085C58FF)},
    {rgba_hex(0xCC4E12FF), rgba_hex(0xFDBA74FF), rgba_hex(0xC6480EFF), rgba_hex(0x9C3608FF)},
    {rgba_hex(0x4C505EFF), rgba_hex(0xD6DAE4FF), rgba_hex(0x2C2F38FF), rgba_hex(0x282B34FF)},
};

// Weight of the accent in accent_soft. In the dark preset red goes from 21 in surface towards 79
// in accent: 21 + 0.14 * 58 = 29.12, the 0x1D that kit_dark_theme holds.
float soft_factor(bool dark) { return dark ? 0.14f : 0.08f; }

ui::Id theme_key() { return ui::Id::make(kKitThemeKey); }

// Premultiplied black has zero channels at any alpha, so the alpha needs no scaling step.
ui::Shadow black_shadow(float y, float blur, std::uint8_t alpha) {
  return ui::Shadow{{0.0f, y}, blur, 0.0f, Color32::from_premultiplied(0, 0, 0, alpha)};
}

bool style_is_dark(const Style& s) { return s.visuals.dark_mode; }

}  // namespace

KitTheme kit_dark_theme() {
  KitTheme t;
  t.background = rgba_hex(0x0E0F14FF);
  t.surface = rgba_hex(0x15171EFF);
  t.surface_raised = rgba_hex(0x1D202AFF);
  t.text = rgba_hex(0xF4F5FAFF);
  t.text_muted = rgba_hex(0x9CA2B2FF);
  t.border = rgba_hex(0x2D313FFF);
  t.accent = rgba_hex(0x4F5DF0FF);
  t.accent_text = rgba_hex(0x94A3FFFF);
  t.on_accent = rgba_hex(0xFFFFFFFF);
  t.accent_soft = rgba_hex(0x1D213BFF);
  t.surface_hover = rgba_hex(0x262A36FF);
  t.danger = rgba_hex(0xFA786CFF);
  t.success = rgba_hex(0x34D399FF);
  t.warning = rgba_hex(0xFBBF24FF);
  t.reduced_motion = false;
  t.dark = true;
  t.comfortable = true;
  return t;
}

KitTheme kit_light_theme() {
  KitTheme t;
  t.background = rgba_hex(0xF8F9FCFF);
  t.surface = rgba_hex(0xF0F2F7FF);
  t.surface_raised = rgba_hex(0xFFFFFFFF);
  t.text = rgba_hex(0x17191FFF);
  t.text_muted = rgba_hex(0x5C616EFF);
  t.border = rgba_hex(0xDFE3ECFF);
  t.accent = rgba_hex(0x4353FFFF);
  t.accent_text = rgba_hex(0x3442D4FF);
  t.on_accent = rgba_hex(0xFFFFFFFF);
  t.accent_soft = rgba_hex(0xE2E5F8FF);
  t.surface_hover = rgba_hex(0xE8EBF3FF);
  t.danger = rgba_hex(0xB91C1CFF);
  t.success = rgba_hex(0x0A7248FF);
  t.warning = rgba_hex(0xA44800FF);
  t.reduced_motion = false;
  t.dark = false;
  t.comfortable = true;
  return t;
}

// The theme's surface and dark flag must be final on entry: the flag selects the column of the
// accent table, and the soft tint is mixed into the surface. Changing either afterwards leaves the
// accent colours out of step.
KitTheme kit_theme_with_accent(KitTheme theme, KitAccent accent) {
  const auto index = static_cast<std::size_t>(accent);
  // A value outside the table uses row 0 instead of reading past the end.
  const AccentColors& a = kAccents[index < 4 ? index : 0];
  theme.accent = theme.dark ? a.dark_accent : a.light_accent;
  theme.accent_text = theme.dark ? a.dark_text : a.light_text;
  theme.on_accent = Color32::white();
  theme.accent_soft = kit_mix_opaque(theme.surface, theme.accent, soft_factor(theme.dark));
  return theme;
}

KitTheme kit_theme_new(KitThemeOptions options, const Context& context) {
  bool dark = true;
  switch (options.mode()) {
    case 0: {
      // Mode 0 follows the system; no answer from it means light.
      auto system = context.styles().system_theme();
      dark = system == ui::Theme::Dark;
      break;
    }
    case 1:
      dark = false;
      break;
    default:
      dark = true;
      break;
  }
  KitTheme theme = dark ? kit_dark_theme() : kit_light_theme();
  theme.comfortable = options.comfortable();
  theme.reduced_motion = options.reduced_motion();
  theme.dark = dark;
  // The accent goes on last, when the preset and its mode are settled.
  return kit_theme_with_accent(theme, options.accent());
}

void build_kit_style(const KitTheme& t, Style& style) {
  const bool dark = t.dark;
  // Visuals start over from the toolkit's defaults, so no colour of an earlier theme survives. The
  // rest of the style is edited in place, and what is not set below, such as text_rendering, keeps
  // its incoming value.
  style.visuals = dark ? ui::Visuals::dark() : ui::Visuals::light();
  ui::Visuals& v = style.visuals;
  v.override_text_color = t.text;
  v.weak_text_color = t.text_muted;
  v.text_edit_bg_color = t.surface_raised;
  v.slider_round_handle = true;
  v.slider_trailing_fill = true;

  ui::Widgets& w = v.widgets;
  w.noninteractive.bg_stroke = {1.0f, t.border};
  w.noninteractive.fg_stroke = {1.0f, t.text};

  const ui::CornerRadius r6 = ui::CornerRadius::same(6.0f);
  w.inactive.bg_fill = t.surface;
  w.inactive.weak_bg_fill = kit_mix_opaque(t.surface, t.surface_hover, 0.35f);
  w.inactive.bg_stroke = {1.0f, kit_mix_opaque(t.surface, t.border, 0.55f)};
  w.inactive.fg_stroke = {1.25f, t.text};
  w.inactive.corner_radius = r6;

  w.hovered.bg_fill = kit_mix_opaque(t.surface, t.accent, dark ? 0.14f : 0.06f);
  w.hovered.weak_bg_fill = kit_mix_opaque(t.surface_raised, t.accent, dark ? 0.14f : 0.07f);
  w.hovered.bg_stroke = {1.0f, kit_mix_opaque(t.border, t.accent, 0.55f)};
  w.hovered.fg_stroke = {1.5f, t.accent_text};
  w.hovered.corner_radius = r6;
  w.hovered.expansion = 0.0f;

  for (ui::WidgetVisuals* s : {&w.active, &w.open}) {
    s->bg_fill = t.accent_soft;
    s->weak_bg_fill = t.accent_soft;
    s->bg_stroke = {1.0f, t.accent};
    s->fg_stroke = {1.5f, t.accent_text};
    s->corner_radius = r6;
    s->expansion = 0.0f;
  }

  // These slots double as storage: kit_visuals_from_style reads accent, on_accent, accent_text,
  // surface and surface_raised back from selection, hyperlink, faint background and window fill.
  // The success colour has no slot.
  v.selection.bg_fill = t.accent;
  v.selection.stroke = {1.0f, t.on_accent};
  v.hyperlink_color = t.accent_text;
  v.faint_bg_color = t.surface;
  v.extreme_bg_color = t.surface_raised;
  v.warn_fg_color = t.warning;
  v.error_fg_color = t.danger;

  const std::uint8_t shadow_alpha = dark ? 0x96 : 0x26;
  const float blur = dark ? 36.0f : 30.0f;
  v.window_corner_radius = ui::CornerRadius::same(10.0f);
  v.window_fill = t.surface_raised;
  v.window_stroke = {1.0f, t.border};
  v.window_shadow = black_shadow(10.0f, blur, shadow_alpha);
  v.menu_corner_radius = ui::CornerRadius::same(10.0f);
  v.panel_fill = t.background;
  v.popup_shadow = black_shadow(dark ? 14.0f : 10.0f, blur, shadow_alpha);
  // The toolkit's visuals have no highlight strokes before the text cursor,
  // so only the cursor stroke is themed.
  v.text_cursor.stroke = {1.5f, t.accent_text};

  ui::Spacing& sp = style.spacing;
  const bool c = t.comfortable;
  sp.item_spacing = c ? ui::Vec2{8.0f, 8.0f} : ui::Vec2{6.0f, 4.0f};
  sp.button_padding = c ? ui::Vec2{10.0f, 5.0f} : ui::Vec2{8.0f, 3.0f};
  // Density is read back from this height: kit_visuals_from_style treats 28 or more as
  // comfortable, so 24 comes back as compact. Keep both values on their side of that limit.
  sp.interact_size.y = c ? 28.0f : 24.0f;
  sp.icon_width = c ? 16.0f : 14.0f;
  sp.icon_width_inner = c ? 10.0f : 8.0f;
  sp.icon_spacing = c ? 8.0f : 6.0f;
  sp.menu_margin = ui::Margin::same(5.0f);
  sp.slider_rail_height = 3.0f;
  ui::ScrollStyle& sc = sp.scroll;
  sc.floating = true;
  sc.bar_width = 10.0f;
  sc.handle_min_length = 12.0f;
  sc.bar_inner_margin = 4.0f;
  sc.bar_outer_margin = 0.0f;
  sc.floating_width = 2.0f;
  sc.floating_allocated_width = 6.0f;
  sc.dormant_background_opacity = 1.0f;
  sc.active_background_opacity = 1.0f;
  sc.interact_background_opacity = 0.6f;
  sc.dormant_handle_opacity = 1.0f;
  sc.active_handle_opacity = 1.0f;
  sc.interact_handle_opacity = 0.6f;
  sc.foreground_color = false;
  sp.tooltip_delay = 0.45f;

  // Zero is also the mark by which reduced motion is recognised when a theme is read back from the
  // style.
  style.animation_time = t.reduced_motion ? 0.0f : 0.14f;
  if (t.reduced_motion) {
    style.scroll_animation = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f};
  } else {
    style.scroll_animation = {1000.0f, 0.1f, 0.3f};
  }
}

// Works on top of a style that is already themed and changes only the slots named here. Because
// the hovered weak fill becomes accent_soft, a theme followed from the adjusted style reports that
// colour as surface_hover.
void apply_kit_theme_to_style(Style& style, const KitTheme& t) {
  ui::Widgets& w = style.visuals.widgets;
  // The noninteractive widgets are left out because their stroke colour is where the theme's
  // border is read from.
  for (ui::WidgetVisuals* s : {&w.inactive, &w.hovered, &w.active, &w.open}) {
    s->bg_stroke = ui::Stroke{};
  }
  w.inactive.weak_bg_fill = Color32::transparent();
  w.hovered.weak_bg_fill = t.accent_soft;
  w.open.weak_bg_fill = t.accent_soft;
  w.hovered.corner_radius = ui::CornerRadius::same(6.0f);
  style.spacing.interact_size.y = 28.0f;
  style.spacing.button_padding = {8.0f, 4.0f};
  style.spacing.item_spacing.y = 2.0f;
  style.spacing.menu_margin = ui::Margin::same(6.0f);
  style.spacing.menu_width = 232.0f;
  style.visuals.menu_corner_radius = ui::CornerRadius::same(10.0f);
  style.visuals.window_fill = t.surface_raised;
  style.visuals.window_stroke = {1.0f, t.border};
  style.visuals.popup_shadow =
      t.dark ? black_shadow(14.0f, 34.0f, 0x91) : black_shadow(10.0f, 28.0f, 0x26);
}

void set_kit_theme_preference(Context& context, bool dark, const ui::TextRendering& rendering) {
  ui::Styles& styles = context.styles();
  styles.set_preference(dark ? ui::ThemePreference::Dark : ui::ThemePreference::Light);
  for (ui::Theme mode : {ui::Theme::Dark, ui::Theme::Light}) {
    const StyleHandle& handle = styles.style_for(mode);
    // Styles that already match keep their handle. A needless rewrite would produce a new handle,
    // and install_kit_theme would then no longer recognise its own style.
    if (handle && handle->text_rendering != rendering) {
      styles.set_style_for(
          mode, ui::rewrite_style(*handle, [&](Style& s) { s.text_rendering = rendering; }));
    }
  }
}

// Repeated calls with an unchanged theme return early. That needs the same mode in effect, an
// equal stored theme and the very handle stored last time; if anything else has replaced the style
// since, the theme is built again on top of that newer style.
void install_kit_theme(Context& context, const KitTheme& theme) {
  const StyleHandle current = context.style();
  const auto entry = context.memory().get_temp<KitThemeEntry>(theme_key());
  const bool effective_dark = context.styles().effective_theme() == ui::Theme::Dark;
  if (effective_dark == theme.dark && entry && entry->theme == theme && entry->style == current) {
    return;
  }
  const Style base = current ? *current : Style::for_mode(theme.dark);
  StyleHandle rewritten = ui::rewrite_style(base, [&](Style& s) { build_kit_style(theme, s); });
  set_kit_theme_preference(context, theme.dark, base.text_rendering);
  context.set_style(rewritten);
  // The stored handle is the one just set, so a later change to the style shows up as a difference
  // from it.
  context.memory().insert_temp<KitThemeEntry>(theme_key(), KitThemeEntry{rewritten, theme});
}

// Starting from a preset gives a value to fields the style cannot supply, such as success, which
// stays the preset's.
KitTheme kit_visuals_from_style(const Style& style) {
  const ui::Visuals& v = style.visuals;
  KitTheme t = style_is_dark(style) ? kit_dark_theme() : kit_light_theme();
  t.background = v.panel_fill;
  // The faint background may be translucent, so it is laid over the panel to get the colour
  // actually seen.
  t.surface = kit_blend_over(v.panel_fill, v.faint_bg_color);
  t.surface_raised = v.window_fill;
  t.text = v.text_color();
  t.text_muted = v.weak_text_color;
  t.border = v.widgets.noninteractive.bg_stroke.color;
  t.accent = v.selection.bg_fill;
  t.accent_text = v.hyperlink_color;
  t.on_accent = v.selection.stroke.color;
  t.accent_soft = kit_blend_over(t.surface, kit_color_scaled(t.accent, soft_factor(t.dark)));
  t.surface_hover = v.widgets.hovered.weak_bg_fill;
  t.danger = v.error_fg_color;
  t.warning = v.warn_fg_color;
  // The negated comparison makes zero, negative and NaN times all count as reduced motion.
  t.reduced_motion = !(style.animation_time > 0.0f);
  t.comfortable = style.spacing.interact_size.y >= 28.0f;
  return t;
}

// Compares slot by slot. Where `current` equals `installed` the stored field stays, which
// preserves colours the style holds only in mixed form, such as surface_hover. If a subtree
// changes just window_fill, only surface_raised differs from the stored theme.
KitTheme kit_theme_follow_style(const KitTheme& stored, const Style& installed,
                                const Style& current) {
  // After a switch between dark and light the stored colours belong to the wrong mode, so the
  // whole theme is read from the style.
  if (style_is_dark(current) != style_is_dark(installed)) return kit_visuals_from_style(current);
  const ui::Visuals& was = installed.visuals;
  const ui::Visuals& now = current.visuals;
  KitTheme t = stored;

  const bool panel_changed = now.panel_fill != was.panel_fill;
  const bool faint_changed = now.faint_bg_color != was.faint_bg_color;
  const bool faint_translucent = now.faint_bg_color.a != 255;
  if (panel_changed) t.background = now.panel_fill;
  bool surface_changed = false;
  // A translucent faint background shows the panel through it, so a new panel colour alone also
  // changes the surface. With alpha 255 the panel has no influence.
  if (faint_changed || (panel_changed && faint_translucent)) {
    t.surface = kit_blend_over(now.panel_fill, now.faint_bg_color);
    surface_changed = faint_changed;
  }

  auto follow = [](Color32& field, Color32 before, Color32 after) {
    if (after != before) field = after;
  };
  follow(t.surface_raised, was.window_fill, now.window_fill);
  follow(t.text, was.text_color(), now.text_color());
  follow(t.text_muted, was.weak_text_color, now.weak_text_color);
  follow(t.border, was.widgets.noninteractive.bg_stroke.color,
         now.widgets.noninteractive.bg_stroke.color);
  follow(t.accent_text, was.hyperlink_color, now.hyperlink_color);
  follow(t.on_accent, was.selection.stroke.color, now.selection.stroke.color);
  follow(t.surface_hover, was.widgets.hovered.weak_bg_fill, now.widgets.hovered.weak_bg_fill);
  follow(t.danger, was.error_fg_color, now.error_fg_color);
  follow(t.warning, was.warn_fg_color, now.warn_fg_color);

  // The soft tint depends on both surface and accent, so a change to either recomputes it.
  // Otherwise the stored tint is kept, even one that was not derived by this formula.
  if (now.selection.bg_fill != was.selection.bg_fill || surface_changed ||
      (panel_changed && faint_translucent)) {
    t.accent = now.selection.bg_fill;
    t.accent_soft = kit_mix_opaque(t.surface, t.accent, soft_factor(t.dark));
  }
  // Density, success and the dark flag have no such check and stay as stored.
  if (current.animation_time != installed.animation_time) {
    t.reduced_motion = !(current.animation_time > 0.0f);
  }
  return t;
}

// The innermost source wins: first the scoped tag, then the installed theme, then the style alone.
// A source with a null style handle is passed over because there is nothing to compare, and with
// no style at all the dark default is used.
KitTheme kit_theme_for_ui(const Ui& ui) {
  const StyleHandle& style = ui.style();
  if (const KitThemeEntry* scoped = ui.find_tag<KitThemeEntry>(kKitScopedThemeTag)) {
    if (scoped->style && style)
      return kit_theme_follow_style(scoped->theme, *scoped->style, *style);
  }
  if (auto entry = ui.ctx().memory().get_temp<KitThemeEntry>(theme_key())) {
    if (entry->style && style) return kit_theme_follow_style(entry->theme, *entry->style, *style);
  }
  return kit_visuals_from_style(style ? *style : Style::for_mode(true));
}

// Has no UI stack to search, so a theme set by with_kit_scoped_theme is not seen here.
KitTheme kit_theme_for_ctx(const Context& context) {
  const StyleHandle& style = context.style();
  if (auto entry = context.memory().get_temp<KitThemeEntry>(theme_key())) {
    if (entry->style && style) return kit_theme_follow_style(entry->theme, *entry->style, *style);
  }
  return kit_visuals_from_style(style ? *style : Style::for_mode(true));
}

KitPalette kit_palette_from_ctx(const Context& context) {
  const StyleHandle& style = context.style();
  const ui::Visuals& v = style->visuals;
  return KitPalette{v.panel_fill, v.text_color(), v.weak_text_color, v.selection.bg_fill,
                    v.widgets.noninteractive.bg_stroke.color};
}

}  // namespace veltrane::kit
