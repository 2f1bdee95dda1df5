#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

TEST(NodeResources, HeaderOnlyPlanIsConsumedExactlyFromItsBacking) {
  const SharedProgram program = test::compile_or_fail(test::dispatch_kinds_patch());
  const auto plan = plan_node_resources(*program, 48000.0f);
  ASSERT_TRUE(plan.has_value());
  const storage::StorageSize header = storage::shared_backing_record_size<NodeResourceHeader>();
  EXPECT_EQ(plan->total(), header);
  EXPECT_EQ(plan->total_allocations, 1u);
  EXPECT_EQ(plan->node_rate, 48000.0f);

  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    auto backing = storage::try_reserve_synthesis_resources(budget, plan->total());
    ASSERT_TRUE(backing.has_value());
    veltrane::test::AllocationCounter counter;
    NodeResources resources =
        reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing));
    EXPECT_EQ(counter.allocations(), plan->total_allocations);
    EXPECT_EQ(counter.bytes_allocated(), plan->total_bytes);
    EXPECT_EQ(budget->retained(), plan->total());
    const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
    EXPECT_EQ(resources.header.strong_count(), 2u);
    EXPECT_EQ(prepared.node_count, 4u);
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST(NodeResources, BackingsOfAnotherSizeStopAtTheFirstCheck) {
  const SharedProgram program = test::compile_or_fail(test::dispatch_kinds_patch());
  const auto plan = plan_node_resources(*program, 48000.0f);
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  for (storage::StorageSize size : {storage::StorageSize{plan->total_bytes + 1, 1},
                                    storage::StorageSize{plan->total_bytes, 2}}) {
    auto backing = storage::try_reserve_synthesis_resources(budget, size);
    ASSERT_TRUE(backing.has_value());
    EXPECT_THAT(
        [&] { reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing)); },
        ThrowsInternalError(std::string(storage::kSharedBackingLayoutText)));
  }
  EXPECT_THAT(
      [&] {
        reserve_node_resources(*plan, ProgramAssetCounts{5, 0}, std::nullopt);
      },
      ThrowsInternalError(std::string(kResourceNodeCountText)));
}

TEST(NodeResources, SplitsTakeOffTheRemainderOrStop) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto remainder = storage::try_reserve_synthesis_resources(budget, {100, 2});
  ASSERT_TRUE(remainder.has_value());
  const auto piece = split_consumed_resource_layout(&*remainder, 60, 1);
  EXPECT_EQ(piece.size(), (storage::StorageSize{60, 1}));
  EXPECT_EQ(remainder->size(), (storage::StorageSize{40, 1}));
  EXPECT_THAT([&] { split_consumed_resource_layout(&*remainder, 41, 1); },
              ThrowsInternalError(std::string(kConsumedResourceLayoutSplitText)));
  EXPECT_THAT([&] { split_consumed_resource_layout(&*remainder, 40, 2); },
              ThrowsInternalError(std::string(kConsumedResourceLayoutSplitText)));
  EXPECT_FALSE(split_consumed_resource_layout(nullptr, 10, 1).is_budgeted());
}

TEST(NodeResources, CombLayoutsAtTheNodeRateAndOversampling) {
  Patch patch = test::minimal_patch();
  NodeSpec comb = test::node_of(1, NodeKindTag::CombResonator);
  comb.kind = NodeKind{NodeKind::CombResonator{40, CombMode::Feedback}};
  patch.nodes.push_back(comb);
  patch.quality = RenderQuality::X2;
  const SharedProgram program = test::compile_or_fail(patch);
  const auto plan = plan_node_resources(*program, 44100.0f);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->node_rate, 88200.0f);
  const NodeResources resources =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
  EXPECT_EQ(prepared_comb_layout(prepared, 0), nullptr);
  const CombLayout* layout = prepared_comb_layout(prepared, 1);
  ASSERT_NE(layout, nullptr);
  // ceil(88200 / 40) + 4.
  EXPECT_EQ(layout->capacity, 2209u);
  EXPECT_EQ(*layout, *comb_resonator_delay_capacity(88200.0, 40));
  // Resources of one program do not serve another shape.
  const SharedProgram other = test::compile_or_fail(test::dispatch_kinds_patch());
  EXPECT_THAT([&] { prepare_node_resources(resources, *other); },
              ThrowsInternalError(std::string(kPreparedResourceCountText)));

  // A comb state is built only over the prepared layout of its own node.
  ProcessorDescriptor descriptor;
  descriptor.kind = ProcessorKind::CombResonator;
  descriptor.comb = *comb_resonator_delay_capacity(88200.0, 41);
  StateBuildContext context;
  context.descriptor = &descriptor;
  context.node_index = 1;
  context.resources = &prepared;
  EXPECT_THAT([&] { build_processor_state(context); },
              ThrowsInternalError(std::string(kPreparedCombLayoutText)));
  context.node_index = 0;
  descriptor.comb = *layout;
  EXPECT_THAT([&] { build_processor_state(context); },
              ThrowsInternalError(std::string(kPreparedCombLayoutText)));
}

TEST(NodeResources, TheLargestProgramPlans) {
  Patch patch = test::minimal_patch();
  for (NodeId id = 1; id < 128; ++id) patch.nodes.push_back(test::node_of(id, NodeKindTag::Mixer));
  const SharedProgram program = test::compile_or_fail(patch);
  EXPECT_TRUE(plan_node_resources(*program, 48000.0f).has_value());
}

}  // namespace
}  // namespace veltrane::synth
