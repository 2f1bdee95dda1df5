/*
 * Holds the storage planner to its figures: the bytes and allocations it computes must be what the
 * builders then request. The node tests size, build and search small hand-made layouts. The
 * program tests send patches through plan_patch, which runs the compile stages in order, and give
 * the resulting plan to build_program_storage. AllocationCounter supplies the measured side, so
 * planning is finished before a counter is created. Other tests cover failures: oversized lists,
 * cuts past the end, and reservations or sources that disagree with the plan.
 */
#include "core/synth/compile/program_storage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "core/synth/compile/admission.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

using storage::StorageLayoutError;
using storage::StorageSize;
using ::veltrane::test::AllocationCounter;
using ::veltrane::test::ThrowsInternalError;

// Only the slot and the scale vary between terms; the second mapping value is fixed at 0, so two
// terms built from the same arguments compare equal.
TargetTerm term(std::uint64_t slot, float scale = 1.0f) {
  return TargetTerm{MappingValue::binary32(scale), MappingValue::binary32(0.0f), slot};
}

// A binary32 node with 3 values, inputs with 1 and 0 sources, and a layout
// with one sparse entry, one dense run of 4 indices and 2 single
// descriptors.
PlannedNode worked_example_node() {
  PlannedNode node;
  node.parameter_values = ParameterValueTable(std::vector<float>{1.0f, 2.0f, 3.0f});
  node.inputs = {InputSlot{{term(4)}, PortFallback::Zero, 0}, InputSlot{}};
  node.target_layout.sparse = {SparseTarget{2, 1}};
  node.target_layout.dense_runs = {DenseTargetRun{{0, 1, 0, 1}, 3}};
  node.target_layout.descriptors = {term(5, 0.5f), term(6, 0.25f)};
  node.kind = default_node_kind(NodeKindTag::Mixer);
  node.id = 7;
  return node;
}

TEST(CompiledNodeStorage, WorkedExampleCostsSevenAllocations) {
  const PlannedNode node = worked_example_node();
  const auto size = size_executable_node(node);
  ASSERT_TRUE(size);
  // The seven are the parameter values, the input array, the source list of input 0, the sparse
  // array, the dense run array, the indices of its one run, and the descriptor array. The empty
  // source list of input 1 and the two single descriptors need no block of their own.
  EXPECT_EQ(size->allocations, 7u);
  // 12 is three binary32 values of 4 bytes, and 32 is the run's four indices at 8 bytes each.
  EXPECT_EQ(size->bytes, 12 + 32 + 2 * sizeof(ExecutableInput) + sizeof(TargetTerm) +
                             sizeof(SparseTarget) + sizeof(CompiledDenseRun) +
                             2 * sizeof(CompiledTargetDescriptor));

  // Building it makes exactly those allocations, plus the node array.
  const std::vector<PlannedNode> nodes{node};
  const auto plan = plan_compiled_layout(nodes, {}, {}, {}, nullptr);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->size.allocations, 8u);
  // Created after the plan, so the planner's own allocations stay out of the count.
  AllocationCounter counter;
  const CompiledLayout layout = build_compiled_layout(*plan);
  EXPECT_EQ(counter.allocations(), plan->size.allocations);
  EXPECT_EQ(counter.bytes_allocated(), plan->size.bytes);
  const ExecutableNode& built = layout.nodes[0];
  EXPECT_EQ(built.inputs[0].sources.size(), 1u);
  EXPECT_TRUE(built.inputs[1].sources.empty());
  ASSERT_EQ(built.modulation.targets.dense_runs.size(), 1u);
  EXPECT_EQ(built.modulation.targets.dense_runs[0].base, 3u);
  EXPECT_THAT(built.modulation.targets.dense_runs[0].descriptors.span(),
              ::testing::ElementsAre(0u, 1u, 0u, 1u));
  EXPECT_THAT(std::get<ExactArray<float>>(built.parameter_values).span(),
              ::testing::ElementsAre(1.0f, 2.0f, 3.0f));
}

