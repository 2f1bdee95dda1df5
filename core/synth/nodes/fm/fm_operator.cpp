/*
 * Produces FM operator samples by tuning a frequency, limiting it to ±0.45 of the rate and reading
 * a sine offset by the modulation input. The state decides the path: with a reconstruction plan
 * present the sample comes from the plan, otherwise from the phase accumulator in the state. Start
 * phases go through one wrapping function, so construction and resets agree on the value both
 * paths begin from. Checkpoint copies write into blocks the destination already owns, which is why
 * both sides must have been built alike.
 */
#include "core/synth/nodes/fm/fm_operator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/math/math.hpp"
#include "core/synth/nodes/oscillator/unit_phase.hpp"
#include "core/synth/patch/node_spec.hpp"

namespace veltrane::synth {
namespace {

constexpr double kOperatorTwoPi = 2.0 * std::numbers::pi;

// Shared body of both native overloads; only the control type differs, and controls are widened
// before use. The length checks come first because the spans are indexed directly afterwards.
template <class Control>
double native_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                     std::span<const Control> controls) {
  base::require_length(controls.size(), kFmControls);
  base::require_length(inputs.size(), kFmInputs);
  double f = oscillator_tuning_f64(state.tuning, inputs, controls);
  // An infinite frequency also becomes 440 Hz here rather than the limit, because this test runs
  // before the clamp. At a rate of 48000 the limit is 21600 Hz either way.
  if (!std::isfinite(f)) f = 440.0;
  const double rate = static_cast<double>(state.rate);
  const double limit = 0.45 * rate;
  f = std::clamp(f, -limit, limit);
  const double pm = inputs[3] * static_cast<double>(controls[kFmIndex]);
  const double level = static_cast<double>(controls[kFmLevel]);
  // This path returns without touching state.phase, which therefore keeps the last start phase
  // while the plan holds the moving one.
  if (state.reconstructed) {
    return read_reconstructed_phase_sample_wide(*state.reconstructed->plan, {f, pm, level, 0.0});
  }
  // The modulation is added after the scaling by two pi, so it counts in radians and not in
  // cycles.
  return level * math::sin(kOperatorTwoPi * wrap_unit_phase(state.phase, f, rate) + pm);
}

constexpr std::string_view kFmCopyLawText =
    "internal error: entered unreachable code: checkpoint construction source law";
constexpr std::string_view kNativeFmCopyLawText =
    "internal error: entered unreachable code: checkpoint program binds native FM source law";

std::unique_ptr<ReconstructedPhaseSourcePlan> new_plan(float rate, double start_phase,
                                                       const PhaseTablesRef& tables) {
  return std::make_unique<ReconstructedPhaseSourcePlan>(prepare_phase_reconstruction_plan(
      rate, fm_start_phase(start_phase), kBackingTables, tables.clone()));
}

}  // namespace

double fm_start_phase(double start) noexcept {
  if (!std::isfinite(start)) return 0.0;
  // Subtracting the floor also wraps negative starts upward: -0.25 gives -0.25 + 1 = 0.75, and
  // 2.25 gives 0.25.
  const double wrapped = start - std::floor(start);
  // A tiny negative start rounds up to 1.
  return wrapped < 1.0 ? wrapped : 0.0;
}

FmOperatorState fm_source_new(float rate, double start_phase) noexcept {
  FmOperatorState state;
  state.rate = rate;
  state.phase = fm_start_phase(start_phase);
  return state;
}

NativeFmOperatorState native_fm_new(float rate, double start_phase) noexcept {
  NativeFmOperatorState state;
  state.rate = rate;
  state.phase = fm_start_phase(start_phase);
  return state;
}

storage::StorageSize fm_reconstruction_storage() noexcept {
  return {sizeof(ReconstructedPhaseSourcePlan) + sizeof(DecimatorState), 2};
}

storage::StorageSize native_fm_reconstruction_storage() noexcept {
  return {sizeof(NativeFmReconstruction) + sizeof(ReconstructedPhaseSourcePlan) +
              sizeof(DecimatorState),
          3};
}

