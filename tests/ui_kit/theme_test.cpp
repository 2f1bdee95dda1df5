/*
 * Follows a kit theme from packed option word to toolkit style, through installation in a context,
 * and back to the theme a widget sees. Building a style and deriving a theme from one are checked
 * against each other, since lookup falls back on derivation when no installed theme fits. Lookup
 * is tried at context level, in a plain Ui, inside nested scopes and in a Ui with its own style.
 * The last test covers the merge of a stored theme with later style edits. Several tests compare
 * style handles, which tell a rebuilt style from an untouched one.
 */
#include "kit/ui/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/ui/toolkit/widgets.hpp"
#include "kit_fixture.hpp"

namespace veltrane::kit {
namespace {

using testing::ClockedContext;
using ui::LayerId;

// Runs `body` inside a frame with a root UI over the screen.
void with_root_ui(ClockedContext& c, const std::function<void(Ui&)>& body) {
  // A Ui exists just for the length of this frame, so a body must copy out what it wants to check
  // later and not keep the reference.
  c.frame_at(1.0, [&](Context& ctx) {
    ui::central_panel(ctx, "main", [&] {
      Ui root(ctx, LayerId::background(), ui::Id::make("root"), ctx.screen_rect());
      body(root);
    });
  });
}

TEST(KitThemeNew, PackedOptionWords) {
  struct Case {
    // From the lowest byte up, the word holds comfortable, reduced motion, mode and accent. For
    // example 0x02020101 reads as accent 2 (Orange), mode 2 (dark) and both flags on.
    std::uint32_t word;
    std::optional<ui::Theme> system;
    bool dark;
    bool comfortable;
    bool reduced_motion;
    KitAccent accent;
  };
  // Mode 1 is light and mode 2 dark whatever the system says, as the Teal row shows with a dark
  // system. Mode 0xFF with no system answer comes out dark, unlike mode 0, which comes out light.
  // In the flag bytes 0x03 counts as on, while 0x02 and 0xFE count as off.
  const Case cases[] = {
      // Mode 0 follows the system; no answer gives light.
      {0x00000001, std::nullopt, false, true, false, KitAccent::Indigo},
      {0x00000000, ui::Theme::Dark, true, false, false, KitAccent::Indigo},
      {0x00000100, ui::Theme::Light, false, false, true, KitAccent::Indigo},
      {0x01010001, ui::Theme::Dark, false, true, false, KitAccent::Teal},
      {0x02020101, std::nullopt, true, true, true, KitAccent::Orange},
      {0x03FF0000, std::nullopt, true, false, false, KitAccent::Graphite},
      // Only bit 0 of the flag bytes counts; an unknown accent is Indigo.
      {0x07020302, std::nullopt, true, false, true, KitAccent::Indigo},
      {0xFF01FEFE, std::nullopt, false, false, false, KitAccent::Indigo},
  };
  for (const Case& c : cases) {
    ClockedContext ctx;
    // Set before the theme is built, because kit_theme_new reads the system theme from the context
    // at that moment.
    ctx.context.styles().set_system_theme(c.system);
    const KitTheme t = kit_theme_new(KitThemeOptions{c.word}, ctx.context);
    SCOPED_TRACE(::testing::Message() << std::hex << c.word);
    EXPECT_EQ(t.dark, c.dark);
    EXPECT_EQ(t.comfortable, c.comfortable);
    EXPECT_EQ(t.reduced_motion, c.reduced_motion);
    KitTheme expected = c.dark ? kit_dark_theme() : kit_light_theme();
    expected.comfortable = c.comfortable;
    expected.reduced_motion = c.reduced_motion;
    // Comparing whole themes also proves that applying an accent leaves the density and motion
    // flags alone, as they are set before the accent here.
    EXPECT_EQ(t, kit_theme_with_accent(expected, c.accent));
  }
  // Packing is the reverse of the table above: true lands in byte 0, false in byte 1, mode 2 in
  // byte 2 and accent 3 in byte 3.
  EXPECT_EQ(KitThemeOptions::pack(true, false, 2, 3).bits, 0x03020001u);
}

TEST(BuildKitStyle, DensityAndReducedMotion) {
  KitTheme t = kit_dark_theme();
  Style comfortable;
  build_kit_style(t, comfortable);
  EXPECT_EQ(comfortable.spacing.interact_size.y, 28.0f);
  EXPECT_EQ(comfortable.spacing.item_spacing, (ui::Vec2{8, 8}));
  EXPECT_EQ(comfortable.animation_time, 0.14f);
  EXPECT_EQ(comfortable.scroll_animation.points_per_second, 1000.0f);
  EXPECT_EQ(comfortable.visuals.panel_fill, t.background);
  EXPECT_EQ(comfortable.visuals.selection.bg_fill, t.accent);
  EXPECT_EQ(comfortable.visuals.window_shadow.color, Color32::from_premultiplied(0, 0, 0, 0x96));
  EXPECT_EQ(comfortable.visuals.popup_shadow.offset, (ui::Vec2{0, 14}));
  EXPECT_FALSE(comfortable.spacing.scroll.foreground_color);

  // Both flags change at once because they govern separate settings: density drives the sizes and
  // padding, reduced motion the animation and scroll times.
  t.comfortable = false;
  t.reduced_motion = true;
  Style compact;
  // Set before the build, so that the check at the end can tell a preserved value from one the
  // build overwrote.
  compact.text_rendering.gamma = 1.7f;
  build_kit_style(t, compact);
  EXPECT_EQ(compact.spacing.interact_size.y, 24.0f);
  EXPECT_EQ(compact.spacing.button_padding, (ui::Vec2{8, 3}));
  EXPECT_EQ(compact.animation_time, 0.0f);
  // Infinite speed together with zero durations makes a scroll jump straight to its target; a
  // finite speed would still leave it moving.
  EXPECT_TRUE(std::isinf(compact.scroll_animation.points_per_second));
  EXPECT_EQ(compact.scroll_animation.min_duration, 0.0f);
  EXPECT_EQ(compact.scroll_animation.max_duration, 0.0f);
  // Text rendering is the style's own, not the theme's.
  EXPECT_EQ(compact.text_rendering.gamma, 1.7f);

  // The style a theme writes derives back to that theme (success, which
  // no style setting carries, comes from the palette).
  Style light;
  build_kit_style(kit_light_theme(), light);
  // The density flag is not stored in a style as such, so derivation has to recover it from the
  // spacing. The mode comes back as well.
  KitTheme derived = kit_visuals_from_style(light);
  EXPECT_EQ(derived.background, kit_light_theme().background);
  EXPECT_EQ(derived.surface, kit_light_theme().surface);
  // Derived by compositing the scaled accent, not by the opaque mix: within
  // one step of the palette's value.
  EXPECT_NEAR(derived.accent_soft.g, kit_light_theme().accent_soft.g, 1);
  EXPECT_EQ(derived.accent_soft.a, 255);
  EXPECT_EQ(derived.text, kit_light_theme().text);
  EXPECT_FALSE(derived.dark);
  EXPECT_TRUE(derived.comfortable);
}

TEST(InstallKitTheme, SecondInstallStopsAndModeChangeRebuilds) {
  ClockedContext c;
  Context& ctx = c.context;
  const KitTheme dark = kit_dark_theme();
  // Handles are shared pointers, so comparing them asks whether it is the same style object, not
  // whether the contents match. Keeping the old handle alive also means its address cannot be
  // reused by a new style, which would defeat the check.
  const StyleHandle before = ctx.style();
  install_kit_theme(ctx, dark);
  const StyleHandle installed = ctx.style();
  EXPECT_NE(installed, before);
  EXPECT_EQ(ctx.styles().preference(), ui::ThemePreference::Dark);
  EXPECT_EQ(installed->visuals.panel_fill, dark.background);
  // Taken after the first install, so the repeat below must neither replace the style nor add
  // another memory entry.
  const std::size_t entries = ctx.memory().size();

  install_kit_theme(ctx, dark);
  EXPECT_EQ(ctx.style(), installed);
  EXPECT_EQ(ctx.memory().size(), entries);
  EXPECT_EQ(kit_theme_for_ctx(ctx), dark);

  // The toolkit switched to light behind the kit's back: the same theme
  // installs again and switches back.
  ctx.styles().set_preference(ui::ThemePreference::Light);
  // Comparing the requested theme with the stored one is not enough to skip the work, since the
  // stored theme is still dark here. The active mode has to agree too.
  install_kit_theme(ctx, dark);
  EXPECT_EQ(ctx.styles().preference(), ui::ThemePreference::Dark);
  EXPECT_NE(ctx.style(), installed);
  EXPECT_EQ(kit_theme_for_ctx(ctx), dark);

  // A different theme rebuilds too; both per-mode styles keep the text
  // rendering of the style installed against.
  ui::TextRendering rendering = ctx.style()->text_rendering;
  const KitTheme light = kit_theme_with_accent(kit_light_theme(), KitAccent::Orange);
  install_kit_theme(ctx, light);
  EXPECT_EQ(ctx.styles().preference(), ui::ThemePreference::Light);
  EXPECT_EQ(kit_theme_for_ctx(ctx), light);
  // Checks the mode that is not active. If the install wrote text rendering to the light style
  // alone, a later switch to dark would change how text looks.
  EXPECT_EQ(ctx.styles().style_for(ui::Theme::Dark)->text_rendering, rendering);
}

TEST(SetKitThemePreference, CopiesTextRenderingOnlyWhereItDiffers) {
  ClockedContext c;
  ui::Styles& styles = c.context.styles();
  const StyleHandle dark_before = styles.style_for(ui::Theme::Dark);
  ui::TextRendering rendering = dark_before->text_rendering;
  rendering.gamma = 2.2f;
  // Styles are shared as const objects, so a change means building a new one and storing it, not
  // editing the one in place.
  styles.set_style_for(ui::Theme::Dark, ui::rewrite_style(*dark_before, [&](Style& s) {
                         s.text_rendering = rendering;
                       }));
  // Read again after the replacement above; the earlier handle refers to the style that was just
  // swapped out and would make the check below fail.
  const StyleHandle dark_same = styles.style_for(ui::Theme::Dark);
  const StyleHandle light_before = styles.style_for(ui::Theme::Light);
  set_kit_theme_preference(c.context, false, rendering);
  EXPECT_EQ(styles.preference(), ui::ThemePreference::Light);
  // The dark style already has the requested rendering, so it must keep its handle. The light one
  // differs and is replaced, with gamma 2.2 carried over.
  EXPECT_EQ(styles.style_for(ui::Theme::Dark), dark_same);
  EXPECT_NE(styles.style_for(ui::Theme::Light), light_before);
  EXPECT_EQ(styles.style_for(ui::Theme::Light)->text_rendering.gamma, 2.2f);
}

TEST(KitThemeResolution, WithoutInstallTheStyleDecides) {
  ClockedContext c;
  // With no kit theme installed there is nothing stored to return, so the context and a Ui are
  // both expected to derive from the style in use.
  const KitTheme derived = kit_visuals_from_style(*c.context.style());
  EXPECT_EQ(kit_theme_for_ctx(c.context), derived);
  with_root_ui(c, [&](Ui& ui) { EXPECT_EQ(kit_theme_for_ui(ui), derived); });
  const KitPalette palette = kit_palette_from_ctx(c.context);
  EXPECT_EQ(palette.background, c.context.style()->visuals.panel_fill);
  EXPECT_EQ(palette.accent, derived.accent);
  EXPECT_EQ(palette.text, derived.text);
}

TEST(KitThemeResolution, ScopedThemeForChildNotSiblingNestedWins) {
  ClockedContext c;
  const KitTheme installed = kit_dark_theme();
  install_kit_theme(c.context, installed);
  const KitTheme outer = kit_theme_with_accent(kit_dark_theme(), KitAccent::Teal);
  const KitTheme inner = kit_theme_with_accent(kit_dark_theme(), KitAccent::Orange);
  std::vector<std::string> seen;
  // Themes are compared by value and the first match wins, so the three must differ from one
  // another for the names to mean anything. A blend of two themes would show up as "other".
  auto name = [&](const KitTheme& t) {
    return t == installed ? "installed" : t == outer ? "outer" : t == inner ? "inner" : "other";
  };
  with_root_ui(c, [&](Ui& root) {
    with_kit_scoped_theme(root, outer, [&](Ui& child) {
      seen.push_back(name(kit_theme_for_ui(child)));
      // The scope hands back whatever its body returns, here 2, and so can wrap code that computes
      // a result.
      const int depth = with_kit_scoped_theme(child, inner, [&](Ui& nested) {
        seen.push_back(name(kit_theme_for_ui(nested)));
        return 2;
      });
      EXPECT_EQ(depth, 2);
      // Looked up again after the nested scope has closed, to show that the inner theme does not
      // stay behind in its parent.
      seen.push_back(name(kit_theme_for_ui(child)));
    });
    // Opened after the scoped child has finished. If the scope had changed root itself, both this
    // sibling and the root lookup after it would report "outer".
    root.scope([&](Ui& sibling) { seen.push_back(name(kit_theme_for_ui(sibling))); });
    seen.push_back(name(kit_theme_for_ui(root)));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "outer", "installed", "installed"}));
}

TEST(KitThemeResolution, UiSwitchedToTheOtherModeDerivesFromItsStyle) {
  ClockedContext c;
  install_kit_theme(c.context, kit_dark_theme());
  // The context holds a dark kit theme while this Ui is given a light style. Returning the
  // installed theme would put dark colours on light widgets, so the mismatch in mode makes lookup
  // derive from the Ui's own style.
  const StyleHandle light = std::make_shared<const Style>(Style::for_mode(false));
  with_root_ui(c, [&](Ui& ui) {
    ui.set_style(light);
    EXPECT_EQ(kit_theme_for_ui(ui), kit_visuals_from_style(*light));
    EXPECT_FALSE(kit_theme_for_ui(ui).dark);
  });
}

TEST(KitThemeFollowStyle, LocalStyleEditsWinFieldByField) {
  KitTheme stored = kit_dark_theme();
  // Compact on purpose: the density case below raises the control height to 40, and the stored
  // false must survive it.
  stored.comfortable = false;
  // Serves as the baseline. A field counts as edited where the current style differs from this
  // one, and fields that still match keep the stored theme's value.
  Style installed;
  build_kit_style(stored, installed);
  const Color32 x = Color32::opaque(40, 50, 60);
  // Half transparent, so the surface it produces depends on the panel fill beneath it. With an
  // opaque faint background the panel fill has no influence, which is why the opaque case changes
  // the background alone.
  const Color32 translucent = Color32::from_premultiplied(10, 10, 10, 128);

  struct Case {
    std::string name;
    // The edit changes the style and expect makes the matching change to the theme; each starts
    // from an unmodified copy, so a case lists just the differences.
    std::function<void(Style&)> edit;
    std::function<void(KitTheme&)> expect;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Style&) {}, [](KitTheme&) {}},
      {"panel fill, opaque faint", [&](Style& s) { s.visuals.panel_fill = x; },
       [&](KitTheme& t) { t.background = x; }},
      {"panel fill, translucent faint: surface and accent follow",
       [&](Style& s) {
         s.visuals.panel_fill = x;
         s.visuals.faint_bg_color = translucent;
       },
       [&](KitTheme& t) {
         t.background = x;
         // Composited over the new panel fill: red is 10 + 40 · 127 / 255, about 29.9, since the
         // colour is already premultiplied.
         t.surface = kit_blend_over(x, translucent);
         // The soft accent is a 14 percent mix of accent into surface, so it has to be computed
         // after the surface is updated. The two cases below reach it from a changed surface and
         // from a changed accent.
         t.accent_soft = kit_mix_opaque(t.surface, t.accent, 0.14f);
       }},
      {"faint background alone", [&](Style& s) { s.visuals.faint_bg_color = x; },
       [&](KitTheme& t) {
         t.surface = x;
         t.accent_soft = kit_mix_opaque(x, t.accent, 0.14f);
       }},
      {"selection fill", [&](Style& s) { s.visuals.selection.bg_fill = x; },
       [&](KitTheme& t) {
         t.accent = x;
         t.accent_soft = kit_mix_opaque(t.surface, x, 0.14f);
       }},
      {"colours that map one to one",
       [&](Style& s) {
         // Every field gets its own colour, so two mappings that were swapped could not cancel
         // out.
         s.visuals.window_fill = x;
         s.visuals.override_text_color = Color32::opaque(1, 2, 3);
         s.visuals.hyperlink_color = Color32::opaque(4, 5, 6);
         s.visuals.error_fg_color = Color32::opaque(7, 8, 9);
         s.visuals.widgets.hovered.weak_bg_fill = Color32::opaque(10, 11, 12);
       },
       [&](KitTheme& t) {
         t.surface_raised = x;
         t.text = Color32::opaque(1, 2, 3);
         t.accent_text = Color32::opaque(4, 5, 6);
         t.danger = Color32::opaque(7, 8, 9);
         t.surface_hover = Color32::opaque(10, 11, 12);
       }},
      {"animation time 0 turns motion off", [](Style& s) { s.animation_time = 0.0f; },
       [](KitTheme& t) { t.reduced_motion = true; }},
      {"density edits keep the stored density", [](Style& s) { s.spacing.interact_size.y = 40.0f; },
       [](KitTheme&) {}},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one edit from leaking into the next.
    Style current = installed;
    c.edit(current);
    KitTheme expected = stored;
    c.expect(expected);
    EXPECT_EQ(kit_theme_follow_style(stored, installed, current), expected) << c.name;
  }

  // Animation time back above 0 turns motion on again; success is kept.
  KitTheme calm = stored;
  calm.reduced_motion = true;
  // No style setting carries success, so a value unlike the palette's is needed to tell a kept
  // colour from one derived anew.
  calm.success = x;
  Style calm_style;
  build_kit_style(calm, calm_style);
  Style lively = calm_style;
  lively.animation_time = 0.2f;
  const KitTheme followed = kit_theme_follow_style(calm, calm_style, lively);
  EXPECT_FALSE(followed.reduced_motion);
  EXPECT_EQ(followed.success, x);

  // Another mode: derived from the current style alone.
  Style light = installed;
  // Flips the mode flag and leaves the dark colours in place. The stored theme, including its
  // success colour and compact density, is then set aside entirely instead of being merged field
  // by field.
  light.visuals.dark_mode = false;
  EXPECT_EQ(kit_theme_follow_style(stored, installed, light), kit_visuals_from_style(light));
}

}  // namespace
}  // namespace veltrane::kit