TEST(CompiledNodeStorage, ParameterModelCopiesSingleAndSummedDescriptors) {
  ParameterTargetLayout layout;
  layout.sparse = {SparseTarget{0, 1}, SparseTarget{5, 0}};
  // One descriptor of each form: a lone term, which is stored inline, and a sum of two terms,
  // which becomes an array of its own.
  layout.descriptors = {term(3, 0.5f), std::vector<TargetTerm>{term(1), term(2, -1.0f)}};
  layout.mapping_precision = NumericPrecision::Binary64;
  const NodeModulationPlan plan = build_parameter_model_storage(layout);
  ASSERT_EQ(plan.descriptors.size(), 2u);
  EXPECT_EQ(std::get<TargetTerm>(plan.descriptors[0]), term(3, 0.5f));
  const auto& summed = std::get<ExactArray<TargetTerm>>(plan.descriptors[1]);
  ASSERT_EQ(summed.size(), 2u);
  EXPECT_EQ(summed[1], term(2, -1.0f));
  EXPECT_THAT(plan.targets.sparse.span(),
              ::testing::ElementsAre(SparseTarget{0, 1}, SparseTarget{5, 0}));
  EXPECT_TRUE(plan.targets.dense_runs.empty());
  EXPECT_EQ(plan.targets.mapping_precision, NumericPrecision::Binary64);
}

TEST(CompiledNodeStorage, EmptyNodeAndMacroCostNothing) {
  PlannedNode node;
  EXPECT_EQ(size_executable_node(node), StorageSize{});
  EXPECT_EQ(size_executable_macro(ExecutableMacro{}), StorageSize{});
  EXPECT_EQ(size_timing_entry(TimingEntry{}), StorageSize{});
  node.parameter_values = ParameterValueTable(std::vector<double>{1.0, 2.0});
  // Two binary64 values take 2 * 8 = 16 bytes in one allocation; StorageSize lists bytes first.
  EXPECT_EQ(size_executable_node(node), (StorageSize{16, 1}));
}

TEST(CompiledNodeStorage, RunListOverflowFailsBeforeAnyRun) {
  bool asked = false;
  // 2^62 runs of several bytes each pass the byte limit on the run array alone. The size must be
  // rejected before the callback is asked about any run, since a loop over that many runs would
  // not end in practice.
  const auto size = size_target_layout(0, std::uint64_t{1} << 62, [&](std::uint64_t) {
    asked = true;
    return std::uint64_t{0};
  });
  EXPECT_EQ(size, tl::unexpected(StorageLayoutError::CapacityOverflow));
  EXPECT_FALSE(asked);
  // One list may reach 2^63 - 1 bytes but not 2^63.
  const auto largest = size_target_layout((std::uint64_t{1} << 63) / sizeof(SparseTarget) - 1, 0,
                                          [](std::uint64_t) { return std::uint64_t{0}; });
  EXPECT_TRUE(largest);
  // One entry more than the accepted count. This lands on 2^63 bytes only while
  // sizeof(SparseTarget) is a power of two; with 8-byte entries, for example, 2^60 - 1 entries
  // take 2^63 - 8 bytes and pass, and 2^60 take 2^63 and fail. With any other size the division
  // rounds down and the product stays below the limit.
  const auto beyond = size_target_layout((std::uint64_t{1} << 63) / sizeof(SparseTarget), 0,
                                         [](std::uint64_t) { return std::uint64_t{0}; });
  EXPECT_EQ(beyond, tl::unexpected(StorageLayoutError::CapacityOverflow));
}

TEST(CompiledNodeStorage, TimingEntrySizesEveryList) {
  TimingEntry entry;
  entry.inputs = {InputAlignment{{ConnectionAlignment{}, ConnectionAlignment{}}, 0},
                  InputAlignment{}};
  entry.taps = {TimingTap{1, 0}};
  const auto size = size_timing_entry(entry);
  ASSERT_TRUE(size);
  // One block each for the input array, the tap array and the two connections of the first input;
  // the second input has no connections and adds none.
  EXPECT_EQ(size->allocations, 3u);
  EXPECT_EQ(size->bytes, 2 * sizeof(CompiledInputAlignment) + sizeof(TimingTap) +
                             2 * sizeof(ConnectionAlignment));
}

