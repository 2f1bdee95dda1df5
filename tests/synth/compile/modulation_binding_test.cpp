/*
 * Checks how cables and parameter modulations are resolved into signal sources, target layouts,
 * clock flags and an execution order. Test patches are built from small helpers, assembled into a
 * plan and then bound, and the tests read results from both the plan's nodes and the binding. One
 * group of cases fixes which defect is reported first; the others fix sorting, scheduling around
 * unit delays, and the choice between dense and sparse target layouts. Several tests bind shuffled
 * input, because the result must not depend on document order. The last test covers the ordering
 * of mapping values that such sorting needs.
 */
#include "core/synth/compile/modulation_binding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/synth/compile/graph_assembly.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

using test::cable;
using test::minimal_patch;
using test::modulation;
using test::node_of;
using test::RefusalCase;

// Output 0 and the given math (1 in, 1 out), oscillator and other nodes.
Patch graph(std::initializer_list<std::pair<NodeId, NodeKindTag>> nodes) {
  Patch patch = minimal_patch();
  for (const auto& [id, tag] : nodes) patch.nodes.push_back(node_of(id, tag));
  return patch;
}

// Keeps both results together because the tests need each: input sources, target layouts and clock
// flags are read from the plan's nodes, the execution order and unit delays from the binding.
struct BoundGraph {
  GraphPlan plan;
  ModulationBinding binding;
};

// Runs assembly and then binding, and passes on the first error of either. The plan is moved into
// the result only after binding has finished with its nodes.
tl::expected<BoundGraph, PatchDocumentError> bind_graph(const Patch& patch) {
  auto plan = assemble_graph_plan(patch);
  if (!plan) return tl::unexpected(plan.error());
  auto binding = bind_modulation(patch, plan->nodes);
  if (!binding) return tl::unexpected(binding.error());
  return BoundGraph{std::move(*plan), std::move(*binding)};
}

// Success gives an empty string, so a case that must pass can be compared in the same way as a
// refusal. The same text serves as the failure message of the other tests.
std::string display(const tl::expected<BoundGraph, PatchDocumentError>& result) {
  return result ? std::string() : fmt_patch_document_error(result.error());
}

const std::string kInvalidPatchPrefix = "invalid modular patch: ";

// Replaces the whole cable list and leaves the modulations alone, so it can be nested with
// with_modulations in either order.
Patch with_cables(Patch patch, std::vector<Cable> cables) {
  patch.cables = std::move(cables);
  return patch;
}

Patch with_modulations(Patch patch, std::vector<ParameterModulation> modulations) {
  patch.modulations = std::move(modulations);
  return patch;
}

// Output 0, math 1 and 2, oscillator 3, musical clock 4.
Patch wiring_base() {
  // The port cases rely on a math node having inputs 0 and 1 and output 0 only: output 1 and input
  // 2 are the first missing ports. The oscillator supplies an integer parameter and the note-start
  // phase as modulation targets that must be refused.
  return graph({{1, NodeKindTag::Math},
                {2, NodeKindTag::Math},
                {3, NodeKindTag::Oscillator},
                {4, NodeKindTag::MusicalClock}});
}

