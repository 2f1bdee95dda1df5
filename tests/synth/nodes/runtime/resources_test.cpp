/*
 * Checks how the resources that a program's nodes share are planned, reserved and prepared. A plan
 * gives the exact bytes and allocations, a reservation consumes a budget backing of just that size
 * or owns its allocations when given none, and preparation binds the result to the program as
 * views that share its records. Most tests follow that order and compare the plan with what the
 * allocation counter and the budget report. The other cases cover the pieces a plan can hold
 * beyond its header: phase tables, comb layouts, mixture geometries and grain windows. They also
 * pin which check stops a backing, a count or a program that does not match.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>

#include "core/synth/nodes/runtime/records/state_tables.hpp"
#include "core/synth/nodes/runtime/resources/node_resources.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

using veltrane::test::ThrowsInternalError;

// None of the four node kinds in this patch asks for a table, layout or window, so the plan is the
// bare header record in one allocation. That makes this the baseline to which the later tests add
// their pieces.
TEST(NodeResources, HeaderOnlyPlanIsConsumedExactlyFromItsBacking) {
  const SharedProgram program = test::compile_or_fail(test::dispatch_kinds_patch());
  const auto plan = plan_node_resources(*program, 48000.0f);
  ASSERT_TRUE(plan.has_value());
  const storage::StorageSize header = storage::shared_backing_record_size<NodeResourceHeader>();
  EXPECT_EQ(plan->total(), header);
  EXPECT_EQ(plan->total_allocations, 1u);
  // The node rate equals the sample rate here because the patch does not oversample; the comb test
  // shows the rate being doubled.
  EXPECT_EQ(plan->node_rate, 48000.0f);

  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    // The inner scope ends the lives of the backing, the resources and the prepared view, so that
    // the budget can be read after their release.
    auto backing = storage::try_reserve_synthesis_resources(budget, plan->total());
    ASSERT_TRUE(backing.has_value());
    // The counter starts after the backing is reserved, so it sees only what
    // reserve_node_resources allocates, and that has to match the plan exactly.
    veltrane::test::AllocationCounter counter;
    NodeResources resources =
        reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing));
    EXPECT_EQ(counter.allocations(), plan->total_allocations);
    EXPECT_EQ(counter.bytes_allocated(), plan->total_bytes);
    // The charge stays at the planned total after the backing has been moved into the resources:
    // it passes from one to the other and is neither dropped nor taken twice.
    EXPECT_EQ(budget->retained(), plan->total());
    const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
    // Preparing shares the header instead of building a second one: one reference is held by
    // `resources` and one by `prepared`.
    EXPECT_EQ(resources.header.strong_count(), 2u);
    // The output node plus the noise, sample-and-hold and unit delay nodes.
    EXPECT_EQ(prepared.node_count, 4u);
  }
  // Nothing may stay charged once the last holder of the header is gone.
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

// A reconstructed phase source adds the phase-reconstruction tables and the
// stored host return, in that order ahead of the header, each its own piece
// of the backing; hosted programs share both.
TEST(NodeResources, AReconstructedPhaseSourceTakesTheTablesAndTheHostReturn) {
  Patch patch = test::dispatch_kinds_patch();
  // Node 90 is left without cables; its presence in the patch with this phase law is enough for
  // the plan to take the tables.
  NodeSpec fm = test::node_of(90, NodeKindTag::FmOperator);
  fm.phase_source_law = PhaseSourceLaw::Reconstructed20;
  patch.nodes.push_back(fm);
  patch.schema_version = kNewestSchemaVersion;
  const SharedProgram program = test::compile_or_fail(patch);
  ASSERT_TRUE(program);
  const auto plan = plan_node_resources(*program, 48000.0f);
  ASSERT_TRUE(plan.has_value());
  // The two flags are separate: this law needs the reconstruction tables but not the moment
  // tables, while a moment20 node, tested further down, needs both.
  EXPECT_TRUE(plan->reconstruction);
  EXPECT_FALSE(plan->moments);
  // Three records of one allocation each: the header, the reconstruction tables and the generator
  // return plan.
  const storage::StorageSize expected{
      storage::shared_backing_record_size<NodeResourceHeader>().bytes +
          storage::shared_backing_record_size<PhaseReconstructionTables>().bytes +
          storage::shared_backing_record_size<GeneratorReturnPlan>().bytes,
      3};
  EXPECT_EQ(plan->total(), expected);

  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    auto backing = storage::try_reserve_synthesis_resources(budget, plan->total());
    ASSERT_TRUE(backing.has_value());
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    // The counter lives only inside the lambda, and its readings are copied out before it ends, so
    // the checks that follow cannot add to the counts.
    NodeResources resources = [&] {
      veltrane::test::AllocationCounter counter;
      NodeResources reserved =
          reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing));
      allocations = counter.allocations();
      bytes = counter.bytes_allocated();
      return reserved;
    }();
    EXPECT_EQ(allocations, plan->total_allocations);
    EXPECT_EQ(bytes, plan->total_bytes);
    ASSERT_TRUE(resources.phase_tables);
    ASSERT_TRUE(resources.generator_return);
    EXPECT_FALSE(resources.moment_tables);
    // The stored return plan has to agree with one computed afresh, so hosted programs read the
    // same taps as a direct call gives.
    EXPECT_EQ(resources.generator_return->taps, plan_generator_return().taps);
    const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
    // The prepared view must hold the very same record and not an equal copy, which is why
    // identity is tested here and the reference counts are tested next.
    EXPECT_TRUE(prepared.phase_tables.same_record(resources.phase_tables));
    EXPECT_EQ(resources.phase_tables.strong_count(), 2u);
    EXPECT_EQ(resources.generator_return.strong_count(), 2u);
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
  // Without a backing the pieces are owned allocations of the same sizes.
  const NodeResources owned =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  // The plan alone decides which pieces exist; passing no backing changes who pays for them, not
  // what is built.
  EXPECT_TRUE(owned.phase_tables && owned.generator_return);
}

// The size check is exact in both dimensions. The plan needs one allocation, so the loop tries one
// byte too many with the right count, then the right bytes with two allocations.
TEST(NodeResources, BackingsOfAnotherSizeStopAtTheFirstCheck) {
  const SharedProgram program = test::compile_or_fail(test::dispatch_kinds_patch());
  const auto plan = plan_node_resources(*program, 48000.0f);
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  for (storage::StorageSize size : {storage::StorageSize{plan->total_bytes + 1, 1},
                                    storage::StorageSize{plan->total_bytes, 2}}) {
    // Each pass reserves a fresh backing because the call under test takes it by move.
    auto backing = storage::try_reserve_synthesis_resources(budget, size);
    ASSERT_TRUE(backing.has_value());
    EXPECT_THAT(
        [&] { reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing)); },
        ThrowsInternalError(std::string(storage::kSharedBackingLayoutText)));
  }
  // With no backing there is no size to compare, so this call reaches the next check: the program
  // has four nodes, and counts that claim five are refused.
  EXPECT_THAT(
      [&] {
        reserve_node_resources(*plan, ProgramAssetCounts{5, 0}, std::nullopt);
      },
      ThrowsInternalError(std::string(kResourceNodeCountText)));
}

// A split takes bytes and allocations off the remainder together: 100 bytes in 2 allocations less
// 60 in 1 leaves 40 in 1.
TEST(NodeResources, SplitsTakeOffTheRemainderOrStop) {
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto remainder = storage::try_reserve_synthesis_resources(budget, {100, 2});
  ASSERT_TRUE(remainder.has_value());
  const auto piece = split_consumed_resource_layout(&*remainder, 60, 1);
  EXPECT_EQ(piece.size(), (storage::StorageSize{60, 1}));
  EXPECT_EQ(remainder->size(), (storage::StorageSize{40, 1}));
  // One byte more than the 40 that are left stops the split.
  EXPECT_THAT([&] { split_consumed_resource_layout(&*remainder, 41, 1); },
              ThrowsInternalError(std::string(kConsumedResourceLayoutSplitText)));
  // The bytes fit exactly this time, but two allocations are asked for and one is left, so the
  // count alone is enough to stop it.
  EXPECT_THAT([&] { split_consumed_resource_layout(&*remainder, 40, 2); },
              ThrowsInternalError(std::string(kConsumedResourceLayoutSplitText)));
  // A null remainder stands for running without a budget: the split succeeds and hands back a
  // piece that is not budgeted.
  EXPECT_FALSE(split_consumed_resource_layout(nullptr, 10, 1).is_budgeted());
}

TEST(NodeResources, CombLayoutsAtTheNodeRateAndOversampling) {
  Patch patch = test::minimal_patch();
  NodeSpec comb = test::node_of(1, NodeKindTag::CombResonator);
  comb.kind = NodeKind{NodeKind::CombResonator{40, CombMode::Feedback}};
  patch.nodes.push_back(comb);
  // X2 quality doubles the rate the nodes run at, so 44100 becomes 88200, and the comb delay is
  // sized from the doubled rate.
  patch.quality = RenderQuality::X2;
  const SharedProgram program = test::compile_or_fail(patch);
  const auto plan = plan_node_resources(*program, 44100.0f);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->node_rate, 88200.0f);
  const NodeResources resources =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
  // Node 0 is the output and has no comb, so its lookup gives null instead of an error.
  EXPECT_EQ(prepared_comb_layout(prepared, 0), nullptr);
  const CombLayout* layout = prepared_comb_layout(prepared, 1);
  ASSERT_NE(layout, nullptr);
  // ceil(88200 / 40) + 4.
  EXPECT_EQ(layout->capacity, 2209u);
  // The prepared layout must equal what the sizing function gives for the node rate, 88200, and
  // not for the 44100 passed to the planner.
  EXPECT_EQ(*layout, *comb_resonator_delay_capacity(88200.0, 40));
  // Resources of one program do not serve another shape.
  const SharedProgram other = test::compile_or_fail(test::dispatch_kinds_patch());
  // The resources were made for two nodes and this program has four, so preparation stops on the
  // count.
  EXPECT_THAT([&] { prepare_node_resources(resources, *other); },
              ThrowsInternalError(std::string(kPreparedResourceCountText)));

  // A comb state is built only over the prepared layout of its own node.
  ProcessorDescriptor descriptor;
  descriptor.kind = ProcessorKind::CombResonator;
  // A layout for 41 Hz is well formed but is not this node's: ceil(88200 / 41) + 4 is 2156, while
  // the prepared layout holds 2209.
  descriptor.comb = *comb_resonator_delay_capacity(88200.0, 41);
  StateBuildContext context;
  context.descriptor = &descriptor;
  context.node_index = 1;
  context.resources = &prepared;
  EXPECT_THAT([&] { build_processor_state(context); },
              ThrowsInternalError(std::string(kPreparedCombLayoutText)));
  // Now the layout is the prepared one, but node 0 has none, so the same check stops the build.
  // The context points at `descriptor`, so the change to its comb field is seen without setting
  // the pointer again.
  context.node_index = 0;
  descriptor.comb = *layout;
  EXPECT_THAT([&] { build_processor_state(context); },
              ThrowsInternalError(std::string(kPreparedCombLayoutText)));
}

// Wavetable 2 read by a legacy node, wavetable 5 by a moment20 node.
Patch moment_wavetable_patch() {
  // The moment20 law came with schema 33.
  Patch patch = test::minimal_patch(33);
  // One sine cycle over 256 samples. Wavetable 5 gets two such frames and wavetable 2 gets one.
  std::vector<float> frame(256);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    frame[i] = static_cast<float>(std::sin(6.283185307179586 * static_cast<double>(i) / 256.0));
  }
  // Wavetable 5 is added first, yet the tests look for its geometry in slot 1 and find none in
  // slot 0. The slots therefore follow neither the order of this list nor the node positions,
  // since the moment20 node is node 2.
  patch.wavetables.push_back(WavetableSpec{5, {frame, frame}});
  patch.wavetables.push_back(WavetableSpec{2, {frame}});
  for (const auto& [id, bank, law] :
       {std::tuple{NodeId{1}, WavetableId{2}, PhaseSourceLaw::LegacyPoint},
        std::tuple{NodeId{2}, WavetableId{5}, PhaseSourceLaw::Moment20}}) {
    // Both nodes go through the same steps and differ only in their bank and law, so a difference
    // in the plan comes from those two.
    NodeSpec node = test::node_of(id, NodeKindTag::Wavetable);
    node.kind = NodeKind{NodeKind::Wavetable{bank}};
    node.phase_source_law = law;
    patch.nodes.push_back(std::move(node));
  }
  return patch;
}

TEST(NodeResources, MixtureGeometriesBindAtThirtyTwoTimesTheNodeRate) {
  const SharedProgram program = test::compile_or_fail(moment_wavetable_patch());
  ASSERT_TRUE(program);
  const auto plan = plan_node_resources(*program, 48000.0f);
  ASSERT_TRUE(plan.has_value());
  // Seven levels of 256-sample frames: s = 7 x 32 bytes.
  EXPECT_FALSE(plan->wavetable_entries[0].has_value());
  ASSERT_TRUE(plan->wavetable_entries[1].has_value());
  // This entry is the size of the band data alone, 224 bytes; the geometry record that refers to
  // it is counted separately below.
  EXPECT_EQ(*plan->wavetable_entries[1], 7u * 32u);
  const storage::StorageSize header = storage::shared_backing_record_size<NodeResourceHeader>();
  const storage::StorageSize record = storage::shared_backing_record_size<MixtureGeometry>();
  // A moment20 node also plans the phase-reconstruction tables, the
  // generator return plan and the moment tables, one record each.
  const storage::StorageSize phase =
      storage::shared_backing_record_size<PhaseReconstructionTables>();
  const storage::StorageSize generator = storage::shared_backing_record_size<GeneratorReturnPlan>();
  const storage::StorageSize moments =
      storage::shared_backing_record_size<PreparedMomentPrefilter>();
  EXPECT_TRUE(plan->moments);
  // Six allocations: the header, the phase tables, the generator return plan and the moment tables
  // take one each, and the geometry takes two, its record and the 224 bytes of band data.
  EXPECT_EQ(plan->total(), (storage::StorageSize{header.bytes + phase.bytes + generator.bytes +
                                                     moments.bytes + record.bytes + 7 * 32,
                                                 1 + 1 + 1 + 1 + 2}));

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
    // As with the header, preparation adds one reference to the geometry and does not build it
    // again.
    EXPECT_EQ(resources.mixture_geometries[1].strong_count(), 2u);
    // The moment tables: the B-spline kernel over a dense interval's moments.
    ASSERT_TRUE(prepared.moment_tables);
    EXPECT_TRUE(prepared.moment_tables.same_record(resources.moment_tables));
    EXPECT_EQ(prepared.moment_tables->point[1][0], 120.0 / 5040.0);
    // Each table keeps its own piece of the backing, so its reservation reads as one moment record
    // and not as the whole plan. There is a reservation to read only because a backing was given.
    EXPECT_EQ(resources.moment_tables.reservation()->size(), moments);
    // Slot 0 belongs to the wavetable read by the legacy node, and slot 16 lies past both
    // wavetables; the lookup answers null for either.
    EXPECT_EQ(prepared_mixture_geometry(prepared, 0), nullptr);
    EXPECT_EQ(prepared_mixture_geometry(prepared, 16), nullptr);
    const MixtureGeometry* geometry = prepared_mixture_geometry(prepared, 1);
    ASSERT_NE(geometry, nullptr);
    EXPECT_FALSE(geometry->failure.has_value());
    ASSERT_TRUE(geometry->binding.has_value());
    // The binding runs at 32 x 48000 = 1536000, while the plan itself was asked for at 48000.
    EXPECT_EQ(geometry->binding->sample_rate, 32.0 * 48000.0);
    EXPECT_EQ(geometry->binding->bands.size(), 7u);
    ASSERT_TRUE(geometry->binding->lease.has_value());
    // The lease covers only the seven bands at 32 bytes each, in one allocation; the record around
    // them has its own piece.
    EXPECT_EQ(geometry->binding->lease->size(), (storage::StorageSize{7 * 32, 1}));
    // The binding must name the program's own mixture in the same slot, which ties slot 1 of the
    // resources to slot 1 of the program's sources.
    EXPECT_EQ(geometry->binding->mixture, program->sources.mixtures[1]->mixture);
  }
  EXPECT_EQ(budget->retained(), storage::StorageSize{});

  // Without a backing the same geometry is built, owned.
  const NodeResources owned =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  ASSERT_TRUE(owned.mixture_geometries[1]);
  EXPECT_TRUE(owned.mixture_geometries[1]->binding.has_value());
  // The lease is the one visible difference: it is present when the bytes came out of a backing
  // and absent when they are owned.
  EXPECT_FALSE(owned.mixture_geometries[1]->binding->lease.has_value());
}

// A rate that cannot be bound is not an error for planning or reserving. The failure is kept as
// data in the geometry, for whoever reads it later.
TEST(NodeResources, AMixtureThatCannotBeBoundKeepsItsFailureCode) {
  const SharedProgram program = test::compile_or_fail(moment_wavetable_patch());
  ASSERT_TRUE(program);
  const auto plan = plan_node_resources(*program, 0.0f);
  ASSERT_TRUE(plan.has_value());
  ASSERT_TRUE(plan->wavetable_entries[1].has_value());
  // The entry is present but has zero bytes: the record will exist to carry the failure, with no
  // band data to pay for.
  EXPECT_EQ(*plan->wavetable_entries[1], 0u);
  const NodeResources resources =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  ASSERT_TRUE(resources.mixture_geometries[1]);
  EXPECT_FALSE(resources.mixture_geometries[1]->binding.has_value());
  // A geometry holds either a binding or a failure code; the earlier test checks the opposite
  // pair.
  EXPECT_EQ(resources.mixture_geometries[1]->failure, WavetablePreparationFailure::InvalidRate);
}

TEST(NodeResources, TheLargestProgramPlans) {
  Patch patch = test::minimal_patch();
  // Ids 1 to 127 plus the output of the minimal patch make 128 nodes.
  for (NodeId id = 1; id < 128; ++id) patch.nodes.push_back(test::node_of(id, NodeKindTag::Mixer));
  const SharedProgram program = test::compile_or_fail(patch);
  EXPECT_TRUE(plan_node_resources(*program, 48000.0f).has_value());
}

// Granular nodes (ids 1, 2, ...) with one-second grains and a timing spread,
// so the memo does not cover them; `widths` gives each its window width.
Patch granular_windows_patch(std::initializer_list<float> widths) {
  Patch patch = test::minimal_patch();
  SampleSpec sample;
  sample.id = 1;
  sample.sample_rate = 48000;
  sample.root_frequency = 440.0f;
  sample.channels = 1;
  // The PCM is a constant 0.25 lasting a tenth of a second. The tests look only at the sizes and
  // addresses of windows, so the sound does not matter.
  sample.pcm.assign(4800, 0.25f);
  patch.samples.push_back(std::move(sample));
  NodeId id = 1;
  // Node ids count up from 1 in the order of `widths`, so the window of the n-th width is found at
  // index n and index 0 stays the output.
  for (float width : widths) {
    NodeSpec node = test::node_of(id, NodeKindTag::Granular);
    node.kind = NodeKind{NodeKind::Granular{1, 8}};
    // Grain size is given in milliseconds, so 1000 is one second, and a window then has as many
    // values as the node rate: 40000 at 40 kHz.
    node = node_spec_with_parameter(std::move(node), ParameterId::fixed(ParameterKind::GrainSize),
                                    1000.0f);
    node = node_spec_with_parameter(std::move(node),
                                    ParameterId::fixed(ParameterKind::GrainTimingSpread), 0.2f);
    node = node_spec_with_parameter(std::move(node),
                                    ParameterId::fixed(ParameterKind::GrainWindowWidth), width);
    patch.nodes.push_back(std::move(node));
    patch.cables.push_back(test::cable(id, 0, 0, 0));
    ++id;
  }
  return patch;
}

// At 40 kHz each window asks for 40000 values out of the program's 65536.
TEST(NodeResources, GrainWindowsShareEqualDescriptionsAndSplitTheGrant) {
  // The arrays run over nodes 0, 1 and 2, and node 0 is the output, hence the leading None and 0.
  // The lists in `widths` are initialised in place inside `cases`, so their values live as long as
  // that array does.
  struct Case {
    const char* what;
    std::initializer_list<float> widths;
    std::array<GrainWindowPlanEntry::Kind, 3> kinds;
    std::array<std::uint64_t, 3> values;
  };
  using Kind = GrainWindowPlanEntry::Kind;
  // In the first case node 2 has the same description as node 1, so it adds no values. In the
  // second the widths differ, so node 1 takes 40000 and node 2 gets the 65536 - 40000 = 25536 that
  // remain.
  const Case cases[] = {
      {"equal descriptions share",
       {0.5f, 0.5f},
       {Kind::None, Kind::Own, Kind::Shared},
       {0, 40000, 0}},
      {"the grant runs out",
       {0.3f, 0.4f, 0.6f},
       {Kind::None, Kind::Own, Kind::Own},
       {0, 40000, 25536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SharedProgram program = test::compile_or_fail(granular_windows_patch(c.widths));
    const auto plan = plan_node_resources(*program, 40000.0f);
    ASSERT_TRUE(plan.has_value());
    std::uint64_t granted = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(plan->grain_windows[i].kind, c.kinds[i]) << i;
      EXPECT_EQ(plan->grain_windows[i].values, c.values[i]) << i;
      granted += c.values[i];
    }
    // A window value takes 8 bytes: 40000 values give 320000 bytes in the first case, and the full
    // 65536 give 524288 in the second.
    EXPECT_EQ(plan->window_bytes, 8 * granted);

    auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
    auto backing = storage::try_reserve_synthesis_resources(budget, plan->total());
    ASSERT_TRUE(backing.has_value());
    veltrane::test::AllocationCounter counter;
    NodeResources resources =
        reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing));
    EXPECT_EQ(counter.allocations(), plan->total_allocations);
    EXPECT_EQ(counter.bytes_allocated(), plan->total_bytes);
    const PreparedNodeResources prepared = prepare_node_resources(resources, *program);
    EXPECT_EQ(prepared_grain_window(prepared, 0), nullptr);
    // Sharing is checked by address: a Shared entry must resolve to the table of the node that
    // owns it, while two Own entries must resolve to different tables.
    if (c.kinds[2] == Kind::Shared) {
      EXPECT_EQ(prepared_grain_window(prepared, 1), prepared_grain_window(prepared, 2));
    } else {
      EXPECT_NE(prepared_grain_window(prepared, 1), prepared_grain_window(prepared, 2));
    }
  }
}

// A third window finds the grant spent and is no table; a backing one byte
// larger than the plan stops before anything is built.
TEST(NodeResources, ASpentGrantGivesNoWindowAndBackingsMustFit) {
  const SharedProgram program = test::compile_or_fail(granular_windows_patch({0.3f, 0.4f, 0.6f}));
  const auto plan = plan_node_resources(*program, 40000.0f);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->grain_windows[2].values, 25536u);
  // The first two windows use up 40000 + 25536 = 65536 values, so node 3 is planned with nothing,
  // and its lookup below gives null.
  EXPECT_EQ(plan->grain_windows[3].values, 0u);
  EXPECT_EQ(plan->grain_windows[3].bytes, 0u);
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto backing = storage::try_reserve_synthesis_resources(
      budget, storage::StorageSize{plan->total_bytes + 1, plan->total_allocations});
  ASSERT_TRUE(backing.has_value());
  EXPECT_THAT(
      [&] { reserve_node_resources(*plan, program_asset_counts(*program), std::move(*backing)); },
      ThrowsInternalError(std::string(storage::kSharedBackingLayoutText)));
  const NodeResources unbudgeted =
      reserve_node_resources(*plan, program_asset_counts(*program), std::nullopt);
  const PreparedNodeResources prepared = prepare_node_resources(unbudgeted, *program);
  // A window that got only part of what it asked for still has a table; only the one that got
  // nothing has none.
  EXPECT_NE(prepared_grain_window(prepared, 2), nullptr);
  EXPECT_EQ(prepared_grain_window(prepared, 3), nullptr);
}

}  // namespace
}  // namespace veltrane::synth
