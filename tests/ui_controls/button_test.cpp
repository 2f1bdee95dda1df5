// Buttons: the width plan and colour tables as pure functions, then the
// text and icon buttons headless, read at the painter.
#include "kit/ui/controls/button.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls_fixture.hpp"

namespace veltrane::kit {
namespace {

using testing::ControlsHarness;
using ui::Vec2;

TEST(ButtonLayout, PaddingsAndWidthsForEveryContentCombination) {
  // Medium: padding 12, reduced padding 10, icon 16, height 28; label 50,
  // hint 30 wide. With a label an icon advances 16 + 6.5.
  struct Case {
    bool leading, label, trailing;
    float left, right, content;
  };
  // Padding shrinks to 10 only on a side where an icon stands next to a label; an icon alone keeps
  // 12. With everything present the content is 16 + 6.5 + 50 + 6.5 + 16 = 95 and the button 95 +
  // 10 + 10 = 115 wide. Two icons without a label touch: 16 + 16 = 32.
  const Case cases[] = {
      {false, false, false, 12, 12, 0}, {false, true, false, 12, 12, 50},
      {true, false, false, 12, 12, 16}, {true, true, false, 10, 12, 72.5f},
      {false, false, true, 12, 12, 16}, {false, true, true, 12, 10, 72.5f},
      {true, false, true, 12, 12, 32},  {true, true, true, 10, 10, 95},
  };
  for (const Case& c : cases) {
    for (bool shortcut : {false, true}) {
      for (bool full : {false, true}) {
        const std::string name = std::to_string(c.leading) + std::to_string(c.label) +
                                 std::to_string(c.trailing) + " shortcut " +
                                 std::to_string(shortcut) + " full " + std::to_string(full);
        // A label width of 50 is passed even when there is no label, so the rows without one also
        // show that it is ignored.
        const ButtonLayout l = button_layout(400.0f, c.label, false, c.leading, c.trailing, 50.0f,
                                             shortcut, 30.0f, 16.0f, 12.0f, 0.0f, full, 28.0f);
        // The shortcut adds its 30 and a gap of 12, whether or not a label stands before it, and
        // leaves the paddings alone.
        const float content = c.content + (shortcut ? 42.0f : 0.0f);
        EXPECT_EQ(l.left_padding, c.left) << name;
        EXPECT_EQ(l.right_padding, c.right) << name;
        EXPECT_FLOAT_EQ(l.content_width, content) << name;
        // The floor of 28 matters for the empty row, where 0 + 12 + 12 = 24. Full width ignores
        // the content altogether.
        EXPECT_FLOAT_EQ(l.width, full ? 400.0f : std::max(28.0f, content + c.left + c.right))
            << name;
      }
    }
  }
  // An indicator adds 13; the Small padding 9 reduces to max(7, 6).
  const ButtonLayout dot =
      button_layout(400, true, true, true, false, 40, false, 0, 14, 9, 0, false, 24);
  EXPECT_EQ(dot.indicator_advance, 13.0f);
  EXPECT_EQ(dot.left_padding, 7.0f);
  // The icon advances 14 + 6.5 = 20.5, and the right side keeps its 9 because no icon is there:
  // 89.5 in all.
  EXPECT_FLOAT_EQ(dot.width, 7 + 13 + 20.5f + 40 + 9);
}

TEST(ButtonLayout, MinimumWidthHeightFloorAndFullWidthFallbacks) {
  // The content needs 20 + 12 + 12 = 44, so the minimum of 120 decides.
  EXPECT_EQ(
      button_layout(400, true, false, false, false, 20, false, 0, 16, 12, 120, false, 28).width,
      120.0f);
  // An empty button is never narrower than it is high.
  EXPECT_EQ(button_layout(400, false, false, false, false, 0, false, 0, 16, 12, 0, false, 28).width,
            28.0f);
  // Full width takes the available width, but never below the height, NaN included.
  EXPECT_EQ(button_layout(10, true, false, false, false, 20, false, 0, 16, 12, 0, true, 28).width,
            28.0f);
  // Comparisons with NaN are false, so the order of operands matters in the limit: std::max(34,
  // NaN) yields 34, but std::max(NaN, 34) yields NaN.
  EXPECT_EQ(button_layout(NAN, true, false, false, false, 20, false, 0, 16, 12, 0, true, 34).width,
            34.0f);
}

TEST(ButtonMeasures, SizesAndIconButtonRadius) {
  EXPECT_EQ(button_measures(ButtonSize::Auto, true).height, 28.0f);
  EXPECT_EQ(button_measures(ButtonSize::Auto, false).icon_size, 14.5f);
  EXPECT_EQ(button_measures(ButtonSize::Large, false).corner_radius, 6.0f);
  for (auto size : {IconButtonSize::Auto, IconButtonSize::Small, IconButtonSize::Medium,
                    IconButtonSize::Wide, IconButtonSize::Large}) {
    for (bool comfortable : {false, true}) {
      const IconButtonMeasures m = icon_button_measures(size, comfortable);
      // The radius follows the resulting height, not the size's name: 7 for a height of 34,
      // otherwise 6, in both densities.
      EXPECT_EQ(m.corner_radius, m.height == 34.0f ? 7.0f : 6.0f) << static_cast<int>(size);
    }
  }
  EXPECT_EQ(icon_button_measures(IconButtonSize::Wide, false).width, 30.0f);
  EXPECT_EQ(icon_button_measures(IconButtonSize::Large, false).height, 34.0f);
}

TEST(ButtonColors, EveryVariantStateAndMode) {
  for (bool dark : {true, false}) {
    const KitTheme t = dark ? kit_dark_theme() : kit_light_theme();
    // Scales alpha along with the colour, as premultiplied colours need: a factor of 0.5 makes the
    // colour half as opaque.
    const auto scaled = [](Color32 c, double f) {
      const auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
      return Color32{s(c.r), s(c.g), s(c.b), s(c.a)};
    };
    // Darkens the three colour channels and leaves the result opaque, so a channel of 200 shaded
    // by 0.10 becomes 180. This is the expectation worked out apart from kit_color_shade, which
    // has a test of its own.
    const auto shade = [](Color32 c, double f) {
      const auto s = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::lround(v * (1 - f)));
      };
      return Color32::opaque(s(c.r), s(c.g), s(c.b));
    };
    struct Case {
      ButtonVariant variant;
      bool selected;
      // In order: an optional border, the fill at rest, the fill under the pointer and the text
      // colour.
      ButtonColors expected;
    };
    // The dark theme fills the danger button with a fixed red instead of the theme's danger
    // colour; the soft variant still mixes from the theme's.
    const Color32 danger = dark ? Color32::opaque(0xC4, 0x26, 0x22) : t.danger;
    // Primary is listed with both values of selected and the same colours, since selection does
    // not change it. Selected Secondary and Ghost buttons use the same soft accent for rest and
    // hover, so the pointer makes no difference to them.
    const std::vector<Case> cases = {
        {ButtonVariant::Primary,
         false,
         {std::nullopt, t.accent, shade(t.accent, dark ? 0.10 : 0.08), t.on_accent}},
        {ButtonVariant::Primary,
         true,
         {std::nullopt, t.accent, shade(t.accent, dark ? 0.10 : 0.08), t.on_accent}},
        {ButtonVariant::Secondary,
         true,
         {scaled(t.accent, dark ? 0.6 : 0.45), t.accent_soft, t.accent_soft, t.accent_text}},
        {ButtonVariant::Secondary, false,
         dark ? ButtonColors{Color32{0x18, 0x18, 0x18, 0x18},
                             kit_color_lerp(t.surface_raised, t.surface_hover, 0.42f),
                             kit_color_lerp(t.surface_raised, t.surface_hover, 0.88f), t.text}
              : ButtonColors{kit_color_lerp(t.border, t.text, 0.08f), t.surface_raised,
                             t.surface_hover, t.text}},
        {ButtonVariant::Ghost,
         true,
         {scaled(t.accent, dark ? 0.45 : 0.35), t.accent_soft, t.accent_soft, t.accent_text}},
        {ButtonVariant::Ghost,
         false,
         {std::nullopt, Color32::transparent(), t.surface_hover, t.text}},
        {ButtonVariant::DangerSoft,
         true,
         {std::nullopt, kit_color_lerp(t.surface_raised, t.danger, dark ? 0.14f : 0.08f),
          kit_color_lerp(t.surface_raised, t.danger, dark ? 0.22f : 0.14f), t.danger}},
        {ButtonVariant::Danger,
         false,
         {std::nullopt, danger, shade(danger, 0.08), Color32::white()}},
    };
    for (const Case& c : cases) {
      EXPECT_EQ(button_colors(t, c.variant, c.selected), c.expected)
          << "dark " << dark << " variant " << static_cast<int>(c.variant) << " selected "
          << c.selected;
    }
  }
}

