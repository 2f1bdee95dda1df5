// Master tuning controls as the global controls accept them: sanitising a
// requested change against the current controls. Validation lives with the
// record (`validate_master_tuning_controls`), the JSON object with the patch
// codec (`write_tuning_controls_json`). Allocates nothing.
#pragma once

#include "core/synth/patch/control_memory.hpp"

namespace veltrane::synth {

// Finite values are clamped (transpose to -96..=96, fine to -1200..=1200,
// reference to 1e-6..=1e6 Hz); a non-finite one keeps the previous value,
// and a non-finite reference keeps the previous reference, present or not.
// An absent reference stays absent.
TuningControls sanitize_tuning_controls(const TuningControls& requested,
                                        const TuningControls& previous) noexcept;

}  // namespace veltrane::synth
