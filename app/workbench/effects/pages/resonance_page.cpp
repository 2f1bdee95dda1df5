// The resonance suppressor's page.
#include "app/workbench/effects/pages/resonance_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/graph/effect_parameter_descriptor.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;

// Draws the resonance suppressor's page: tabs, a bar with the detection range, and the rows of the
// selected tab. The stored low and high limits first go through resolve_resonance_detection_band,
// and both the bar and its text use the resolved band. Keys without a place on the page map to 3,
// one past the last of the three tabs, so the row loop skips them. The loop walks the descriptors
// itself because it renames two labels on the way.
std::size_t resonance_tab(P key) noexcept {
  switch (key) {
    case P::ResonanceLowHz:
    case P::ResonanceHighHz:
    case P::ResonanceProminenceDb:
    case P::ThresholdDb:
      return 0;
    case P::RangeDb:
    case P::Q:
    case P::ResonancePersistenceMs:
    case P::AttackMs:
    case P::ReleaseMs:
      return 1;
    case P::Mix:
    case P::ResonanceDifference:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

// Both limits are rounded to whole hertz before effect_page_number handles them for the catalogue,
// so 119.6 enters as "120". The unit is written once, after the high limit.
std::string resonance_range_text(const kit::Catalogue& catalogue, double low_hz, double high_hz) {
  std::string text;
  text.assign(workbench_text(catalogue, "Detection range"));
  text.append(" · ");
  text.append(effect_page_number(catalogue, fmt::format("{:.0f}", low_hz)));
  text.append("–");
  text.append(effect_page_number(catalogue, fmt::format("{:.0f}", high_hz)));
  text.append(" Hz");
  return text;
}

// The 12500 Hz cap takes over at rates above roughly 29762 Hz. At 22050 the axis ends at 9261 Hz,
// while at 48000 the product is 20160 and the cap applies.
double resonance_axis_top(float sample_rate) noexcept {
  return std::min(0.42 * static_cast<double>(sample_rate), 12500.0);
}

void draw_resonance_suppressor_page(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const bool difference = effect_page_value(page, P::ResonanceDifference, kMultibandControl) == 1.0;
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::ResonanceSuppressor, "resonance-page", node,
      {"Detection", "Reduction", "Output"}, frame->catalogue, "effect-resonance-pages", intents);
  const fx::ResonanceDetectionBand band = fx::resolve_resonance_detection_band(
      static_cast<float>(frame->rate),
      effect_page_value(page, P::ResonanceLowHz, kMultibandControl),
      effect_page_value(page, P::ResonanceHighHz, kMultibandControl));
  // This string must stay a named local: the view below may point into it and is read until the
  // plot is painted.
  const std::string range = resonance_range_text(frame->catalogue, band.low, band.high);
  // While difference monitoring is on, its notice replaces the range as the visible text. The
  // range is still handed to the plot as a separate argument.
  const std::string_view shown = difference
                                     ? workbench_text(frame->catalogue, "Difference monitoring on")
                                     : std::string_view(range);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  FramedPlot plot = begin_framed_plot(ui, theme, "resonance-range", 36.0f, shown,
                                      "effect-resonance-range", range, 5.0f);
  if (plot.painter) {
    const ui::Rect r = plot.frame.rect;
    ui::Painter& painter = *plot.painter;
    const ui::Rect track{{r.min.x + 8.0f, r.max.y - 10.0f}, {r.max.x - 8.0f, r.max.y - 5.0f}};
    painter.rect_filled(track, ui::CornerRadius::same(2.0f), theme.border);
    // The axis takes its ends from the track, so the filled part lines up with the track painted
    // beneath it.
    const LogAxis axis{90.0, resonance_axis_top(static_cast<float>(frame->rate)), track.min.x,
                       track.max.x};
    // The kit names the strong accent `accent_text`.
    painter.rect_filled(ui::Rect{{axis.x(band.low), track.min.y}, {axis.x(band.high), track.max.y}},
                        ui::CornerRadius::same(2.0f), theme.accent_text);
    paint_plot_text(painter, {r.min.x + 8.0f, r.min.y + 5.0f},
                    {kit::KitAlign::Min, kit::KitAlign::Min}, shown, 11.0f, false,
                    difference ? theme.warning : theme.text_muted);
  }
  ui.scope([&](ui::Ui& rows) {
    set_effect_page_gap(rows, rows.max_rect().width() < kEffectPageNarrowWidth ? 1.0f : 3.0f);
    for (const fx::EffectParameterDescriptor& descriptor : page.descriptors) {
      if (resonance_tab(descriptor.key) != tab) continue;
      // The descriptor is copied because the page's own list is constant. The new labels therefore
      // hold for this row alone, and the key, limits and unit stay as they were.
      fx::EffectParameterDescriptor row = descriptor;
      if (row.key == P::AttackMs) row.label = "Attack time";
      if (row.key == P::ReleaseMs) row.label = "Release time";
      effect_page_row_show(rows, context, state, *page.node, row, intents, frame->rate);
    }
  });
}

}  // namespace veltrane::workbench
