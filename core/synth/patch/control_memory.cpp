/*
 * Range checks for a patch's tuning and glide controls, as predicates or with an error text.
 * Master tuning and control memory share one reference frequency range, and an absent optional is
 * accepted without a test.
 */
#include "core/synth/patch/control_memory.hpp"

#include <cmath>

#include "core/base/numeric.hpp"

namespace veltrane::synth {
namespace {

constexpr double kReferenceMinimumHz = 0.000001;
constexpr double kReferenceMaximumHz = 1000000.0;

// The limit is inclusive on both sides, so 96 and -96 pass a limit of 96; NaN and the infinities
// fail.
bool finite_within(float value, float limit) {
  return std::isfinite(value) && std::fabs(value) <= limit;
}

}  // namespace

bool tuning_controls_are_default(const TuningControls& controls) noexcept {
  // Comparing bits makes -0.0f count as changed, though it equals 0.0f as a number.
  return base::bits_of(controls.transpose_semitones) == 0 &&
         base::bits_of(controls.fine_cents) == 0 && !controls.reference_hz.has_value();
}

bool reference_frequency_is_valid(double hz) noexcept {
  return std::isfinite(hz) && hz >= kReferenceMinimumHz && hz <= kReferenceMaximumHz;
}

tl::expected<void, std::string_view> validate_master_tuning_controls(
    const TuningControls& controls) noexcept {
  if (finite_within(controls.transpose_semitones, 96.0f) &&
      finite_within(controls.fine_cents, 1200.0f) &&
      (!controls.reference_hz || reference_frequency_is_valid(*controls.reference_hz))) {
    return {};
  }
  return tl::unexpected(kInvalidMasterTuningControls);
}

bool voicing_controls_are_valid(const ControlMemory& memory) noexcept {
  // Each control is tested only when present, so a memory with no field set is valid.
  if (memory.mono && !glide_is_valid(memory.mono->glide)) return false;
  if (memory.linear_glide &&
      !linear_glide_rates_are_valid(memory.linear_glide->rise_semitones_per_second,
                                    memory.linear_glide->fall_semitones_per_second)) {
    return false;
  }
  if (memory.exponential_glide &&
      !exponential_glide_times_are_valid(memory.exponential_glide->rise_ms,
                                         memory.exponential_glide->fall_ms)) {
    return false;
  }
  return !memory.reference_hz || reference_frequency_is_valid(*memory.reference_hz);
}

}  // namespace veltrane::synth
