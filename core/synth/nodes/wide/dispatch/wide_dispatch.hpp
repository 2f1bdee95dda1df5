// The wide node dispatch and the checked node step. In a voice whose program
// carries binary64 signals every node runs through
// `dispatch_wide_node_processors`: kinds with a native binary64 kernel run it
// on the wide inputs and outputs, every other kind runs its binary32 kernel
// through the carrier's two adapter spans. `dispatch_node_processor_checked`
// is the node step of the checked voice step, the one dispatch that may
// report a node fault instead of a sample. Audio thread; nothing here
// allocates.
//
// A kind gets a native kernel by giving its binding (core/synth/nodes/
// runtime/bindings) a `static void step_wide(State&, const WideKernelArgs&)`;
// only the kinds the wide dispatch names as native are ever sent there.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/synth/nodes/runtime/records/node_record.hpp"
#include "core/synth/nodes/wide/dispatch/node_fault.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

inline constexpr std::string_view kAdapterInputSpanText = "compiled adapter input span";
inline constexpr std::string_view kAdapterOutputSpanText = "compiled adapter output span";

// One node's wide step besides its record.
struct WideNodeStep {
  std::span<const double> inputs;
  bool controls_refreshed = false;
  const WideFrameInputs* frame = nullptr;
  std::uint8_t clocked = 0;
  // The voice's internal rate.
  float rate = 48000.0f;
  // The node's wide output slots.
  std::span<double> outputs;
  // The carrier's binary32 spans for adapted nodes, sized for the largest.
  std::span<float> adapter_inputs;
  std::span<float> adapter_outputs;
  CheckedSourceContext* context = nullptr;
  // Adapted kernels run through the checked node step.
  bool checked = false;
};

// One node, one wide sub-sample; every wide output is sanitised (not finite
// gives 0, anything else is held within -1e6..=1e6). Adapted nodes must fit
// the adapter spans ("compiled adapter input span", "compiled adapter output
// span"); the binary32 dispatch's refusals hold on the adapter path.
NodeFault dispatch_wide_node_processors(NodeRuntimeRecord& record, const WideNodeStep& step);
// The same step with the adapted kernels unchecked, which no node can fail:
// no fault record is made each step. The node's inputs, outputs and flags
// come as arguments; of `shared` only the frame, rate and adapter spans are
// read.
void dispatch_wide_node_processors_unchecked(NodeRuntimeRecord& record, const WideNodeStep& shared,
                                             std::span<const double> inputs,
                                             std::span<double> outputs, bool controls_refreshed,
                                             std::uint8_t clocked);

// The native binary64 step of a state whose kind, law and controls
// `runs_native_wide_kernel` accepts, resolved once: calling it runs the
// kind's kernel as the wide dispatch does, without its output clearing and
// sanitising, which the caller does around it.
using WideNativeKernel = void (*)(ProcessorState&, const WideKernelArgs&);
WideNativeKernel wide_native_kernel(const ProcessorState& state);

// One node's binary32 kernel as the binary32 dispatch runs it; the checked
// form of the voice step.
NodeFault dispatch_node_processor_checked(NodeRuntimeRecord& record, std::span<const float> inputs,
                                          bool controls_refreshed, const VoiceFrameInputs& frame,
                                          std::uint8_t clocked, float rate,
                                          std::span<float> outputs, CheckedSourceContext* context);

// Whether a node of this kind and law byte runs a native binary64 kernel,
// with binary64 controls or with binary32 ones.
bool runs_native_wide_kernel(ProcessorKind kind, std::uint8_t law, bool wide_controls) noexcept;

// Not finite gives 0; anything else is clamped to -1e6..=1e6.
inline double sanitize_wide_node_output(double value) noexcept {
  if (!__builtin_isfinite(value)) return 0.0;
  return value < -1.0e6 ? -1.0e6 : value > 1.0e6 ? 1.0e6 : value;
}

}  // namespace veltrane::synth
