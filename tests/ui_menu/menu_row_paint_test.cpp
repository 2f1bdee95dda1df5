// Menu rows at the painter seam: colours of every look in both modes, the
// hover fill's rise, the focus outline, and a menu under a scoped theme.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "kit/ui/menu/menu.hpp"
#include "kit/ui/text/kit_fonts.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/menu.hpp"
#include "kit/ui/toolkit/widgets.hpp"

namespace veltrane::kit {
namespace {

// Shared by the painter, which draws the row on this layer, and read_row(), which looks up the
// shapes there afterwards.
const ui::LayerId kRowLayer{ui::Order::Middle, ui::Id::make("row-paint.layer")};
constexpr ui::Rect kRowArea{{40.0f, 40.0f}, {400.0f, 300.0f}};

// The expected colour of disabled content. All four premultiplied channels are scaled alike, and
// adding 0.5 before the cast rounds: 255 gives 128 and 100 gives 50.
Color32 half(Color32 c) {
  auto h = [](std::uint8_t v) { return static_cast<std::uint8_t>(v * 0.5f + 0.5f); };
  return Color32::from_premultiplied(h(c.r), h(c.g), h(c.b), h(c.a));
}

// A short text per shape: its kind and colours, enough to tell icons and
// colours apart.
std::string signature(const ui::Shape& shape) {
  // Writes the channels in decimal with dots between them, so opaque red reads 255.0.0.255.
  auto hex = [](Color32 c) {
    return std::to_string(c.r) + "." + std::to_string(c.g) + "." + std::to_string(c.b) + "." +
           std::to_string(c.a);
  };
  if (const auto* r = std::get_if<ui::RectShape>(&shape)) return "rect " + hex(r->fill);
  if (const auto* c = std::get_if<ui::CircleShape>(&shape))
    return "circle " + hex(c->fill) + " " + hex(c->stroke.color);
  if (const auto* s = std::get_if<ui::SegmentShape>(&shape))
    return "segment " + hex(s->stroke.color);
  // The point count is part of the text, so two icons with paths of one colour can still differ.
  if (const auto* p = std::get_if<ui::PathShape>(&shape))
    return "path " + std::to_string(p->points.size()) + " " + hex(p->fill) + " " +
           hex(p->stroke.color);
  if (const auto* m = std::get_if<ui::MeshShape>(&shape)) {
    const auto& v = m->mesh->vertices;
    // A mesh without vertices has no first colour, and reading it would be undefined, so the
    // colour is left out.
    return "mesh " + std::to_string(v.size()) + " " + (v.empty() ? "" : hex(v.front().color));
  }
  // Any shape kind not handled above ends up here.
  return "text";
}

// Paints the icon alone into its own graphics and describes the shapes. Positions are not part of
// a signature, so the result can be compared with an icon painted somewhere else inside a row.
std::vector<std::string> icon_signature(KitIcon icon, Color32 colour) {
  ui::Graphics graphics;
  ui::Painter painter(graphics, kRowLayer, kRowArea);
  paint_kit_icon(icon, painter, {{0, 0}, {16, 16}}, colour);
  std::vector<std::string> out;
  for (const auto& clipped : graphics.list(kRowLayer)) out.push_back(signature(clipped.shape));
  return out;
}

// What one painted row left on its layer.
struct PaintedRow {
  // An empty optional means that the part was not drawn at all, which the tests use as a result in
  // its own right.
  std::optional<Color32> hover_fill;
  std::optional<Color32> focus_outline;
  std::vector<std::string> icon;
  std::optional<Color32> label;
  std::optional<Color32> shortcut;
};

// Tells the parts of a row apart by their order on the layer: outline and fill first, then the
// icon's shapes, then the label, then the shortcut. A change to the order in which a row is
// painted must be matched here.
PaintedRow read_row(const ui::Context& context) {
  PaintedRow row;
  const auto* shapes = context.graphics().find(kRowLayer);
  // A layer without a list gives a row with all parts empty.
  if (shapes == nullptr) return row;
  for (const ui::ClippedShape& clipped : *shapes) {
    // The first text is taken as the label and the next as the shortcut. Text without an override
    // colour is recorded as the default colour.
    if (const auto* text = std::get_if<ui::TextShape>(&clipped.shape)) {
      (row.label ? row.shortcut : row.label) = text->override_color.value_or(Color32{});
    } else if (const auto* rect = std::get_if<ui::RectShape>(&clipped.shape);
               rect != nullptr && row.icon.empty() && !row.label) {
      // A rectangle with a stroke is the focus outline, and one without is the hover fill. This
      // holds until the icon or the label begins; a rectangle inside the icon counts as part of
      // it.
      if (rect->stroke.width > 0.0f) {
        row.focus_outline = rect->stroke.color;
      } else {
        row.hover_fill = rect->fill;
      }
    } else if (!row.label) {
      row.icon.push_back(signature(clipped.shape));
    }
  }
  return row;
}

// Paints one row per frame in a context that lives as long as the painter, so hover fades and
// focus carry on from one paint() to the next. Tests set the fields between calls.
struct RowPainter {
  ui::Context context;
  double time = 1.0;
  KitTheme theme = kit_dark_theme();
  std::optional<ui::Vec2> pointer_target;  // where the pointer goes next frame
  bool window_focused = true;
  bool ui_enabled = true;
  // The response of the latest paint. It gives a test the rectangle to point at and the id to
  // focus, so one paint must come first.
  std::optional<ui::Response> last;