TEST(KitColorShade, TowardBlackAndWhiteAlphaKept) {
  const Color32 c = Color32::opaque(200, 100, 50);
  // Each channel keeps 90 percent: 200 becomes 180, 100 becomes 90 and 50 becomes 45.
  EXPECT_EQ(kit_color_shade(c, true, 0.1f), Color32::opaque(180, 90, 45));
  // 227.5, 177.5 and 152.5 round up.
  EXPECT_EQ(kit_color_shade(c, false, 0.5f), Color32::opaque(228, 178, 153));
  // A fully transparent colour must stay so in both directions; adding white to it would leave
  // colour channels above an alpha of 0.
  EXPECT_EQ(kit_color_shade(Color32::transparent(), false, 0.5f), Color32::transparent());
  EXPECT_EQ(kit_color_shade(Color32{0, 0, 0, 0}, true, 0.2f), Color32::transparent());
  // A translucent colour keeps its alpha and stays a valid premultiplied colour.
  const Color32 glass = Color32::from_straight(240, 120, 0, 128);
  for (bool black : {true, false}) {
    const Color32 s = kit_color_shade(glass, black, 0.5f);
    // In premultiplied form no channel may exceed alpha, so white here means 128 in each channel,
    // not 255.
    EXPECT_EQ(s.a, 128);
    EXPECT_LE(s.r, s.a);
    EXPECT_LE(s.g, s.a);
    EXPECT_LE(s.b, s.a);
  }
  // Halving the premultiplied channels has to match halving 240 and 120 first and applying the
  // alpha afterwards.
  EXPECT_EQ(kit_color_shade(glass, true, 0.5f), Color32::from_straight(120, 60, 0, 128));
}

