// The dynamic equalizer's section.
#include "app/workbench/effects/pages/dynamic_eq_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "app/workbench/effects/pages/multiband_page.hpp"
#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/filter/state_variable.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;

// The value of `key`, 0 without a descriptor set or descriptor.
double eq_value(const std::optional<EffectPageNode>& page, P key) {
  if (!page) return 0.0;
  // The descriptor is looked up first, so effect_page_value is asked only for a parameter that the
  // node's descriptor set contains. Callers cannot tell an absent parameter from one whose value
  // is 0.
  const auto found =
      std::find_if(page->descriptors.begin(), page->descriptors.end(),
                   [key](const fx::EffectParameterDescriptor& d) { return d.key == key; });
  if (found == page->descriptors.end()) return 0.0;
  return effect_page_value(*page, key, "dynamic equalizer control");
}

void legend_text(ui::Ui& ui, std::string_view text, ui::Color32 colour) {
  const ui::Painter painter = ui.painter();
  const ui::FontId font{11.0f, "proportional"};
  // Space is reserved before the sizing pass returns, so the measured layout matches the painted
  // one. The 2 points added to the width leave a little room after the text.
  const ui::Rect rect = ui.allocate({kit::kit_text_width(painter, text, font) + 2.0f, 18.0f});
  if (ui.is_sizing_pass()) return;
  ui::Painter clipped = painter.with_clip_rect(ui.clip_rect().intersect(rect));
  paint_plot_text(clipped, {rect.min.x, rect.center().y},
                  {kit::KitAlign::Min, kit::KitAlign::Center}, text, 11.0f, false, colour);
}

}  // namespace

// Lays the entries out in one row, using the colours of the curves where the plot has them. The
// caller passes `sidechain_audible` from the ListenKey parameter, which counts as on from 0.5.
void draw_dynamic_eq_legend(ui::Ui& ui, bool sidechain_audible, const kit::Catalogue& catalogue) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    legend_text(row, workbench_text(catalogue, "Static response"), theme.text);
    // The kit names the strong accent `accent_text`.
    legend_text(row, workbench_text(catalogue, "Full dynamic range"), theme.accent_text);
    if (sidechain_audible) {
      legend_text(row, workbench_text(catalogue, "Sidechain audible"), theme.warning);
    }
  });
}

// Picks the plot's half height in dB as a multiple of 12 that covers the bell at rest and fully
// moved. Gain 10 with range -30 gives levels 10 and -20, so the peak is 20 and the span 24. With
// both at 0 the lower bound still gives 12, which keeps level_y from dividing by zero.
double dynamic_eq_level_span(double gain_db, double range_db) noexcept {
  const double peak = std::max(std::abs(gain_db), std::abs(gain_db + range_db));
  return 12.0 * std::max(1.0, std::ceil(peak / 12.0));
}

std::vector<double> dynamic_eq_plot_frequencies(float sample_rate, double centre_hz, double q) {
  const double top = crossover_plot_top(sample_rate);
  // One slot for the centre and two for each of the six steps make 13, so the writes below cannot
  // overrun the array.
  std::array<double, 13> near{};
  std::size_t count = 0;
  const auto inside = [top](double f) { return f >= 20.0 && f <= top; };
  if (inside(centre_hz)) near[count++] = centre_hz;
  for (int k = 1; k <= 6; ++k) {
    for (const int sign : {-1, 1}) {
      // The extra points sit symmetrically around the centre on a logarithmic scale, and a higher
      // q pulls them closer to follow a narrower bell. For a centre of 1000 Hz and q 1, step 4
      // gives 500 and 2000 Hz; with q 2 it gives about 707 and 1414 Hz. Points outside 20 Hz to
      // `top` are dropped.
      const double f = centre_hz * std::exp2(sign * k / (4.0 * q));
      if (inside(f)) near[count++] = f;
    }
  }
  std::vector<double> frequencies = response_frequency_grid(
      std::log(20.0), std::log(top), 0, 96, std::span<const double>(near.data(), count));
  // The curves are drawn by joining neighbouring entries, so the frequencies must ascend or the
  // lines would run back and forth.
  std::sort(frequencies.begin(), frequencies.end());
  return frequencies;
}

