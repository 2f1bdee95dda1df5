// The kit's general modal dialog: backdrop, header with badge, title and
// close button, a scrolling body and an optional footer whose height is
// measured and settles one frame later.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/ui/controls/button.hpp"
#include "kit/ui/dialogs/dialog_frame.hpp"
#include "kit/ui/dialogs/dialogs.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;
using ui::Vec2;

// Stands in for the footer's height until one has been measured, and is also the least height that
// `kit_modal_show` records.
constexpr float kModalDefaultFooter = 54.0f;

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

struct ModalColors {
  Color32 separator;
  Color32 footer_fill;
  Color32 header_fill;
};

// The braces fill `ModalColors` by position, so reordering its fields would swap the colours. A
// light theme uses its colours unblended.
ModalColors modal_colors(const KitTheme& theme) {
  if (!theme.dark) return {theme.border, theme.surface, theme.surface_raised};
  return {kit_color_lerp(theme.border, theme.surface_raised, 0.3f),
          kit_color_lerp(theme.background, theme.surface, 0.48f),
          kit_color_lerp(theme.surface_raised, theme.surface, 0.24f)};
}

// Takes up one point of height, which the body position and the recorded footer height in
// `kit_modal_show` both add back.
void modal_separator(ui::Ui& ui, float width, Color32 color) {
  const Rect r = ui.allocate({width, 1.0f});
  ui.painter().line_segment({r.min.x, r.center().y}, {r.max.x, r.center().y}, {1.0f, color});
}

// The header band; returns its height.
float modal_header(ui::Ui& ui, const KitTheme& theme, float width, const ModalDialog& dialog,
                   Color32 fill, bool& dismissed) {
  const Rect top = ui.max_rect();
  // Reserved before the badge and title are painted: the band's height is known only after the
  // title has wrapped, yet its fill must lie beneath them.
  const detail::ShapeSlot slot = detail::reserve_shape_slot(ui);
  const float spacing_x = ui.style()->spacing.item_spacing.x;
  const bool badge = dialog.intent != DialogIntent::None;
  // What the margins, close button and badge leave over: at width 420 with a spacing of 8 it is
  // 420 - 36 - 38 - 60 = 286. The floor of 32 keeps the wrap width positive in a narrow dialog.
  const float title_width =
      std::max(width - 36.0f - (dialog.show_close ? 30.0f + spacing_x : 0.0f) -
                   (badge ? 44.0f + 2.0f * spacing_x : 0.0f),
               32.0f);
  float x = top.min.x + 20.0f;
  const float y = top.min.y + 15.0f;
  float row_height = 0.0f;
  if (badge) {
    ui.scope(
        ui::Id::make("badge"), Rect::from_min_size({x, y}, {34.0f, 34.0f}), [&](ui::Ui& inner) {
          const Rect r = inner.allocate({34.0f, 34.0f});
          Painter painter = inner.painter();
          const bool light = !theme.dark;
          const Color32 c = detail::intent_color(theme, dialog.intent);
          Color32 badge_fill;
          Color32 outline;
          // None never gets here, as it has no badge; the other intents tint the surface and
          // border with their own colour.
          if (dialog.intent == DialogIntent::Neutral) {
            badge_fill =
                light ? theme.surface : kit_color_lerp(theme.surface, theme.surface_raised, 0.55f);
            outline = theme.border;
          } else {
            badge_fill = kit_color_lerp(theme.surface, c, light ? 0.09f : 0.15f);
            outline = kit_color_lerp(theme.border, c, light ? 0.24f : 0.34f);
          }
          painter.rect_filled(r, CornerRadius::same(8.0f), badge_fill);
          painter.rect_stroke(r, CornerRadius::same(8.0f), {1.0f, outline}, ui::StrokeKind::Inside);
          paint_kit_icon(
              dialog.icon, painter,
              Rect::from_min_size({r.center().x - 8.25f, r.center().y - 8.25f}, {16.5f, 16.5f}), c);
        });
    x += 34.0f + 8.0f + spacing_x;
    row_height = 34.0f;
  }
  // The large height only gives the title room to wrap; the height used is the one the title block
  // returns.
  ui.scope(ui::Id::make("title"), Rect::from_min_size({x, y}, {title_width, 10000.0f}),
           [&](ui::Ui& inner) {
             row_height = std::max(
                 row_height, kit_dialog_title_block(inner, title_width, dialog.title,
                                                    dialog.subtitle, theme.text, theme.text_muted));
           });
  if (dialog.show_close) {
    const Rect place{{top.min.x + width - 16.0f - 28.0f, y},
                     {top.min.x + width - 16.0f, y + 28.0f}};
    ui.scope(ui::Id::make("close"), place, [&](ui::Ui& inner) {
      const ui::Response response =
          kit_icon_button_show(inner, {dialog.close_label, KitIcon::Close, KitStatus::None,
                                       ButtonVariant::Ghost, IconButtonSize::Medium, false});
      // Only ever set to true, so the caller must start the flag at false.
      if (response.clicked) dismissed = true;
    });
    row_height = std::max(row_height, 28.0f);
  }
  // The tallest of badge, title block and close button sets the row: with just the 34 point badge
  // the band is 15 + 34 + 13 = 62.
  const float height = 15.0f + row_height + 13.0f;
  const Rect band = ui.allocate({width, height});
  detail::paint_into_slot(ui, slot, [&] {
    ui.painter().rect_filled(band, CornerRadius{12.0f, 12.0f, 0.0f, 0.0f}, fill);
  });
  return height;
}

}  // namespace

