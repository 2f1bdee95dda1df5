/*
 * Runs a rise/fall follower one sample at a time and derives five outputs from the value and
 * change it returns. The slew_step forms share one template, which retunes the follower, advances
 * it and scales the result. What carries over between samples lives in the SlewState that slew_new
 * builds, and a restart alters that state in place.
 */
#include "core/synth/nodes/control/slew.hpp"

#include "core/synth/nodes/control/kernel_bounds.hpp"

namespace veltrane::synth {
namespace {

template <class Value, class Control>
void step(SlewState& state, std::span<const Value> inputs, std::span<const Control> controls,
          std::span<Value> outputs) {
  require_node_slots(inputs.size(), kSlewInputs, "inputs");
  require_node_slots(controls.size(), kSlewControls, "controls");
  require_node_slots(outputs.size(), kSlewOutputs, "outputs");
  RiseFallFollower& follower = state.follower;
  // The follower keeps its settings in binary32; the sums are rounded to it.
  const Value rise = static_cast<Value>(controls[0]) + inputs[4];
  const Value fall = static_cast<Value>(controls[1]) + inputs[5];
  // Retuned on each sample because inputs 4 and 5 can shift the rates at any time; the mode is
  // handed back unchanged.
  rise_fall_follower_retune(follower, follower.mode, static_cast<float>(rise),
                            static_cast<float>(fall), static_cast<float>(controls[2]));
  // The gates go in as inputs 1, 3, 2, not in index order. Each is high from 0.5 up, and a NaN
  // gate reads as low.
  const FollowerStep moved =
      rise_fall_follower_next(follower, static_cast<double>(inputs[0]), inputs[1] >= Value(0.5),
                              inputs[3] >= Value(0.5), inputs[2] >= Value(0.5));
  const Value raw = static_cast<Value>(moved.value);
  // Gain comes before offset: raw 0.5 with gain 2 and offset 1 gives 2, while output 1 stays 0.5.
  outputs[0] = raw * static_cast<Value>(controls[4]) + static_cast<Value>(controls[5]);
  outputs[1] = raw;
  // A change of -0.25 gives rising 0, falling 1, moving 1; a NaN fails both comparisons and gives
  // 0, 0, 1.
  outputs[2] = moved.delta > 0.0 ? Value(1) : Value(0);
  outputs[3] = moved.delta < 0.0 ? Value(1) : Value(0);
  // A NaN change counts as moving.
  outputs[4] = moved.delta == 0.0 ? Value(0) : Value(1);
}

template <class Control>
void restart(SlewState& state, std::span<const Control> controls) {
  require_node_slots(controls.size(), 3, "controls");
  RiseFallFollower& follower = state.follower;
  rise_fall_follower_retune(follower, follower.mode, static_cast<float>(controls[0]),
                            static_cast<float>(controls[1]), static_cast<float>(controls[2]));
  // Follows the retune, so the jump goes by the settings just passed.
  rise_fall_follower_set(follower, follower.reset_value);
  follower.reset_latch = false;
}

}  // namespace

SlewState slew_new(float rate, SlewMode mode, std::span<const float> controls) {
  require_node_slots(controls.size(), 3, "controls");
  return SlewState{rise_fall_follower_new(rate, mode, controls[0], controls[1], controls[2])};
}

void slew_step(SlewState& state, std::span<const float> inputs, std::span<const float> controls,
               std::span<float> outputs) {
  step(state, inputs, controls, outputs);
}

void slew_step(SlewState& state, std::span<const double> inputs, std::span<const double> controls,
               std::span<double> outputs) {
  step(state, inputs, controls, outputs);
}

void slew_step(SlewState& state, std::span<const double> inputs, std::span<const float> controls,
               std::span<double> outputs) {
  step(state, inputs, controls, outputs);
}

void slew_restart(SlewState& state, std::span<const float> controls) { restart(state, controls); }

void slew_restart(SlewState& state, std::span<const double> controls) { restart(state, controls); }

}  // namespace veltrane::synth