std::vector<RefusalCase> wiring_cases() {
  using K = ParameterKind;
  // The limit itself passes with either sign. The value 1000000.1f is stored as 1000000.125,
  // because floats near one million are 0.0625 apart, so it really lies above the limit. Cases
  // with two defects fix the order of the checks, such as a bad mapping before a missing node.
  return {
      {"cable scale at the limit",
       [] { return with_cables(wiring_base(), {cable(1, 0, 2, 0, 1000000.0f, -1000000.0f)}); }, ""},
      {"cable scale beyond the limit",
       [] { return with_cables(wiring_base(), {cable(1, 0, 2, 0, 1000000.1f)}); },
       kInvalidPatchPrefix + "cable scale/offset must be finite and within +/-1000000"},
      {"cable offset not finite",
       [] { return with_cables(wiring_base(), {cable(1, 0, 2, 0, 1.0f, NAN)}); },
       kInvalidPatchPrefix + "cable scale/offset must be finite and within +/-1000000"},
      {"cable from a missing node", [] { return with_cables(wiring_base(), {cable(8, 0, 9, 0)}); },
       kInvalidPatchPrefix + "missing node 8"},
      {"cable into a missing node", [] { return with_cables(wiring_base(), {cable(1, 0, 9, 0)}); },
       kInvalidPatchPrefix + "missing node 9"},
      {"cable from a missing output port",
       [] { return with_cables(wiring_base(), {cable(1, 1, 2, 0)}); },
       kInvalidPatchPrefix +
           "invalid cable port: Cable { from: Endpoint { node: NodeId(1), port: 1 }, to: Endpoint "
           "{ node: NodeId(2), port: 0 }, scale: Binary32(1.0), offset: Binary32(0.0) }"},
      {"cable into a missing input port",
       [] { return with_cables(wiring_base(), {cable(1, 0, 2, 2)}); },
       kInvalidPatchPrefix +
           "invalid cable port: Cable { from: Endpoint { node: NodeId(1), port: 0 }, to: Endpoint "
           "{ node: NodeId(2), port: 2 }, scale: Binary32(1.0), offset: Binary32(0.0) }"},
      {"mapping checked before nodes",
       [] { return with_cables(wiring_base(), {cable(8, 0, 9, 0, INFINITY)}); },
       kInvalidPatchPrefix + "cable scale/offset must be finite and within +/-1000000"},
      {"cables in document order: first defect",
       [] {
         // The second cable has a bad offset or scale check to fail as well, but the missing node
         // of the first is reported: one cable is checked completely before the next.
         return with_cables(wiring_base(), {cable(1, 0, 9, 0), cable(1, 0, 2, 0, NAN)});
       },
       kInvalidPatchPrefix + "missing node 9"},
      {"two-node cycle",
       [] {
         // Each node waits for the other, so neither can be placed first.
         return with_cables(wiring_base(), {cable(1, 0, 2, 0), cable(2, 0, 1, 0)});
       },
       kInvalidPatchPrefix + "zero-delay feedback; insert UnitDelay in every feedback cycle"},
      {"self loop", [] { return with_cables(wiring_base(), {cable(1, 0, 1, 1)}); },
       kInvalidPatchPrefix + "zero-delay feedback; insert UnitDelay in every feedback cycle"},
      {"modulation closes a cycle",
       [] {
         // The cable runs from 1 to 2 and the modulation from 2 back to 1. Neither closes a loop
         // alone, so modulations must count as dependencies in the feedback check.
         return with_modulations(with_cables(wiring_base(), {cable(1, 0, 2, 0)}),
                                 {modulation(2, 0, 1, K::Scale)});
       },
       kInvalidPatchPrefix + "zero-delay feedback; insert UnitDelay in every feedback cycle"},
      {"modulation from a missing node",
       [] { return with_modulations(wiring_base(), {modulation(8, 0, 1, K::Scale)}); },
       kInvalidPatchPrefix + "unknown parameter modulation node"},
      {"modulation into a missing node",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 8, K::Scale)}); },
       kInvalidPatchPrefix + "unknown parameter modulation node"},
      {"modulation from a missing port",
       [] { return with_modulations(wiring_base(), {modulation(1, 1, 2, K::Scale)}); },
       kInvalidPatchPrefix + "unknown parameter modulation source port"},
      {"modulation of a parameter the kind lacks",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 2, K::Cutoff)}); },
       kInvalidPatchPrefix + "unknown parameter modulation target"},
      {"modulation of an integer parameter",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 3, K::Retrigger)}); },
       kInvalidPatchPrefix + "parameter modulation requires a continuous, non-latched target"},
      {"modulation of the note-start phase",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 3, K::Phase)}); },
       kInvalidPatchPrefix + "parameter modulation requires a continuous, non-latched target"},
      {"modulation mapping beyond the limit",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 2, K::Scale, 2000000.0f)}); },
       kInvalidPatchPrefix + "parameter modulation mapping must be finite and within +/-1000000"},
      {"target checked before mapping",
       [] { return with_modulations(wiring_base(), {modulation(1, 0, 3, K::Phase, NAN)}); },
       kInvalidPatchPrefix + "parameter modulation requires a continuous, non-latched target"},
      {"cable defects before modulation defects",
       [] {
         // Node 9 is missing for the cable and node 8 for the modulation. The cable error must
         // win.
         return with_modulations(with_cables(wiring_base(), {cable(1, 0, 9, 0)}),
                                 {modulation(8, 0, 1, K::Scale)});
       },
       kInvalidPatchPrefix + "missing node 9"},
      {"modulation defects before feedback",
       [] {
         // The cables form a loop, yet the missing modulation source is reported, so feedback is
         // looked for only after the modulations have been checked.
         return with_modulations(with_cables(wiring_base(), {cable(1, 0, 2, 0), cable(2, 0, 1, 0)}),
                                 {modulation(8, 0, 1, K::Scale)});
       },
       kInvalidPatchPrefix + "unknown parameter modulation node"},
      {"2049 valid modulations",
       [] {
         // Every route here is valid, which leaves the count, one above 2048, as the only reason
         // to refuse.
         return with_modulations(
             wiring_base(), std::vector<ParameterModulation>(2049, modulation(1, 0, 2, K::Scale)));
       },
       kInvalidPatchPrefix + "at most 2048 parameter modulation routes"},
      {"count checked before anything else",
       [] {
         // The routes also name missing node 8, but the count has to be refused before a single
         // route is resolved.
         return with_modulations(
             wiring_base(), std::vector<ParameterModulation>(2049, modulation(8, 0, 1, K::Scale)));
       },
       kInvalidPatchPrefix + "at most 2048 parameter modulation routes"},
      {"2048 modulations",
       [] {
         // The limit is inclusive. The routes are identical, so repeating a route is not a defect.
         return with_modulations(
             wiring_base(), std::vector<ParameterModulation>(2048, modulation(1, 0, 2, K::Scale)));
       },
       ""},
  };
}

