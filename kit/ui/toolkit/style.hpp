// The toolkit style: per-state widget visuals, colours, strokes, shadows and
// spacing. A style is immutable once shared: `StyleHandle`s are compared by
// identity, and a change is a rewritten copy under a new handle. The context
// keeps one per mode and a theme preference choosing between them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/geometry.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/text.hpp"

namespace veltrane::ui {

struct WidgetVisuals {
  Color32 bg_fill;
  Color32 weak_bg_fill;
  Stroke bg_stroke;
  Stroke fg_stroke;
  CornerRadius corner_radius;
  float expansion = 0.0f;  // grows the painted rect beyond the allocated one
  friend bool operator==(const WidgetVisuals&, const WidgetVisuals&) = default;
};

struct Widgets {
  WidgetVisuals noninteractive;
  WidgetVisuals inactive;
  WidgetVisuals hovered;
  WidgetVisuals active;
  WidgetVisuals open;
  friend bool operator==(const Widgets&, const Widgets&) = default;
};

struct Selection {
  Color32 bg_fill;
  Stroke stroke;
  friend bool operator==(const Selection&, const Selection&) = default;
};

// How glyph coverage becomes alpha, and the options kept beside it.
enum class AlphaFromCoverage : std::uint8_t { Linear, Gamma, TwoCoverageMinusCoverageSq };
struct TextRendering {
  AlphaFromCoverage alpha_from_coverage = AlphaFromCoverage::TwoCoverageMinusCoverageSq;
  float gamma = 1.0f;
  bool pixel_snapping = true;
  // Atlas alpha for each coverage value, as the glyphs are drawn.
  std::array<std::uint8_t, 256> alpha_table() const;
  friend bool operator==(const TextRendering&, const TextRendering&) = default;
};

struct TextCursorStyle {
  Stroke stroke;
  bool blink = true;
  float on_duration = 0.5f;
  float off_duration = 0.5f;
  friend bool operator==(const TextCursorStyle&, const TextCursorStyle&) = default;
};

struct ScrollStyle {
  bool floating = true;
  float bar_width = 10.0f;
  float handle_min_length = 12.0f;
  float bar_inner_margin = 4.0f;
  float bar_outer_margin = 0.0f;
  float floating_width = 2.0f;
  float floating_allocated_width = 0.0f;
  bool foreground_color = true;  // handle in the text colour, else widget fills
  float dormant_background_opacity = 0.0f;
  float active_background_opacity = 0.4f;
  float interact_background_opacity = 0.7f;
  float dormant_handle_opacity = 0.0f;
  float active_handle_opacity = 0.6f;
  float interact_handle_opacity = 1.0f;
  friend bool operator==(const ScrollStyle&, const ScrollStyle&) = default;
};

struct Margin {
  float left = 0.0f;
  float right = 0.0f;
  float top = 0.0f;
  float bottom = 0.0f;
  static Margin same(float m) { return {m, m, m, m}; }
  friend bool operator==(const Margin&, const Margin&) = default;
};

struct Spacing {
  Vec2 item_spacing{8.0f, 3.0f};
  Vec2 button_padding{4.0f, 1.0f};
  Margin menu_margin = Margin::same(6.0f);
  Vec2 interact_size{40.0f, 18.0f};
  float slider_rail_height = 8.0f;
  float icon_width = 14.0f;
  float icon_width_inner = 8.0f;
  float icon_spacing = 4.0f;
  float menu_width = 400.0f;
  float tooltip_delay = 0.5f;
  ScrollStyle scroll;
  friend bool operator==(const Spacing&, const Spacing&) = default;
};

struct Visuals {
  bool dark_mode = true;
  std::optional<Color32> override_text_color;
  Color32 weak_text_color;
  Widgets widgets;
  Selection selection;
  Color32 hyperlink_color;
  Color32 faint_bg_color;
  Color32 extreme_bg_color;
  Color32 text_edit_bg_color;
  Color32 warn_fg_color;
  Color32 error_fg_color;
  CornerRadius window_corner_radius;
  Shadow window_shadow;
  Color32 window_fill;
  Stroke window_stroke;
  CornerRadius menu_corner_radius;
  Color32 panel_fill;
  Shadow popup_shadow;
  TextCursorStyle text_cursor;
  bool slider_round_handle = false;
  bool slider_trailing_fill = false;

  static Visuals dark();
  static Visuals light();
  // The colour text takes where no widget state decides it.
  Color32 text_color() const;
  friend bool operator==(const Visuals&, const Visuals&) = default;
};

struct ScrollAnimation {
  float points_per_second = 1000.0f;
  float min_duration = 0.1f;
  float max_duration = 0.3f;
  friend bool operator==(const ScrollAnimation&, const ScrollAnimation&) = default;
};

// The fonts of the named text roles; widgets that show a role's text read it.
struct TextStyles {
  FontId small{9.0f, "proportional"};
  FontId body{12.5f, "proportional"};
  FontId button{12.5f, "proportional"};
  FontId heading{18.0f, "proportional"};
  FontId monospace{12.0f, "monospace"};
  friend bool operator==(const TextStyles&, const TextStyles&) = default;
};

struct Style {
  Visuals visuals = Visuals::dark();
  TextStyles text_styles;
  Spacing spacing;
  float animation_time = 1.0f / 12.0f;
  ScrollAnimation scroll_animation;
  TextRendering text_rendering;

  static Style for_mode(bool dark);
  friend bool operator==(const Style&, const Style&) = default;
};

using StyleHandle = std::shared_ptr<const Style>;

enum class ThemePreference : std::uint8_t { Dark, Light, System };
enum class Theme : std::uint8_t { Dark, Light };

// The context's styles: one handle per mode and the preference choosing.
class Styles {
 public:
  Styles();
  ThemePreference preference() const { return preference_; }
  void set_preference(ThemePreference preference) { preference_ = preference; }
  // The system's theme; none where the platform does not report one.
  std::optional<Theme> system_theme() const { return system_theme_; }
  void set_system_theme(std::optional<Theme> theme) { system_theme_ = theme; }
  // Following the system without an answer from it gives light.
  Theme effective_theme() const;
  const StyleHandle& style() const { return style_for(effective_theme()); }
  const StyleHandle& style_for(Theme theme) const;
  void set_style_for(Theme theme, StyleHandle style);
  void set_style(StyleHandle style) { set_style_for(effective_theme(), std::move(style)); }

 private:
  ThemePreference preference_ = ThemePreference::System;
  std::optional<Theme> system_theme_;
  StyleHandle dark_;
  StyleHandle light_;
};

// A shared copy of `style` with `edit` applied: always a new handle.
template <class Edit>
StyleHandle rewrite_style(const Style& style, Edit&& edit) {
  auto copy = std::make_shared<Style>(style);
  edit(*copy);
  return copy;
}

// Writes what the toolkit's own widgets read (colours, rounding, spacing)
// into its style, through an opaque pointer to keep its headers private.
void apply_to_toolkit_style(const Style& style, void* toolkit_style);

}  // namespace veltrane::ui