// Evaluates the same bell twice per frequency, once with the resting gain and once with the range
// added. The three vectors share their indices, which the shaded band in draw_dynamic_eq_page
// relies on to pair its points.
DynamicEqCurves dynamic_eq_response_curves(float sample_rate, double centre_hz, double q,
                                           double gain_db, double range_db) {
  DynamicEqCurves curves;
  curves.frequencies = dynamic_eq_plot_frequencies(sample_rate, centre_hz, q);
  curves.still_db.reserve(curves.frequencies.size());
  curves.triggered_db.reserve(curves.frequencies.size());
  for (const double f : curves.frequencies) {
    curves.still_db.push_back(filter::tpt_bell_response_db(sample_rate, centre_hz, q, gain_db, f));
    curves.triggered_db.push_back(
        filter::tpt_bell_response_db(sample_rate, centre_hz, q, gain_db + range_db, f));
  }
  return curves;
}

// Draws the legend, the response plot and the section tabs. When the node has no descriptor set,
// the values read as 0 and the plot keeps its frame and grid with a span of 12 but has no curves.
void draw_dynamic_eq_page(ui::Ui& ui, const EffectPageContext& context,
                          const fx::EffectNodeSpec& node, EffectsEditorState& state,
                          WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::uint32_t rate = effect_page_rate(sample_rate);
  const std::optional<EffectPageNode> page = effect_page_node(context, node, rate);
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const double f0 = eq_value(page, P::Frequency);
  const double q = eq_value(page, P::Q);
  const double g = eq_value(page, P::GainDb);
  const double r = eq_value(page, P::RangeDb);
  draw_dynamic_eq_legend(ui, eq_value(page, P::ListenKey) >= 0.5, catalogue);

  const PlotFrame frame = allocate_plot_frame(
      ui, "eq-response", 104.0f,
      workbench_text(catalogue, "The shaded area shows how far the bell can move when triggered."));
  ui.ctx().record_named_widget("effect-eq-response", frame.response);
  const ui::Rect rect = frame.rect;
  // The left margin holds the level labels, which end 5 points before the inner edge.
  const ui::Rect inner{{rect.min.x + 35.0f, rect.min.y + 10.0f},
                       {rect.max.x - 10.0f, rect.max.y - 21.0f}};
  if (frame.visible) {
    ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
    paint_plot_frame(painter, theme, rect, 6.0f);
    // A plot too small for its margins would give an empty or inverted inner area, so only its
    // frame is painted.
    if (inner.max.x > inner.min.x && inner.max.y > inner.min.y) {
      const auto fsr = static_cast<float>(rate);
      const double span = dynamic_eq_level_span(g, r);
      const float middle = inner.center().y;
      const float half = inner.height() / 2.0f;
      const auto level_y = [&](double v) {
        // Screen y grows downwards, so a positive level is subtracted from the middle. With a half
        // height of 36 and a span of 24, +12 dB lies 18 points above it.
        return middle - static_cast<float>(static_cast<double>(half) / span * v);
      };
      const double top = crossover_plot_top(fsr);
      const LogAxis axis{20.0, top, inner.min.x, inner.max.x};
      const ui::Stroke grid{1.0f, theme.border};
      for (const double v : {span, 0.0, -span}) {
        const float y = level_y(v);
        painter.line_segment({inner.min.x, y}, {inner.max.x, y}, grid);
        const std::string text =
            v == 0.0 ? std::string(workbench_text(catalogue, "0 dB")) : fmt::format("{:+.0f}", v);
        paint_plot_text(painter, {inner.min.x - 5.0f, y},
                        {kit::KitAlign::Max, kit::KitAlign::Center}, text, 9.0f, true,
                        theme.text_muted);
      }
      paint_frequency_grid(painter, theme, axis, inner, 4.0f);
      // Without a descriptor set there is no bell to evaluate.
      if (page) {
        const DynamicEqCurves curves = dynamic_eq_response_curves(fsr, f0, q, g, r);
        // Both curves use the limits of the grid's axis and the same span as level_y, so they line
        // up with the grid lines and labels.
        std::vector<ui::Vec2> still = eq_response_curve_points(curves.frequencies, curves.still_db,
                                                               axis.low, axis.high, inner, span);
        std::vector<ui::Vec2> triggered = eq_response_curve_points(
            curves.frequencies, curves.triggered_db, axis.low, axis.high, inner, span);
        // With a range of 0 the two curves coincide, so a single line is drawn and the band is
        // left out.
        if (r != 0.0) {
          const ui::Vec2 uv = painter.white_uv();
          const ui::Color32 shade = theme.accent.linear_multiply(0.18f);
          ui::Mesh band;
          for (std::size_t i = 0; i + 1 < still.size(); ++i) {
            // Each pair of neighbouring points adds four vertices, and its indices count from this
            // offset. The corners run along the resting curve and back along the triggered one, so
            // 0-1-2 and 0-2-3 split the quad into two triangles.
            const auto first = static_cast<std::uint32_t>(band.vertices.size());
            band.vertices.push_back({still[i], uv, shade});
            band.vertices.push_back({still[i + 1], uv, shade});
            band.vertices.push_back({triggered[i + 1], uv, shade});
            band.vertices.push_back({triggered[i], uv, shade});
            for (const std::uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
              band.indices.push_back(first + k);
          }
          // The band goes first so that the lines stay visible on top of it. The point vectors are
          // moved away only now, after the band has read them.
          painter.mesh(std::move(band));
          painter.line(std::move(still), {1.2f, theme.text_muted});
          painter.line(std::move(triggered), {1.8f, theme.accent_text});
        } else {
          painter.line(std::move(still), {1.6f, theme.text_muted});
        }
      }
    }
  }
  ui.allocate({0.0f, 4.0f});
  // Keeps a stored section above 2 within the three tabs. A stored 5 selects the third tab, and
  // the comparison below then writes 2 back.
  std::size_t selected = std::min<std::size_t>(state.dynamic_eq_section, 2);
  kit::KitSegmentedControl control;
  control.width = std::max(ui.max_rect().width(), 0.0f);
  control.id_salt = ui::Id::make("eq-page").with(static_cast<std::uint64_t>(node.id)).value();
  const ui::Response tabs = kit::kit_segmented_control_show(
      ui, control, selected,
      translated_segments({"Bell filter", "Dynamics", "Detector"}, catalogue));
  ui.ctx().record_named_widget("effect-eq-pages", tabs);
  if (selected != state.dynamic_eq_section && selected < 3) {
    state.dynamic_eq_section = static_cast<std::uint8_t>(selected);
    // generic_rows_show filters by this section, so a switch can remove the row being dragged. The
    // live gesture is ended along with the change.
    end_live_effect_gesture(state, intents);
  }
}

// Maps frequency logarithmically to x and level linearly to y. Between 20 and 20000 Hz, 200 Hz
// gives u = 1/3, which is x = 100 in a rectangle from 0 to 300. Frequencies and limits must be
// positive, the limits must differ, and `range_db` must not be 0. Extra entries in the longer span
// are ignored, and levels beyond the range land outside the rectangle.
std::vector<ui::Vec2> eq_response_curve_points(std::span<const double> frequencies,
                                               std::span<const double> response_db, double fmin,
                                               double fmax, const ui::Rect& rect, double range_db) {
  std::vector<ui::Vec2> points;
  const std::size_t count = std::min(frequencies.size(), response_db.size());
  points.reserve(count);
  const double middle = (static_cast<double>(rect.min.y) + rect.max.y) / 2.0;
  const double half = (static_cast<double>(rect.max.y) - rect.min.y) / 2.0;
  for (std::size_t i = 0; i < count; ++i) {
    const auto u = static_cast<float>((std::log(frequencies[i]) - std::log(fmin)) /
                                      (std::log(fmax) - std::log(fmin)));
    const float x = rect.min.x * (1.0f - u) + rect.max.x * u;
    points.push_back({x, static_cast<float>(middle - half / range_db * response_db[i])});
  }
  return points;
}

// Tests the remaining steps in turn and stops at the first whose value lies in the interval. With
// a, c and d all 1, step 0 gives atan(1), about 0.785, which an interval from 0.7 to 0.8 accepts.
bool any_atan_step_in_range(AtanStepRange& steps, double a, double c, double d,
                            const AtanStepInterval& interval) {
  while (steps.next <= steps.last) {
    // The step is consumed before it is tested, and the caller's range keeps the position. A later
    // call resumes after the last tested step, and once a call returns false the range is used up.
    const double i = static_cast<double>(steps.next++);
    const double value = d * std::atan(a * std::exp(i / (8.0 * c)));
    // The lower bound is always inclusive while the upper one depends on the flag, so two
    // adjoining intervals can share a bound without both accepting it.
    const bool below_high =
        interval.high_inclusive ? value <= interval.high : value < interval.high;
    if (interval.low <= value && below_high) return true;
  }
  return false;
}

}  // namespace veltrane::workbench
