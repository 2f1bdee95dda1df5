// The on-screen piano: layout, hit test, labels, readable colours, and the
// painted key with its press travel at the painter seam.
#include "app/workbench/keyboard/piano_keyboard.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/ui/controls/palette_row.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/color_mix.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Notes rise by one from `first`: 36 gives 36 to 96 over the 61 keys. The cast would wrap past
// 255, so `first` must leave room for the whole range.
std::array<std::uint8_t, kPianoKeys> notes_from(std::uint8_t first) {
  std::array<std::uint8_t, kPianoKeys> notes{};
  for (std::size_t i = 0; i < kPianoKeys; ++i) notes[i] = static_cast<std::uint8_t>(first + i);
  return notes;
}

TEST(PianoKeyboardLayout, WidthsHeightsAndPlaces) {
  // 500 by 50 is below the smallest size, so the layout is raised to 720 by 96. With 36 white keys
  // each is 720 / 36 = 20 wide, and a black key is 0.62 of that, 12.4.
  const KeyboardLayout layout = piano_keyboard_layout(500.0f, 50.0f, notes_from(36));
  ASSERT_EQ(layout.keys.size(), 61u);
  std::size_t whites = 0;
  for (const PianoKeyRect& k : layout.keys) whites += k.black ? 0 : 1;
  // 61 keys from a C are five octaves of 7 white keys plus the closing C: 5 * 7 + 1 = 36.
  EXPECT_EQ(whites, 36u);
  EXPECT_EQ(layout.total_width, 720.0f);
  EXPECT_EQ(layout.white_width, 20.0f);
  EXPECT_FLOAT_EQ(layout.black_width, 12.4f);
  EXPECT_EQ(layout.height, 96.0f);
  EXPECT_FLOAT_EQ(layout.black_height, 0.62f * 96.0f);
  // C, C#, D: the black key centred on the boundary between C and D.
  EXPECT_EQ(layout.keys[0].x, 0.0f);
  EXPECT_FLOAT_EQ(layout.keys[1].x, 20.0f - 6.2f);
  EXPECT_EQ(layout.keys[2].x, 20.0f);
  EXPECT_EQ(layout.keys[60].x, 700.0f);

  struct Case {
    float width;
    float height;
    float total;
    float key_height;
  };
  // Width and height are corrected separately: a value that is NaN, infinite or too small falls
  // back to the minimum, while the other dimension keeps its valid value. An infinite width with
  // height 200 gives 720 by 200.
  const Case cases[] = {{kNaN, kNaN, 720, 96},
                        {kInf, 200, 720, 200},
                        {1440, 96, 1440, 96},
                        {1000, -kInf, 1000, 96},
                        {0, 97, 720, 97}};
  for (const Case& c : cases) {
    const KeyboardLayout l = piano_keyboard_layout(c.width, c.height, notes_from(36));
    EXPECT_EQ(l.total_width, c.total) << c.width;
    EXPECT_EQ(l.height, c.key_height) << c.height;
  }
}