  RowPainter() { install_kit_fonts(context); }

  PaintedRow paint(const MenuRow& row, double step = 0.1) {
    // The clock is moved by hand, which makes fades depend on the given step and not on how fast
    // the test runs.
    time += step;
    ui::FrameInput input;
    input.time = time;
    input.viewport.focused = window_focused;
    // Once a target is set, the move is sent again with each paint, so the pointer stays there.
    if (pointer_target) input.events.push_back(input::PointerMoved{*pointer_target});
    context.run_frame(std::move(input), [&](ui::Context& c) {
      install_kit_theme(c, theme);
      ui::central_panel(c, "row-paint", [&] {
        ui::Ui root(c, kRowLayer, ui::Id::make("row-paint.root"), kRowArea);
        c.begin_disabled(!ui_enabled);
        last = kit_menu_item_paint(row, root);
        c.end_disabled();
      });
    });
    // Read after the frame has ended, when the shapes of its final pass are on the layer.
    return read_row(context);
  }
};

// Paints each look once in dark and in light, with no pointer, and compares label, shortcut and
// icon colours with the theme.
TEST(MenuRowPaintTest, ContentColoursOfEveryLookInBothModes) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    const KitTheme theme = dark ? kit_dark_theme() : kit_light_theme();
    MenuRow plain = kit_menu_row_new("Plain");
    plain.icon = KitIcon::Folder;
    plain.shortcut = ui::KeyboardShortcut{{}, input::keys::kS};
    // The variants are copies of the plain row with one field changed, so a difference in colour
    // comes from that field.
    MenuRow disabled = plain;
    disabled.enabled = false;
    MenuRow checked = plain;
    checked.check_mark = true;
    MenuRow danger = plain;
    danger.danger = true;
    MenuRow warning = plain;
    warning.intent = 1;
    // The warning colour is spelled out for each mode, while the other looks take theirs from the
    // theme.
    const Color32 orange =
        dark ? Color32::opaque(0xFB, 0x92, 0x3C) : Color32::opaque(0xC2, 0x41, 0x0C);
    struct Case {
      const char* name;
      MenuRow row;
      bool ui_enabled;
      KitIcon icon;
      Color32 content;
      Color32 shortcut;
    };
    const std::vector<Case> cases = {
        {"plain", plain, true, KitIcon::Folder, theme.text, theme.text_muted},
        {"disabled row", disabled, true, KitIcon::Folder, half(theme.text_muted),
         half(theme.text_muted)},
        {"row in a disabled UI", plain, false, KitIcon::Folder, half(theme.text_muted),
         half(theme.text_muted)},
        {"check mark replaces the icon", checked, true, KitIcon::Check, theme.text,
         theme.text_muted},
        {"danger", danger, true, KitIcon::Folder, theme.danger, theme.text_muted},
        {"warning", warning, true, KitIcon::Folder, orange, theme.text_muted},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A new painter per case, so no fade from an earlier look mixes into the colours.
      RowPainter painter;
      painter.theme = theme;
      painter.ui_enabled = c.ui_enabled;
      const PaintedRow row = painter.paint(c.row);
      EXPECT_EQ(row.label, c.content);
      EXPECT_EQ(row.shortcut, c.shortcut);
      // The expected icon is drawn in the content colour, so this checks both which icon was
      // chosen and that it matches the label.
      EXPECT_EQ(row.icon, icon_signature(c.icon, c.content));
      EXPECT_FALSE(row.hover_fill.has_value());
    }
  }
}