TEST(CompiledNodeStorage, CutSourceListsTakesConsecutiveParts) {
  const std::vector<TargetTerm> flat{term(1), term(2), term(3)};
  // Each cut is a length and a tag. Lengths 2, 0 and 1 split slots 1, 2, 3 into {1, 2}, {} and
  // {3}, so an empty cut yields an empty list and does not move the position.
  const std::vector<SourceListCut> cuts{{2, 7}, {0, 8}, {1, 9}};
  const auto lists = cut_source_lists(flat, cuts);
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].sources.size(), 2u);
  EXPECT_EQ(lists[0].tag, 7u);
  EXPECT_TRUE(lists[1].sources.empty());
  EXPECT_EQ(lists[2].sources[0].source_slot, 3u);
  EXPECT_EQ(lists[2].tag, 9u);
  // The first cut leaves one of the three terms, so the second cannot take two.
  const std::vector<SourceListCut> too_many{{2, 0}, {2, 0}};
  EXPECT_THAT([&] { cut_source_lists(flat, too_many); }, ThrowsInternalError("mid > len"));
}

TEST(CompiledNodeStorage, LocatesParametersByBinarySearch) {
  // Builds a layout of mixers with the given ids, which the callers list in ascending order as the
  // binary search needs. The nodes and the plan end with the call, so the returned layout has to
  // own what it holds.
  const auto layout_of = [](std::vector<NodeId> ids) {
    std::vector<PlannedNode> nodes;
    for (const NodeId id : ids) {
      PlannedNode node;
      node.kind = default_node_kind(NodeKindTag::Mixer);
      node.id = id;
      nodes.push_back(std::move(node));
    }
    const auto plan = plan_compiled_layout(nodes, {}, {}, {}, nullptr);
    return build_compiled_layout(*plan);
  };
  const ParameterId gain3 = ParameterId::fixed(ParameterKind::Gain3);
  const ParameterId cutoff = ParameterId::fixed(ParameterKind::Cutoff);

  EXPECT_EQ(locate_compiled_parameter(std::span<const ExecutableNode>(), 1, gain3), std::nullopt);
  const CompiledLayout one = layout_of({5});
  // A location is the node's index followed by the parameter's index within the node; Gain3 is at
  // index 2 in a mixer.
  EXPECT_EQ(locate_compiled_parameter(one.nodes.span(), 5, gain3),
            (CompiledParameterLocation{0, 2}));
  EXPECT_EQ(locate_compiled_parameter(one.nodes.span(), 4, gain3), std::nullopt);
  // The node is found here, but a mixer has no cutoff parameter.
  EXPECT_EQ(locate_compiled_parameter(one.nodes.span(), 5, cutoff), std::nullopt);

  // The ids cross 2^31 and reach the largest 32-bit value, so a search that compared them as
  // signed numbers would go the wrong way.
  const std::vector<NodeId> ids{0, 3, 9, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  const CompiledLayout many = layout_of(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(locate_compiled_parameter(many.nodes.span(), ids[i], gain3),
              (CompiledParameterLocation{i, 2}))
        << ids[i];
  }
  // These fall into gaps between neighbouring ids, such as 1 between 0 and 3, where the search
  // must end without settling for a neighbour.
  for (const NodeId missing : {1u, 10u, 0x80000001u, 0xFFFFFFFEu}) {
    EXPECT_EQ(locate_compiled_parameter(many.nodes.span(), missing, gain3), std::nullopt);
  }
}

// Every stage before program storage, kept in place (the plan points into it).
struct Planned {
  Patch patch;
  GraphPlan graph;
  ModulationBinding binding;
  std::optional<TimingTable> timing;
  std::vector<ExecutableMacro> macros;
  ProgramStoragePlan plan;
};

std::unique_ptr<Planned> plan_patch(Patch patch) {
  // Held on the heap so that the members keep their addresses when the result is returned.
  auto planned = std::make_unique<Planned>();
  planned->patch = std::move(patch);
  // Refers to the stored patch, because the parameter has been moved from and the plan must point
  // at data that lives as long as it does.
  const Patch& p = planned->patch;
  const auto tuning = admit_patch_for_compile(p);
  EXPECT_TRUE(tuning);
  planned->graph = std::move(*assemble_graph_plan(p));
  planned->binding = std::move(*bind_modulation(p, planned->graph.nodes));
  planned->timing = std::move(*bind_source_transport(
      planned->graph.nodes, planned->graph.signal_count, planned->graph.output_index));
  planned->macros = std::move(*bind_macros(p, planned->graph.nodes));
  const GraphTotals totals{planned->graph.output_index, planned->graph.signal_count, 0};
  // Comes last because it takes the results of all the stages above; a patch without a timing
  // table passes a null pointer.
  planned->plan = *plan_program_storage(p, planned->graph.nodes, planned->binding.execution_order,
                                        planned->binding.unit_delays, planned->macros,
                                        planned->timing ? &*planned->timing : nullptr, totals,
                                        build_program_work_model(p, planned->graph.nodes), *tuning);
  return planned;
}

TEST(ProgramStorage, BuildMakesExactlyThePlannedAllocations) {
  const std::pair<const char*, Patch> patches[] = {
      {"base preset", build_preset_modular_warm_poly()},
      {"voice", test::voice_patch()},
      {"maximal", test::maximal_patch()},
      {"timing", test::late_fm_patch()},
  };
  for (const auto& [name, patch] : patches) {
    SCOPED_TRACE(name);
    const auto planned = plan_patch(patch);
    const PreparedProgramSources sources;
    std::size_t allocations = 0;
    std::size_t bytes = 0;
    std::size_t frees = 0;
    {
      // The outer scope keeps the counter alive after the program is destroyed, so that its frees
      // are counted too. Any other code in here that allocates and frees would add to the frees
      // and upset the comparison below.
      AllocationCounter counter;
      {
        SharedProgram program = build_program_storage(planned->plan, sources, std::nullopt);
        // Read straight after the build, before anything else in the scope can add to the totals.
        allocations = counter.allocations();
        bytes = counter.bytes_allocated();
        EXPECT_EQ(program->node_count(), patch.nodes.size());
      }
      frees = counter.frees();
    }
    EXPECT_EQ(allocations, planned->plan.complete.allocations);
    EXPECT_EQ(bytes, planned->plan.complete.bytes);
    // Destroying the last reference must give back each block the build took.
    EXPECT_EQ(frees, allocations);
    EXPECT_EQ(planned->plan.header, storage::shared_backing_record_size<Program>());
  }
}

TEST(ProgramStorage, PlanCountsMaximalGraph) {
  const auto planned = plan_patch(test::maximal_patch());
  // Without assets the source reference lists cost nothing.
  EXPECT_EQ(
      planned->plan.wavetable_count + planned->plan.spectrum_count + planned->plan.sample_count,
      0u);
  const auto document = plan_document_storage(planned->patch);
  ASSERT_TRUE(document);
  // With no asset lists, the arrays consist of the document's copy and the compiled layout and
  // nothing more.
  EXPECT_EQ(planned->plan.arrays.allocations,
            document->allocations + planned->plan.layout.size.allocations);
}

TEST(ProgramStorage, ReservationMustMatchThePlan) {
  const auto planned = plan_patch(test::voice_patch());
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  StorageSize short_by_one = planned->plan.complete;
  // A single missing byte is enough: the reservation must equal the plan's complete size, header
  // included.
  short_by_one.bytes -= 1;
  auto reservation = storage::try_reserve_synthesis_resources(budget, short_by_one);
  ASSERT_TRUE(reservation);
  std::optional<storage::SynthesisReservation> held(std::move(*reservation));
  EXPECT_THAT([&] { build_program_storage(planned->plan, {}, std::move(held)); },
              ThrowsInternalError("complete Program reservation"));
  // The failed build must release the reservation it was given. The moved-from optional is still
  // in scope here and must not hold any of the budget either.
  EXPECT_EQ(budget->retained(), StorageSize{});
}

TEST(ProgramStorage, SourceCountsMustMatchThePlan) {
  const auto planned = plan_patch(test::voice_patch());
  PreparedProgramSources sources;
  // A null entry will do, since only the length of the list has to differ from the planned count.
  sources.wavetables.push_back(nullptr);
  EXPECT_THAT([&] { build_program_storage(planned->plan, sources, std::nullopt); },
              ThrowsInternalError("planned program asset counts"));
}

}  // namespace
}  // namespace veltrane::synth
