// Applying engine commands and playback updates to a running engine, on the
// thread that owns it. Application never fails and never allocates: a
// command naming a missing track or input, or carrying a value that is not
// accepted, leaves the engine as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

void engine_apply_command(SynthEngine& engine, const EngineCommand& command);

// The musical-time command, reporting a refusal instead of ignoring it.
tl::expected<void, MusicalClockError> engine_apply_musical_time(SynthEngine& engine,
                                                                const MusicalTime& time);

struct PlaybackUpdate {
  struct Sequence {
    std::uint8_t track = 0;
    // On return, the sequence it replaced, to be freed off the audio thread.
    PlaybackSequence sequence;
  };
  std::vector<Sequence> sequences;
  std::optional<std::uint64_t> seek;
  // 0 stop, 1 play, 2 leave as it is.
  std::uint8_t run = 2;
};

void engine_apply_playback_update(SynthEngine& engine, PlaybackUpdate& update);

// Empties the track's pending sequencer keys, key 0 first, sending the
// source a note-off for each.
void engine_release_pending_keys(EngineTrack& track);

}  // namespace veltrane::synth
