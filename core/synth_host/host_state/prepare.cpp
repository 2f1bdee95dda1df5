/*
 * Turns a host state into something a session can run by checking its features, compiling its
 * patch and resolving its bindings into a control registry, with the first failure returned as the
 * error. The four public prepare functions share one routine and differ only in passing null for
 * the storage or budget they lack. The remaining functions derive session values straight from a
 * state; the allocation query is the one that runs the whole preparation first.
 */
#include "core/synth_host/host_state/prepare.hpp"

#include "core/fx/graph/effect_graph_validation.hpp"
#include "core/fx/graph/effect_latency.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

// The state is taken by value so that it can be moved into the result; the compiler and the
// registry step must both have read it by then.
HostResult<PreparedHostState> prepare(State state, const synth::PreviousProgramSources* storage,
                                      const std::shared_ptr<storage::SynthesisBudget>& budget) {
  if (auto features = host_state_validate_features(state); !features) {
    return tl::unexpected(std::move(features.error()));
  }
  auto program = synth::compile_patch(state.patch, storage, budget);
  if (!program) return tl::unexpected(HostError{HostError::Patch{std::move(program.error())}});
  auto bank = host_state_validate_registry(state);
  if (!bank) return tl::unexpected(std::move(bank.error()));
  return PreparedHostState{std::move(state), std::move(*program), std::move(*bank)};
}

}  // namespace

HostResult<PreparedHostState> host_state_prepare(State state) {
  return prepare(std::move(state), nullptr, nullptr);
}

HostResult<PreparedHostState> host_state_prepare_with_storage(
    State state, const synth::PreviousProgramSources& storage) {
  return prepare(std::move(state), &storage, nullptr);
}

HostResult<PreparedHostState> host_state_prepare_with_budget(
    State state, const std::shared_ptr<storage::SynthesisBudget>& budget) {
  return prepare(std::move(state), nullptr, budget);
}

HostResult<PreparedHostState> host_state_prepare_with_storage_and_budget(
    State state, const synth::PreviousProgramSources& storage,
    const std::shared_ptr<storage::SynthesisBudget>& budget) {
  return prepare(std::move(state), &storage, budget);
}

HostResult<AllocationHistory> host_state_effective_allocations(const State& state) {
  // This costs a full patch compile: program and registry are dropped, and only the state that
  // passed is used.
  auto prepared = host_state_prepare(state);
  if (!prepared) return tl::unexpected(std::move(prepared.error()));
  return allocation_history_effective(prepared->state);
}

BindingSelection host_state_policy_selection(const State& state) {
  if (state.new_target_policy == NewTargetPolicy::Manual) {
    return BindingSelection{BindingSelection::Explicit{}};
  }
  return BindingSelection{BindingSelection::AutomaticNewTargets{}};
}

HostResult<std::uint64_t> host_state_output_latency(const State& state) {
  if (!state.output_effects) return std::uint64_t{0};
  // The latency plan takes the validated graph as input, so validation has to come first.
  auto graph = fx::validate_effect_graph_document(*state.output_effects);
  if (!graph) return tl::unexpected(HostError{HostError::Engine{std::move(graph.error())}});
  return fx::plan_effect_latency(*state.output_effects, *graph).output_latency;
}

fx::EffectsSetup host_state_effects_setup(const State& state) {
  if (!state.output_effects) return fx::EffectsSetup{};
  return fx::effects_setup_from_master_document(*state.output_effects);
}

}  // namespace veltrane::synth_host
