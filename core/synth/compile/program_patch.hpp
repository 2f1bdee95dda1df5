// The patch a compiled program came from, rebuilt from the document copy the
// program keeps, so whoever holds only the program (a sealed sound, a
// recorded replacement) can write or rebuild its patch.
#pragma once

#include "core/synth/compile/program.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {

// The patch a program was compiled from, rebuilt from its document copy.
Patch program_patch(const Program& program);

}  // namespace veltrane::synth
