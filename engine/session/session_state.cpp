#include "engine/session/session_state.hpp"

namespace veltrane::engine {

PlaybackSessionState default_playback_session_state() { return PlaybackSessionState{}; }

}  // namespace veltrane::engine
