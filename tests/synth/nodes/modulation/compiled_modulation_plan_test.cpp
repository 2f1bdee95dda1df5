/*
 * Compiles whole test patches and checks the modulation plan built from each executable node
 * against the compiled modulation it came from. Both tests also compare the storage the plan
 * really holds with the figure computed from the compiled form alone. One patch covers a single
 * sparse target, the other dense runs.
 */
#include "core/synth/nodes/modulation/compiled/compiled_modulation_plan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

// ADD_FAILURE records the error but doesn't stop the test, and there is no program to return, so
// the run is aborted.
SharedProgram compiled(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << fmt_patch_document_error(program.error());
    std::abort();
  }
  return std::move(*program);
}

// Sums bytes and allocations over the plan's five containers.
storage::StorageSize held(const ModulationPlan& plan) {
  storage::StorageSize total;
  for (const storage::StorageSize part :
       {plan.terms.storage_size(), plan.sources.storage_size(), plan.lanes.storage_size(),
        plan.lane_expressions.storage_size(), plan.pairs.storage_size()}) {
    total.bytes += part.bytes;
    total.allocations += part.allocations;
  }
  return total;
}

TEST(CompiledModulationPlan, CarriesTheCompiledTargetsAndSources) {
  const SharedProgram program = compiled(test::voice_patch());
  std::size_t modulated = 0;
  for (const ExecutableNode& node : program->nodes()) {
    const ModulationPlan plan = modulation_plan_from_compiled(node.modulation);
    EXPECT_EQ(held(plan), compiled_modulation_plan_storage(node.modulation));
    EXPECT_EQ(plan.expression_count(), node.modulation.descriptors.size());
    // Storage and expression count are checked before this, so nodes without modulation are
    // covered too.
    if (plan.empty()) continue;
    ++modulated;
    // The LFO on the filter cutoff: one term, one flat target at slot 0.
    ASSERT_EQ(plan.pairs.size(), 1u);
    EXPECT_EQ(plan.pairs[0], (ModulationTargetPair{0, 0}));
    ASSERT_EQ(plan.terms.size(), 1u);
    EXPECT_EQ(plan.terms[0].scale, ModulationWeight::binary32(0.25f));
    EXPECT_FALSE(plan.native_mapping);
  }
  // Shows that the checks after the skip ran, and for one node only.
  EXPECT_EQ(modulated, 1u);
}

TEST(CompiledModulationPlan, DenseRunsBecomeLanes) {
  const SharedProgram program = compiled(test::maximal_patch());
  std::size_t lanes = 0;
  for (const ExecutableNode& node : program->nodes()) {
    const ModulationPlan plan = modulation_plan_from_compiled(node.modulation);
    EXPECT_EQ(held(plan), compiled_modulation_plan_storage(node.modulation));
    ASSERT_EQ(plan.lanes.size(), node.modulation.targets.dense_runs.size());
    for (std::size_t r = 0; r < plan.lanes.size(); ++r) {
      const CompiledDenseRun& run = node.modulation.targets.dense_runs[r];
      EXPECT_EQ(plan.lanes[r].first_control, run.base);
      ASSERT_EQ(plan.lanes[r].length, run.descriptors.size());
      for (std::size_t k = 0; k < run.descriptors.size(); ++k) {
        // Lanes share one flat expression list, in which entry k of a lane sits at
        // first_expression + k.
        EXPECT_EQ(plan.lane_expressions[plan.lanes[r].first_expression + k], run.descriptors[k]);
      }
    }
    lanes += plan.lanes.size();
    EXPECT_EQ(plan.pairs.size(), node.modulation.targets.sparse.size());
  }
  // Without a single dense run the loops above would pass without comparing anything.
  EXPECT_GT(lanes, 0u);
}

}  // namespace
}  // namespace veltrane::synth
