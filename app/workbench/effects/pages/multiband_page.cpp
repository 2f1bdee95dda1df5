// The multiband compressor's page and the crossover response plot.
#include "app/workbench/effects/pages/multiband_page.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/kernels/crossovers.hpp"
#include "core/fx/units/multiband/band_split.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;

// 0, 1 or 2 for the band keys of the compressor; 3 for overview keys.
std::size_t compressor_band(P key) noexcept {
  // Compares numeric values, so it relies on each band's keys forming one unbroken run in the
  // enumeration, from its threshold to its detector time. A key inserted inside a run joins that
  // band, and one outside all three runs lands on the overview tab.
  const auto k = static_cast<std::uint16_t>(key);
  if (k >= static_cast<std::uint16_t>(P::LowThresholdDb) &&
      k <= static_cast<std::uint16_t>(P::LowDetectorMs)) {
    return 0;
  }
  if (k >= static_cast<std::uint16_t>(P::MidThresholdDb) &&
      k <= static_cast<std::uint16_t>(P::MidDetectorMs)) {
    return 1;
  }
  if (k >= static_cast<std::uint16_t>(P::HighThresholdDb) &&
      k <= static_cast<std::uint16_t>(P::HighDetectorMs)) {
    return 2;
  }
  return 3;
}

}  // namespace

// Keeps the axis just below half the sample rate: 44100 Hz gives 21609 Hz, while 96000 Hz would
// give 47040 and is held at 24000.
double crossover_plot_top(float sample_rate) noexcept {
  return std::min(0.49 * static_cast<double>(sample_rate), 24000.0);
}

// Steps evenly in the logarithm, so points are equally spaced on the plot's axis. With a top of
// 24000 Hz each step multiplies the frequency by about 1.16.
std::vector<double> crossover_plot_frequencies(float sample_rate, double low_hz, double high_hz) {
  const double top = crossover_plot_top(sample_rate);
  const double ln20 = std::log(20.0);
  const double step = (std::log(top) - ln20) / 48.0;
  std::vector<double> frequencies;
  frequencies.reserve(51);
  for (int i = 0; i <= 48; ++i) frequencies.push_back(std::exp(ln20 + i * step));
  // The resolved crossovers are added as points of their own, so the curves are sampled exactly at
  // the marker lines and not just near them.
  const auto [low, high] = fx::multiband_resolve_crossovers(sample_rate, low_hz, high_hz);
  frequencies.push_back(low);
  frequencies.push_back(high);
  // The two extra points were appended at the end, and the curves join neighbouring points, so
  // without sorting the line would run back across the plot. A crossover that falls on a step
  // merely repeats a point.
  std::sort(frequencies.begin(), frequencies.end());
  return frequencies;
}

// Resolves the crossovers from the same inputs as the frequency list, so the weights belong to the
// frequencies inserted there.
CrossoverCurves crossover_response_curves(float sample_rate, double low_hz, double high_hz) {
  CrossoverCurves curves;
  curves.frequencies = crossover_plot_frequencies(sample_rate, low_hz, high_hz);
  const auto [low, high] = fx::multiband_resolve_crossovers(sample_rate, low_hz, high_hz);
  for (std::vector<double>& band : curves.gains_db) band.reserve(curves.frequencies.size());
  // Every frequency adds one value to each band, which keeps index i the same point in all four
  // lists. The plot relies on that.
  for (const double f : curves.frequencies) {
    const std::array<double, 3> gains =
        fx::multiband_band_weights(sample_rate, fx::Crossovers{low, high}, f);
    for (std::size_t b = 0; b < 3; ++b) {
      // The floor keeps the logarithm away from zero, where it would give minus infinity. A weight
      // of 0.5 becomes about -6 dB.
      curves.gains_db[b].push_back(20.0 * std::log10(std::max(gains[b], 1e-8)));
    }
  }
  return curves;
}

