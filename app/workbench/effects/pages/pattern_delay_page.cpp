// The pattern delay's page.
#include "app/workbench/effects/pages/pattern_delay_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;
// Passed as the reason text with each parameter lookup on this page, and used when a stored index
// is out of range.
constexpr std::string_view kPattern = "pattern control";

// Depends on the enum listing the tap keys without gaps from TapATime, three per tap in the order
// time, level, pan. Tap 2, field 1 is TapATime + 7, the level of tap C. Reordering those
// enumerators would silently swap controls.
P tap_key(std::size_t tap, std::size_t field) noexcept {
  return static_cast<P>(static_cast<std::size_t>(P::TapATime) + 3 * tap + field);
}

std::size_t index_of(double value) {
  // Truncates, so 2.9 gives 2. The comparison sends negative values and NaN to 0, because
  // converting either to an unsigned integer is undefined. A result of 8 or more ends the program.
  const std::size_t index = value > 0.0 ? static_cast<std::size_t>(value) : 0;
  if (index > 7) base::internal_error(kPattern);
  return index;
}

// Tab 0 does not appear because its rows are drawn separately for the selected tap. A key without
// a case gets no row on the other tabs, so a new parameter must be added here to show up.
std::optional<std::size_t> pattern_tab(P key) noexcept {
  switch (key) {
    case P::PatternDivision:
    case P::BaseDelayMs:
      return 1;
    case P::Feedback:
    case P::PatternFeedbackTap:
    case P::Crossfeed:
    case P::PatternFeedbackLowHz:
    case P::DampingHz:
      return 2;
    case P::Mix:
    case P::GainDb:
    case P::Width:
    case P::LowCutHz:
    case P::HighCutHz:
    case P::DuckDb:
    case P::DuckReleaseMs:
      return 3;
    default:
      return std::nullopt;
  }
}

