// The per-frame update: the only place where the application state meets
// the engine service between frames. One pass draws the title bar, the
// status bar and the workspace from the frame's committed view; the first
// pass refreshes that view, and the first pass that will not be discarded
// applies the frame's actions, plays the computer keyboard and keeps the
// frame's named widgets.
#pragma once

#include <string>

#include "app/views/audio_status/audio_toggle.hpp"
#include "engine/session/session_state.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

struct AppState;
struct AppAction;

inline constexpr std::string_view kUpdaterProductId = "veltrane";
inline constexpr std::string_view kUpdaterVersion = "0.1.7";

// "{voices} voices · {rate} Hz" in the interface language while audio runs;
// empty otherwise.
std::string voices_text(const engine::PlaybackSessionState& session, std::uint8_t language);

// What the audio toggle and the performance panel show of the session: the
// render block against its budget, and the output buffer as frames
// produced less frames consumed, with the frames missed.
AudioStatusView audio_status_view(const engine::PlaybackSessionState& session);

// Applies one queued action; an internal error it raises stops only that
// action, and its text becomes the status.
void apply_queued_action(AppState& state, const AppAction& action, ui::Context& context);

// One pass of a frame.
void render_app_frame(AppState& state, ui::Context& context);
// The native loop's update hook: the pass, then the updater dialog.
void app_update(AppState& state, ui::Context& context);

}  // namespace veltrane::app