TEST(ShortcutLabel, ModifierNamesThenKeySymbolOrName) {
  ui::Context context;
  input::Modifiers ctrl_shift;
  // Both ctrl and command are set, as for one physical key press, and the label must still say
  // Ctrl once. Command alone also reads Ctrl.
  ctrl_shift.ctrl = true;
  ctrl_shift.command = true;
  ctrl_shift.shift = true;
  input::Modifiers command_only;
  command_only.command = true;
  input::Modifiers alt;
  alt.alt = true;
  struct Case {
    KitShortcut shortcut;
    std::string text;
  };
  // Arrow keys are shown as symbols, given here as UTF-8 bytes, and the comma as its character,
  // while Enter and PageDown are shown by name. Without modifiers the label has no leading plus
  // sign.
  const Case cases[] = {
      {{ctrl_shift, input::keys::kS}, "Ctrl+Shift+S"},
      {{command_only, input::keys::kZ}, "Ctrl+Z"},
      {{alt, 0x4000003D}, "Alt+F4"},
      {{{}, input::keys::kDown}, "\xe2\x86\x93"},
      {{{}, input::keys::kLeft}, "\xe2\x86\x90"},
      {{{}, input::keys::kRight}, "\xe2\x86\x92"},
      {{ctrl_shift, input::keys::kUp}, "Ctrl+Shift+\xe2\x86\x91"},
      {{{}, input::keys::kEnter}, "Return"},
      {{{}, input::keys::kComma}, ","},
      {{{}, '7'}, "7"},
      {{{}, input::keys::kPageDown}, "PageDown"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_shortcut_label(context, c.shortcut), c.text) << c.text;
}

// ---- headless ------------------------------------------------------------

const ui::RectShape* fill_at(const std::vector<ui::RectShape>& rects, ui::Rect rect) {
  // Matches the rectangle exactly and skips fills with zero alpha, so a null result means that
  // nothing visible fills it. The pointer leads into the caller's vector, which has to outlive it.
  for (const ui::RectShape& r : rects) {
    if (r.rect == rect && r.fill.a != 0) return &r;
  }
  return nullptr;
}

TEST(KitButtonShow, GhostFillFadesInOverATenthOfASecondOrAtOnce) {
  for (bool reduced : {false, true}) {
    // The first argument chooses the dark theme, the second reduced motion.
    ControlsHarness h(true, reduced);
    KitButton ghost;
    ghost.label = "Ghost";
    ghost.variant = ButtonVariant::Ghost;
    ui::Response r;
    const auto body = [&](ui::Ui& ui) { r = kit_button_show(ui, ghost); };
    // The first frame gives r its rectangle, which the pointer move below needs.
    h.idle(body);
    EXPECT_EQ(fill_at(h.shapes_of<ui::RectShape>(), r.rect), nullptr) << "at rest";
    h.frame({testing::move_to(r.rect.center())}, body);
    // Kept in a named vector because fill_at returns a pointer into it; a temporary would be gone
    // by the next line.
    const std::vector<ui::RectShape> entering_shapes = h.shapes_of<ui::RectShape>();
    const ui::RectShape* entering = fill_at(entering_shapes, r.rect);
    if (reduced) {
      ASSERT_NE(entering, nullptr);
      EXPECT_EQ(entering->fill, h.theme.surface_hover);
      // With reduced motion the full hover colour is there in the first hovered frame, so there is
      // no fade left to follow.
      continue;
    }
    EXPECT_EQ(entering, nullptr) << "the fade starts from nothing";
    // Half of the 0.1 s fade: some fill is visible, but not yet the final colour. The next step of
    // 0.05 completes it, and the colour must then match exactly.
    h.idle(body, 0.05);
    const std::vector<ui::RectShape> halfway_shapes = h.shapes_of<ui::RectShape>();
    const ui::RectShape* halfway = fill_at(halfway_shapes, r.rect);
    ASSERT_NE(halfway, nullptr);
    EXPECT_NE(halfway->fill, h.theme.surface_hover);
    h.idle(body, 0.05);
    const std::vector<ui::RectShape> done_shapes = h.shapes_of<ui::RectShape>();
    const ui::RectShape* done = fill_at(done_shapes, r.rect);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->fill, h.theme.surface_hover);
  }
}

