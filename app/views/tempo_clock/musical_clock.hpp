// Perform › Tempo & clock: the session's musical clock (tempo, quarter-note
// position, running or paused) and the controls that set it, now or for
// the next audio session. The window changes nothing itself: each control
// queues a clock settings action that the application applies after the
// frame. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// The session's clock as the window shows it.
struct MusicalClockSession {
  double tempo_bpm = 120.0;
  double quarter_notes = 0.0;
  bool running = true;
};

// What the window reads each frame; the program fills it from the
// service's session snapshot.
struct MusicalClockView {
  // None while no audio session runs.
  std::optional<MusicalClockSession> session;
  bool session_changing = false;
  bool replaying = false;
  // A clock change waits for the audio engine.
  bool applying = false;
  // The last refused change.
  std::optional<std::string> error;
};

inline constexpr std::uint32_t kClockErrorColour = 0xff8080ff;

// "{bpm} BPM · {state} · {quarters} quarter notes", or the next session's
// line without a session clock.
std::string musical_clock_status_text(kit::Language language, const MusicalClockView& view);

// The tempo, position, pause/resume and return-to-zero rows; each change
// queues one clock settings action and is taken into the draft.
void draw_clock_controls(ui::Ui& ui, kit::Language language, bool enabled, MusicalClockDraft& draft,
                         FrameOutput& output);
// The status line, the controls and the notes below them.
void draw_musical_clock_panel(ui::Ui& ui, kit::Language language, const MusicalClockView& view,
                              MusicalClockDraft& draft, FrameOutput& output);
// The "Tempo & clock" window while `open`.
void draw_musical_clock_window(ui::Context& context, bool& open, kit::Language language,
                               const MusicalClockView& view, MusicalClockDraft& draft,
                               FrameOutput& output);

}  // namespace veltrane::app
