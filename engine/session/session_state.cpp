#include "engine/session/session_state.hpp"

#include "engine/service/engine_service.hpp"

namespace veltrane::engine {

PlaybackSessionState snapshot_playback_session_state(EngineServiceShared& shared) {
  PlaybackSessionState state = shared.session.copy();
  // Never both locks at once: the clock settings are laid over afterwards.
  state.clock_settings = clone_session_musical_clock(*shared.clock_settings.lock());
  return state;
}

SessionNotice take_playback_session_notice(EngineServiceShared& shared) {
  return shared.notice.take();
}

bool playback_session_is_busy(EngineServiceShared& shared) {
  if (shared.session.lock()->recording.has_value()) return true;
  return !shared.notice.lock()->empty();
}

}  // namespace veltrane::engine
