/*
 * Draws a progress track with an optional header and either a fill that follows the value or a
 * sweeping band for busy tasks. The shown value comes from a transition keyed by the bar's id, so
 * the id has to stay the same from frame to frame for the fill to glide. Layout, interaction and
 * animation requests run before the visibility check, and painting follows it. The header takes
 * its text from the caller or from the percentage helpers, which also supply the accessibility
 * value.
 */
#include "kit/ui/controls/progress_bar.hpp"

#include <algorithm>
#include <cmath>

#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/i18n/language_state.hpp"
#include "kit/ui/motion/transition.hpp"

namespace veltrane::kit {
namespace {

using ui::CornerRadius;

Color32 fill_color(const KitTheme& theme, KitStatus status) {
  switch (status) {
    case KitStatus::Neutral:
      return theme.text_muted;
    case KitStatus::Success:
      return theme.success;
    case KitStatus::Warning:
      return theme.warning;
    case KitStatus::Danger:
      return theme.danger;
    default:
      return theme.accent;
  }
}

// The caller's own text wins even when busy; a percentage is left out then, as there is no amount
// to report.
std::optional<std::string> right_text(const ui::Context& context, const KitProgressBar& bar) {
  if (bar.value_text) return bar.value_text;
  if (bar.show_percent && !bar.busy) {
    // English applies when no active language is stored.
    const Language language = active_language_from_memory(context).value_or(Language::English);
    return format_percent(language, kit_percent_of(bar.value));
  }
  return std::nullopt;
}

void paint_header(ui::Ui& ui, const KitTheme& theme, const KitProgressBar& bar,
                  const std::optional<std::string>& right) {
  const Rect header = ui.allocate({detail::at_least(ui.max_rect().width(), 32.0f), 16.0f});
  ui.ctx().interact(header, ui.id().with("header"), ui::Sense::hover());
  if (!detail::is_visible(ui, header)) return;
  Painter painter = ui.painter();
  const float cy = header.center().y;
  float reserve = 0.0f;
  // The right text goes first because its painted width decides what the label may use: in a
  // 200-wide header a 40-wide text reserves 48 and leaves 152.
  if (right) {
    const Rect r =
        kit_paint_centered_text(painter, {header.max.x, cy}, {KitAlign::Max, KitAlign::Center},
                                *right, ui::FontId{11.5f, "proportional"}, theme.text_muted);
    reserve = r.width() + 8.0f;
  }
  if (bar.label) {
    const float max_width = std::max(header.width() - reserve, 16.0f);
    const KitTextGalley text =
        kit_text_galley(painter, *bar.label, ui::FontId{12.0f, "proportional"}, max_width);
    kit_paint_text_galley(painter, {header.min.x, cy - text.galley->size.y / 2.0f}, text.galley,
                          theme.text);
  }
}

}  // namespace

std::uint32_t kit_percent_of(float value) {
  // Widened to double before scaling; 0.456 becomes 45.6 and rounds to 46.
  const double percent = std::round(static_cast<double>(value) * 100.0);
  // Written as a negation so that NaN, which fails every ordering comparison, also gives 0.
  if (!(percent > 0.0)) return 0;
  // Converting a double beyond the integer's range is undefined, so the limit is applied before
  // the cast.
  if (percent >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(percent);
}

std::string format_percent(Language language, std::uint32_t percent) {
  std::string text = std::to_string(percent);
  switch (language) {
    case Language::German:
    case Language::French:
    case Language::Spanish:
    case Language::Russian:
      // The two escaped bytes are the UTF-8 form of the no-break space, which keeps number and
      // sign on one line.
      text += "\xc2\xa0%";
      break;
    default:
      text += "%";
      break;
  }
  return text;
}

Response kit_progress_bar_show(ui::Ui& outer, const KitProgressBar& bar) {
  ui::Context& context = outer.ctx();
  const KitTheme theme = kit_theme_for_ui(outer);
  const ui::Id id = outer.id().with(bar.id_salt);
  const bool motion = context.enabled() && !theme.reduced_motion;
  // A busy bar skips the transition, since its value means nothing.
  const float f =
      bar.busy ? 0.0f
               : kit_transition_value(0.14f, TransitionCurve::Linear, context, id.with("fill"),
                                      bar.value, theme.reduced_motion, false)
                     .value;
  const Color32 color = fill_color(theme, bar.status);
  Response response;
  outer.scope([&](ui::Ui& ui) {
    ui.set_style(
        ui::rewrite_style(*ui.style(), [](ui::Style& s) { s.spacing.item_spacing.y = 5.0f; }));
    const std::optional<std::string> right = right_text(context, bar);
    if (right || bar.label) paint_header(ui, theme, bar, right);

    const float height = detail::at_least(bar.height, 0.0f);
    const Rect track = ui.allocate({detail::at_least(ui.max_rect().width(), 32.0f), height});
    // The returned response belongs to the track; hovering the header does not show up in it.
    response = context.interact(track, id, ui::Sense::hover());
    // The value is the bare number without a percent sign, and empty while busy.
    detail::describe_widget(context, response, "progressbar", bar.label.value_or(""),
                            bar.busy ? "" : std::to_string(kit_percent_of(bar.value)));

    const float busy_phase =
        kit_animation_cycle_phase(1.2, context, id.with("busy"), theme.reduced_motion, bar.busy);
    float fill_left = track.min.x;
    float fill_length = 0.0f;
    const float width = track.width();
    if (bar.busy) {
      // Phases 0 to 1 carry the band's left edge from -0.3 to 1, so it slides in from the left and
      // out at the right. Phase 0.5 gives 0.35, which is also where the band rests without motion.
      const float k = motion ? busy_phase * 1.3f - 0.3f : 0.35f;
      // Cuts the band to the track: at k = -0.17 it covers 0 to 0.13.
      const float s = std::max(k, 0.0f);
      const float e = std::min(k + 0.3f, 1.0f);
      fill_left += s * width;
      fill_length = std::max(e - s, 0.0f) * width;
    } else {
      // std::clamp would return NaN as it is, and the fill would get a NaN width.
      const float e = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, 1.0f);
      fill_length = e * width;
    }
    const bool filled = fill_length > 0.5f;
    // Keeps a tiny fill at least as long as it is high, so its rounded ends fit: 1 % of a 200 by 6
    // track is 2 long and becomes 6. It runs after `filled` is decided, so an empty bar stays
    // empty.
    if (filled && !bar.busy) fill_length = std::max(fill_length, std::min(width, height));
    // The sheen runs just while the fill is still travelling toward the value; it stops once they
    // are within 0.002.
    const bool sheen_on = filled && !bar.busy && motion && f >= 0.01f && f < 0.995f &&
                          std::fabs(f - bar.value) > 0.002f && fill_length > 14.0f;
    const float sheen_phase =
        kit_animation_cycle_phase(1.35, context, id.with("sheen"), false, sheen_on);
    if (!detail::is_visible(ui, track)) return;

    Painter painter = ui.painter();
    const float r = static_cast<float>(kit_round_byte(height / 2.0f));
    painter.rect_filled(track, CornerRadius::same(r),
                        kit_color_lerp(theme.surface, theme.border, theme.dark ? 0.42f : 0.48f));
    if (!filled) return;
    const Rect fill{{fill_left, track.min.y}, {fill_left + fill_length, track.max.y}};
    // Thin bars get no halo around the fill.
    if (height >= 5.0f) {
      const Rect halo{{fill.min.x - 1.5f, fill.min.y - 1.5f},
                      {fill.max.x + 1.5f, fill.max.y + 1.5f}};
      painter.rect_filled(halo, CornerRadius::same(static_cast<float>(kit_round_byte(r + 1.5f))),
                          color.linear_multiply(0.18f));
    }
    painter.rect_filled(fill, CornerRadius::same(r), color);
    if (!sheen_on) return;
    Painter clipped = painter.with_clip_rect(fill);
    const float w = std::clamp(0.34f * fill_length, 16.0f, 72.0f);
    // Phase 0 puts the band wholly left of the fill and phase 1 wholly right of it, so with the
    // clip it enters and leaves without a jump. A fill 100 long has a band 34 wide.
    const float band_left = (fill_length + w) * sheen_phase + fill.min.x - w;
    const std::uint8_t band = theme.dark ? 0x40 : 0x60;
    clipped.rect_filled({{band_left, fill.min.y}, {band_left + w, fill.max.y}},
                        CornerRadius::same(r), Color32::from_premultiplied(band, band, band, band));
    // Brightens the last 4 points, the fill's leading edge.
    const float edge_left = std::max(fill.max.x - 4.0f, fill.min.x);
    clipped.rect_filled(
        {{edge_left, fill.min.y}, {edge_left + std::min(fill_length, 4.0f), fill.max.y}},
        CornerRadius::same(r), Color32::from_premultiplied(0x5A, 0x5A, 0x5A, 0x5A));
  });
  return response;
}

}  // namespace veltrane::kit
