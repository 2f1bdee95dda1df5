// The expander's page.
#include "app/workbench/effects/pages/expander_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/effects/parameter_rows.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;
// Draws the expander's page: tab strip, an optional notice, then the content of the selected tab.
// A switch over parameter keys decides which tab a row belongs to, and the page filters the node's
// descriptors through it every time it draws. The curve plot samples the same static formula
// twice, once at the opening threshold and once lowered by the hysteresis. The lookahead is part
// of the node's kind and not a parameter, so changing it queues a replacement of the whole node,
// while the parameter rows get the edit collection passed in.
constexpr std::string_view kExpander = "expander control";

// A key without a case falls to tab 0, so a newly added parameter shows up under "Curve" until it
// is listed here.
std::size_t expander_tab(P key) noexcept {
  switch (key) {
    case P::AttackMs:
    case P::HoldMs:
    case P::ReleaseMs:
      return 1;
    case P::PeakReleaseMs:
    case P::RmsBlend:
    case P::DetectorMs:
    case P::LowCutHz:
    case P::HighCutHz:
    case P::StereoLink:
    case P::ListenKey:
      return 2;
    default:
      return 0;
  }
}

// Reads the parameters from the node, reserves the plot area, then paints grid, labels and curves
// back to front. The area is allocated and its widget recorded before any early return, so layout
// does not depend on whether the plot is painted.
void transfer_curve_show(ui::Ui& ui, const EffectPageNode& page, bool narrow,
                         const kit::Catalogue& catalogue) {
  const double threshold = effect_page_value(page, P::ThresholdDb, kExpander);
  const double hysteresis = effect_page_value(page, P::HysteresisDb, kExpander);
  const double knee = effect_page_value(page, P::KneeDb, kExpander);
  const double ratio = effect_page_value(page, P::Ratio, kExpander);
  const double range = effect_page_value(page, P::RangeDb, kExpander);
  const double span = expander_attenuation_span(range);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const PlotFrame frame = allocate_plot_frame(
      ui, "expander-curve", narrow ? 55.0f : 101.0f,
      workbench_text(catalogue,
                     "Target attenuation before timing and mix. Input is the filtered detector "
                     "level."));
  ui.ctx().record_named_widget("effect-expander-curve", frame.response);
  const ui::Rect r = frame.rect;
  const ui::Rect inner{{r.min.x + 31.0f, r.min.y + 18.0f}, {r.max.x - 12.0f, r.max.y - 16.0f}};
  // The negated comparisons also reject NaN edges. The insets take 43 of the width and 34 of the
  // height, so a narrow plot 55 high keeps 21 for the curve, and a smaller rectangle could leave
  // nothing to scale into.
  if (!frame.visible || !(inner.max.x > inner.min.x) || !(inner.max.y > inner.min.y)) return;
  ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(r));
  paint_plot_frame(painter, theme, r, 6.0f);
  const auto x_of = [&](double level) {
    return inner.min.x + static_cast<float>((level + 96.0) / 96.0) * inner.width();
  };
  // Attenuation grows downwards: 0 dB lies on the top edge and the full span on the bottom one.
  // The span is at least 12, so the division never meets zero.
  const auto y_of = [&](double attenuation) {
    return inner.min.y + static_cast<float>(attenuation / span) * inner.height();
  };
  const ui::Stroke grid{1.0f, theme.border};
  for (const double a : {0.0, span / 2.0, span}) {
    const float y = y_of(a);
    painter.line_segment({inner.min.x, y}, {inner.max.x, y}, grid);
    const std::string text =
        a == 0.0 ? std::string(workbench_text(catalogue, "0 dB")) : fmt::format("{:.0f}", a);
    paint_plot_text(painter, {inner.min.x - 5.0f, y}, {kit::KitAlign::Max, kit::KitAlign::Center},
                    text, 9.0f, true, theme.text_muted);
  }
  static constexpr std::array<std::string_view, 4> kLevels{"-96", "-72", "-48", "-24"};
  // Five vertical lines, 24 dB apart. The last one is 0 dBFS at the right edge, where a centred
  // label would run further into the margin, so it is aligned by its right end instead, 6 past the
  // edge and within the 12 wide margin.
  for (int i = 0; i <= 4; ++i) {
    const float x = x_of(-96.0 + 24.0 * i);
    painter.line_segment({x, inner.min.y}, {x, inner.max.y}, grid);
    if (i < 4) {
      paint_plot_text(painter, {x, inner.max.y + 3.0f}, {kit::KitAlign::Center, kit::KitAlign::Min},
                      kLevels[static_cast<std::size_t>(i)], 9.0f, true, theme.text_muted);
    } else {
      paint_plot_text(painter, {inner.max.x + 6.0f, inner.max.y + 3.0f},
                      {kit::KitAlign::Max, kit::KitAlign::Min}, "0 dBFS", 9.0f, true,
                      theme.text_muted);
    }
  }
  // One point per whole decibel from -96 to 0, which makes the 97 reserved points. The threshold
  // is the argument because the opening and closing curves differ in nothing else.
  const auto curve = [&](double t) {
    std::vector<ui::Vec2> points;
    points.reserve(97);
    for (int level = -96; level <= 0; ++level) {
      points.push_back(
          {x_of(level), y_of(expander_curve_attenuation(level, t, knee, ratio, range))});
    }
    return points;
  };
  // The kit names the strong accent `accent_text`.
  painter.line(curve(threshold), {1.8f, theme.accent_text});
  paint_plot_text(painter, {inner.min.x, r.min.y + 4.0f}, {kit::KitAlign::Min, kit::KitAlign::Min},
                  workbench_text(catalogue, "Opening"), 10.0f, false, theme.accent_text);
  // With zero hysteresis both curves would coincide, so the second one and its label are left out.
  // With a threshold of -40 and a hysteresis of 6 the closing curve is computed for -46 and starts
  // to attenuate 6 dB lower.
  if (hysteresis != 0.0) {
    painter.dashed_line(curve(threshold - hysteresis), {1.6f, theme.warning}, 4.0f, 3.0f);
    paint_plot_text(painter, {inner.max.x, r.min.y + 4.0f},
                    {kit::KitAlign::Max, kit::KitAlign::Min}, workbench_text(catalogue, "Closing"),
                    10.0f, false, theme.warning);
  }
}

}  // namespace

