/*
 * Draws the start/stop toggle with its status tooltip and the performance panel's stop button from
 * the audio status captured for the frame. One predicate picks the label, the tooltip's lines and
 * the queued action, so that a click does what the text says. Clicks are queued in the frame's
 * output, so the drawing goes on with the captured status.
 */
#include "app/views/audio_status/audio_toggle.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "app/state/app_action.hpp"
#include "app/views/common/view_text.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::app {
namespace {

constexpr std::string_view kDot = "\u25cf";
constexpr float kToggleHeight = 24.0f;
constexpr float kTogglePadding = 10.0f;

}  // namespace

// A pending change counts as stoppable, so a click during a start queues a finish and not a second
// start.
bool audio_toggle_shows_stop(const AudioStatusView& audio) {
  return audio.running || audio.pending;
}

std::string audio_toggle_text(const AudioStatusView& audio, kit::Language language) {
  std::string text(kDot);
  text.append(" ");
  text.append(view_text(language, audio_toggle_shows_stop(audio) ? "audio.stop" : "audio.start"));
  return text;
}

ui::Color32 audio_toggle_dot_colour(const AudioStatusView& audio, ui::Color32 accent) {
  // Pending is tested first because it may be set together with running.
  if (audio.pending) return kAudioPendingColour;
  if (audio.running) return kAudioRunningColour;
  return accent;
}

std::vector<std::string> audio_toggle_hover_lines(const AudioStatusView& audio,
                                                  kit::Language language) {
  // The predicate stands in for the running flag, so a pending session lists its figures as well.
  return audio_status_lines(audio.status, audio_toggle_shows_stop(audio), language);
}

ui::Response audio_toggle_show(ui::Ui& ui, const AudioStatusView& audio, kit::Language language,
                               FrameOutput& output) {
  ui::Context& context = ui.ctx();
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  ui::Painter painter = ui.painter();
  const ui::FontId font{13.0f, "proportional"};
  const std::string_view label =
      view_text(language, audio_toggle_shows_stop(audio) ? "audio.stop" : "audio.start");
  // The space belongs to the label's run: dot and label are painted apart in their own colours,
  // yet spaced as in the single text of audio_toggle_text.
  std::string spaced(" ");
  spaced.append(label);
  const float dot_width = kit::kit_text_width(painter, kDot, font);
  const float label_width = kit::kit_text_width(painter, spaced, font);
  // A dot 8 wide and a label 62 wide give 8 + 62 + 2 * 10 = 90.
  const ui::Rect rect =
      ui.allocate({dot_width + label_width + 2.0f * kTogglePadding, kToggleHeight});
  // The interaction comes before the painting, which needs its hovered and enabled flags.
  ui::Response response =
      context.interact(rect, ui.id().with("audio-toggle"), ui::Sense::click_only());
  // A sizing pass skips the painting alone; the space is still allocated and the widget still
  // described.
  if (!ui.is_sizing_pass()) {
    const kit::ButtonColors colours =
        kit::button_colors(theme, kit::ButtonVariant::Secondary, false);
    kit::paint_button_surface(painter, rect, 6.0f,
                              response.hovered ? colours.hover_fill : colours.fill, colours.border,
                              theme, kit::ButtonVariant::Secondary, response.enabled);
    const float middle = rect.center().y;
    const kit::KitAnchor anchor{kit::KitAlign::Min, kit::KitAlign::Center};
    const float left = rect.min.x + kTogglePadding;
    kit::kit_paint_centered_text(painter, {left, middle}, anchor, kDot, font,
                                 audio_toggle_dot_colour(audio, theme.accent));
    kit::kit_paint_centered_text(painter, {left + dot_width, middle}, anchor, spaced, font,
                                 theme.text);
  }
  const std::string text = audio_toggle_text(audio, language);
  kit::detail::describe_widget(context, response, "button", text);
  if (response.hovered) {
    ui::tooltip(context, [&](ui::Ui& tip) {
      audio_status_details_show(tip, audio.status, audio_toggle_shows_stop(audio), language);
      // Made after the details have been drawn, since min_rect covers what the tooltip holds so
      // far.
      ui::Response card;
      card.id = tip.id().with("audio-status-details");
      card.rect = tip.min_rect();
      card.interact_rect = card.rect;
      record_named_widget(output, "audio-status-details", card);
    });
  }
  if (response.clicked) {
    output.actions.push_back(app_action(audio_toggle_shows_stop(audio)
                                            ? AppActionKind::FinishAudioSession
                                            : AppActionKind::StartAudio));
  }
  record_named_widget(output, "audio-toggle", response);
  return response;
}

void draw_live_audio_notice(ui::Ui& ui, const AudioStatusView& audio, kit::Language language,
                            ui::Color32 text_colour, FrameOutput& output) {
  view_label_show(ui,
                  view_text(language, "Stop live audio before recording or opening a performance."),
                  text_colour, 11.5f);
  ui::Context& context = ui.ctx();
  // The disabled state belongs to the context, so it has to be ended right after the button or it
  // would reach later widgets.
  context.begin_disabled(audio.pending);
  kit::KitButton button;
  button.label = std::string(view_text(language, "audio.stop"));
  const ui::Response response = kit::kit_button_show(ui, button);
  context.end_disabled();
  // Pending is tested again, so the action does not depend on how a disabled button reports
  // clicks.
  if (response.clicked && !audio.pending) {
    output.actions.push_back(app_action(AppActionKind::FinishAudioSession));
  }
  record_named_widget(output, "performance-stop-live", response);
}

}  // namespace veltrane::app
