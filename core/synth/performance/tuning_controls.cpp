/*
 * Merges a requested tuning change into the current controls field by field, so a non-finite
 * number does not discard the valid fields beside it.
 */
#include "core/synth/performance/tuning_controls.hpp"

#include <algorithm>
#include <cmath>

namespace veltrane::synth {

TuningControls sanitize_tuning_controls(const TuningControls& requested,
                                        const TuningControls& previous) noexcept {
  TuningControls sanitised = previous;
  if (std::isfinite(requested.transpose_semitones)) {
    sanitised.transpose_semitones = std::clamp(requested.transpose_semitones, -96.0f, 96.0f);
  }
  if (std::isfinite(requested.fine_cents)) {
    sanitised.fine_cents = std::clamp(requested.fine_cents, -1200.0f, 1200.0f);
  }
  // Absence is a valid request that clears the reference; a non-finite number matches neither
  // branch and leaves the previous one.
  if (!requested.reference_hz) {
    sanitised.reference_hz.reset();
  } else if (std::isfinite(*requested.reference_hz)) {
    sanitised.reference_hz = std::clamp(*requested.reference_hz, 0.000001, 1000000.0);
  }
  return sanitised;
}

}  // namespace veltrane::synth
