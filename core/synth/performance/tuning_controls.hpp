// Master tuning controls as the global controls accept them: sanitising a
// requested change against the current controls, and the controls' JSON
// object. Validation lives with the record (`validate_master_tuning_controls`).
// Control side; the sanitising allocates nothing.
#pragma once

#include "core/synth/patch/control_memory.hpp"

namespace veltrane::json {
class Writer;
}

namespace veltrane::synth {

// Finite values are clamped (transpose to -96..=96, fine to -1200..=1200,
// reference to 1e-6..=1e6 Hz); a non-finite one keeps the previous value,
// and a non-finite reference keeps the previous reference, present or not.
// An absent reference stays absent.
TuningControls sanitize_tuning_controls(const TuningControls& requested,
                                        const TuningControls& previous) noexcept;

// {"transpose_semitones", "fine_cents", "reference_hz"} in this order; a
// non-finite number and an absent reference are written as null.
void write_tuning_controls_json(const TuningControls& controls, json::Writer& writer);

}  // namespace veltrane::synth