TEST(PianoKeyboardHitTest, BlackKeysWinAndEdges) {
  const KeyboardLayout layout = piano_keyboard_layout(720.0f, 100.0f, notes_from(36));
  struct Case {
    const char* name;
    Vec2 at;
    std::optional<std::uint8_t> note;
  };
  // C covers x 0 to 20 and C# 13.8 to 26.2, so x = 19 lies on both. At height 100 the black keys
  // end at 62: y = 10 gives 37 and y = 70 gives 36. The right edge itself still belongs to the
  // last key.
  const Case cases[] = {
      {"black over white", {19.0f, 10.0f}, 37},
      {"below the black keys", {19.0f, 70.0f}, 36},
      {"white key middle", {10.0f, 10.0f}, 36},
      {"right edge hits the last key", {720.0f, 50.0f}, 96},
      {"beyond the right edge", {720.5f, 50.0f}, std::nullopt},
      {"above", {10.0f, -0.1f}, std::nullopt},
      {"below", {10.0f, 100.5f}, std::nullopt},
      {"left of the keyboard", {-1.0f, 10.0f}, std::nullopt},
      {"NaN", {kNaN, 10.0f}, std::nullopt},
      {"infinite", {10.0f, kInf}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(piano_keyboard_hit_test(layout, c.at), c.note) << c.name;
  }
}

TEST(PianoKeyboardLabels, ComputerKeysUpTo24AboveTheFirstNote) {
  const std::string want = "ZSXDCVGBHNJMQ2W3ER5T6Y7UI";
  for (std::uint8_t i = 0; i < 25; ++i) EXPECT_EQ(piano_computer_key_label(48, 48 + i), want[i]);
  // Offsets 0 to 24 have a letter. Offset 25 has none, nor has a note below the base, where the
  // difference is negative.
  EXPECT_FALSE(piano_computer_key_label(48, 48 + 25));
  EXPECT_FALSE(piano_computer_key_label(48, 47));
}

TEST(PianoReadableColour, CandidatesThenBlackOrWhite) {
  const Color32 white = Color32::white();
  const Color32 black = Color32::black();
  const Color32 mid_grey = Color32::gray(119);
  struct Case {
    const char* name;
    Color32 background;
    Color32 first;
    Color32 second;
    Color32 want;
  };
  // The first candidate that contrasts enough with the background wins, then the second, then
  // black or white. A translucent candidate is returned as the opaque colour it makes over the
  // background, not as it was passed in.
  const Case cases[] = {
      {"first reads", white, black, white, black},
      {"second reads", white, Color32::gray(230), Color32::gray(40), Color32::gray(40)},
      {"neither: black on light", Color32::gray(200), Color32::gray(190), Color32::gray(180),
       black},
      {"neither: white on dark", Color32::gray(30), Color32::gray(40), Color32::gray(50), white},
      // Half-transparent white over black composites to grey, which reads.
      {"composited first", black, Color32::from_premultiplied(128, 128, 128, 128), white,
       Color32::opaque(128, 128, 128)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kit_pick_readable_colour(c.background, c.first, c.second), c.want) << c.name;
  }
  // At the grey where both contrast alike, black wins the tie or the larger.
  const Color32 tie = kit_pick_readable_colour(mid_grey, mid_grey, mid_grey);
  // The candidates equal the background, so neither can read. The expected colour is worked out
  // from the ratios themselves, because at grey 119 black and white contrast almost equally.
  EXPECT_EQ(tie,
            kit::kit_contrast_ratio(black, mid_grey) >= kit::kit_contrast_ratio(white, mid_grey)
                ? black
                : white);
}

// Entries 9 and 10 are the base fills of white and black keys, and 3 is the lit tint that the
// press test blends towards. Entries 0 to 2 are left value-initialised.
PianoColours piano_test_colours() {
  PianoColours c{};
  c[3] = Color32::opaque(40, 160, 255);
  c[4] = Color32::opaque(20, 100, 200);
  c[5] = Color32::opaque(10, 10, 10);
  c[6] = Color32::opaque(250, 200, 40);
  c[7] = Color32::opaque(120, 120, 120);
  c[8] = Color32::opaque(245, 245, 245);
  c[9] = Color32::opaque(240, 240, 236);
  c[10] = Color32::opaque(24, 24, 28);
  return c;
}

// Paints one key per frame on a test clock, as the panel does.
struct PianoKeyHarness {
  // One context serves all paints of a harness, because the press animation carries its state from
  // one frame to the next.
  ui::Context context;
  double time = 1.0;
  std::vector<ui::ClippedShape> shapes;

  PianoKeyHarness() { kit::install_kit_fonts(context); }
  void paint(const PianoKeyRect& key, const PianoKeyboardState& state, bool reduced, double step,
             bool labels = false) {
    time += step;
    ui::FrameInput input;
    input.time = time;
    context.run_frame(std::move(input), [&](ui::Context& ctx) {
      ui::Painter painter(ctx.graphics(), ui::LayerId::background(), {{0, 0}, {2000, 2000}});
      paint_piano_key(ctx, painter, {100, 200}, key, state, piano_test_colours(), false, labels,
                      reduced);
    });
    shapes = context.graphics().list(ui::LayerId::background());
  }
  // This relies on the key's body being the first shape painted; `std::get` throws if that shape
  // is not a rectangle.
  ui::RectShape body() const { return std::get<ui::RectShape>(shapes.front().shape); }
  bool has_bar(float key_bottom) const {
    for (const ui::ClippedShape& s : shapes) {
      const auto* r = std::get_if<ui::RectShape>(&s.shape);
      // The bar is recognised by its vertical extent alone, from 8 to 2 above the key's bottom:
      // 292 to 298 for a white key that ends at 300.
      if (r && r->rect.min.y == key_bottom - 8.0f && r->rect.max.y == key_bottom - 2.0f) {
        return true;
      }
    }
    return false;
  }
};

TEST(PianoKeyPaint, PressTravelAndReducedMotion) {
  const KeyboardLayout layout = piano_keyboard_layout(720.0f, 100.0f, notes_from(36));
  struct Case {
    const char* name;
    std::size_t key;
    bool reduced;
    float travel_in_press_frame;
  };
  // A white key sinks by 5 and a black one by 3. Reduced motion shows the full travel in the frame
  // of the press, where full motion still stands at 0.
  const Case cases[] = {
      {"white, full motion", 0, false, 0.0f},
      {"black, full motion", 1, false, 0.0f},
      {"white, reduced motion", 0, true, 5.0f},
      {"black, reduced motion", 1, true, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PianoKeyHarness h;
    const PianoKeyRect& key = layout.keys[c.key];
    PianoKeyboardState state;
    state.first_note = 36;
    h.paint(key, state, c.reduced, 0.1);
    EXPECT_EQ(h.body().rect.min.y, 200.0f);
    EXPECT_FALSE(h.has_bar(200.0f + key.height));
    state.held.set(key.note);
    state.tint[key.note] = kNaN;  // counts as 0
    h.paint(key, state, c.reduced, 0.01);
    EXPECT_NEAR(h.body().rect.min.y, 200.0f + c.travel_in_press_frame, 1e-3);
    // Only the top edge moves; the bottom stays put, so a pressed key gets shorter.
    EXPECT_EQ(h.body().rect.max.y, 200.0f + key.height);
    // In the press frame the bar shows only where the key has already moved, which is the
    // reduced-motion case.
    EXPECT_EQ(h.has_bar(200.0f + key.height), c.reduced);
    // Without reduced motion the key travels over 0.045 s.
    h.paint(key, state, c.reduced, 0.01);
    // The press frame only starts the animation, so just the second step of 0.01 counts: 5 * 0.01
    // / 0.045 is about 1.11 for a white key, and 0.67 for a black one.
    const float full = key.black ? 3.0f : 5.0f;
    EXPECT_NEAR(h.body().rect.min.y, 200.0f + (c.reduced ? full : full * 0.01f / 0.045f), 1e-3);
    EXPECT_TRUE(h.has_bar(200.0f + key.height));
    h.paint(key, state, c.reduced, 0.1);
    EXPECT_EQ(h.body().rect.min.y, 200.0f + (key.black ? 3.0f : 5.0f));
    // Fully pressed with tint 0: the fill is 48 % of the way to the lit tint.
    const Color32 base = key.black ? piano_test_colours()[10] : piano_test_colours()[9];
    EXPECT_EQ(h.body().fill, kit::kit_color_lerp(base, piano_test_colours()[3], 0.48f));
  }
}

TEST(PianoKeyPaint, IdleKeyBorderAndLabel) {
  const KeyboardLayout layout = piano_keyboard_layout(720.0f, 100.0f, notes_from(36));
  PianoKeyHarness h;
  PianoKeyboardState state;
  state.first_note = 36;
  state.keyboard_base = 36;
  // Key 1 is note 37, one above the base of 36, so it has a label and one text shape is expected.
  h.paint(layout.keys[1], state, false, 0.1, true);
  bool black_border = false;
  std::size_t texts = 0;
  for (const ui::ClippedShape& s : h.shapes) {
    if (const auto* r = std::get_if<ui::RectShape>(&s.shape)) {
      black_border |= r->stroke == ui::Stroke{1.0f, Color32::from_premultiplied(0, 0, 0, 0xdc)};
    }
    texts += std::holds_alternative<ui::TextShape>(s.shape) ? 1 : 0;
  }
  EXPECT_TRUE(black_border);
  EXPECT_EQ(texts, 1u);
  // 25 above the first note: no label.
  h.paint(layout.keys[25], state, false, 0.1, true);
  for (const ui::ClippedShape& s : h.shapes)
    EXPECT_FALSE(std::holds_alternative<ui::TextShape>(s.shape));
}

}  // namespace
}  // namespace veltrane::workbench
