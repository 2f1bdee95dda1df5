#include "core/synth/nodes/fm/fm_operator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/oscillator/unit_phase.hpp"

namespace veltrane::synth {
namespace {

constexpr double kOperatorTwoPi = 2.0 * std::numbers::pi;

template <class Control>
double native_sample(NativeFmOperatorState& state, std::span<const double> inputs,
                     std::span<const Control> controls) {
  base::require_length(controls.size(), kFmControls);
  base::require_length(inputs.size(), kFmInputs);
  double f = oscillator_tuning_f64(state.tuning, inputs, controls);
  if (!std::isfinite(f)) f = 440.0;
  const double rate = static_cast<double>(state.rate);
  const double limit = 0.45 * rate;
  f = std::clamp(f, -limit, limit);
  const double pm = inputs[3] * static_cast<double>(controls[kFmIndex]);
  const double level = static_cast<double>(controls[kFmLevel]);
  return level * std::sin(kOperatorTwoPi * wrap_unit_phase(state.phase, f, rate) + pm);
}

}  // namespace

double fm_start_phase(double start) noexcept {
  if (!std::isfinite(start)) return 0.0;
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

float fm_source_sample(FmOperatorState& state, std::span<const float> inputs,
                       std::span<const float> controls) {
  base::require_length(controls.size(), kFmControls);
  base::require_length(inputs.size(), kFmInputs);
  float f = oscillator_tuning_f32(state.tuning, inputs, controls);
  if (!std::isfinite(f)) f = 0.0f;
  const float limit = 0.45f * state.rate;
  f = std::min(limit, std::max(-limit, f));
  const double p =
      wrap_unit_phase(state.phase, static_cast<double>(f), static_cast<double>(state.rate));
  const double pm = static_cast<double>(controls[kFmIndex]) * static_cast<double>(inputs[3]);
  return static_cast<float>(std::sin(pm + kOperatorTwoPi * p)) * controls[kFmLevel];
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
}

void native_fm_set_phase(NativeFmOperatorState& state, double start_phase) noexcept {
  state.phase = fm_start_phase(start_phase);
}

void native_fm_checkpoint_copy(NativeFmOperatorState& to, const NativeFmOperatorState& from) {
  base::ensure(to.law == from.law,
               "internal error: entered unreachable code: checkpoint program binds native FM "
               "source law");
  to = from;
}

}  // namespace veltrane::synth
