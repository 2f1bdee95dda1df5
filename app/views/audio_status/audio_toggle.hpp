// The title bar's audio start/stop toggle with its status hover, and the
// performance panel's "Stop audio" row. Both read the audio status the
// shell captured for the frame and queue start or stop actions; neither
// changes the session itself.
#pragma once

#include <string>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/views/audio_status/audio_status_card.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/color.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// What the toggle shows of the playback session.
struct AudioStatusView {
  bool running = false;
  // A start or stop is under way.
  bool pending = false;
  PlaybackStatusView status;
};

inline constexpr ui::Color32 kAudioPendingColour = ui::Color32::opaque(0xEC, 0xBB, 0x68);
inline constexpr ui::Color32 kAudioRunningColour = ui::Color32::opaque(0x71, 0xCC, 0xA0);

// "Stop audio" while audio runs or a change is pending.
bool audio_toggle_shows_stop(const AudioStatusView& audio);
// "● Start audio" or "● Stop audio" in `language`.
std::string audio_toggle_text(const AudioStatusView& audio, kit::Language language);
// Amber while pending, green while running, else `accent`.
ui::Color32 audio_toggle_dot_colour(const AudioStatusView& audio, ui::Color32 accent);
// The hover panel's lines, top to bottom.
std::vector<std::string> audio_toggle_hover_lines(const AudioStatusView& audio,
                                                  kit::Language language);

// The toggle "audio-toggle": a click queues stop (38) when it shows "Stop
// audio", else start (37).
ui::Response audio_toggle_show(ui::Ui& ui, const AudioStatusView& audio, kit::Language language,
                               FrameOutput& output);

// The performance panel's notice and its "Stop audio" button
// ("performance-stop-live"), disabled while a change is pending.
void draw_live_audio_notice(ui::Ui& ui, const AudioStatusView& audio, kit::Language language,
                            ui::Color32 text_colour, FrameOutput& output);

}  // namespace veltrane::app
