// Starting a live session and publishing the current sound to the engine
// worker. Both run on the user interface thread and never touch audio: they
// update the published state so the interface shows the transition at once
// and leave a request for the worker.
#pragma once

#include <cstdint>
#include <optional>

#include "core/sound/sealed_sound_document.hpp"
#include "engine/service/engine_service.hpp"

namespace veltrane::engine {

// Refused (false) while a session runs or is in transition, or while a
// finished recording's notice waits to be taken.
bool start_playback_session(EngineServiceHandles& service, sound::SealedSoundDocument document,
                            std::uint64_t revision, bool record);

// A publication with `start_audio` after the session was withdrawn does
// nothing; one without it asks the worker to finish the current session.
void publish_session_state(EngineServiceHandles& service, sound::SealedSoundDocument document,
                           std::uint64_t revision, bool start_audio);

// The current identity, advancing the counter; none once it is exhausted.
std::optional<std::uint64_t> take_request_identity(EngineServiceShared& shared);

}  // namespace veltrane::engine
