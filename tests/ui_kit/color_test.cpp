#include <gtest/gtest.h>

#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::kit {
namespace {

TEST(KitMixOpaque, RoundsHalfAwayClampsAndIgnoresAlpha) {
  const Color32 a = Color32::from_premultiplied(0, 100, 10, 0);
  const Color32 b = Color32::from_premultiplied(1, 200, 250, 40);
  // 0.5 rounds up, alpha is always opaque.
  EXPECT_EQ(kit_mix_opaque(a, b, 0.5f), Color32::opaque(1, 150, 130));
  // t is not clamped: it extrapolates, and the bytes clamp.
  EXPECT_EQ(kit_mix_opaque(a, b, 1.5f), Color32::opaque(2, 250, 255));
  EXPECT_EQ(kit_mix_opaque(a, b, -1.0f), Color32::opaque(0, 0, 0));
}

TEST(KitMixOpaque, AccentSoftOfPalettesAndAccentsIsTheMix) {
  for (const KitTheme& t : {kit_dark_theme(), kit_light_theme()}) {
    EXPECT_EQ(kit_mix_opaque(t.surface, t.accent, t.dark ? 0.14f : 0.08f), t.accent_soft)
        << "dark " << t.dark;
    // The default accent reproduces the palette exactly.
    EXPECT_EQ(kit_theme_with_accent(t, KitAccent::Indigo), t);
  }
  struct Case {
    KitAccent accent;
    bool dark;
    Color32 accent_color;
    Color32 accent_text;
  };
  const Case cases[] = {
      {KitAccent::Teal, true, Color32::opaque(0x0F, 0x84, 0x7C), Color32::opaque(0x5E, 0xEA, 0xD4)},
      {KitAccent::Teal, false, Color32::opaque(0x0B, 0x78, 0x72),
       Color32::opaque(0x08, 0x5C, 0x58)},
      {KitAccent::Orange, true, Color32::opaque(0xCC, 0x4E, 0x12),
       Color32::opaque(0xFD, 0xBA, 0x74)},
      {KitAccent::Orange, false, Color32::opaque(0xC6, 0x48, 0x0E),
       Color32::opaque(0x9C, 0x36, 0x08)},
      {KitAccent::Graphite, true, Color32::opaque(0x4C, 0x50, 0x5E),
       Color32::opaque(0xD6, 0xDA, 0xE4)},
      {KitAccent::Graphite, false, Color32::opaque(0x2C, 0x2F, 0x38),
       Color32::opaque(0x28, 0x2B, 0x34)},
  };
  for (const Case& c : cases) {
    KitTheme base = c.dark ? kit_dark_theme() : kit_light_theme();
    base.on_accent = Color32::black();
    const KitTheme t = kit_theme_with_accent(base, c.accent);
    EXPECT_EQ(t.accent, c.accent_color);
    EXPECT_EQ(t.accent_text, c.accent_text);
    EXPECT_EQ(t.on_accent, Color32::white());
    EXPECT_EQ(t.accent_soft, kit_mix_opaque(t.surface, t.accent, c.dark ? 0.14f : 0.08f));
  }
  // Teal on the dark surface, worked by hand: 0x15·0.86 + 0x0F·0.14 = 20.16.
  EXPECT_EQ(kit_theme_with_accent(kit_dark_theme(), KitAccent::Teal).accent_soft,
            Color32::opaque(20, 38, 43));
}

TEST(KitColorLerp, MixesAllFourBytesAsStraightComponents) {
  const Color32 a = Color32::opaque(10, 20, 30);
  const Color32 b = Color32::opaque(21, 40, 61);
  EXPECT_EQ(kit_color_lerp(a, b, 0.5f), Color32::opaque(16, 30, 46));
  EXPECT_EQ(kit_color_lerp(a, b, 2.0f), b);
  EXPECT_EQ(kit_color_lerp(a, b, -3.0f), a);
  // Opaque white into transparent black ends transparent, not grey.
  EXPECT_EQ(kit_color_lerp(Color32::white(), Color32::transparent(), 1.0f), Color32::transparent());
  // Halfway the mixed bytes are straight: 128 grey at alpha 128.
  EXPECT_EQ(kit_color_lerp(Color32::white(), Color32::transparent(), 0.5f),
            Color32::from_straight(128, 128, 128, 128));
}

TEST(KitColorHelpers, StraightScaledAndBlended) {
  // 10·255/40 + 0.5 = 64.25 → 64; 5·255/40 + 0.5 = 32.375 → 32.
  EXPECT_EQ(kit_to_straight(Color32::from_premultiplied(10, 5, 40, 40)),
            Color32::from_premultiplied(64, 32, 255, 40));
  EXPECT_EQ(kit_to_straight(Color32::transparent()), Color32::transparent());
  EXPECT_EQ(kit_with_straight_alpha(Color32::opaque(200, 100, 0), 0), Color32::transparent());
  EXPECT_EQ(kit_with_straight_alpha(Color32::from_premultiplied(85, 0, 17, 85), 255),
            Color32::opaque(255, 0, 51));
  // All four bytes scale; 0.5 cases round up.
  EXPECT_EQ(kit_color_scaled(Color32::from_premultiplied(1, 3, 255, 255), 0.5f),
            Color32::from_premultiplied(1, 2, 128, 128));
  // Source-over: an opaque top wins, a transparent top leaves the bottom.
  const Color32 bottom = Color32::opaque(200, 200, 200);
  EXPECT_EQ(kit_blend_over(bottom, Color32::opaque(1, 2, 3)), Color32::opaque(1, 2, 3));
  EXPECT_EQ(kit_blend_over(bottom, Color32::transparent()), bottom);
  EXPECT_EQ(kit_blend_over(bottom, Color32::from_premultiplied(0, 0, 0, 51)),
            Color32::opaque(160, 160, 160));
  // Linear fading keeps an opaque colour at 1 and clears it at 0.
  EXPECT_EQ(kit_color_faded(bottom, 1.0f), bottom);
  EXPECT_EQ(kit_color_faded(bottom, 0.0f), Color32::transparent());
}

}  // namespace
}  // namespace veltrane::kit