TEST(KitButtonShow, DisabledPrimaryKeepsFillMutesLabelAndIgnoresHover) {
  ControlsHarness h(false);
  h.disabled = true;
  KitButton primary;
  primary.label = "Save";
  primary.variant = ButtonVariant::Primary;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_button_show(ui, primary); };
  h.idle(body);
  h.frame({testing::move_to(r.rect.center())}, body);
  // Waits longer than the hover fade takes, so a hover shade that was merely slow to appear would
  // also be caught.
  h.idle(body, 0.2);
  EXPECT_TRUE(h.shapes_of<ui::MeshShape>().empty()) << "no shadow";
  EXPECT_TRUE(h.shapes_of<ui::SegmentShape>().empty()) << "no sheen";
  const auto rects = h.shapes_of<ui::RectShape>();
  // The count is asserted first because the next line indexes the list; one rectangle also means
  // that no border is drawn.
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].fill, h.theme.accent) << "no hover shade";
  const auto texts = h.shapes_of<ui::TextShape>();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].override_color, h.theme.text_muted);

  // Enabled, the same button has its shadow and sheen.
  h.disabled = false;
  // The same harness and button go on, which shows that the missing shadow and sheen came from the
  // disabled state alone.
  h.idle(body);
  EXPECT_EQ(h.shapes_of<ui::MeshShape>().size(), 1u);
  EXPECT_EQ(h.shapes_of<ui::SegmentShape>().size(), 1u);
}