FmOperatorState fm_reconstructed_source_new(float rate, double start_phase,
                                            const PhaseTablesRef& tables) {
  FmOperatorState state = fm_source_new(rate, start_phase);
  state.reconstructed = new_plan(rate, start_phase, tables);
  return state;
}

NativeFmOperatorState native_fm_reconstructed_new(float rate, double start_phase,
                                                  const PhaseTablesRef& tables) {
  NativeFmOperatorState state = native_fm_new(rate, start_phase);
  // The law and the box are set together, since the checkpoint copy compares both.
  state.law = static_cast<std::uint8_t>(PhaseSourceLaw::Reconstructed20);
  state.reconstructed = std::make_unique<NativeFmReconstruction>();
  state.reconstructed->plan = new_plan(rate, start_phase, tables);
  return state;
}

float fm_source_sample(FmOperatorState& state, std::span<const float> inputs,
                       std::span<const float> controls) {
  base::require_length(controls.size(), kFmControls);
  base::require_length(inputs.size(), kFmInputs);
  float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  const float limit = 0.45f * state.rate;
  if (state.reconstructed) {
    // A non-finite frequency is left for the reading, which takes 440 Hz.
    if (std::isfinite(f)) f = std::min(limit, std::max(-limit, f));
    const double pm = static_cast<double>(controls[kFmIndex]) * static_cast<double>(inputs[3]);
    return static_cast<float>(
        read_reconstructed_phase_sample(*state.reconstructed, {pm, f, controls[kFmLevel], 0.0f}));
  }
  // This must precede the limiting: with a NaN, std::max(-limit, f) yields -limit, so the operator
  // would run backwards at full speed instead of standing still.
  if (!std::isfinite(f)) f = 0.0f;
  f = std::min(limit, std::max(-limit, f));
  const double p =
      wrap_unit_phase(state.phase, static_cast<double>(f), static_cast<double>(state.rate));
  const double pm = static_cast<double>(controls[kFmIndex]) * static_cast<double>(inputs[3]);
  // The sine is rounded to binary32 before the level multiplies it; scaling in binary64 first
  // could change the last bit.
  return static_cast<float>(math::sin(pm + kOperatorTwoPi * p)) * controls[kFmLevel];
}

double native_fm_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                        std::span<const double> controls) {
  return native_sample(state, inputs, controls);
}

double native_fm_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                        std::span<const float> controls) {
  return native_sample(state, inputs, controls);
}

void phase_source_set_phase(FmOperatorState& state, double start_phase) noexcept {
  state.phase = fm_start_phase(start_phase);
  // The plan receives the wrapped phase just stored, not the raw argument, so both hold the same
  // start.
  if (state.reconstructed) reset_phase_reconstruction_plan(*state.reconstructed, state.phase);
}

void native_fm_set_phase(NativeFmOperatorState& state, double start_phase) noexcept {
  state.phase = fm_start_phase(start_phase);
  if (state.reconstructed) reset_phase_reconstruction_plan(*state.reconstructed->plan, state.phase);
}

void fm_checkpoint_copy(FmOperatorState& to, const FmOperatorState& from) {
  // Checked before any field is written, because the copy below dereferences the destination's
  // plan whenever the source has one.
  base::ensure(static_cast<bool>(to.reconstructed) == static_cast<bool>(from.reconstructed),
               kFmCopyLawText);
  to.phase = from.phase;
  to.tuning = from.tuning;
  to.rate = from.rate;
  if (from.reconstructed) copy_phase_reconstruction_plan(*to.reconstructed, *from.reconstructed);
}

void native_fm_checkpoint_copy(NativeFmOperatorState& to, const NativeFmOperatorState& from) {
  // The law itself is not copied below, as this check has already established that both sides hold
  // the same one.
  base::ensure(to.law == from.law &&
                   static_cast<bool>(to.reconstructed) == static_cast<bool>(from.reconstructed),
               kNativeFmCopyLawText);
  to.phase = from.phase;
  to.tuning = from.tuning;
  to.rate = from.rate;
  if (from.reconstructed) {
    copy_phase_reconstruction_plan(*to.reconstructed->plan, *from.reconstructed->plan);
  }
}

}  // namespace veltrane::synth
