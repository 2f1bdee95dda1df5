// The utility nodes, one processor for six small node kinds: performance
// (the voice's performance signals as outputs), mixer, vca, math, constant
// and output. Binary32 and binary64 steps compute the same in their own
// precision. The state is a plain value; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/synth/kinds/node_kind.hpp"

namespace veltrane::synth {

enum class UtilitySubKind : std::uint8_t { Performance, Mixer, Vca, Math, Constant, Output };

struct UtilityState {
  UtilitySubKind kind = UtilitySubKind::Constant;
  MathOperation operation = MathOperation::Add;
  // The vca's response curvature k (0..=8) and expm1(k), kept so the
  // exponential is paid only when k changes.
  float curvature = 0.0f;
  double curvature_expm1 = 0.0;
};

// The eight signals a `performance` node outputs, in its output order.
template <class Value>
struct PerformanceSignals {
  Value frequency = 0;
  Value note = 0;
  Value gate = 0;
  Value velocity = 0;
  Value pressure = 0;
  Value mod_wheel = 0;
  Value pitch_bend = 0;
  Value timbre = 0;
};

// Any node kind but performance, mixer, vca, math, constant and output stops
// the program ("construction bound an ordinary utility node").
UtilityState utility_new(const NodeKind& kind, std::span<const float> controls);
// The same from a sub-kind and operation as a processor descriptor carries
// them; values outside the enumerations stop the program likewise.
UtilityState utility_new(UtilitySubKind kind, MathOperation operation,
                         std::span<const float> controls);

// One sample; inputs in port order, controls in catalogue order. Too few
// inputs, controls or outputs for the sub-kind stop the program.
void utility_step(UtilityState& state, std::span<const float> inputs,
                  std::span<const float> controls, const PerformanceSignals<float>& frame,
                  std::span<float> outputs);
// The binary32 step with each written output sanitised as the dispatch
// sanitises node outputs (not finite gives 0, else held within -1e6..=1e6),
// before it is stored.
void utility_step_sanitized(UtilityState& state, std::span<const float> inputs,
                            std::span<const float> controls, const PerformanceSignals<float>& frame,
                            std::span<float> outputs);
// A group's utility nodes (those that read no frame signal) side by side:
// `utility_lanes_place` takes a lane's state and argument spans (lane 0
// starts the group afresh; lanes are placed in order), `utility_lanes_step`
// steps every lane with the bits `utility_step_sanitized` gives it alone.
// Mixers and outputs of one sub-kind gather their inputs and controls into
// lane-indexed rows and step them in vector registers; any other group steps
// each lane's own state.
inline constexpr std::size_t kUtilityGroupLanes = 16;
struct alignas(32) UtilityGroup {
  // Per sample: the gathered inputs and controls (an output's balance as
  // its two channels' square roots) and the sanitised outputs.
  float input[4][kUtilityGroupLanes];
  float control[4][kUtilityGroupLanes];
  float output[2][kUtilityGroupLanes];
  UtilityState* state[kUtilityGroupLanes];
  std::span<const float> inputs[kUtilityGroupLanes];
  std::span<const float> controls[kUtilityGroupLanes];
  std::span<float> outputs[kUtilityGroupLanes];
  // Set once the group takes columns: lane j's input i at
  // column_inputs[i * stride + j], its output o at column_outputs[o * stride + j].
  const float* column_inputs = nullptr;
  float* column_outputs = nullptr;
  std::size_t stride = 0;
  // With columns: the control rows above are set once, as the lanes'
  // controls stay fixed.
  bool fixed_controls = false;
  UtilitySubKind kind = UtilitySubKind::Constant;
  bool packed = false;
  unsigned char width = 1;  // lanes per register, from the active vector level
};
void utility_lanes_place(UtilityGroup& group, std::size_t index, UtilityState& state,
                         std::span<const float> inputs, std::span<const float> controls,
                         std::span<float> outputs);
void utility_lanes_step(UtilityGroup& group, std::size_t count);
// A packed group takes its inputs and outputs in columns and returns true;
// any other keeps its spans. `fixed`: the lanes' controls stay as they are
// until the group is placed again.
bool utility_lanes_columns(UtilityGroup& group, std::size_t count, const float* inputs,
                           float* outputs, std::size_t stride, bool fixed) noexcept;
void utility_step(UtilityState& state, std::span<const double> inputs,
                  std::span<const double> controls, const PerformanceSignals<double>& frame,
                  std::span<double> outputs);
void utility_step(UtilityState& state, std::span<const double> inputs,
                  std::span<const float> controls, const PerformanceSignals<double>& frame,
                  std::span<double> outputs);

// Checkpoint copy; both must be of the same sub-kind ("checkpoint utility
// kind" otherwise).
void copy_utility_from(UtilityState& state, const UtilityState& other);

}  // namespace veltrane::synth