TEST(ModulationBinding, FirstDefectDecides) {
  for (const RefusalCase& c : wiring_cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(display(bind_graph(c.build())), c.expected);
  }
}

TEST(ModulationBinding, CableSourcesFollowTheSortKey) {
  // Two sources into math 3's input 0, one into input 1; document order shuffled.
  Patch patch = graph({{1, NodeKindTag::Math}, {2, NodeKindTag::Math}, {3, NodeKindTag::Math}});
  // Source 1 reaches input 0 of node 3 twice with different scales, which forces the sort to use
  // more than the source signal.
  const std::vector<Cable> cables = {cable(2, 0, 3, 0, 0.5f), cable(1, 0, 3, 1),
                                     cable(1, 0, 3, 0, 2.0f), cable(1, 0, 3, 0, -1.0f),
                                     cable(3, 0, 0, 0)};
  patch.cables = cables;
  const auto bound = bind_graph(patch);
  ASSERT_TRUE(bound) << display(bound);
  const auto& nodes = bound->plan.nodes;
  // Signal slots are read from the plan and not written as numbers, so the test does not depend on
  // how many signals the earlier nodes own.
  const std::uint64_t slot1 = nodes[1].first_output_signal;
  const std::uint64_t slot2 = nodes[2].first_output_signal;
  const auto term = [](float scale, std::uint64_t slot) {
    return TargetTerm{MappingValue::binary32(scale), MappingValue::binary32(0.0f), slot};
  };
  // The source slot is compared before the scale: 0.5 from node 2 comes after 2.0 from node 1.
  // Within node 1 the scale decides, so -1.0 precedes 2.0.
  EXPECT_EQ(nodes[3].inputs[0].sources,
            (std::vector<TargetTerm>{term(-1.0f, slot1), term(2.0f, slot1), term(0.5f, slot2)}));
  EXPECT_EQ(nodes[3].inputs[1].sources, (std::vector<TargetTerm>{term(1.0f, slot1)}));

  // The same cables in reverse must give identical nodes and an identical binding.
  std::reverse(patch.cables.begin(), patch.cables.end());
  const auto reversed = bind_graph(patch);
  ASSERT_TRUE(reversed);
  EXPECT_EQ(reversed->plan.nodes, bound->plan.nodes);
  EXPECT_EQ(reversed->binding, bound->binding);
}

