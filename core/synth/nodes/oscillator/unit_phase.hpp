// The unit phase advance shared by the phase-modulated sources: a phase in
// [0, 1) moved by one sample of a signed frequency, wrapped back.
#pragma once

#include <cmath>

namespace veltrane::synth {

// Advances `phase` by hz / rate cycles and returns the phase before the
// advance. One step of at most a cycle either way wraps by adding or taking
// 1; anything further is reduced by fmod.
inline double wrap_unit_phase(double& phase, double hz, double rate) noexcept {
  const double before = phase;
  double next = phase + hz / rate;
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
