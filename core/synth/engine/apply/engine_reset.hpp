// Returning a running engine to silence without rebuilding it: every voice,
// held key and pedal of every track goes, as when a host stops processing
// or asks for all sound off. On the thread that owns the engine; allocates
// nothing.
#pragma once

#include "core/synth/engine/engine/engine.hpp"

namespace veltrane::synth {

void engine_reset(SynthEngine& engine);

}  // namespace veltrane::synth