// Works in the order values, span, click, painting, so a click recolours the selection in the same
// frame. The span is not recomputed after the click; the scale adapts to the new selection on the
// next frame.
void tap_plot_show(ui::Ui& ui, EffectsEditorState& state, const EffectPageNode& page,
                   std::optional<double> beats, const kit::Catalogue& catalogue,
                   WorkbenchFrameEdits& intents) {
  std::array<PatternTap, 8> taps;
  for (std::size_t i = 0; i < 8; ++i) {
    taps[i] = {effect_page_value(page, tap_key(i, 0), kPattern),
               effect_page_value(page, tap_key(i, 1), kPattern),
               effect_page_value(page, tap_key(i, 2), kPattern)};
  }
  const bool feedback = effect_page_value(page, P::Feedback, kPattern) > 0.0;
  // With feedback at zero no tap counts as the feedback tap, so it neither gets a ring nor
  // stretches the span.
  const std::optional<std::size_t> feedback_tap =
      feedback ? std::optional<std::size_t>(
                     index_of(effect_page_value(page, P::PatternFeedbackTap, kPattern)))
               : std::nullopt;
  std::size_t selected = std::min<std::size_t>(state.pattern_tap, 7);
  const std::size_t span = pattern_plot_span(taps, selected, feedback_tap);
  // The span is at least 1, so x_of can divide by it.
  const auto p = static_cast<double>(span);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const std::string_view label = workbench_text(catalogue, "Tap timing and stereo placement");
  const ui::Rect r = ui.allocate({std::max(ui.max_rect().width(), 0.0f), 84.0f});
  const ui::Response response =
      ui.ctx().interact(r, ui.id().with("pattern-plot"), ui::Sense::click_only());
  kit::detail::hover_text_show(ui.ctx(), response, label);
  kit::detail::describe_widget(ui.ctx(), response, "image", label);
  // The margin of 13 points keeps the feedback ring, radius 5.1, and the letters of taps at either
  // end within the clipped plot.
  const float x0 = r.min.x + 13.0f;
  const float x1 = r.max.x - 13.0f;
  // Maps a time factor to a horizontal position. In a plot 226 points wide starting at 0, x0 is 13
  // and x1 is 213; with a span of 2, time 0.5 lands at 63.
  const auto x_of = [&](double t) { return x0 + static_cast<float>(t / p) * (x1 - x0); };
  bool changed = false;
  if (response.clicked && response.pointer_position) {
    std::optional<std::size_t> nearest;
    float best = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
      // Taps beyond the span are not painted, so they cannot be picked either. Silent taps within
      // it can.
      if (taps[i].time > p) continue;
      const float distance = std::abs(x_of(taps[i].time) - response.pointer_position->x);
      // Only horizontal distance counts. The strict comparison gives taps at the same time to the
      // lower letter.
      if (!nearest || distance < best) {
        nearest = i;
        best = distance;
      }
    }
    // A click more than 12 points from the nearest tap, or on the one already selected, changes
    // nothing and leaves a live gesture running.
    if (nearest && best <= 12.0f && *nearest != selected) {
      selected = *nearest;
      state.pattern_tap = static_cast<std::uint8_t>(selected);
      changed = true;
    }
  }
  if (kit::detail::is_visible(ui, r)) {
    ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(r));
    paint_plot_frame(painter, theme, r, 6.0f);
    const float y0 = r.min.y + 33.0f;
    // One line per whole time unit, both ends included: a span of 2 draws three lines.
    for (std::size_t k = 0; k <= span; ++k) {
      const float x = x_of(static_cast<double>(k));
      painter.line_segment({x, r.min.y + 9.0f}, {x, r.min.y + 63.0f}, {0.8f, theme.border});
    }
    painter.line_segment({x0, y0}, {x1, y0}, {1.0f, theme.border});
    for (std::size_t i = 0; i < 8; ++i) {
      const PatternTap& tap = taps[i];
      if (tap.time > p) continue;
      // The kit names the strong accent `accent_text`.
      const ui::Color32 colour = i == selected ? theme.accent_text : theme.text_muted;
      const float x = x_of(tap.time);
      const auto level = static_cast<float>(tap.level);
      const auto pan = static_cast<float>(tap.pan);
      // Pan shortens one half of the bar: positive values the upper, negative values the lower.
      // Level 1 with pan 0.5 reaches 10 points up and 20 down; pan 1 leaves just the lower half.
      painter.line_segment({x, y0 - 20.0f * level * (1.0f - std::max(pan, 0.0f))},
                           {x, y0 + 20.0f * level * (1.0f + std::min(pan, 0.0f))}, {2.0f, colour});
      painter.circle({x, y0}, i == selected ? 3.2f : 1.9f, colour, {});
      // An empty feedback_tap compares unequal to every index, so no ring appears without
      // feedback.
      if (feedback_tap == i) painter.circle({x, y0}, 5.1f, {}, {1.0f, theme.accent_text});
      // Silent taps keep their dot but lose the letter, unless selected.
      if (tap.level > 0.0 || i == selected) {
        const char letter[2] = {static_cast<char>('A' + i), '\0'};
        paint_plot_text(painter, {x, r.min.y + 60.0f},
                        {kit::KitAlign::Center, kit::KitAlign::Center}, letter, 10.0f, true,
                        colour);
      }
    }
    paint_plot_text(painter, {x0, r.max.y - 7.0f}, {kit::KitAlign::Min, kit::KitAlign::Max}, "0",
                    9.0f, true, theme.text_muted);
    std::string length;
    // Labels the right end with the length of the whole span. At 0.75 beats and a span of 2 it
    // reads 1.50 beats; with no division and a base of 375 ms it reads 750 ms.
    if (beats) {
      length = effect_page_number(catalogue, fmt::format("{:.2f}", *beats * p));
      length.append(" ");
      length.append(workbench_text(catalogue, "beats"));
    } else {
      length = effect_page_number(
          catalogue,
          fmt::format("{:.0f}", std::round(effect_page_value(page, P::BaseDelayMs, kPattern) * p)));
      length.append(" ms");
    }
    paint_plot_text(painter, {x1, r.max.y - 7.0f}, {kit::KitAlign::Max, kit::KitAlign::Max}, length,
                    9.0f, true, theme.text_muted);
  }
  ui.ctx().record_named_widget("effect-pattern-plot", response);
  // Runs for a plot out of view as well, since the click was handled before the visibility test.
  if (changed) end_live_effect_gesture(state, intents);
}

}  // namespace

std::optional<double> pattern_division_beats(std::size_t division) noexcept {
  static constexpr std::array<double, 8> kBeats{0.0, 1.0,   0.75,      2.0 / 3.0,
                                                0.5, 0.375, 1.0 / 3.0, 0.25};
  // Division 0 means free time: the empty result makes the page show milliseconds and enables the
  // base time row. The 0.0 at the head of the table just keeps the indices aligned, so division 3
  // reads 2/3.
  if (division == 0 || division > 7) return std::nullopt;
  return kBeats[division];
}

