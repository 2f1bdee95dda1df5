// What the wide (binary64) node dispatch hands a native binary64 kernel for
// one node and sub-sample: the node's wide inputs and outputs, its controls
// in both precisions and the voice's frame inputs in binary64. Plain views;
// the kernels it reaches allocate nothing.
#pragma once

#include <cstdint>
#include <span>

namespace veltrane::synth {

struct VoiceClock;

// The binary64 twin of the voice's frame inputs, fields in the same order.
struct WideFrameInputs {
  const VoiceClock* clock = nullptr;
  double frequency = 0.0;
  double note = 0.0;
  double gate = 0.0;
  double velocity = 0.0;
  double signal_1 = 0.0;
  double signal_2 = 0.0;
  double signal_0 = 0.0;
  double signal_3 = 0.0;
};

struct WideKernelArgs {
  // One per input port, catalogue order.
  std::span<const double> inputs;
  // The binary32 control slots, catalogue order.
  std::span<const float> controls;
  // The binary64 control slots; empty when the node keeps none.
  std::span<const double> wide_controls;
  // The node's wide output slots, zero-filled before the kernel runs.
  std::span<double> outputs;
  const WideFrameInputs* frame = nullptr;
  // The voice's internal rate.
  float rate = 48000.0f;
  std::uint8_t clocked = 0;
  bool controls_refreshed = false;
};

}  // namespace veltrane::synth
