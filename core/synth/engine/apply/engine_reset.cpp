#include "core/synth/engine/apply/engine_reset.hpp"

#include "core/synth/engine/apply/apply_command.hpp"

namespace veltrane::synth {

void engine_reset(SynthEngine& engine) {
  for (EngineTrack& track : engine.tracks) {
    if (!track.source) continue;
    // Pending sequencer keys first, so their note-offs cannot outlive the
    // sound-off below.
    engine_release_pending_keys(track);
    track.sustain = false;
    track.source->all_sound_off();
  }
}

}  // namespace veltrane::synth