std::size_t pattern_plot_span(const std::array<PatternTap, 8>& taps, std::size_t selected,
                              std::optional<std::size_t> feedback_tap) noexcept {
  // Starting from 1 gives a pattern of short or silent taps a full unit of width. An audible tap
  // at 2.3 gives 3; a silent one at 7 counts only when it is selected or feeds back.
  double longest = 1.0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (taps[i].level > 0.0 || i == selected || feedback_tap == i) {
      longest = std::max(longest, taps[i].time);
    }
  }
  return static_cast<std::size_t>(std::ceil(longest));
}

// Returns untranslated literals, which effect_page_row_show translates. An empty result leaves the
// row enabled. The tests are for exactly 0, so the smallest nonzero feedback or ducking already
// enables its rows.
std::optional<std::string_view> pattern_row_silence(fx::EffectParameterId key, bool free_time,
                                                    double feedback, double duck_db) noexcept {
  switch (key) {
    case P::BaseDelayMs:
      if (!free_time) return "Choose Free time to edit the base time in milliseconds.";
      return std::nullopt;
    case P::PatternFeedbackTap:
    case P::Crossfeed:
    case P::PatternFeedbackLowHz:
    case P::DampingHz:
      if (feedback == 0.0) return "Increase feedback to hear the feedback path.";
      return std::nullopt;
    case P::DuckReleaseMs:
      if (duck_db == 0.0) return "Increase ducking depth to set recovery.";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The tab control comes first because its result decides what follows. The plot appears on the
// first two tabs, the tap selector and its rows on the first alone, and the others share the
// generic row list.
void draw_pattern_delay_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::PatternDelay, "pattern-page", node,
      {"Taps", "Timing", "Feedback", "Wet"}, frame->catalogue, "effect-pattern-pages", intents);
  const std::optional<double> beats =
      pattern_division_beats(index_of(effect_page_value(page, P::PatternDivision, kPattern)));
  if (tab <= 1) tap_plot_show(ui, state, page, beats, frame->catalogue, intents);
  if (tab == 0) {
    // Read after the plot, which may just have changed the selection, so the selector and the plot
    // agree within the frame.
    std::size_t tap = std::min<std::size_t>(state.pattern_tap, 7);
    kit::KitSegmentedControl control;
    control.width = std::max(ui.max_rect().width(), 0.0f);
    control.id_salt =
        ui::Id::make("pattern-selection").with(static_cast<std::uint64_t>(node.id)).value();
    const ui::Response taps = kit::kit_segmented_control_show(
        ui, control, tap,
        translated_segments({"A", "B", "C", "D", "E", "F", "G", "H"}, frame->catalogue));
    ui.ctx().record_named_widget("effect-pattern-taps", taps);
    if (tap != state.pattern_tap && tap < 8) {
      state.pattern_tap = static_cast<std::uint8_t>(tap);
      end_live_effect_gesture(state, intents);
    }
    // Read once more after the selector, so the rows below already belong to a newly chosen tap.
    const std::size_t shown = std::min<std::size_t>(state.pattern_tap, 7);
    static constexpr std::array<std::string_view, 3> kLabels{"Time factor", "Tap level", "Tap pan"};
    ui.scope([&](ui::Ui& rows) {
      set_effect_page_gap(rows, rows.max_rect().width() < kEffectPageNarrowWidth ? 1.0f : 3.0f);
      for (std::size_t field = 0; field < 3; ++field) {
        // A copy, because the label is replaced with one that does not name the tap; the
        // descriptors held by the page stay as they are.
        fx::EffectParameterDescriptor row =
            effect_page_descriptor(page, tap_key(shown, field), kPattern);
        row.label = kLabels[field];
        effect_page_row_show(rows, context, state, *page.node, row, intents, frame->rate);
      }
    });
    return;
  }
  const double feedback = effect_page_value(page, P::Feedback, kPattern);
  const double duck = effect_page_value(page, P::DuckDb, kPattern);
  ui.scope([&](ui::Ui& rows) {
    // Free time, feedback and ducking are captured once for all rows, so the hints in a frame rest
    // on the same values even if a row is being edited.
    effect_tab_rows_show(
        rows, context, state, *page.node, page.descriptors, tab, &pattern_tab,
        [&](P key) { return pattern_row_silence(key, !beats.has_value(), feedback, duck); },
        intents, frame->rate);
  });
}

}  // namespace veltrane::workbench