TEST(ModulationBinding, ExecutionOrder) {
  using T = NodeKindTag;
  const struct {
    std::string name;
    Patch patch;
    // Holds node indices, not ids. Nodes are indexed by ascending id, so ids 0, 2, 5 and 9 become
    // 0, 1, 2 and 3.
    std::vector<std::size_t> order;
    // Unit delays are listed here and are absent from the order above.
    std::vector<std::size_t> unit_delays;
  } cases[] = {
      {"ready nodes in ascending id order",
       graph({{5, T::Math}, {2, T::Math}, {9, T::Constant}}),
       {0, 1, 2, 3},
       {}},
      {"a chain runs against id order",
       with_cables(graph({{1, T::Math}, {2, T::Math}, {3, T::Math}}),
                   {cable(3, 0, 2, 0), cable(2, 0, 1, 0), cable(1, 0, 0, 0)}),
       {3, 2, 1, 0},
       {}},
      {"lowest ready index first after each placement",
       with_cables(graph({{1, T::Math}, {2, T::Math}, {3, T::Math}}),
                   {cable(3, 0, 1, 0), cable(2, 0, 0, 0)}),
       {2, 0, 3, 1},
       {}},
      {"unit delay breaks a cycle",
       with_cables(graph({{1, T::Math}, {2, T::UnitDelay}}),
                   {cable(1, 0, 2, 0), cable(2, 0, 1, 0), cable(1, 0, 0, 0)}),
       {1, 0},
       {2}},
      {"unit delays wait for nothing",
       with_cables(graph({{1, T::UnitDelay}, {2, T::UnitDelay}, {3, T::Math}}),
                   {cable(2, 0, 3, 0), cable(3, 0, 1, 0)}),
       {0, 3},
       {1, 2}},
      {"modulation orders its source first",
       with_modulations(graph({{1, T::Math}, {2, T::Math}}),
                        {modulation(2, 0, 1, ParameterKind::Scale)}),
       {0, 2, 1},
       {}},
  };
  // In the lowest-ready case node 3 feeds 1 and node 2 feeds 0. Nodes 2 and 3 are ready at first;
  // placing 2 frees 0, which goes ahead of the waiting 3, and 3 then frees 1, giving 2, 0, 3, 1.
  // In the cycle case node 1 does not wait for the unit delay that feeds it, so 1 can run first
  // and 0 follows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bound = bind_graph(c.patch);
    ASSERT_TRUE(bound) << display(bound);
    EXPECT_EQ(bound->binding.execution_order, c.order);
    EXPECT_EQ(bound->binding.unit_delays, c.unit_delays);
  }
}

TEST(ModulationBinding, DropUnitDelaysKeepsTheRest) {
  const Patch patch =
      graph({{1, NodeKindTag::UnitDelay}, {2, NodeKindTag::Math}, {3, NodeKindTag::UnitDelay}});
  const auto plan = assemble_graph_plan(patch);
  ASSERT_TRUE(plan);
  // Indices 3 and 1 are the unit delays. The starting order is descending so that the expected 2,
  // 0 proves the remaining entries keep their relative order and are not sorted again.
  std::vector<std::size_t> order = {3, 2, 1, 0};
  drop_unit_delays_from_order(order, plan->nodes);
  EXPECT_EQ(order, (std::vector<std::size_t>{2, 0}));
}

// Modulates the mixer's gains at `slots` from the math node, each slot with
// scale `scales[i]`.
ParameterTargetLayout mixer_layout(const std::vector<std::size_t>& slots,
                                   const std::vector<float>& scales) {
  // The two vectors run in parallel, so scales needs at least as many entries as slots. The order
  // of slots is the document order of the modulations.
  Patch patch = graph({{1, NodeKindTag::Math}, {2, NodeKindTag::Mixer}});
  const ParameterCatalogue catalogue = parameter_catalogue_for(NodeKindTag::Mixer, 0);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Built directly because the key comes from the catalogue as a complete ParameterId, while the
    // modulation helper accepts only a ParameterKind.
    patch.modulations.push_back(ParameterModulation{{1, 0},
                                                    {2, catalogue[slots[i]].key},
                                                    MappingValue::binary32(scales[i]),
                                                    MappingValue::binary32(0.0f)});
  }
  const auto bound = bind_graph(patch);
  EXPECT_TRUE(bound) << display(bound);
  // The check above does not stop the test, so a failed bind returns an empty layout here instead
  // of reading a plan that does not exist.
  return bound ? bound->plan.nodes[2].target_layout : ParameterTargetLayout{};
}