// Rounds the range up to whole steps of 12 so that the curve, which is capped at the range, always
// fits the plot: 30 gives 36 and 24 stays 24. The lower bound keeps a range of 0 from producing an
// empty axis.
double expander_attenuation_span(double range_db) noexcept {
  return std::max(12.0, 12.0 * std::ceil(range_db / 12.0));
}

// Works on the distance d below the threshold: nothing above the knee, a parabola inside it, a
// straight line below it. For threshold -40, knee 6, ratio 3 and range 60, level -37 gives 0, -40
// gives 1.5, -43 gives 6, and -80 would give 80 but is capped at 60.
double expander_curve_attenuation(double level, double threshold, double knee, double ratio,
                                  double range) noexcept {
  const double d = threshold - level;
  double c = d;
  // This test must come first. With a knee of 0 it takes every d up to 0 and the next test then
  // fails for the rest, so the division by the knee is never reached with zero.
  if (d <= -knee / 2.0) {
    c = 0.0;
  } else if (d < knee / 2.0) {
    // The parabola meets both neighbours without a step: it is 0 at d = -knee / 2 and equals d at
    // d = knee / 2, for example 36 / 12 = 3 with a knee of 6.
    c = (d + knee / 2.0) * (d + knee / 2.0) / (2.0 * knee);
  }
  return std::min(range, (ratio - 1.0) * c);
}

