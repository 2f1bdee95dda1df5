/*
 * Starts from a minimal decoded state, changes one or two fields and checks what preparation makes
 * of it. Successful runs cover the plain call and the ones that take a budget, earlier program
 * sources or both. Refusals are told apart by error kind or text, which is how the order of the
 * stages becomes visible. The last test calls the helpers that derive latency, effect buses,
 * binding policy and allocations from a state without preparing it.
 */
#include "core/synth_host/host_state/prepare.hpp"

#include <gtest/gtest.h>

#include "binding_fixtures.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::synth_host {
namespace {

// Decodes again on each call, so a test can edit its copy freely. If decoding fails, the failure
// is recorded and a default State returned, because the error result holds no state to read.
State minimal() {
  auto state = host_state_decode_json(testing::minimal_state_text());
  if (!state) ADD_FAILURE() << host_error_text(state.error());
  return state ? *state : State{};
}

TEST(HostStatePrepare, CompilesAndResolves) {
  auto prepared = host_state_prepare(minimal());
  ASSERT_TRUE(prepared) << host_error_text(prepared.error());
  EXPECT_EQ(prepared->bank.slots.size(), kHostSlotCount);
  EXPECT_EQ(prepared->state, minimal());
  const auto budget = storage::new_synthesis_budget(storage::ResourceLimits{1u << 28, 1u << 16});
  EXPECT_TRUE(host_state_prepare_with_budget(minimal(), budget));
  // No earlier programs is a valid input: the sources may be empty.
  const synth::PreviousProgramSources none;
  EXPECT_TRUE(host_state_prepare_with_storage(minimal(), none));
  EXPECT_TRUE(host_state_prepare_with_storage_and_budget(minimal(), none, budget));
}

TEST(HostStatePrepare, RefusalsInStageOrder) {
  State higher = minimal();
  higher.version = 2;
  auto refused = host_state_prepare(higher);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "unsupported host state or control count");

  // The compiler's own checks come after stage 1 and before the registry.
  State uncompilable = minimal();
  // This state has two faults, an output of 77 and only three bindings. Getting the Patch error
  // shows that compiling comes before the binding count is checked; the next case has the binding
  // fault alone and gets the registry's text.
  uncompilable.patch.output = 77;
  uncompilable.bindings.resize(3);
  auto compile = host_state_prepare(uncompilable);
  ASSERT_FALSE(compile);
  EXPECT_TRUE(std::holds_alternative<HostError::Patch>(compile.error().kind))
      << host_error_text(compile.error());

  State unbound = minimal();
  unbound.bindings.resize(3);
  auto registry = host_state_prepare(unbound);
  ASSERT_FALSE(registry);
  EXPECT_EQ(registry.error().invalid_text(), "state must contain exactly 1024 control bindings");
}

TEST(HostStatePrepare, DerivedValues) {
  State state = minimal();
  EXPECT_EQ(host_state_output_latency(state), std::uint64_t{0});
  EXPECT_TRUE(host_state_effects_setup(state).buses.empty());
  EXPECT_EQ(host_state_policy_selection(state), testing::automatic());
  state.new_target_policy = NewTargetPolicy::Manual;
  // A manual policy becomes an explicit selection with no targets, so nothing new is bound on its
  // own.
  EXPECT_EQ(host_state_policy_selection(state), testing::explicit_of({}));

  state.output_effects = testing::gain_effects();
  auto latency = host_state_output_latency(state);
  ASSERT_TRUE(latency) << host_error_text(latency.error());
  const fx::EffectsSetup setup = host_state_effects_setup(state);
  ASSERT_EQ(setup.buses.size(), 1u);
  EXPECT_TRUE(setup.buses[0].bus.is_master());
  EXPECT_EQ(setup.buses[0].graph, testing::gain_effects());
  // A default EffectDocument is an error for the latency, not another way to say that there are no
  // effects.
  state.output_effects = fx::EffectDocument{};
  auto broken = host_state_output_latency(state);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(std::holds_alternative<HostError::Engine>(broken.error().kind));

  State with_history = minimal();
  with_history.allocations = AllocationHistory{12, std::nullopt, {}, {}, {}, {}, {}};
  // The required version depends on the contents, so it is worked out after the allocations are
  // set. Version 3 with this same history is refused below.
  with_history.version = host_state_required_version(with_history);
  auto history = host_state_effective_allocations(with_history);
  ASSERT_TRUE(history) << host_error_text(history.error());
  EXPECT_EQ(history->maximum_node, 12u);
  with_history.version = 3;
  EXPECT_FALSE(host_state_effective_allocations(with_history));
}

}  // namespace
}  // namespace veltrane::synth_host
