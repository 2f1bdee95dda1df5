// The actions that talk to the engine service: the musical clock, starting,
// finishing and stopping audio, MIDI routing and port requests, what is
// observed, and the notes of the audition button and the on-screen keyboard.
// Every outcome is a status text. GUI thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace veltrane::engine {
struct PlaybackSessionState;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kApplyingClockChangeText = "Applying clock change";
inline constexpr std::string_view kClockSettingsUpdatedText = "Clock settings updated";
inline constexpr std::string_view kFinishSavedUpdateFirstText =
    "Finish the pending saved performance update first";
inline constexpr std::string_view kMidiRoutingAppliedText =
    "MIDI routing applied; start audio, then choose a port and Connect";
inline constexpr std::string_view kMidiRequestQueueFullText = "MIDI request queue full; try again";

// The audition button always plays middle C under its own identity; a
// keyboard key plays under 2000 plus the key, so the two never share one.
inline constexpr std::uint64_t kAuditionNoteIdentity = 1000;
inline constexpr std::uint8_t kAuditionNote = 60;
inline constexpr std::uint64_t kKeyboardKeyIdentityBase = 2000;
// The status a note leaves when the live input queue is full.
inline constexpr std::string_view kInputQueueFullText = "Input queue full; releasing held notes";
inline constexpr float kLiveNoteVelocity = 0.8f;

// A live key press or release of `note` under `identity` at velocity 0.8;
// a full or closed input queue leaves "Input queue full; releasing held
// notes" in the status.
void push_live_note(AppState& state, std::uint64_t identity, std::uint8_t note, bool pressed);

// What the shell keeps only for the running session, dropped whenever a
// session starts or stops: the held keys of the computer keyboard and a
// recording waiting to start.
void clear_session_bound_state(AppState& state);

// Once the audio engine has settled the clock change the status line
// still announces as being applied, the status says how it ended: "Clock
// settings updated", or the engine's reason it was not applied.
void settle_clock_change_status(AppState& state, const engine::PlaybackSessionState& session);

// Kinds 1 and 37 to 45; any other is an internal error.
void apply_engine_input_action(AppState& state, AppAction action);

}  // namespace veltrane::app