TEST(KitButtonShow, SecondaryHasTheSoftShadowInLightModeOnly) {
  for (bool dark : {true, false}) {
    ControlsHarness h(dark);
    // The variant is left at its default, which this test relies on being Secondary.
    KitButton secondary;
    secondary.label = "Open";
    h.idle([&](ui::Ui& ui) { kit_button_show(ui, secondary); });
    EXPECT_EQ(h.shapes_of<ui::MeshShape>().size(), dark ? 0u : 1u) << "dark " << dark;
  }
}

TEST(KitButtonShow, EnterActivatesTheFocusedButtonOnceAndReachesNoOtherWidget) {
  ControlsHarness h;
  KitButton button;
  button.label = "Apply";
  int clicks = 0;
  bool enter_left = false;
  bool space_left = false;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) {
    // The button is drawn before the keys are queried, so enter_left and space_left tell what a
    // widget coming later in the frame would still see.
    r = kit_button_show(ui, button);
    if (r.clicked) ++clicks;
    enter_left = ui.ctx().key_pressed(input::keys::kEnter);
    space_left = ui.ctx().key_pressed(input::keys::kSpace);
  };
  h.idle(body);
  // A mouse click gives the button its focus and counts as the first activation.
  h.frame({testing::move_to(r.rect.center()), testing::press_at(r.rect.center(), true)}, body);
  h.frame({testing::press_at(r.rect.center(), false)}, body);
  ASSERT_EQ(clicks, 1);
  ASSERT_TRUE(r.has_focus);
  // Moves the pointer off the button, so the next activation can come only from the keyboard
  // focus.
  h.frame({testing::move_to({650, 650})}, body);
  // Enter and Space in one frame: one activation, neither key left over.
  h.frame({testing::key(input::keys::kEnter, true), testing::key(input::keys::kSpace, true)}, body);
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(enter_left);
  EXPECT_FALSE(space_left);
  h.frame({testing::key(input::keys::kEnter, false), testing::key(input::keys::kSpace, false)},
          body);
  // Neither the key releases nor an idle frame may activate the button again, so the count stays
  // at 2.
  h.idle(body);
  EXPECT_EQ(clicks, 2);
}

// The first text shape's left edge and the clip it is painted with.
const ui::ClippedShape* first_text(ControlsHarness& h) {
  // Null when no text was painted. The result points into the harness's shapes, so the tests take
  // what they need from it before drawing another frame.
  for (const ui::ClippedShape& s : h.shapes()) {
    if (std::holds_alternative<ui::TextShape>(s.shape)) return &s;
  }
  return nullptr;
}

TEST(KitButtonShow, FullWidthContentPlacementAndLongLabelCut) {
  ControlsHarness h;
  // The area is 300 wide and starts at x = 100, which the expected positions below are built from.
  h.area = {{100, 100}, {400, 400}};
  KitButton button;
  button.label = "Export";
  button.full_width = true;
  button.size = ButtonSize::Medium;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_button_show(ui, button); };
  h.idle(body);
  EXPECT_EQ(r.rect.width(), 300.0f);
  // Neither a shortcut nor a trailing icon: still centred.
  const ui::ClippedShape* centred = first_text(h);
  ASSERT_NE(centred, nullptr);
  // Only a lower limit: text at the left padding would start at 112, well short of 200.
  EXPECT_GT(std::get<ui::TextShape>(centred->shape).pos.x, 200.0f);
  // A trailing icon starts the content at the left padding.
  button.trailing_icon = KitIcon::ChevronDown;
  h.idle(body);
  const ui::ClippedShape* left = first_text(h);
  ASSERT_NE(left, nullptr);
  // The area's left edge plus the Medium padding: 100 + 12 = 112.
  EXPECT_FLOAT_EQ(std::get<ui::TextShape>(left->shape).pos.x, 112.0f);

  // A label longer than the width stays on one row and ends in "…" inside
  // the padding.
  button.trailing_icon = KitIcon::None;
  button.label = "WWWWWWWWWWWWWWWWWWWW a very long label that cannot fit into the button";
  h.idle(body);
  EXPECT_EQ(r.rect.width(), 300.0f);
  EXPECT_EQ(r.rect.height(), 28.0f);
  const ui::ClippedShape* cut = first_text(h);
  ASSERT_NE(cut, nullptr);
  const auto& text = std::get<ui::TextShape>(cut->shape);
  EXPECT_EQ(text.galley->rows.size(), 1u);
  EXPECT_GE(text.pos.x, 112.0f);
  // The right padding ends at 388; half a point is allowed for rounding in the text layout.
  EXPECT_LE(text.pos.x + text.galley->size.x, 400.0f - 12.0f + 0.5f);
  EXPECT_TRUE(text.galley->text.ends_with("\xe2\x80\xa6")) << text.galley->text;
  EXPECT_TRUE(text.galley->text.starts_with("WWWW")) << text.galley->text;
}

