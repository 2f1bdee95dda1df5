// One step of a unit phase: a phase in [0, 1) moved by a signed increment and
// wrapped back. Shared by the phase-modulated node sources and the control
// window of the reconstructed phase reading, which must advance alike.
#pragma once

#include <cmath>

namespace veltrane::synth {

// Stores phase + increment wrapped into [0, 1) and returns the phase before
// the step. A step that lands in [1, 2) or (-1, 0) takes or adds 1; anything
// further is reduced by fmod.
inline double advance_wrapped_unit_phase(double& phase, double increment) noexcept {
  const double before = phase;
  double next = phase + increment;
  if (next < 0.0 || next >= 1.0) {
    if (next >= 1.0 && next < 2.0) {
      next -= 1.0;
    } else if (next < 0.0 && next > -1.0) {
      next += 1.0;
    } else {
      next = std::fmod(next, 1.0);
      if (next < 0.0) next += 1.0;
    }
  }
  phase = next;
  return before;
}

}  // namespace veltrane::synth
