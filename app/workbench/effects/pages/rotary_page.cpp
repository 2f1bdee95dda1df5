// The rotary speaker's page.
#include "app/workbench/effects/pages/rotary_page.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

#include "app/workbench/effects/effect_access.hpp"
#include "app/workbench/effects/pages/page_services.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using P = fx::EffectParameterId;
// Draws the rotary speaker's page: the speed switch above the tabs, the microphone plot on the
// "Mics" tab and the rows. The speed has no row because its key belongs to no tab, so the switch
// is its control on this page and stays in view whichever tab is selected. A new speed leaves as a
// complete live gesture within one frame, while the rows go through the shared tab listing.
constexpr std::string_view kRotary = "rotary control";

void speed_switch_show(ui::Ui& ui, EffectsEditorState& state, const EffectPageNode& page,
                       const kit::Catalogue& catalogue, WorkbenchFrameEdits& intents) {
  const std::size_t speed = rotary_speed_index(effect_page_value(page, P::RotaryMode, kRotary));
  // The control has three segments, so a larger stored index is shown as the last one, "Brake".
  std::size_t picked = std::min<std::size_t>(speed, 2);
  kit::KitSegmentedControl control;
  control.width = std::max(ui.max_rect().width(), 0.0f);
  // The node's id is mixed in so that the switches of two rotary effects have different ids.
  control.id_salt =
      ui::Id::make("rotary-speed").with(static_cast<std::uint64_t>(page.node->id)).value();
  const ui::Response response = kit::kit_segmented_control_show(
      ui, control, picked, translated_segments({"Slow", "Fast", "Brake"}, catalogue));
  describe_rotor_speed(ui.ctx(), response.id, response.enabled);
  ui.ctx().record_named_widget(fmt::format("effect-param:{}:RotaryMode", page.node->id), response);
  if (picked == speed) return;
  // Begin, adjust and end must stay in this order. A click has no drag phase, so the whole gesture
  // is opened and closed around the single adjustment.
  set_live_effect_gesture(
      state, intents,
      GestureTarget::effect(page.node->id, static_cast<std::uint8_t>(P::RotaryMode)));
  intents.intents.push_back(WorkbenchIntent{WorkbenchIntent::ControlAdjust{
      effect_control_value(page.node->id, P::RotaryMode, static_cast<double>(picked))}});
  end_live_effect_gesture(state, intents);
}

// Distance sets how far the two microphones stand from the centre, and the angle is the full
// opening between them. The drawing is a scheme in plot units, not a scale in metres.
void mic_plot_show(ui::Ui& ui, const EffectPageNode& page, const kit::Catalogue& catalogue) {
  const fx::EffectParameterDescriptor& distance =
      effect_page_descriptor(page, P::MicDistanceM, kRotary);
  const double span = distance.maximum - distance.minimum;
  // The distance becomes a fraction of its range, and a range without width gives 0 instead of a
  // division by zero.
  const double t =
      span > 0.0
          ? std::clamp(
                (effect_page_value(page, P::MicDistanceM, kRotary) - distance.minimum) / span, 0.0,
                1.0)
          : 0.0;
  const double angle = effect_page_value(page, P::MicAngleDegrees, kRotary);
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  FramedPlot plot = begin_framed_plot(
      ui, theme, "rotary-mics", 68.0f,
      workbench_text(catalogue, "Microphone placement around the cabinet"), "effect-rotary-mics");
  if (!plot.painter) return;
  const ui::Rect r = plot.frame.rect;
  ui::Painter& painter = *plot.painter;
  const ui::Vec2 c{r.center().x, r.center().y + 9.0f};
  // Taking the smaller of half the width and the height makes the drawing fit a narrow page as
  // well as a wide one.
  const float radius = 0.44f * std::min(r.width() / 2.0f, r.height());
  painter.circle(c, 0.48f * radius, {}, {1.0f, theme.border});
  // The kit names the strong accent `accent_text`.
  painter.circle(c, 0.27f * radius, {}, {1.2f, theme.accent_text});
  // The factor runs from 0.61 at the minimum distance to 1.23 at the maximum, so the microphones
  // stay outside the outer circle at 0.48.
  const auto k = static_cast<float>(0.61 + 0.62 * t);
  for (const double side : {-0.5, 0.5}) {
    // Each microphone takes half the angle to its own side. An angle of 90 degrees puts them 45
    // degrees left and right of straight up, and 0 puts both on the vertical line.
    const double theta = side * angle * std::numbers::pi / 180.0;
    const ui::Vec2 mic{c.x + static_cast<float>(std::sin(theta)) * k * radius,
                       c.y - static_cast<float>(std::cos(theta)) * k * radius};
    painter.line_segment(c, mic, {1.0f, scaled_plot_colour(theme.text_muted, 0.55f)});
    painter.circle(mic, 3.5f, theme.accent_text, {});
  }
}

}  // namespace

