// The FunctionGenerator processor: the binary32 function engine.
#pragma once

#include "core/synth/nodes/function/function_engine.hpp"
#include "core/synth/nodes/runtime/bindings/input_cables.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

// Drives the segment engine, whose mode and segment count are fixed from the descriptor at build.
// Reset and note start both hand over the event's values, but a note acts only while input ports 0
// and 1 are both uncabled.
template <>
struct ProcessorBinding<ProcessorKind::FunctionGenerator> : PresentProcessor {
  using State = FunctionEngine;
  static constexpr KernelNeeds kKernel{KernelOutputForm::Slice};
  static State build(const StateBuildContext& context) {
    return function_engine_new(context.rate, static_cast<FunctionMode>(context.descriptor->mode),
                               context.descriptor->count, context.controls);
  }
  static void step(State& state, const KernelArgs& args) {
    function_generator_step(state, args.inputs, args.controls, args.outputs);
  }
  static void copy(State& to, const State& from) { copy_function_engine(to, from); }
  static void reset(State& state, const NodeEventContext& context) {
    function_generator_reset(state, context.values);
  }
  // Without gate and trigger cables the note launches the first segment.
  static void start_note(State& state, const NodeEventContext& context) {
    // One cable is enough to keep the note out: with port 0 free and port 1 patched, the note
    // leaves the engine alone.
    if (input_port_cable_free(*context.node, 0) && input_port_cable_free(*context.node, 1)) {
      function_generator_start_note(state, context.values);
    }
  }
  static storage::StorageSize owned_storage(const StateShape& shape) noexcept {
    // One allocation sized by the descriptor's count, so a count of 4 reports four times the size
    // of a FunctionSegment.
    return {shape.descriptor->count * sizeof(FunctionSegment), 1};
  }
};

}  // namespace veltrane::synth
