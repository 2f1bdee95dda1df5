// The NativeFunctionGenerator processor: the binary64 function engine.
// It runs only in the wide dispatch, on the node's binary64 controls.
#pragma once

#include <algorithm>
#include <array>

#include "core/base/internal_error.hpp"
#include "core/synth/nodes/controls/control_recurrence.hpp"
#include "core/synth/nodes/function/function_engine.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"
#include "core/synth/nodes/wide/wide_kernel_args.hpp"

namespace veltrane::synth {

// Binds the binary64 function engine to the wide dispatch; the binary32 form is declared as
// refused, so step_wide is the only step here. build takes the authored binary64 parameters or
// widens the binary32 ones, and the later calls work on binary64 controls throughout. Reset and
// note start fetch those controls through wide_controls, which fails with this text when the node
// has none.
inline constexpr std::string_view kNativeFunctionValuesText = "compiled native function values";

template <>
struct ProcessorBinding<ProcessorKind::NativeFunctionGenerator> : PresentProcessor {
  using State = NativeFunctionEngine;
  static constexpr KernelNeeds kKernel{.form = KernelOutputForm::Refused,
                                       .refusal = kNativeFunctionRefusedText};
  static State build(const StateBuildContext& context) {
    const auto mode = static_cast<FunctionMode>(context.descriptor->mode);
    const std::size_t count = context.descriptor->count;
    if (!context.authored_binary64.empty()) {
      return native_function_engine_new(context.rate, mode, count, context.authored_binary64);
    }
    // Parameters authored in binary32 are widened exactly.
    std::array<double, kFunctionFixedControls + 3 * kFunctionMaximumSegments> widened{};
    // The smaller size wins: a longer control list is cut to the array, and a shorter one, say 10
    // values, copies 10 and passes a span of 10, so the engine never sees the zero padding behind
    // them.
    const std::size_t n = std::min(widened.size(), context.controls.size());
    std::copy_n(context.controls.begin(), n, widened.begin());
    return native_function_engine_new(context.rate, mode, count,
                                      std::span<const double>(widened.data(), n));
  }
  // The wide dispatch sends only nodes keeping binary64 controls here.
  static void step_wide(State& state, const WideKernelArgs& args) {
    native_function_generator_step(state, args.inputs, args.wide_controls, args.outputs);
  }
  static void copy(State& to, const State& from) { copy_function_engine(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    function_generator_reset(state, wide_controls(context));
  }
  static void start_note(State& state, const NodeEventContext& context) {
    // Both input 0 and input 1 must be free of cables. A cable on either one makes the note start
    // leave the state untouched.
    if (input_port_cable_free(*context.node, 0) && input_port_cable_free(*context.node, 1)) {
      function_generator_start_note(state, wide_controls(context));
    }
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    return {shape.descriptor->count * sizeof(FunctionSegment64), 1};
  }

 private:
  static std::span<const double> wide_controls(const NodeEventContext& context) {
    // The pointer is tested before the optional, so the check itself works for a null control set,
    // and it has to come before the dereference below.
    const bool present = context.controls != nullptr && context.controls->wide_values.has_value();
    base::ensure(present, kNativeFunctionValuesText);
    return context.controls->wide_values->span();
  }
};

}  // namespace veltrane::synth
