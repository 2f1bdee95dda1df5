// The sheet: the dialog surface of the kit's ready-made dialogs, with the
// entrance and shake motion, an optional header, a scrolling body that
// raises two flags, an optional footer and a floating close button.
#include <algorithm>
#include <cmath>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/dialogs/dialog_frame.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/motion/dialog_motion.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Vec2;

// Assumed footer height until a footer has been laid out and stored its own; it is also the
// smallest height ever stored.
constexpr float kSheetDefaultFooter = 58.0f;

// The id is fixed; a sheet shows this button either in its header or floating over the surface,
// never in both places.
bool sheet_close_button(ui::Ui& ui, const std::string& label, Rect place) {
  bool clicked = false;
  ui.scope(ui::Id::make("dk-close"), place, [&](ui::Ui& inner) {
    clicked = kit_icon_button_show(inner, {label, KitIcon::Close, KitStatus::None,
                                           ButtonVariant::Ghost, IconButtonSize::Medium, false})
                  .clicked;
  });
  return clicked;
}

void sheet_separator(ui::Ui& ui, float width, Color32 color) {
  const Rect r = ui.allocate({width, 1.0f});
  ui.painter().line_segment({r.min.x, r.center().y}, {r.max.x, r.center().y}, {1.0f, color});
}

// The header band and its separator; returns the height (band plus one).
float sheet_header(ui::Ui& ui, const KitTheme& theme, const SheetDialog& sheet, float width,
                   bool& dismissed) {
  const SheetHeader& header = *sheet.header;
  const Rect top = ui.max_rect();
  // The fill must lie under the badge and title, but the band's height is known only after they
  // are laid out, so its place in the paint order is reserved first.
  const detail::ShapeSlot slot = detail::reserve_shape_slot(ui);
  // 38 is the left margin of 22 plus the right one of 16, 50 is the badge and its gap of 12, and
  // the last 38 is the button and a gap of 8. A width of 400 with the button leaves 274 for the
  // title.
  const float title_width =
      std::max(width - 38.0f - 50.0f - (sheet.show_close ? 38.0f : 0.0f), 60.0f);
  const float x = top.min.x + 22.0f;
  const float y = top.min.y + 16.0f;
  // Starts at the badge height, so a short title cannot make the band lower than the badge; a
  // one-line title gives 16 + 38 + 14 = 68, and 69 is returned.
  float row = 38.0f;
  ui.scope(ui::Id::make("dk-badge"), Rect::from_min_size({x, y}, {38.0f, 38.0f}),
           [&](ui::Ui& inner) {
             kit_dialog_badge(inner, theme, header.icon, header.intent, 38.0f, false, 0.0f);
           });
  ui.scope(
      ui::Id::make("dk-title"),
      Rect::from_min_size({x + 38.0f + 12.0f, y}, {title_width, 10000.0f}), [&](ui::Ui& inner) {
        row = std::max(row, kit_dialog_title_block(inner, title_width, header.title,
                                                   header.subtitle, theme.text, theme.text_muted));
      });
  if (sheet.show_close) {
    const float right = top.min.x + width - 16.0f;
    if (sheet_close_button(ui, sheet.close_label, Rect{{right - 30.0f, y}, {right, y + 30.0f}})) {
      dismissed = true;
    }
  }
  const Rect band = ui.allocate({width, 16.0f + row + 14.0f});
  const Color32 fill = theme.dark ? kit_color_lerp(theme.surface_raised, theme.surface, 0.24f)
                                  : theme.surface_raised;
  detail::paint_into_slot(ui, slot, [&] {
    ui.painter().rect_filled(band, CornerRadius{12.0f, 12.0f, 0.0f, 0.0f}, fill);
  });
  sheet_separator(ui, width, theme.border);
  return band.height() + 1.0f;
}

}  // namespace

SheetSizes kit_sheet_sizes(ui::Context& context, const SheetDialog& sheet, bool has_footer) {
  const Rect screen = context.screen_rect();
  SheetSizes sizes;
  // A 500 wide screen gives an inset of 20 and 460 to use; from 600 up the inset stays at 24.
  sizes.inset_x = std::max(std::min(screen.width() * 0.04f, 24.0f), 0.0f);
  sizes.inset_y = std::max(std::min(screen.height() * 0.04f, 24.0f), 0.0f);
  const float avail_w = screen.width() - 2.0f * sizes.inset_x;
  const float avail_h = screen.height() - 2.0f * sizes.inset_y;
  // A NaN width asks for all the available width.
  sizes.width = std::isnan(sheet.width) ? avail_w : std::min(sheet.width, avail_w);
  // The floor of 200 gives way on a narrower screen, so the sheet never outgrows the available
  // width: asking for 120 yields 200, or 150 where only 150 is available.
  sizes.width = std::max(sizes.width, std::min(avail_w, 200.0f));
  const float wanted =
      sheet.max_height && !std::isnan(*sheet.max_height) ? *sheet.max_height : avail_h;
  sizes.max_height = std::max(std::min(wanted, avail_h), std::min(avail_h, 140.0f));
  if (has_footer) {
    // Written by kit_sheet_show after an earlier layout of the same sheet's footer, so the height
    // used here is that of a previous run.
    sizes.footer_height = context.memory()
                              .get_temp<float>(sheet.id.with("dk-footer-h"))
                              .value_or(kSheetDefaultFooter);
  }
  return sizes;
}

