// Processor kind 15, PreciseStateVariableFilter: the binary64 state-variable
// node. It runs only in the wide dispatch, so the binary32 dispatch has no
// step for it.
#pragma once

#include "core/synth/nodes/filter/filter_nodes.hpp"
#include "core/synth/nodes/runtime/dispatch/processor_binding.hpp"

namespace veltrane::synth {

template <>
struct ProcessorBinding<ProcessorKind::PreciseStateVariableFilter> : PresentProcessor {
  using State = PreciseStateVariableFilterState;
  static State build(const StateBuildContext& context) noexcept {
    return precise_state_variable_filter_new(context.rate);
  }
  static void reset(State& state, const NodeEventContext&) noexcept {
    precise_state_variable_filter_reset(state);
  }
};

}  // namespace veltrane::synth
