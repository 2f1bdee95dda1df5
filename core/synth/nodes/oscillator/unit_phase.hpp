// The unit phase advance shared by the phase-modulated sources: a phase in
// [0, 1) moved by one sample of a signed frequency, wrapped back. The step
// itself, `advance_wrapped_unit_phase`, is the one the reconstructed phase
// reading's control window takes, so both advance alike.
#pragma once

#include "core/synth/phase/unit_phase_advance.hpp"

namespace veltrane::synth {

// Advances `phase` by hz / rate cycles and returns the phase before the
// advance.
inline double wrap_unit_phase(double& phase, double hz, double rate) noexcept {
  return advance_wrapped_unit_phase(phase, hz / rate);
}

}  // namespace veltrane::synth