// Both limits bend to the screen: a requested width of 100 becomes 180, but on a safe width of 150
// it becomes 150. The height works the same way with 120.
ModalSizes kit_modal_sizes(ui::Context& context, const ModalDialog& dialog, bool has_footer) {
  const Rect safe = kit_screen_safe_rect(context);
  ModalSizes sizes;
  const float safe_w = safe.width();
  const float safe_h = safe.height();
  // NaN needs its own test because `std::min` would return it when it is the first argument.
  sizes.width = std::isnan(dialog.width) ? safe_w : std::min(dialog.width, safe_w);
  sizes.width = std::max(sizes.width, std::min(safe_w, 180.0f));
  const float wanted_h =
      dialog.max_height && !std::isnan(*dialog.max_height) ? *dialog.max_height : safe_h;
  sizes.max_height = std::max(std::min(wanted_h, safe_h), std::min(safe_h, 120.0f));
  sizes.content_width = std::max(sizes.width - 40.0f, 40.0f);
  if (has_footer) {
    // Last measured by `kit_modal_show` in an earlier frame, so a footer that changes height is
    // sized correctly one frame late.
    sizes.footer_height = context.memory()
                              .get_temp<float>(dialog.id.with("footer-height"))
                              .value_or(kModalDefaultFooter);
  }
  return sizes;
}

// The animation has no explicit start or end: each call stamps the current pass, and a gap in the
// stamps means that the dialog was closed and is opening anew.
ModalEntry kit_modal_chrome(ui::Context& context, ui::Id id, bool skip) {
  // The default entry is the finished state, and no record is written.
  if (skip || kit_theme_for_ctx(context).reduced_motion) return {};
  double now = context.time();
  if (!std::isfinite(now)) now = 0.0;
  const std::uint64_t pass = context.cumulative_pass_nr();
  const ui::Id key = id.with("vevud-modal-enter");
  double start = now;
  if (auto stored = context.memory().get_temp<ModalEnterRecord>(key)) {
    // A record from pass 10 keeps its start time in pass 11 but restarts in pass 12. The check for
    // the maximum stops the addition from wrapping to 0.
    const std::uint64_t next =
        stored->pass == std::numeric_limits<std::uint64_t>::max() ? stored->pass : stored->pass + 1;
    if (next >= pass) start = stored->start;
  }
  context.memory().insert_temp<ModalEnterRecord>(key, {start, pass});
  const double e = std::max(now - start, 0.0);
  // Nothing else here asks for the next frame, so without this the entry could stall until some
  // input arrives.
  if (e < 0.22) context.request_repaint();
  // Cubic ease-out: halfway through the time, the value is already 0.875.
  auto ease = [](double v) {
    const double u = 1.0 - std::clamp(v, 0.0, 1.0);
    return 1.0 - u * u * u;
  };
  const double x = std::clamp(e / 0.22, 0.0, 1.0);
  ModalEntry entry;
  entry.backdrop = clamp01(ease(e / 0.17));
  entry.edge = clamp01(ease(e / 0.13));
  // The divisor is the numerator's value at x = 1, that is 1 - 9e^-8, so the lift ends at 1 and
  // the offset at 0. Changing the 8 means recomputing it.
  entry.lift = clamp01((1.0 - std::exp(-8.0 * x) * (1.0 + 8.0 * x)) / 0.99698085);
  entry.offset = (1.0f - entry.lift) * 12.0f;
  return entry;
}