TEST(KitButtonShow, LeadingIconAndLabelSitOnePointLeftOfCentre) {
  ControlsHarness h;
  KitButton button;
  button.label = "Add";
  button.size = ButtonSize::Medium;
  // Wider than the content needs, so the position comes from centring and not from the padding.
  button.min_width = 200;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_button_show(ui, button); };
  h.idle(body);
  // Copied out as a plain number, since the next frame replaces the shapes it was read from.
  const float plain = std::get<ui::TextShape>(first_text(h)->shape).pos.x;
  const float label_width = std::get<ui::TextShape>(first_text(h)->shape).galley->size.x;
  EXPECT_FLOAT_EQ(plain, r.rect.center().x - label_width / 2.0f);
  button.leading_icon = KitIcon::Plus;
  h.idle(body);
  const float with_icon = std::get<ui::TextShape>(first_text(h)->shape).pos.x;
  // The icon advance is 16 + 6.5 = 22.5. With a label 30 wide the group is 52.5 wide and starts
  // 26.25 + 1 left of the centre, which puts the label 4.75 left of it.
  EXPECT_FLOAT_EQ(with_icon, r.rect.center().x - (label_width + 22.5f) / 2.0f - 1.0f + 22.5f);
}

TEST(KitIconButtonShow, TooltipBadgeAndGhostIconColour) {
  ControlsHarness h;
  KitIconButton button;
  button.tooltip = "Settings";
  button.icon = KitIcon::Settings;
  button.badge = KitStatus::Danger;
  button.size = IconButtonSize::Large;
  ui::Response r;
  const auto body = [&](ui::Ui& ui) { r = kit_icon_button_show(ui, button); };
  h.idle(body);
  EXPECT_EQ(r.rect.width(), 34.0f);
  EXPECT_FALSE(h.has_tooltip());
  std::vector<ui::CircleShape> circles;
  for (const ui::CircleShape& c : h.shapes_of<ui::CircleShape>()) {
    // Picks the two badge circles by their exact radii, so circles that belong to the icon itself
    // are not counted.
    if (c.radius == 4.0f || c.radius == 2.75f) circles.push_back(c);
  }
  ASSERT_EQ(circles.size(), 2u);
  // The larger circle comes first in the surface colour, so the status dot on top of it gets a rim
  // of 4 - 2.75 = 1.25.
  EXPECT_EQ(circles[0].fill, h.theme.surface);
  EXPECT_EQ(circles[1].fill, h.theme.danger);
  EXPECT_FLOAT_EQ(circles[1].radius, 2.75f);
  // Icon 17.5 centred in 34: its corner is 8.25 in, the badge 0.5 beyond.
  EXPECT_FLOAT_EQ(circles[1].center.x, r.rect.min.x + 8.25f + 17.5f + 0.5f);
  // Vertically the badge sits 8.25 + 0.5 = 8.75 below the button's top, just under the icon's
  // upper edge.
  EXPECT_FLOAT_EQ(circles[1].center.y, r.rect.min.y + 8.25f + 0.5f);
  h.frame({testing::move_to(r.rect.center())}, body);
  // The tooltip's window lays itself out hidden once, then shows.
  h.idle(body);
  EXPECT_TRUE(h.has_tooltip());
}

}  // namespace
}  // namespace veltrane::kit