// RotaryMode reaches the default on purpose of the switch above the tabs. The same crossover and
// cut keys may sit elsewhere on other pages; the grouping here holds for the rotary page.
std::optional<std::size_t> rotary_tab_of_parameter(fx::EffectParameterId key) noexcept {
  switch (key) {
    case P::RotorBalance:
    case P::RotaryDoppler:
    case P::Mix:
    case P::LowCrossoverHz:
    case P::HighCutHz:
    case P::GainDb:
      return 0;
    case P::MicDistanceM:
    case P::MicAngleDegrees:
    case P::RotaryDirectivity:
      return 1;
    case P::HornSlowHz:
    case P::HornFastHz:
    case P::HornAccelerationMs:
    case P::HornDecelerationMs:
      return 2;
    case P::DrumSlowHz:
    case P::DrumFastHz:
    case P::DrumAccelerationMs:
    case P::DrumDecelerationMs:
      return 3;
    default:
      return std::nullopt;
  }
}

std::size_t rotary_speed_index(double value) noexcept {
  // The negated test also sends a value that is not a number to 0.
  if (!(value > 0.0)) return 0;
  // Converting a double beyond the range of size_t is undefined, so such values saturate before
  // the cast. Below that the cast truncates: 1.9 gives 1.
  if (value >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
    return std::numeric_limits<std::size_t>::max();
  }
  return static_cast<std::size_t>(value);
}

void draw_rotary_tab_parameters(ui::Ui& ui, const EffectPageContext& context,
                                EffectsEditorState& state, const fx::EffectNodeSpec& node,
                                std::span<const fx::EffectParameterDescriptor> descriptors,
                                std::size_t tab, WorkbenchFrameEdits& intents,
                                std::uint32_t sample_rate) {
  // Passing effect_row_always_audible means that this page supplies no silence rule of its own,
  // unlike the phaser and the room.
  effect_tab_rows_show(ui, context, state, node, descriptors, tab, &rotary_tab_of_parameter,
                       &effect_row_always_audible, intents, sample_rate);
}

void draw_rotary_effect_page(ui::Ui& ui, const EffectPageContext& context,
                             EffectsEditorState& state, const fx::EffectNodeSpec& node,
                             WorkbenchFrameEdits& intents, std::uint32_t sample_rate) {
  const std::optional<EffectPageFrame> frame = begin_effect_page(ui, context, node, sample_rate);
  if (!frame) return;
  speed_switch_show(ui, state, frame->page, frame->catalogue, intents);
  const std::size_t tab = effect_page_tabs_show(
      ui, state, EffectPageFamily::RotarySpeaker, "rotary-page", node,
      {"Cabinet", "Mics", "Horn", "Drum"}, frame->catalogue, "effect-rotary-pages", intents);
  if (tab == 1) mic_plot_show(ui, frame->page, frame->catalogue);
  ui.scope([&](ui::Ui& rows) {
    draw_rotary_tab_parameters(rows, context, state, *frame->page.node, frame->page.descriptors,
                               tab, intents, frame->rate);
  });
}

}  // namespace veltrane::workbench