ModalOutcome kit_modal_show(ui::Context& context, const ModalDialog& dialog, const DialogBody& body,
                            const DialogBody& footer) {
  const KitTheme theme = kit_theme_for_ctx(context);
  const bool has_footer = static_cast<bool>(footer);
  const ModalSizes sizes = kit_modal_sizes(context, dialog, has_footer);
  // Read before the body and footer run, so a popup they open or close in this frame does not
  // change the answer.
  const bool popup_open = ui::any_popup_open(context);
  const ModalEntry entry = kit_modal_chrome(context, dialog.id, dialog.measure_first);
  const ModalColors colors = modal_colors(theme);
  // Taken before the frame is built, so that the body and footer are drawn in the caller's style.
  const ui::StyleHandle caller_style = context.style();

  detail::DialogFrameSpec spec;
  spec.id = dialog.id;
  spec.width = sizes.width;
  spec.offset = {0.0f, entry.offset};
  spec.backdrop = entry.backdrop;
  spec.lift = entry.lift;
  spec.edge = entry.edge;
  if (dialog.measure_first) spec.measure_reason = kModalMeasureReason;
  spec.dismiss_on_backdrop = dialog.dismiss_on_backdrop;
  spec.dismiss_on_escape = dialog.dismiss_on_escape;
  spec.arm_on_press = true;
  spec.popup_open = popup_open;

  bool closed = false;
  const float w = sizes.width;
  const detail::DialogFrameResult frame =
      detail::dialog_frame_show(context, spec, theme, [&](ui::Ui& surface) {
        const Rect top = surface.max_rect();
        const float header = modal_header(surface, theme, w, dialog, colors.header_fill, closed);
        modal_separator(surface, w, colors.separator);
        const float bottom = has_footer ? 14.0f : 20.0f;
        // Subtracts the 16 above the body and the 14 or 20 below it, along with the header and
        // footer: a maximum of 584 and a header of 62 leave 483 without a footer and 435 with the
        // default one. The floor of 0 covers screens too small for the rest.
        const float body_max = std::max(
            sizes.max_height - header - (has_footer ? 30.0f : 36.0f) - sizes.footer_height - 3.0f,
            0.0f);
        const float body_top = top.min.y + header + 1.0f;
        // The dialog's id is part of the scroll id, which keeps the scroll state of different
        // modals apart.
        const float visible =
            detail::dialog_scroll_body(surface, ui::Id::make("modal-body").with(dialog.id.value()),
                                       {top.min.x + 20.0f, body_top + 16.0f}, sizes.content_width,
                                       0.0f, body_max, [&](ui::Ui& inner) {
                                         inner.set_style(caller_style);
                                         body(inner);
                                       });
        surface.allocate({w, 16.0f + visible + bottom});
        if (!has_footer) return;
        modal_separator(surface, w, colors.separator);
        const float band_top = surface.min_rect().max.y;
        // As in the header, the fill needs a height that is known only after the content has run.
        const detail::ShapeSlot slot = detail::reserve_shape_slot(surface);
        float content_height = 0.0f;
        surface.scope(
            ui::Id::make("footer"),
            Rect::from_min_size({top.min.x + 20.0f, band_top + 12.0f}, {w - 40.0f, 10000.0f}),
            [&](ui::Ui& inner) {
              inner.set_style(caller_style);
              footer(inner);
              content_height = inner.min_rect().height();
            });
        const Rect band = surface.allocate({w, 12.0f + content_height + 12.0f});
        detail::paint_into_slot(surface, slot, [&] {
          surface.painter().rect_filled(band, ui::CornerRadius{0.0f, 0.0f, 12.0f, 12.0f},
                                        colors.footer_fill);
        });
        // Includes the separator: content of 30 gives a band of 54 and a measured 55.
        const float measured = std::max(band.height() + 1.0f, kModalDefaultFooter);
        const auto stored = context.memory().get_temp<float>(dialog.id.with("footer-height"));
        // The half point of tolerance keeps rounding differences from causing a repaint every
        // frame.
        if (!stored || std::fabs(measured - *stored) > 0.5f) {
          // A first measurement that matches the default is not stored, as `kit_modal_sizes`
          // already assumes it; this saves a repaint.
          if (!(stored == std::nullopt && std::fabs(measured - kModalDefaultFooter) <= 0.5f)) {
            context.memory().insert_temp<float>(dialog.id.with("footer-height"), measured);
            context.request_repaint();
          }
        }
      });
  // The close button counts even when backdrop and escape dismissal are both switched off.
  return {frame.surface, frame.dismissed || closed};
}

}  // namespace veltrane::kit
