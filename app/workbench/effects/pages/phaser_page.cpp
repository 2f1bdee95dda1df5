// The stereo phaser's page.
#include "app/workbench/effects/pages/phaser_page.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/fx/units/modulation/stereo_phaser.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;
// Draws the stereo phaser's page and decides which of its rows are greyed. One key-to-tab mapping
// serves both the public group test and the row listing, so the two agree on where a control
// belongs. Each frame resolves the page first, then the selected tab, then paints the sweep plot
// on the first two tabs and lists the rows last. The audibility values are read once before the
// rows, so the rows of a frame are judged against the same set.
constexpr std::string_view kPhaser = "stereo phaser control";
constexpr std::string_view kLfoHint = "Increase depth and leave some LFO in the sweep.";

// The numbers must follow the order of the labels handed to effect_page_tabs_show: 0 is "Sweep", 1
// "Filter", 2 "Touch" and 3 "Return". A key outside the list gives an empty optional, which
// compares unequal to every index.
std::optional<std::size_t> phaser_tab(P key) noexcept {
  switch (key) {
    case P::LfoRateHz:
    case P::Depth:
    case P::Frequency:
    case P::WaveShape:
    case P::CycleBeats:
      return 0;
    case P::PhaserStages:
    case P::PhaserSpread:
    case P::StereoPhase:
    case P::PhaserStereoOffset:
      return 1;
    case P::PhaserEnvelope:
    case P::ReleaseMs:
      return 2;
    case P::Feedback:
    case P::Mix:
    case P::DampingHz:
    case P::LowCutHz:
    case P::GainDb:
      return 3;
    default:
      return std::nullopt;
  }
}

// Each channel's range holds three frequencies: the line runs from entry 0 to entry 2 and the dot
// sits at entry 1. Channel 0 is drawn as "L", channel 1 as "R" 14 units below it.
void sweep_plot_show(ui::Ui& ui, const fx::StereoPhaserSweepRange& ranges, double rate,
                     const kit::Catalogue& catalogue) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  FramedPlot plot = begin_framed_plot(
      ui, theme, "phaser-range", 52.0f,
      workbench_text(catalogue, "Sweep center range for left and right"), "effect-phaser-range");
  if (!plot.painter) return;
  const ui::Rect r = plot.frame.rect;
  ui::Painter& painter = *plot.painter;
  // The axis ends at 0.45 of the sample rate, so it changes with the rate: 21600 Hz at 48000,
  // 9922.5 Hz at 22050.
  const double top = 0.45 * rate;
  const LogAxis axis{25.0, top, r.min.x + 26.0f, r.max.x - 10.0f};
  static constexpr std::array<std::pair<double, std::string_view>, 3> kGrid{
      {{100.0, "100 Hz"}, {1000.0, "1 kHz"}, {10000.0, "10 kHz"}}};
  for (const auto& [f, label] : kGrid) {
    // A grid line above the axis end would fall outside the plot. At 22050 Hz the 10 kHz line is
    // left out for this reason.
    if (f > top) continue;
    const float x = axis.x(f);
    painter.line_segment({x, r.min.y + 6.0f}, {x, r.max.y - 14.0f}, {1.0f, theme.border});
    paint_plot_text(painter, {x, r.max.y - 2.0f}, {kit::KitAlign::Center, kit::KitAlign::Max},
                    label, 9.0f, true, theme.text_muted);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const float y = r.min.y + 12.0f + 14.0f * static_cast<float>(i);
    // The kit names the strong accent `accent_text`.
    const ui::Color32 colour = i == 0 ? theme.accent_text : theme.text;
    paint_plot_text(painter, {r.min.x + 12.0f, y}, {kit::KitAlign::Center, kit::KitAlign::Center},
                    i == 0 ? "L" : "R", 10.0f, true, colour);
    painter.line_segment({axis.x0, y}, {axis.x1, y}, {1.0f, theme.border});
    painter.line_segment({axis.x(ranges[i][0]), y}, {axis.x(ranges[i][2]), y}, {2.0f, colour});
    painter.circle({axis.x(ranges[i][1]), y}, 3.5f, colour, {});
  }
}

}  // namespace

bool phaser_control_in_group(fx::EffectParameterId key, std::size_t group) noexcept {
  return phaser_tab(key) == group;
}

std::optional<std::string_view> phaser_row_silence(fx::EffectParameterId key,
                                                   const PhaserAudibility& values) noexcept {
  // The LFO counts as heard when there is depth and the envelope blend is short of full in either
  // direction. With depth 0.65 an envelope of -1 silences it just as +1 does.
  const bool lfo_audible = values.depth > 0.0 && std::abs(values.envelope) < 1.0;
  switch (key) {
    case P::LfoRateHz:
      // Tempo is tested before the LFO, so with both reasons present the rate row names the tempo.
      // The CycleBeats row is not greyed by tempo itself, which leaves a way back to the free
      // rate.
      if (values.cycle_beats > 0.0) return "Tempo sets the sweep rate.";
      if (!lfo_audible) return kLfoHint;
      return std::nullopt;
    case P::StereoPhase:
    case P::WaveShape:
    case P::CycleBeats:
      if (!lfo_audible) return kLfoHint;
      return std::nullopt;
    case P::ReleaseMs:
      if (values.depth == 0.0 || std::abs(values.envelope) == 0.0) {
        return "Envelope release takes effect with depth and envelope blend.";
      }
      return std::nullopt;
    case P::DampingHz:
      if (values.feedback == 0.0) return "Add regeneration to hear feedback damping.";
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void draw_phaser_effect_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  const EffectPageNode& page = frame->page;
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::StereoPhaser, "phaser-page", node,
      {"Sweep", "Filter", "Touch", "Return"}, frame->catalogue, "effect-phaser-pages", intents);
  if (tab <= 1) {
    const auto ranges = fx::stereo_phaser_sweep_range(
        static_cast<float>(frame->rate), effect_page_value(page, P::Frequency, kPhaser),
        effect_page_value(page, P::Depth, kPhaser),
        effect_page_value(page, P::PhaserStereoOffset, kPhaser));
    // An empty range is treated as a broken internal promise, not as a state to show the user.
    if (!ranges) base::internal_error("validated sweep range");
    sweep_plot_show(ui, *ranges, static_cast<double>(frame->rate), frame->catalogue);
  }
  PhaserAudibility values;
  values.depth = effect_page_value(page, P::Depth, kPhaser);
  values.envelope = effect_page_value(page, P::PhaserEnvelope, kPhaser);
  values.cycle_beats = effect_page_value(page, P::CycleBeats, kPhaser);
  values.feedback = effect_page_value(page, P::Feedback, kPhaser);
  ui.scope([&](ui::Ui& rows) {
    effect_tab_rows_show(
        rows, context, state, *page.node, page.descriptors, tab, &phaser_tab,
        [&](P key) { return phaser_row_silence(key, values); }, intents, frame->rate);
  });
}

}  // namespace veltrane::workbench
