// A host state made ready for a session: checked, its patch compiled and
// its controls resolved; and the values a session derives from a valid
// state (allocation history, default binding request, output-effect
// latency and effects setup). Pure functions of the state.
#pragma once

#include <cstdint>
#include <memory>

#include "core/fx/graph/effects_setup.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/program.hpp"
#include "core/synth/sources/program_sources.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

struct PreparedHostState {
  State state;
  synth::SharedProgram program;
  ControlRegistry bank;
};

// Stage 1, compilation (a compile failure is a `Patch` error), stage 2.
// The document storage is the program being replaced, whose identical
// sources are shared; the budget is what the program is reserved from.
HostResult<PreparedHostState> host_state_prepare(State state);
HostResult<PreparedHostState> host_state_prepare_with_storage(
    State state, const synth::PreviousProgramSources& storage);
HostResult<PreparedHostState> host_state_prepare_with_budget(
    State state, const std::shared_ptr<storage::SynthesisBudget>& budget);
HostResult<PreparedHostState> host_state_prepare_with_storage_and_budget(
    State state, const synth::PreviousProgramSources& storage,
    const std::shared_ptr<storage::SynthesisBudget>& budget);

HostResult<AllocationHistory> host_state_effective_allocations(const State& state);
// "automatic" exposes new controls; "manual" exposes nothing by itself.
BindingSelection host_state_policy_selection(const State& state);
// Frames of the output effects' latency, 0 without them.
HostResult<std::uint64_t> host_state_output_latency(const State& state);
// Empty without output effects.
fx::EffectsSetup host_state_effects_setup(const State& state);

}  // namespace veltrane::synth_host
