// Starting a live session and publishing the current sound to the engine
// worker. Both run on the user interface thread and never touch audio: they
// update the published state so the interface shows the transition at once
// and leave a request for the worker.
#pragma once

#include <cstdint>
#include <optional>

#include "core/sound/sealed_sound_document.hpp"
#include "engine/service/internal/engine_service_shared.hpp"

namespace veltrane::engine {

// Refused (false) while a session runs or is in transition, or while a
// finished recording's notice waits to be taken.
bool start_playback_session(EngineServiceHandles& service, sound::SealedSoundDocument document,
                            std::uint64_t revision, bool record);

// A publication with `start_audio` after the session was withdrawn does
// nothing; one without it asks the worker to finish the current session.
void publish_session_state(EngineServiceHandles& service, sound::SealedSoundDocument document,
                           std::uint64_t revision, bool start_audio);

// A copy of the session slot with the clock settings slot laid over it; the
// two locks are taken one after the other.
PlaybackSessionState snapshot_playback_session_state(EngineServiceShared& shared);
// Leaves `Empty` behind.
SessionNotice take_playback_session_notice(EngineServiceShared& shared);
// A recording in progress or an untaken notice: file tasks must wait.
bool playback_session_is_busy(EngineServiceShared& shared);

}  // namespace veltrane::engine
