/*
 * Steps one node of a voice with binary64 signals, either through the kind's own binary64 kernel
 * or by narrowing the inputs to binary32, running the ordinary kernel and widening its outputs.
 * Kind, law byte and the presence of wide controls choose the path on each step. Both paths start
 * from cleared outputs and end in the same sanitising pass, unless a checked step faults first.
 * The checked binary32 step at the end renders moment wavetable sources itself, since they can
 * fail, and passes all other nodes to the plain dispatch.
 */
#include "core/synth/nodes/wide/dispatch/wide_dispatch.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/bounds.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/nodes/oscillator/oscillator.hpp"
#include "core/synth/nodes/players/moment_wavetable.hpp"
#include "core/synth/nodes/players/players.hpp"
#include "core/synth/nodes/runtime/bindings/wavetable_binding.hpp"
#include "core/synth/nodes/runtime/dispatch/kind_visit.hpp"
#include "core/synth/nodes/runtime/dispatch/node_dispatch.hpp"
#include "core/synth/nodes/runtime/records/processor_state_access.hpp"
#include "core/synth/phase/render_work.hpp"

namespace veltrane::synth {
namespace {

// True when the kind's binding has a callable step_wide. A binding without one just yields false,
// so the `if constexpr` tests below drop the call instead of failing to compile.
template <ProcessorKind Kind>
constexpr bool kHasWideKernel = requires(ProcessorStateOf<Kind>& state,
                                         const WideKernelArgs& args) {
  ProcessorBinding<Kind>::step_wide(state, args);
};

// The kinds whose numerics need binary64, and of them those that also run
// natively when the node keeps only binary32 controls.
constexpr bool native_kind(ProcessorKind kind) noexcept {
  // An explicit list: a kind whose binding gains a step_wide still runs adapted until it is named
  // here.
  switch (kind) {
    case ProcessorKind::Oscillator:
    case ProcessorKind::NativeFmOperator:
    case ProcessorKind::PreciseLadderFilter:
    case ProcessorKind::PreciseStateVariableFilter:
    case ProcessorKind::Slew:
    case ProcessorKind::WideValue:
    case ProcessorKind::Utility:
    case ProcessorKind::NativeFunctionGenerator:
      return true;
    default:
      return false;
  }
}

constexpr bool native_with_binary32_controls(ProcessorKind kind) noexcept {
  return kind == ProcessorKind::Oscillator || kind == ProcessorKind::Slew ||
         kind == ProcessorKind::WideValue || kind == ProcessorKind::Utility;
}

// Only the binary64 oscillator laws run natively; the others are adapted.
constexpr bool native_law(ProcessorKind kind, std::uint8_t law) noexcept {
  return kind != ProcessorKind::Oscillator || law == 2 || law == 3;
}

bool has_wide_kernel(ProcessorKind kind) noexcept {
  // The visit turns the runtime kind into a compile-time constant, which the template test needs.
  return visit_processor_kind(kind, [](auto k) { return kHasWideKernel<decltype(k)::value>; });
}

// Finds the kind anew on each call. A kind without a wide kernel falls through and leaves the
// outputs as they were, so callers test runs_native_wide_kernel first.
void run_native(ProcessorState& state, const WideKernelArgs& args) {
  visit_processor_kind(state.kind(), [&](auto k) {
    constexpr ProcessorKind kKind = decltype(k)::value;
    if constexpr (kHasWideKernel<kKind>) {
      ProcessorBinding<kKind>::step_wide(ProcessorStateAccess::get<kKind>(state), args);
    }
  });
}

// The body of run_native with the kind fixed at compile time, so that its address can serve as a
// WideNativeKernel. The state passed in must hold this same kind.
template <ProcessorKind kKind>
void native_kind_step(ProcessorState& state, const WideKernelArgs& args) {
  if constexpr (kHasWideKernel<kKind>) {
    ProcessorBinding<kKind>::step_wide(ProcessorStateAccess::get<kKind>(state), args);
  }
}

VoiceFrameInputs narrow_frame(const WideFrameInputs* wide) noexcept {
  VoiceFrameInputs frame;
  // Without a frame the kernel sees the default-constructed one.
  if (wide == nullptr) return frame;
  frame.clock = wide->clock;
  frame.frequency = static_cast<float>(wide->frequency);
  frame.note = static_cast<float>(wide->note);
  frame.gate = static_cast<float>(wide->gate);
  frame.velocity = static_cast<float>(wide->velocity);
  frame.signal_1 = static_cast<float>(wide->signal_1);
  frame.signal_2 = static_cast<float>(wide->signal_2);
  frame.signal_0 = static_cast<float>(wide->signal_0);
  frame.signal_3 = static_cast<float>(wide->signal_3);
  return frame;
}

// An empty span stands for a node with binary32 controls only; the step below reads that emptiness
// as the wide_controls flag.
std::span<const double> wide_controls_of(const NodeRuntimeRecord& record) noexcept {
  if (!record.controls.wide_values) return {};
  return record.controls.wide_values->span();
}

}  // namespace

bool runs_native_wide_kernel(ProcessorKind kind, std::uint8_t law, bool wide_controls) noexcept {
  // An oscillator of law 2 runs natively with either control width, and one of law 0 with neither.
  // A PreciseLadderFilter needs wide controls as well.
  if (!native_kind(kind) || !native_law(kind, law) || !has_wide_kernel(kind)) return false;
  return wide_controls || native_with_binary32_controls(kind);
}

WideNativeKernel wide_native_kernel(const ProcessorState& state) {
  return visit_processor_kind(state.kind(), [](auto k) -> WideNativeKernel {
    return &native_kind_step<decltype(k)::value>;
  });
}

namespace {

// The wide step of one node; false (with `fault` set) only when a checked
// adapted kernel reports a fault.
// The node's own spans and flags come apart from `step`'s shared ones, in
// registers: read back from a record just written, they would wait on its
// stores.
template <bool Checked>
[[gnu::always_inline]] inline bool step_wide_node(NodeRuntimeRecord& record,
                                                  const WideNodeStep& step,
                                                  std::span<const double> node_inputs,
                                                  std::span<double> node_outputs,
                                                  bool controls_refreshed, std::uint8_t clocked,
                                                  NodeFault* fault) {
  // Clearing first means that an output the native kernel does not write reads 0, and that a
  // faulting checked step leaves silence.
  std::fill(node_outputs.begin(), node_outputs.end(), 0.0);
  ProcessorState& state = record.state;
  // Must precede the calls to kind() and law() below, which are meant for a state that holds a
  // processor.
  if (state.empty()) base::internal_error("internal error: entered unreachable code: node state");
  const std::span<const double> wide_controls = wide_controls_of(record);

  if (runs_native_wide_kernel(state.kind(), state.law(), !wide_controls.empty())) {
    WideKernelArgs args;
    args.inputs = node_inputs;
    args.controls = record.controls.values.span();
    args.wide_controls = wide_controls;
    args.outputs = node_outputs;
    args.frame = step.frame;
    args.rate = step.rate;
    args.clocked = clocked;
    args.controls_refreshed = controls_refreshed;
    run_native(state, args);
  } else {
    const std::size_t input_count = node_inputs.size();
    const std::size_t output_count = node_outputs.size();
    // Both counts are tested before first(), whose behaviour is undefined for a count beyond the
    // span.
    if (input_count > step.adapter_inputs.size()) base::internal_error(kAdapterInputSpanText);
    if (output_count > step.adapter_outputs.size()) base::internal_error(kAdapterOutputSpanText);
    const std::span<float> inputs = step.adapter_inputs.first(input_count);
    const std::span<float> outputs = step.adapter_outputs.first(output_count);
    for (std::size_t i = 0; i < input_count; ++i) inputs[i] = static_cast<float>(node_inputs[i]);
    const VoiceFrameInputs frame = narrow_frame(step.frame);
    if constexpr (Checked) {
      *fault = dispatch_node_processor_checked(record, inputs, controls_refreshed, frame, clocked,
                                               step.rate, outputs, step.context);
      // Returns before the copy back, so the wide outputs keep their zeros and nothing from the
      // adapter span reaches them.
      if (!fault->succeeded()) return false;
    } else if (processor_dispatch_admits(state, input_count, record.controls.values.size(),
                                         output_count)) {
      // The binary32 dispatch's kernel call and output bits, without its
      // checks, which the counts just passed.
      dispatch_admitted_node_processor_f32(record, inputs, controls_refreshed, frame, clocked,
                                           step.rate, outputs);
    } else {
      dispatch_node_processor_f32(record, inputs, controls_refreshed, frame, clocked, step.rate,
                                  outputs);
    }
    for (std::size_t i = 0; i < output_count; ++i) node_outputs[i] = outputs[i];
  }
  // Covers both paths; for a native kernel this is the only bound applied here to its outputs.
  for (double& output : node_outputs) output = sanitize_wide_node_output(output);
  return true;
}

}  // namespace

NodeFault dispatch_wide_node_processors(NodeRuntimeRecord& record, const WideNodeStep& step) {
  // The flag picks the template instance. The unchecked one may take a null fault pointer because
  // its code that writes the fault is compiled out.
  if (step.checked) {
    NodeFault fault;
    if (!step_wide_node<true>(record, step, step.inputs, step.outputs, step.controls_refreshed,
                              step.clocked, &fault)) {
      return fault;
    }
    return {};
  }
  step_wide_node<false>(record, step, step.inputs, step.outputs, step.controls_refreshed,
                        step.clocked, nullptr);
  return {};
}

void dispatch_wide_node_processors_unchecked(NodeRuntimeRecord& record, const WideNodeStep& shared,
                                             std::span<const double> inputs,
                                             std::span<double> outputs, bool controls_refreshed,
                                             std::uint8_t clocked) {
  step_wide_node<false>(record, shared, inputs, outputs, controls_refreshed, clocked, nullptr);
}

namespace {

// The checked render of a moment20 wavetable source: the preparation code,
// the tuning, the requirements, the request, then the render with its rate
// and arithmetic checks; every render attempt counts into `context`.
NodeFault moment_wavetable_step(WavetableSourceState& state, std::span<const float> inputs,
                                std::span<const float> controls, float rate,
                                std::span<float> outputs, CheckedSourceContext* context) {
  // The caller has already tested that `moment` is set. A failed preparation returns before any
  // render, so it adds nothing to `context`.
  WavetableMomentSource& source = *state.moment;
  if (source.preparation) return NodeFault::preparation(*source.preparation);
  const float band = 0.45f * rate;
  // Stops on a NaN or negative rate, for which the limits below would not be ordered. At 48000 the
  // band is 21600 either side of 0.
  if (!(band >= -band)) base::internal_error("assertion failed: min <= max");
  float f = oscillator_tuning_f32(source.tuning, inputs, controls);
  // The argument order matters for a NaN f: std::max returns its first argument when the
  // comparison is false, so f becomes -band and not NaN.
  f = std::min(band, std::max(-band, f));
  base::require_length(inputs.size(), 5);
  base::require_length(controls.size(), 8);
  base::require_length(outputs.size(), 1);
  MomentRenderRequest request;
  request.frequency = f;
  // Both factors are widened before the product, so it is not rounded to binary32.
  request.phase_modulation = static_cast<double>(inputs[3]) *
                             static_cast<double>(controls[kWavetablePhaseModulationIndex]);
  request.amplitude = controls[kWavetableLevel];
  request.position = controls[kWavetablePosition] + inputs[4];
  const auto rendered = render_moment_source_checked(source, request);
  if (!rendered) {
    // A failed render still did work, so its counters are added just as a successful one's are.
    if (context != nullptr) add_render_report(*context, rendered.error().report);
    return NodeFault::moment(rendered.error().error);
  }
  if (context != nullptr) add_render_report(*context, rendered->report);
  const auto sample = static_cast<float>(rendered->sample);
  // Tested on the narrowed value, the one that would be stored. A non-finite sample is reported as
  // a fault here, not turned into 0, and outputs[0] stays unwritten.
  if (!std::isfinite(sample)) return NodeFault::nonfinite_sample(rendered->report);
  outputs[0] = std::clamp(sample, -1.0e6f, 1.0e6f);
  return {};
}

}  // namespace

NodeFault dispatch_node_processor_checked(NodeRuntimeRecord& record, std::span<const float> inputs,
                                          bool controls_refreshed, const VoiceFrameInputs& frame,
                                          std::uint8_t clocked, float rate,
                                          std::span<float> outputs, CheckedSourceContext* context) {
  // holds_state() guards the kind test. A wavetable without a moment source takes the plain
  // dispatch below, which reports no fault, so the result is success.
  if (record.state.holds_state() && record.state.kind() == ProcessorKind::Wavetable) {
    auto& state = ProcessorStateAccess::get<ProcessorKind::Wavetable>(record.state);
    if (state.moment) {
      return moment_wavetable_step(state, inputs, record.controls.values.span(), rate, outputs,
                                   context);
    }
  }
  dispatch_node_processor_f32(record, inputs, controls_refreshed, frame, clocked, rate, outputs);
  return {};
}

}  // namespace veltrane::synth
