// The acoustic room's page.
#include "app/workbench/effects/pages/room_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;
// Draws the acoustic room's page, its decay plot and the rows of the selected tab, and supplies
// the rules for placing and greying those rows. The page function resolves the frame and the tab,
// paints the plot on the "Decay" tab alone, then passes the late mix on to the row function. That
// function reads the two other values the greying needs and hands the tab mapping and the silence
// rule to the shared row list.
constexpr std::string_view kRoom = "acoustic room control";
constexpr std::string_view kLateReverbHint = "Bring in some late reverb to hear this control.";

// The middle target is the decay time itself, and the outer two are that time multiplied by their
// ratios. A decay of 2 s with ratios 1.5 and 0.5 gives 3, 2 and 1 s.
void decay_plot_show(ui::Ui& ui, double decay, double bass_ratio, double treble_ratio,
                     const kit::Catalogue& catalogue) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  FramedPlot plot = begin_framed_plot(
      ui, theme, "room-decay", 60.0f,
      workbench_text(catalogue, "Low, middle and high decay targets"), "effect-room-decay");
  if (!plot.painter) return;
  const ui::Rect r = plot.frame.rect;
  ui::Painter& painter = *plot.painter;
  const std::array<std::string_view, 3> labels{"Bass", "Mids", "Treble"};
  const std::array<double, 3> targets{decay * bass_ratio, decay, decay * treble_ratio};
  // The insets of 48 and 65 units keep the track clear of the band name on the left and the
  // seconds on the right.
  const float x0 = r.min.x + 48.0f;
  const float x1 = r.max.x - 65.0f;
  for (std::size_t i = 0; i < 3; ++i) {
    const float y = r.min.y + 13.0f + 17.0f * static_cast<float>(i);
    paint_plot_text(painter, {r.min.x + 8.0f, y}, {kit::KitAlign::Min, kit::KitAlign::Center},
                    workbench_text(catalogue, labels[i]), 10.0f, false, theme.text_muted);
    painter.line_segment({x0, y}, {x1, y}, {1.0f, theme.border});
    // The position is limited to the track but the printed number is not: a target of 40 s puts
    // the dot at the right end and still reads 40.00.
    const float x = x0 + static_cast<float>(room_decay_track_position(targets[i])) * (x1 - x0);
    // The kit names the strong accent `accent_text`.
    painter.line_segment({x0, y}, {x, y}, {2.0f, theme.accent_text});
    painter.circle({x, y}, 2.6f, theme.accent_text, {});
    std::string text = effect_page_number(catalogue, fmt::format("{:.2f}", targets[i]));
    text.append(" s");
    paint_plot_text(painter, {r.max.x - 9.0f, y}, {kit::KitAlign::Max, kit::KitAlign::Center}, text,
                    10.0f, true, theme.text);
  }
}

}  // namespace

// The switch gives indices in the order of the page's tab labels, so moving a label means changing
// the numbers here. Diffusion sits with the early controls although its greying depends on the
// late mix.
std::optional<std::size_t> room_tab_of_parameter(fx::EffectParameterId key) noexcept {
  switch (key) {
    case P::PredelayMs:
    case P::RoomSize:
    case P::EarlyWidth:
    case P::LateMix:
    case P::Diffusion:
      return 0;
    case P::Width:
    case P::LfoRateHz:
    case P::ModDepthMs:
      return 1;
    case P::DecaySeconds:
    case P::LowDecayRatio:
    case P::LowCrossoverHz:
    case P::HighDecayRatio:
    case P::HighCrossoverHz:
      return 2;
    case P::Mix:
    case P::LowCutHz:
    case P::HighCutHz:
    case P::DuckDb:
    case P::DuckReleaseMs:
      return 3;
    default:
      return std::nullopt;
  }
}

bool room_control_in_group(fx::EffectParameterId key, std::size_t group) noexcept {
  return room_tab_of_parameter(key) == group;
}

double room_decay_track_position(double seconds) noexcept {
  // Written as a negated comparison so that a value that is not a number also lands at 0, together
  // with zero, negative and very short times. This also keeps the logarithm away from such input.
  if (!(seconds > 0.03)) return 0.0;
  // The divisor is the natural logarithm of 32 / 0.03, which makes the track logarithmic. One
  // second gives 3.507 / 6.972, about 0.50, so it sits near the middle.
  return std::clamp(std::log(seconds / 0.03) / 6.972293800119708, 0.0, 1.0);
}

// The tests are exact comparisons with the end values, so a late mix of 0.001 already keeps the
// tail rows active. The late mix acts in both directions: 0 greys the tail controls and 1 greys
// the early width. Decay and filter keys reach the default and are not greyed.
std::optional<std::string_view> room_row_silence(fx::EffectParameterId key, double late_mix,
                                                 double mod_depth_ms, double duck_db) noexcept {
  switch (key) {
    case P::Width:
    case P::ModDepthMs:
    case P::Diffusion:
      if (late_mix == 0.0) return kLateReverbHint;
      return std::nullopt;
    case P::LfoRateHz:
      // A value that is not a number counts as audible.
      if (late_mix == 0.0 || mod_depth_ms == 0.0) {
        return "Add tail and modulation depth to hear modulation.";
      }
      return std::nullopt;
    case P::DuckReleaseMs:
      if (duck_db == 0.0) return "Increase ducking depth to set recovery.";
      return std::nullopt;
    case P::EarlyWidth:
      if (late_mix == 1.0) return "Bring in early reflections to hear their width.";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void draw_room_tab_rows(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                        const fx::EffectNodeSpec& node,
                        std::span<const fx::EffectParameterDescriptor> descriptors, std::size_t tab,
                        double late_mix, WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  // The value lookup works on an EffectPageNode, so one is assembled here from the node and a copy
  // of the descriptors. This lets the function run from a plain node and span, without a page
  // frame.
  EffectPageNode page;
  page.node = &node;
  page.descriptors.assign(descriptors.begin(), descriptors.end());
  const double mod_depth = effect_page_value(page, P::ModDepthMs, kRoom);
  const double duck = effect_page_value(page, P::DuckDb, kRoom);
  effect_tab_rows_show(
      ui, context, state, node, descriptors, tab, &room_tab_of_parameter,
      [&](P key) { return room_row_silence(key, late_mix, mod_depth, duck); }, intents,
      sample_rate);
}

void draw_room_effect_page(ui::Ui& ui, const EffectPageContext& context, EffectsEditorState& state,
                           const fx::EffectNodeSpec& node, WorkbenchFrameEdits& intents,
                           std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::AcousticRoom, "room-page", node,
      {"Space", "Tail", "Decay", "Wet"}, frame->catalogue, "effect-room-pages", intents);
  if (tab == 2) {
    decay_plot_show(ui, effect_page_value(page, P::DecaySeconds, kRoom),
                    effect_page_value(page, P::LowDecayRatio, kRoom),
                    effect_page_value(page, P::HighDecayRatio, kRoom), frame->catalogue);
  }
  // Read on every tab, since rows on both "Space" and "Tail" are judged by it.
  const double late_mix = effect_page_value(page, P::LateMix, kRoom);
  ui.scope([&](ui::Ui& rows) {
    draw_room_tab_rows(rows, context, state, *page.node, page.descriptors, tab, late_mix, intents,
                       frame->rate);
  });
}

}  // namespace veltrane::workbench