// Each path returns the frame's response, so callers can record the widget even when nothing was
// painted. The band argument matters just while highlighting is on.
ui::Response draw_crossover_response_plot(ui::Ui& ui, float sample_rate, double low_hz,
                                          double high_hz, bool highlight, std::size_t band,
                                          std::string_view description, float height) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  // The kit names the strong accent `accent_text`.
  const std::array<ui::Color32, 3> colours{theme.accent_text, theme.success, theme.warning};
  const PlotFrame frame = allocate_plot_frame(ui, "crossover-response", height, description);
  const ui::Rect r = frame.rect;
  if (!frame.visible) return frame.response;
  ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(r));
  paint_plot_frame(painter, theme, r, 6.0f);
  // Plots under 48 high get smaller insets. The drive page's narrow plot of 42 keeps 23 for the
  // curves this way, where the larger insets would leave 14.
  const bool small = height < 48.0f;
  const ui::Rect inner{{r.min.x + 33.0f, r.min.y + (small ? 6.0f : 10.0f)},
                       {r.max.x - 10.0f, r.max.y - (small ? 13.0f : 18.0f)}};
  if (!(inner.max.x > inner.min.x) || !(inner.max.y > inner.min.y)) return frame.response;
  const double top = crossover_plot_top(sample_rate);
  // Uses the same top as the frequency list, so the curves end at the right edge.
  const LogAxis axis{20.0, top, inner.min.x, inner.max.x};
  // Levels outside the axis are held at its edge: -160 dB is drawn on the bottom line like -48,
  // and -12 lies a quarter of the way down.
  const auto level_y = [&](double db) {
    const double level = std::clamp(db, -48.0, 0.0);
    return inner.min.y + static_cast<float>(level / -48.0) * (inner.max.y - inner.min.y);
  };
  const ui::Stroke grid{1.0f, theme.border};
  const kit::KitAnchor right_centre{kit::KitAlign::Max, kit::KitAlign::Center};
  for (const double db : {0.0, -24.0, -48.0}) {
    const float y = level_y(db);
    painter.line_segment({inner.min.x, y}, {inner.max.x, y}, grid);
    const std::string_view text = db == 0.0   ? workbench_text(catalogue, "0 dB")
                                  : db == -24 ? std::string_view("-24")
                                              : std::string_view("-48");
    paint_plot_text(painter, {inner.min.x - 5.0f, y}, right_centre, text, 9.0f, true,
                    theme.text_muted);
  }
  paint_frequency_grid(painter, theme, axis, inner, 2.0f);
  const auto [low, high] = fx::multiband_resolve_crossovers(sample_rate, low_hz, high_hz);
  const ui::Stroke marker{1.0f, scaled_plot_colour(theme.text_muted, 0.55f)};
  for (const double f : {low, high}) {
    const float x = axis.x(f);
    painter.line_segment({x, inner.min.y}, {x, inner.max.y}, marker);
  }
  const CrossoverCurves response = crossover_response_curves(sample_rate, low_hz, high_hz);
  std::array<std::vector<ui::Vec2>, 3> curves;
  for (std::size_t b = 0; b < 3; ++b) {
    curves[b].reserve(response.frequencies.size());
    for (std::size_t i = 0; i < response.frequencies.size(); ++i) {
      curves[b].push_back({axis.x(response.frequencies[i]), level_y(response.gains_db[b][i])});
    }
  }
  // Limits the index to the three existing curves, since it is used to index both the curves and
  // the colours.
  const std::size_t lit = std::min<std::size_t>(band, 2);
  // The highlighted band is skipped here and painted afterwards, so it lies on top of the dimmed
  // ones where they cross.
  for (std::size_t b = 0; b < 3; ++b) {
    if (highlight && b == lit) continue;
    painter.line(curves[b], {1.5f, highlight ? scaled_plot_colour(colours[b], 0.45f) : colours[b]});
  }
  // The points can be moved out because this is their last use.
  if (highlight) painter.line(std::move(curves[lit]), {2.0f, colours[lit]});
  return frame.response;
}

// Draws the solo notice, tabs, plot and rows in that order. The crossovers are read from the node
// once and handed to the plot, which resolves them itself.
void draw_multiband_compressor_page(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const double low = effect_page_value(page, P::LowCrossoverHz, kMultibandControl);
  const double high = effect_page_value(page, P::HighCrossoverHz, kMultibandControl);
  const double listen = effect_page_value(page, P::ListenBand, kMultibandControl);
  const bool narrow = ui.max_rect().width() < kEffectPageNarrowWidth;
  if (narrow) set_effect_page_gap(ui, 4.0f);
  // Zero means no band is soloed and takes no space. The values are compared exactly, so a nonzero
  // value other than 1, 2 or 3 is labelled "All bands".
  if (listen != 0.0) {
    const std::string_view band = listen == 1.0   ? "Low band"
                                  : listen == 2.0 ? "Mid band"
                                  : listen == 3.0 ? "High band"
                                                  : "All bands";
    std::string text;
    text.assign(workbench_text(frame->catalogue, "Solo"));
    text.append(" · ");
    text.append(workbench_text(frame->catalogue, band));
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    ui.scope([&](ui::Ui& line) {
      line.set_horizontal(true);
      const ui::Rect rect = line.allocate({std::max(line.max_rect().width(), 0.0f), 18.0f});
      // The line's space is already allocated at this point, so the sizing pass sees the same
      // height without painting.
      if (!line.is_sizing_pass()) {
        ui::Painter painter = line.painter().with_clip_rect(line.clip_rect().intersect(rect));
        paint_plot_text(painter, {rect.min.x, rect.center().y},
                        {kit::KitAlign::Min, kit::KitAlign::Center}, text, 11.0f, false,
                        theme.warning);
      }
      // The painted text is no widget by itself, so a hover area over the same rectangle gives the
      // notice a response to record.
      ui.ctx().record_named_widget(
          "effect-multiband-solo",
          line.ctx().interact(rect, line.id().with("solo"), ui::Sense::hover()));
    });
  }
  const std::size_t tab =
      effect_page_tabs_show(ui, state, EffectPageFamily::Multiband, "multiband-page", node,
                            {"Overview", "Low band", "Mid band", "High band"}, frame->catalogue,
                            "effect-multiband-pages", intents);
  // The narrow height applies to every tab, while a wide page has a taller plot on the overview
  // than on the band tabs.
  const float height = narrow ? 54.0f : (tab == 0 ? 95.0f : 68.0f);
  if (!narrow) ui.allocate({0.0f, 2.0f});
  ui.ctx().record_named_widget(
      "effect-multiband-response",
      draw_crossover_response_plot(
          ui, static_cast<float>(frame->rate), low, high, tab != 0, tab == 0 ? 0 : tab - 1,
          workbench_text(frame->catalogue,
                         "Crossover response before compression. The bands sum at unity gain."),
          height));
  if (!narrow) ui.allocate({0.0f, 2.0f});
  ui.scope([&](ui::Ui& rows) {
    set_effect_page_gap(rows, narrow ? 1.0f : 3.0f);
    // The overview asks for 3, the value the key lookup returns for parameters outside the bands.
    // The other tabs use the same shift by one as the plot, so the rows and the highlighted curve
    // belong to the same band.
    const std::size_t wanted = tab == 0 ? 3 : tab - 1;
    for (const fx::EffectParameterDescriptor& descriptor : page.descriptors) {
      if (compressor_band(descriptor.key) != wanted) continue;
      effect_page_row_show(rows, context, state, *page.node, descriptor, intents, frame->rate);
    }
  });
}

}  // namespace veltrane::workbench
