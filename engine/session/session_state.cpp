/*
 * Decides from the session state alone whether sound still flows.
 */
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

PlaybackSessionState default_playback_session_state() { return PlaybackSessionState{}; }

bool output_sounding(const PlaybackSessionState& state) {
  if (!state.audio_running && !state.replay_active) return false;
  // With the capture inactive, a snapshot still held gives false; only its absence counts as
  // sounding.
  if (!state.scope.active) return !state.scope.snapshot.has_value();
  return state.scope.snapshot && !audio_device::scope_snapshot_silent(*state.scope.snapshot);
}

}  // namespace veltrane::engine
