// The Performances window, where the user records, opens, saves, replays
// and exports performances and sees what the audio session is doing, and
// the "Keep your performance" confirmation shown while a performance
// operation waits for the user's decision. Drawn every frame from the two
// snapshots; every button only queues an action. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "engine/performance/performance_tasks.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/icons/icons.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

// The copies the window is drawn from, taken once per frame.
struct PerformanceViewState {
  engine::PlaybackSessionState session;
  engine::PerformanceStatus tasks;
  bool intent_pending = false;
  bool session_busy = false;
};

// What the window reads and writes of the application beside the view
// state: its own open flag and the automation editor's.
struct PerformanceWindowFrame {
  kit::Language language = kit::Language::English;
  FrameOutput& output;
  bool& window_open;
  bool curve_draft = false;
  // The curve editor's draft error, if any.
  std::optional<std::string> curve_message;
  bool& automation_open;
  bool& automation_raise;
};

// Derived once per frame.
struct PerformanceEnables {
  bool can_start = false;
  bool can_file = false;
  bool can_replay = false;
};
PerformanceEnables performance_enables(const PerformanceViewState& view, bool curve_draft);

// The session line's text: replaying, recording, or none (the live-audio
// notice is drawn apart).
std::optional<std::string> performance_session_text(const PerformanceViewState& view);
// "{seconds} s · {rate} Hz · {commands} commands · {changes} sound changes ·
// {status}" of the loaded performance.
std::string performance_summary_text(const PerformanceViewState& view);

// Which body the confirmation shows.
enum class KeepPerformanceBody : std::uint8_t {
  FinishRecording,
  Waiting,
  CurveDraft,
  SaveOrDiscard
};
KeepPerformanceBody keep_performance_body(const PerformanceViewState& view, bool curve_draft);

// A kit button labelled from the catalogue, with `icon` before the label
// (KitIcon::None for none) and `style` a button style index, recorded under `id` whether or
// not it is enabled; a click appends `action` (no action: nothing),
// otherwise it is dropped.
ui::Response queue_action_button(ui::Ui& ui, FrameOutput& output, std::string_view id,
                                 std::string_view label, kit::Language language, kit::KitIcon icon,
                                 std::uint8_t style, AppAction action, bool enabled);

// The window body.
void draw_performance_status(ui::Ui& ui, const PerformanceViewState& view,
                             PerformanceWindowFrame& frame);
// The window while it is open ("Performances", 480 wide), then the
// confirmation while an intent is pending.
void draw_performances_window(ui::Context& context, const PerformanceViewState& view,
                              PerformanceWindowFrame& frame);

}  // namespace veltrane::app