TEST(ModulationBinding, TargetLayoutChoosesDenseRunsAtFourSlotsPerRun) {
  ASSERT_GE(parameter_catalogue_for(NodeKindTag::Mixer, 0).size(), 4u);
  // Four consecutive slots: one run of four, 4 x 1 <= 4.
  const ParameterTargetLayout dense = mixer_layout({3, 1, 0, 2}, {1, 2, 3, 4});
  EXPECT_TRUE(dense.sparse.empty());
  ASSERT_EQ(dense.dense_runs.size(), 1u);
  EXPECT_EQ(dense.dense_runs[0].base, 0u);
  // Descriptors in order of first use by slot: slot 0 (scale 3), 1 (2), 2 (4), 3 (1).
  EXPECT_EQ(dense.dense_runs[0].descriptors, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  ASSERT_EQ(dense.descriptors.size(), 4u);
  // A descriptor is a variant: a parameter with one route holds a plain TargetTerm, one with
  // several holds a vector of them. std::get throws if the list form was chosen.
  EXPECT_EQ(std::get<TargetTerm>(dense.descriptors[0]).scale, MappingValue::binary32(3.0f));

  // Three consecutive slots: 4 x 1 > 3, sparse.
  const ParameterTargetLayout three = mixer_layout({0, 1, 2}, {1, 1, 1});
  EXPECT_TRUE(three.dense_runs.empty());
  // Each pair is a slot and the index of its descriptor. All three point at descriptor 0 because
  // source, scale and offset are equal.
  EXPECT_EQ(three.sparse, (std::vector<SparseTarget>{{0, 0}, {1, 0}, {2, 0}}));
  // Equal routes share one descriptor.
  EXPECT_EQ(three.descriptors.size(), 1u);

  // Two separate slots: two runs, 4 x 2 > 2, sparse.
  const ParameterTargetLayout apart = mixer_layout({0, 3}, {1, 2});
  EXPECT_TRUE(apart.dense_runs.empty());
  EXPECT_EQ(apart.sparse, (std::vector<SparseTarget>{{0, 0}, {3, 1}}));
}

TEST(ModulationBinding, TargetLayoutRunsOnALargerCatalogue) {
  // A sync oscillator's continuous slots 0..4 and 7..9: two runs over eight
  // pairs is dense (4 x 2 <= 8); dropping one pair makes it sparse.
  const auto layout_for = [](const std::vector<std::size_t>& slots) {
    // All routes share one source, scale and offset, so only the choice of slots can change the
    // layout.
    Patch patch = graph({{1, NodeKindTag::Math}, {2, NodeKindTag::SyncOscillator}});
    const ParameterCatalogue catalogue = parameter_catalogue_for(NodeKindTag::SyncOscillator, 0);
    for (const std::size_t slot : slots) {
      patch.modulations.push_back(ParameterModulation{{1, 0},
                                                      {2, catalogue[slot].key},
                                                      MappingValue::binary32(1.0f),
                                                      MappingValue::binary32(0.0f)});
    }
    const auto bound = bind_graph(patch);
    EXPECT_TRUE(bound) << display(bound);
    return bound->plan.nodes[2].target_layout;
  };
  // The gap at slots 5 and 6 splits the targets into runs of five and three.
  const ParameterTargetLayout dense = layout_for({0, 1, 2, 3, 4, 7, 8, 9});
  ASSERT_EQ(dense.dense_runs.size(), 2u);
  EXPECT_EQ(dense.dense_runs[0].base, 0u);
  // A dense run stores one descriptor index per slot, counted from its base, even when the routes
  // share a descriptor.
  EXPECT_EQ(dense.dense_runs[0].descriptors.size(), 5u);
  EXPECT_EQ(dense.dense_runs[1].base, 7u);
  EXPECT_EQ(dense.dense_runs[1].descriptors.size(), 3u);
  // Without slot 4 there are still two runs but only seven pairs, and 4 x 2 > 7.
  const ParameterTargetLayout sparse = layout_for({0, 1, 2, 3, 7, 8, 9});
  EXPECT_TRUE(sparse.dense_runs.empty());
  EXPECT_EQ(sparse.sparse.size(), 7u);
}

TEST(ModulationBinding, RoutesOfOneParameterFormAListDescriptor) {
  Patch patch = graph({{1, NodeKindTag::Math}, {2, NodeKindTag::Math}, {3, NodeKindTag::Vca}});
  // The two gain routes are separated by a bias route and listed with the higher source first, so
  // binding has to group them by parameter and sort them.
  patch.modulations = {modulation(2, 0, 3, ParameterKind::Gain, 0.5f),
                       modulation(1, 0, 3, ParameterKind::Bias),
                       modulation(1, 0, 3, ParameterKind::Gain, 0.25f)};
  const auto bound = bind_graph(patch);
  ASSERT_TRUE(bound) << display(bound);
  const auto& nodes = bound->plan.nodes;
  const ParameterTargetLayout& layout = nodes[3].target_layout;
  // Three routes reach two parameters, and descriptors are counted per parameter when their terms
  // differ.
  ASSERT_EQ(layout.descriptors.size(), 2u);
  const auto term = [](float scale, std::uint64_t slot) {
    return TargetTerm{MappingValue::binary32(scale), MappingValue::binary32(0.0f), slot};
  };
  // The terms follow the source slot, so node 1 comes first although the patch lists node 2 first.
  EXPECT_EQ(layout.descriptors[0],
            TargetDescriptor(std::vector<TargetTerm>{term(0.25f, nodes[1].first_output_signal),
                                                     term(0.5f, nodes[2].first_output_signal)}));
  EXPECT_EQ(layout.descriptors[1], TargetDescriptor(term(1.0f, nodes[1].first_output_signal)));
  // Gain is slot 0 and uses the list, bias is slot 1 and uses the single term. One run of two
  // slots stays sparse, since 4 x 1 > 2.
  EXPECT_EQ(layout.sparse, (std::vector<SparseTarget>{{0, 0}, {1, 1}}));
  // All scales and offsets in this patch are binary32.
  EXPECT_EQ(layout.mapping_precision, NumericPrecision::LegacyF32);
}

TEST(ModulationBinding, ClockFlags) {
  using T = NodeKindTag;
  // Node 1 is the sequencer, 2 the clock and 3 a math node in all cases; only the wiring differs.
  // The sequencer flag depends on its input 0, so the same pulse into input 1 leaves it false. The
  // quadrature flag reacts to clock outputs 2 and 3, through a cable or a modulation, and not to
  // 0, 1 or 4.
  const struct {
    std::string name;
    Patch patch;
    bool external_clock;
    bool quadrature;
  } cases[] = {
      {"unwired", graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}), false, false},
      {"clock pulse drives the sequencer clock",
       with_cables(graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}),
                   {cable(2, 1, 1, 0)}),
       true, false},
      {"enable input is not the clock",
       with_cables(graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}),
                   {cable(2, 1, 1, 1)}),
       false, false},
      {"sine output cabled",
       with_cables(graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}),
                   {cable(2, 2, 3, 0)}),
       false, true},
      {"cosine output modulates",
       with_modulations(graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}),
                        {modulation(2, 3, 3, ParameterKind::Scale)}),
       false, true},
      {"phase output does not count",
       with_cables(graph({{1, T::StepSequencer}, {2, T::MusicalClock}, {3, T::Math}}),
                   {cable(2, 0, 3, 0), cable(2, 4, 3, 1)}),
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bound = bind_graph(c.patch);
    ASSERT_TRUE(bound) << display(bound);
    // The two flags live on different nodes: the external clock on the sequencer, the quadrature
    // use on the clock.
    EXPECT_EQ(bound->plan.nodes[1].external_step_clock, c.external_clock);
    EXPECT_EQ(bound->plan.nodes[2].quadrature_clock_outputs_used, c.quadrature);
  }
}

TEST(MappingValueOrder, Binary32BeforeBinary64ThenTotalOrder) {
  // Width is compared first, so even a binary32 NaN precedes every binary64 value. Within a width,
  // -0.0 comes before 0.0 and a NaN goes to the end given by its sign: -NAN below -5.0, and the
  // positive NaN above 2.0. The ordinary operators could not sort this list, as they treat both
  // zeros as equal and NaN as unordered.
  const MappingValue ascending[] = {
      MappingValue::binary32(-INFINITY), MappingValue::binary32(-1.0f),
      MappingValue::binary32(-0.0f),     MappingValue::binary32(0.0f),
      MappingValue::binary32(2.0f),      MappingValue::binary32(NAN),
      MappingValue::binary64(-NAN),      MappingValue::binary64(-5.0),
      MappingValue::binary64(-0.0),      MappingValue::binary64(0.0),
      MappingValue::binary64(1e300),     MappingValue::binary64(INFINITY),
  };
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    // All 12 x 12 pairs are compared, which covers both directions and also requires each value,
    // NaN included, to equal itself.
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      EXPECT_EQ(mapping_value_order(ascending[i], ascending[j]), i <=> j) << i << " vs " << j;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
