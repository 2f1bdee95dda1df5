// The utility nodes, one processor for six small node kinds: performance
// (the voice's performance signals as outputs), mixer, vca, math, constant
// and output. Binary32 and binary64 steps compute the same in their own
// precision. The state is a plain value; nothing here allocates.
#pragma once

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
// `utility_step_sanitized` for several nodes (distinct states) in one call.
struct UtilityLane {
  UtilityState* state = nullptr;
  std::span<const float> inputs;
  std::span<const float> controls;
  const PerformanceSignals<float>* frame = nullptr;
  std::span<float> outputs;
};
void utility_step_lanes_sanitized(std::span<const UtilityLane> lanes);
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