// Draws the select, then turns a changed choice into an edit after the row is closed. Nodes of
// another kind draw nothing.
void draw_expander_lookahead_select(ui::Ui& ui, const EffectPageContext& context,
                                    EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                    bool editable, WorkbenchFrameEdits& intents,
                                    std::uint32_t sample_rate) {
  const auto* expander = std::get_if<fx::ExpanderKind>(&node.kind.payload);
  if (expander == nullptr) return;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  std::vector<kit::KitSelectOption> options;
  // Each option is named by its frame count.
  std::vector<std::string> names;
  // The position in this list doubles as the enumerator's value, both when the current choice is
  // looked up and when the new one is cast back. The order must therefore follow the enumeration.
  for (const fx::ExpanderLookahead value :
       {fx::ExpanderLookahead::Off, fx::ExpanderLookahead::Short, fx::ExpanderLookahead::Medium,
        fx::ExpanderLookahead::Long}) {
    // The length is asked from the latency function for a kind built with this value, so the menu
    // follows the effect's own delay instead of repeating the numbers here.
    const std::uint64_t frames =
        fx::effect_kind_own_latency(fx::EffectKind{fx::ExpanderKind{value}});
    kit::KitSelectOption option;
    if (frames == 0) {
      option.label.assign(workbench_text(catalogue, "Off"));
    } else {
      // Frames are turned into milliseconds at the given rate: 240 frames at 48000 Hz are
      // formatted as 5.00.
      option.label = effect_page_number(
          catalogue, fmt::format("{:.2f}", static_cast<double>(frames) * 1000.0 / sample_rate));
      option.label.append(" ms");
    }
    options.push_back(std::move(option));
    std::string name("effect-expander-lookahead:");
    name.append(std::to_string(frames));
    names.push_back(std::move(name));
  }
  const auto current = static_cast<std::size_t>(expander->lookahead);
  // The select needs an index into the four options, so a larger stored value is shown as the last
  // one.
  std::size_t selected = std::min<std::size_t>(current, 3);
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    // Must be matched by the end call at the bottom of this scope, so the code between them must
    // not return early.
    row.ctx().begin_disabled(!editable);
    // The style is copied, changed and set again as a new shared object, which confines the 28
    // high controls to this row.
    ui::Style style = *row.style();
    style.spacing.interact_size.y = 28.0f;
    row.set_style(std::make_shared<const ui::Style>(style));
    effect_text_line(row, workbench_text(catalogue, "Lookahead"), 12.0f, false, 80.0f);
    kit::KitSelect select;
    select.width = 104.0f;
    select.option_names = names;
    // The node's id goes into the salt, so the selects of two expanders in one chain do not share
    // an identity.
    select.id_salt =
        ui::Id::make("effect-expander-lookahead").with(static_cast<std::uint64_t>(node.id)).value();
    const ui::Response response = kit::kit_select_show(row, select, selected, options);
    kit::detail::hover_text_show(
        row.ctx(), response,
        workbench_text(catalogue,
                       "Delays the program so the gate can open before a transient. Hosts can "
                       "compensate this delay."));
    row.ctx().record_named_widget("effect-expander-lookahead", response);
    row.ctx().end_disabled();
  });
  // Without the comparison with the current choice, an edit would be queued on every frame. The
  // upper bound keeps the cast below within the four listed values.
  if (!editable || selected == current || selected > 3) return;
  end_live_effect_gesture(state, intents);
  // Starting from a copy keeps the node's id and parameter values, and just the payload with the
  // lookahead changes.
  fx::EffectNodeSpec replaced = node;
  replaced.kind.payload = fx::ExpanderKind{static_cast<fx::ExpanderLookahead>(selected)};
  queue_effect_chain_edit(context.session, intents, "Expander lookahead",
                          {sound::EffectEdit{sound::EffectEdit::ReplaceNode{std::move(replaced)}}});
}

// The order of calls is the order on screen: the tab strip is drawn first and its result decides
// which plot, select and rows follow.
void draw_expander_effect_page(ui::Ui& ui, const EffectPageContext& context,
                               EffectsEditorState& state, const fx::EffectNodeSpec& node,
                               bool editable, WorkbenchFrameEdits& intents,
                               std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const bool narrow = ui.max_rect().width() < kEffectPageNarrowWidth;
  if (narrow) set_effect_page_gap(ui, 4.0f);
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::Expander, "expander-page", node,
      {"Curve", "Timing", "Sidechain"}, frame->catalogue, "effect-expander-pages", intents);
  // A node without a stored value counts as not listening, and a stored one is on from 0.5
  // upwards. The notice stands above the tab's content, which moves down by its height while it is
  // shown.
  const auto listen = page.node->parameters.find(P::ListenKey);
  if (listen != page.node->parameters.end() && listen->second >= 0.5) {
    const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
    const std::string_view text = workbench_text(frame->catalogue, "Sidechain audible");
    const ui::Rect rect = ui.allocate({std::max(ui.max_rect().width(), 0.0f), 18.0f});
    // The space is taken in the sizing pass too, so both passes measure the same layout, but text
    // is painted in the real pass alone.
    if (!ui.is_sizing_pass()) {
      ui::Painter painter = ui.painter().with_clip_rect(ui.clip_rect().intersect(rect));
      paint_plot_text(painter, {rect.min.x, rect.center().y},
                      {kit::KitAlign::Min, kit::KitAlign::Center}, text, 11.0f, false,
                      theme.warning);
    }
  }
  if (tab == 0) transfer_curve_show(ui, page, narrow, frame->catalogue);
  if (tab == 1) {
    draw_expander_lookahead_select(ui, context, state, *page.node, editable, intents, frame->rate);
  }
  ui.scope([&](ui::Ui& rows) {
    set_effect_page_gap(rows, narrow ? 1.0f : 3.0f);
    for (const fx::EffectParameterDescriptor& descriptor : page.descriptors) {
      if (expander_tab(descriptor.key) != tab) continue;
      // The descriptor is copied because the new labels are meant for this page alone and the
      // page's list is const.
      fx::EffectParameterDescriptor row = descriptor;
      if (row.key == P::AttackMs) row.label = "Attack time";
      if (row.key == P::ReleaseMs) row.label = "Release time";
      effect_page_row_show(rows, context, state, *page.node, row, intents, frame->rate);
    }
  });
}

}  // namespace veltrane::workbench
