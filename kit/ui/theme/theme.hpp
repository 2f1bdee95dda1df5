// The kit theme: the one source of colours and density for kit widgets.
// Installing a theme rewrites the toolkit's style (so plain toolkit widgets
// match) and keeps the theme in temporary GUI memory under "vevud-theme";
// a subtree may run under another theme through the UI stack tag
// "vevud-scoped-theme". UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/style.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::kit {

using ui::Context;
using ui::Style;
using ui::StyleHandle;
using ui::Ui;

struct KitTheme {
  Color32 background;
  Color32 surface;
  Color32 surface_raised;
  Color32 text;
  Color32 text_muted;
  Color32 border;
  Color32 accent;
  Color32 accent_text;
  Color32 on_accent;
  Color32 accent_soft;
  Color32 surface_hover;
  Color32 danger;
  Color32 success;
  Color32 warning;
  bool reduced_motion = false;
  bool dark = true;
  bool comfortable = true;
  friend bool operator==(const KitTheme&, const KitTheme&) = default;
};

enum class KitAccent : std::uint8_t { Indigo = 0, Teal = 1, Orange = 2, Graphite = 3 };

// One byte each, lowest first: comfortable (bit 0), reduced motion (bit 0),
// mode (0 follow the system, 1 light, other dark), accent.
struct KitThemeOptions {
  std::uint32_t bits = 0;

  static constexpr KitThemeOptions pack(bool comfortable, bool reduced_motion, std::uint8_t mode,
                                        std::uint8_t accent) {
    return {(comfortable ? 1u : 0u) | (reduced_motion ? 1u : 0u) << 8 |
            static_cast<std::uint32_t>(mode) << 16 | static_cast<std::uint32_t>(accent) << 24};
  }
  constexpr bool comfortable() const { return (bits & 1u) != 0; }
  constexpr bool reduced_motion() const { return ((bits >> 8) & 1u) != 0; }
  constexpr std::uint8_t mode() const { return static_cast<std::uint8_t>(bits >> 16); }
  // A byte that names no accent (stored settings may hold one) gives Indigo.
  constexpr KitAccent accent() const {
    const auto a = static_cast<std::uint8_t>(bits >> 24);
    return a <= 3 ? static_cast<KitAccent>(a) : KitAccent::Indigo;
  }
};

// What GUI memory and the scoped tag keep: the style the theme was
// installed against (compared by identity) and the theme.
struct KitThemeEntry {
  StyleHandle style;
  KitTheme theme;
};

// Colours read straight from a toolkit style, no theme involved.
struct KitPalette {
  Color32 background;
  Color32 text;
  Color32 text_muted;
  Color32 accent;
  Color32 border;
};

inline constexpr const char* kKitThemeKey = "vevud-theme";
inline constexpr const char* kKitScopedThemeTag = "vevud-scoped-theme";

KitTheme kit_dark_theme();
KitTheme kit_light_theme();
KitTheme kit_theme_with_accent(KitTheme theme, KitAccent accent);
KitTheme kit_theme_new(KitThemeOptions options, const Context& context);

void install_kit_theme(Context& context, const KitTheme& theme);
// Sets the toolkit's preference to the theme's mode and carries `rendering`
// into both per-mode styles (a style is copied only where it differs).
void set_kit_theme_preference(Context& context, bool dark, const ui::TextRendering& rendering);

KitTheme kit_theme_for_ui(const Ui& ui);
KitTheme kit_theme_for_ctx(const Context& context);
KitTheme kit_visuals_from_style(const Style& style);
KitTheme kit_theme_follow_style(const KitTheme& stored, const Style& installed,
                                const Style& current);
void build_kit_style(const KitTheme& theme, Style& style);
// The adjustments kit menus make to their own UI's style.
void apply_kit_theme_to_style(Style& style, const KitTheme& theme);
KitPalette kit_palette_from_ctx(const Context& context);

// Runs `content` in a child UI whose stack carries the scoped theme; returns
// what `content` returns.
template <class Content>
auto with_kit_scoped_theme(Ui& ui, const KitTheme& theme, Content&& content) {
  using Result = std::invoke_result_t<Content&, Ui&>;
  KitThemeEntry entry{ui.style(), theme};
  if constexpr (std::is_void_v<Result>) {
    ui.scope([&](Ui& child) {
      child.add_tag(kKitScopedThemeTag, entry);
      content(child);
    });
  } else {
    std::optional<Result> result;
    ui.scope([&](Ui& child) {
      child.add_tag(kKitScopedThemeTag, entry);
      result.emplace(content(child));
    });
    return std::move(*result);
  }
}

}  // namespace veltrane::kit