SheetOutcome kit_sheet_show(ui::Context& context, const SheetDialog& sheet, const SheetBody& body,
                            const DialogBody& footer) {
  const KitTheme theme = kit_theme_for_ctx(context);
  const bool has_footer = static_cast<bool>(footer);
  const SheetSizes sizes = kit_sheet_sizes(context, sheet, has_footer);
  const DialogEntrance motion = dk_entrance(context, sheet.id, sheet.measure_first);
  // An id value of 0 stands for no shake.
  const float shake = sheet.shake_id.value() != 0 ? dk_shake_offset(context, sheet.shake_id) : 0.0f;
  const bool popup_open = ui::any_popup_open(context);
  // Kept from before the frame opens, so the body and footer callbacks run with the caller's style
  // rather than whatever the surface has set.
  const ui::StyleHandle caller_style = context.style();

  detail::DialogFrameSpec spec;
  spec.id = sheet.id;
  spec.width = sizes.width;
  // Shake moves the sheet sideways while the entrance moves it vertically, so the two can run
  // together.
  spec.offset = {shake, motion.offset};
  spec.backdrop = motion.fade;
  spec.lift = motion.settle;
  spec.edge = motion.quick_fade;
  spec.surface_opacity = motion.quick_fade;
  if (sheet.measure_first) spec.measure_reason = kSheetMeasureReason;
  spec.dismiss_on_backdrop = sheet.dismiss_on_backdrop;
  spec.dismiss_on_escape = sheet.dismiss_on_escape;
  spec.arm_on_press = false;
  spec.popup_open = popup_open;

  SheetOutcome outcome;
  // Set by either close button and merged with the frame's own dismissal at the end.
  bool closed = false;
  const float w = sizes.width;
  auto content = [&](ui::Ui& surface) {
    const Rect top = surface.max_rect();
    float header_height = 0.0f;
    float spacing = 22.0f;
    if (sheet.header) {
      header_height = sheet_header(surface, theme, sheet, w, closed);
      spacing = 14.0f;
    }
    const float bottom = has_footer ? 16.0f : 20.0f;
    // What remains of the maximum height for the body. With 600 in all, a header of 69 and a
    // footer of 58 it is 600 - 69 - 14 - 16 - 58 - 4 = 439. The max with 64 in the call below is
    // the floor that finally applies.
    const float body_max = std::max(
        sizes.max_height - header_height - spacing - bottom - sizes.footer_height - 4.0f, 40.0f);
    // The sheet's id is mixed in, so the scroll bodies of two sheets have different ids.
    const float visible = detail::dialog_scroll_body(
        surface, ui::Id::make("dk-body-scroll").with(sheet.id.value()),
        {top.min.x + 22.0f, top.min.y + header_height + spacing}, std::max(w - 44.0f, 60.0f), 0.0f,
        std::max(body_max, 64.0f), [&](ui::Ui& inner) {
          inner.set_style(caller_style);
          const SheetFlags flags = body(inner);
          outcome.first_flag = flags.first;
          outcome.second_flag = flags.second;
        });
    // Claims the gap, the visible part of the body and the bottom margin, so that the separator
    // and the footer band start below them.
    surface.allocate({w, spacing + visible + bottom});
    if (!has_footer) return;
    sheet_separator(surface, w, theme.border);
    const float band_top = surface.min_rect().max.y;
    const detail::ShapeSlot slot = detail::reserve_shape_slot(surface);
    float content_height = 0.0f;
    // The height of 10000 leaves the footer free to take what it needs; the real height is read
    // back from its min_rect.
    surface.scope(ui::Id::make("dk-footer"),
                  Rect::from_min_size({top.min.x + 22.0f, band_top + 13.0f}, {w - 44.0f, 10000.0f}),
                  [&](ui::Ui& inner) {
                    inner.set_style(caller_style);
                    footer(inner);
                    content_height = inner.min_rect().height();
                  });
    const Rect band = surface.allocate({w, 13.0f + content_height + 13.0f});
    const Color32 fill =
        theme.dark ? kit_color_lerp(theme.background, theme.surface, 0.48f) : theme.surface;
    detail::paint_into_slot(surface, slot, [&] {
      surface.painter().rect_filled(band, CornerRadius{0.0f, 0.0f, 12.0f, 12.0f}, fill);
    });
    // The extra 1 is the separator. Content of 40 gives 13 + 40 + 13 + 1 = 67, while content of 30
    // gives 57 and is raised to 58.
    const float measured = std::max(band.height() + 1.0f, kSheetDefaultFooter);
    const auto stored = context.memory().get_temp<float>(sheet.id.with("dk-footer-h"));
    // A changed height takes effect in the next frame, hence the repaint. The tolerance of half a
    // unit keeps rounding differences from requesting repaints without end.
    if (std::fabs(measured - stored.value_or(kSheetDefaultFooter)) > 0.5f) {
      context.memory().insert_temp<float>(sheet.id.with("dk-footer-h"), measured);
      context.request_repaint();
    }
  };
  auto over = [&](ui::Ui& container, Rect surface) {
    // A header already holds its own close button, so the floating one appears only on sheets
    // without a header.
    if (sheet.header || !sheet.show_close) return;
    const Rect place{{surface.max.x - 10.0f - 30.0f, surface.min.y + 10.0f},
                     {surface.max.x - 10.0f, surface.min.y + 10.0f + 30.0f}};
    if (sheet_close_button(container, sheet.close_label, place)) closed = true;
  };
  const detail::DialogFrameResult frame =
      detail::dialog_frame_show(context, spec, theme, content, over);
  outcome.surface_rect = frame.surface;
  outcome.dismissed = frame.dismissed || closed;
  return outcome;
}

}  // namespace veltrane::kit