// Runs four combinations: motion or reduced motion, with a plain or a warning row.
TEST(MenuRowPaintTest, TheHoverFillRisesOverATenthOfASecond) {
  for (bool reduced : {false, true}) {
    for (std::uint8_t intent : {std::uint8_t{0}, std::uint8_t{1}}) {
      SCOPED_TRACE(std::string(reduced ? "reduced motion" : "motion") +
                   (intent == 1 ? ", warning" : ""));
      RowPainter painter;
      painter.theme.reduced_motion = reduced;
      MenuRow row = kit_menu_row_new("Hover me");
      row.intent = intent;
      // Without a pointer there is no fill. This paint also provides the rectangle whose centre
      // the pointer goes to.
      EXPECT_FALSE(painter.paint(row).hover_fill.has_value());
      painter.pointer_target = painter.last->rect.center();
      // The fill at full strength: a warning row has its own translucent colour, other rows use
      // the theme's soft accent.
      const Color32 full =
          intent == 1 ? Color32::from_straight(0xF5, 0x9E, 0x0B, 34) : painter.theme.accent_soft;
      // The pointer arrives; half-way through the fade the fill is partial.
      const auto first = painter.paint(row, 0.05).hover_fill;
      // Measured from the frame in which the pointer arrived, this paint is 0.05 seconds into the
      // fade and the next one 0.15, which is past its end.
      const auto middle = painter.paint(row, 0.05).hover_fill;
      const auto end = painter.paint(row, 0.1).hover_fill;
      EXPECT_EQ(end, full);
      if (reduced) {
        // Reduced motion has no rise, so the first frame with the pointer already shows the full
        // fill.
        EXPECT_EQ(first, full);
      } else {
        ASSERT_TRUE(middle.has_value());
        // Strictly between nothing and full, so neither a jump nor a fade that never starts would
        // pass.
        EXPECT_GT(middle->a, 0);
        EXPECT_LT(middle->a, full.a);
      }
    }
  }
}

TEST(MenuRowPaintTest, TheFocusOutlineShowsOnlyWhileTheWindowHasFocus) {
  RowPainter painter;
  const MenuRow row = kit_menu_row_new("Focus me");
  painter.paint(row);
  // The focus is asked for between frames, using the id from the first paint, and is seen in the
  // next one.
  painter.context.request_focus(painter.last->id);
  EXPECT_EQ(painter.paint(row).focus_outline, painter.theme.accent);
  // The row keeps its focus in the context; what changes is the window's own state, passed in with
  // the frame input.
  painter.window_focused = false;
  EXPECT_FALSE(painter.paint(row).focus_outline.has_value());
  // The fill of the focus fades out with it.
  EXPECT_FALSE(painter.paint(row).hover_fill.has_value());
}

TEST(MenuRowPaintTest, AnEmptyRowIsStillTwoHundredByTwentyEight) {
  RowPainter painter;
  painter.paint(kit_menu_row_new(""));
  // The height is exact, but the width is a lower bound, because a row may be laid out wider than
  // its minimum.
  EXPECT_EQ(painter.last->rect.height(), kMenuRowHeight);
  EXPECT_GE(painter.last->rect.width(), kMenuRowMinimumWidth);
}

// The context has the dark theme, and the bar is drawn inside a scope with another one. The menu
// opened from it must take the theme of that scope.
TEST(MenuRowPaintTest, AMenuOpenedUnderAScopedThemeUsesItsColours) {
  ui::Context context;
  install_kit_fonts(context);
  KitTheme scoped = kit_light_theme();
  // Gives the scoped theme a text colour set here, so the final check looks for a value that this
  // test chose.
  scoped.text = Color32::opaque(0x12, 0x34, 0x56);
  std::optional<ui::Id> heading;
  std::optional<Color32> label;
  auto body = [&](ui::Context& c) {
    install_kit_theme(c, kit_dark_theme());
    ui::top_panel(c, "scoped-bar", 34.0f, [&] {
      ui::Ui root(c, kRowLayer, ui::Id::make("scoped.root"), {{0, 0}, {1280, 34}});
      with_kit_scoped_theme(root, scoped, [&](ui::Ui& themed) {
        ui::menu_bar(themed, [&](ui::Ui& bar) {
          kit_menu_bar_show(bar, {}, [&](ui::Ui& headings) {
            heading =
                kit_menu_button_show(headings, "Scoped", [&](ui::Ui& menu, const MenuBodyContext&) {
                  // Filled in only when the menu body runs. If the menu never opened, the optional
                  // would stay empty and the comparison at the end would fail.
                  label = kit_theme_for_ui(menu).text;
                  kit_menu_item_paint(kit_menu_row_new("Row"), menu);
                }).id;
          });
        });
      });
    });
  };
  // The first frame draws the bar with its menu closed and yields the heading's id, from which the
  // popup id is derived.
  context.run_frame({}, body);
  ASSERT_TRUE(heading.has_value());
  ui::open_menu_popup(context, kit_menu_heading_popup_id(*heading));
  // Repeats the same body, so the theme scope is set up again in each frame in which the open menu
  // is drawn.
  for (int i = 0; i < 3; ++i) context.run_frame({}, body);
  EXPECT_EQ(label, scoped.text);
}

}  // namespace
}  // namespace veltrane::kit
