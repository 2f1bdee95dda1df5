/*
 * Checks how a patch becomes a GraphPlan: which defect is reported first, and what the planned
 * nodes contain. A table of named patch builders covers refusals and accepted borders, and one
 * loop runs them through assemble_graph_plan and compares the text. The checks run in a fixed
 * order: duplicate ids, then comb sizes, then each node by ascending id, then the output. Later
 * tests look at the plan itself: node order, signal numbering, bank indexes, defaults and clock
 * modes, and that reordering the nodes changes none of the nodes, the signal count or the output
 * index.
 */
#include "core/synth/compile/graph_assembly.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/synth/compile/graph_test_patches.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;
using test::node_of;
using test::patch_with;
using test::RefusalCase;
using test::with_value;

NodeSpec node_with_kind(NodeId id, NodeKind::Payload payload) {
  NodeSpec node;
  node.id = id;
  node.kind = NodeKind{payload};
  return node;
}

NodeSpec comb(NodeId id, std::uint16_t minimum_hz) {
  return node_with_kind(id, NodeKind::CombResonator{minimum_hz, CombMode::Feedback});
}

NodeSpec oscillator(NodeId id) { return node_of(id, NodeKindTag::Oscillator); }

// Sets the three oscillator laws on a node of any kind, so the table can also put them on modules
// that must refuse them.
NodeSpec with_laws(NodeSpec node, RecurrenceLaw phase, NumericPrecision tuning,
                   NodeNumerics precision) {
  node.oscillator_phase_law = phase;
  node.oscillator_tuning_law = tuning;
  node.oscillator_precision = precision;
  return node;
}

// Gives an empty string for a plan, which is why accepted cases in the table expect "".
std::string display(const tl::expected<GraphPlan, PatchDocumentError>& result) {
  return result ? std::string() : fmt_patch_document_error(result.error());
}

// Appends to the minimal patch, whose Output node has id 0; an extra node with id 0 therefore
// collides with it.
Patch with_nodes(std::vector<NodeSpec> extra) {
  Patch patch = minimal_patch();
  for (NodeSpec& node : extra) patch.nodes.push_back(std::move(node));
  return patch;
}

SampleSpec sample(SampleId id) {
  SampleSpec spec;
  spec.id = id;
  spec.sample_rate = 48000;
  spec.root_frequency = 440.0f;
  spec.channels = 1;
  spec.pcm = {0.0f, 0.5f};
  return spec;
}

// One frame of 256 samples: the smallest wavetable a patch may carry.
WavetableSpec wavetable_spec(WavetableId id) {
  // The samples are value-initialised to zero, which is enough here because planning looks at the
  // identity and shape.
  return WavetableSpec{id, {std::vector<float>(256)}};
}

// Node 1 always refers to bank 4, and the two counts vary separately: equal counts are accepted, 4
// against 5 is a mismatch, and a bank with 0 partials is a shape error.
Patch spectral_patch(std::uint8_t node_partials, std::size_t bank_partials) {
  Patch patch = patch_with(node_with_kind(1, NodeKind::SpectralMorph{node_partials, 4, {}}));
  patch.spectra.push_back(SpectrumSpec{4, {std::vector<SpectralPartial>(bank_partials)}});
  return patch;
}

const std::string kPrefix = "invalid modular patch: ";

// Each row holds a builder that is called only when its case runs, with the exact text expected
// from it.
std::vector<RefusalCase> node_check_cases() {
  const auto osc = [](RecurrenceLaw phase, NumericPrecision tuning, NodeNumerics precision) {
    // Captures by value, since the returned lambda is called after the arguments of osc are gone.
    return [=] { return patch_with(with_laws(oscillator(1), phase, tuning, precision)); };
  };
  using RL = RecurrenceLaw;
  using NP = NumericPrecision;
  using NN = NodeNumerics;
  return {
      {"valid minimal patch", [] { return minimal_patch(); }, ""},
      {"duplicate identity",
       [] {
         return with_nodes({oscillator(5), node_of(5, NodeKindTag::Lfo)});
       },
       kPrefix + "duplicate node identity"},
      {"duplicate identity far apart in the list",
       [] {
         // The last node repeats the Output's id 0, the first in the list, so comparing only
         // neighbours in document order would miss it.
         return with_nodes({oscillator(5), node_of(2, NodeKindTag::Lfo), oscillator(0)});
       },
       kPrefix + "duplicate node identity"},
      {"comb minimum below range", [] { return patch_with(comb(3, 19)); },
       kPrefix + "comb node 3: comb construction minimum must be in 20..=1000 Hz"},
      {"comb minimum above range", [] { return patch_with(comb(3, 1001)); },
       kPrefix + "comb node 3: comb construction minimum must be in 20..=1000 Hz"},
      {"comb minimum at both ends",
       [] {
         // Both ends of the range are inclusive.
         return with_nodes({comb(3, 20), comb(4, 1000)});
       },
       ""},
      {"three combs at 20 Hz fit",
       [] {
         // 3 * 39323648 = 117970944 bytes, below the limit of 134217728; the next case adds the
         // one comb that goes over it.
         return with_nodes({comb(1, 20), comb(2, 20), comb(3, 20)});
       },
       ""},
      {"four combs at 20 Hz exceed the history budget",
       [] {
         return with_nodes({comb(1, 20), comb(2, 20), comb(3, 20), comb(4, 20)});
       },
       kPrefix +
           "comb histories require 157294592 bytes at maximum internal rate and voice capacity; "
           "limit is 134217728 bytes"},
      {"node count limit", [] { return patch_with(node_of(1, NodeKindTag::Unison)); },
       kPrefix + "unison source requires 1..=16 oscillators"},
      {"reconstructed20 on an fm operator",
       [] {
         NodeSpec node = node_of(1, NodeKindTag::FmOperator);
         node.phase_source_law = PhaseSourceLaw::Reconstructed20;
         return patch_with(node);
       },
       ""},
      {"reconstructed20 on an oscillator",
       [] {
         NodeSpec node = oscillator(1);
         node.phase_source_law = PhaseSourceLaw::Reconstructed20;
         return patch_with(node);
       },
       kPrefix + "phase-source reconstruction law does not support this module kind"},
      {"moment20 on an fm operator",
       [] {
         // The law is accepted or refused per kind: an FM operator takes Reconstructed20 but not
         // Moment20, while the wavetable below takes Moment20.
         NodeSpec node = node_of(1, NodeKindTag::FmOperator);
         node.phase_source_law = PhaseSourceLaw::Moment20;
         return patch_with(node);
       },
       kPrefix + "phase-source reconstruction law does not support this module kind"},
      {"moment20 on a wavetable of any bank",
       [] {
         NodeSpec node = node_with_kind(1, NodeKind::Wavetable{9});
         node.phase_source_law = PhaseSourceLaw::Moment20;
         Patch patch = patch_with(node);
         patch.wavetables.push_back(wavetable_spec(9));
         return patch;
       },
       ""},
      {"accurate LFO law on an oscillator",
       [] {
         NodeSpec node = oscillator(1);
         node.lfo_phase_law = RL::Accurate;
         return patch_with(node);
       },
       kPrefix + "accurate LFO phase law requires an LFO module"},
      {"accurate oscillator law on an LFO",
       [] {
         return patch_with(
             with_laws(node_of(1, NodeKindTag::Lfo), RL::Accurate, NP::LegacyF32, NN::Original));
       },
       kPrefix + "accurate oscillator phase law requires an ordinary Oscillator module"},
      {"binary64 tuning on a sync oscillator",
       [] {
         // The node breaks both the phase and the tuning rule, and the phase rule is reported
         // first.
         return patch_with(with_laws(node_of(1, NodeKindTag::SyncOscillator), RL::Accurate,
                                     NP::Binary64, NN::Original));
       },
       kPrefix + "accurate oscillator phase law requires an ordinary Oscillator module"},
      {"binary64 tuning alone on an LFO",
       [] {
         // With the phase law left at LegacyF32, the tuning rule is the one that gets reported.
         return patch_with(
             with_laws(node_of(1, NodeKindTag::Lfo), RL::LegacyF32, NP::Binary64, NN::Original));
       },
       kPrefix + "binary64 tuning law requires an ordinary Oscillator module"},
      {"precision without tuning", osc(RL::Accurate, NP::LegacyF32, NN::Binary64),
       kPrefix + "invalid ordinary oscillator clock, tuning or precision combination"},
      {"precision without phase law", osc(RL::LegacyF32, NP::Binary64, NN::Binary64),
       kPrefix + "invalid ordinary oscillator clock, tuning or precision combination"},
      {"tuning without phase law", osc(RL::LegacyF32, NP::Binary64, NN::Original),
       kPrefix + "binary64 oscillator tuning requires the accurate phase law"},
      {"all three oscillator laws", osc(RL::Accurate, NP::Binary64, NN::Binary64), ""},
      {"accurate envelope law on an LFO",
       [] {
         NodeSpec node = node_of(1, NodeKindTag::Lfo);
         node.envelope_law = RL::Accurate;
         return patch_with(node);
       },
       kPrefix + "accurate ADSR envelope law requires an Envelope module"},
      {"sync filter on an ordinary oscillator",
       [] {
         NodeSpec node = oscillator(1);
         node.sync_filter = SyncFilter::Triangle;
         return patch_with(node);
       },
       kPrefix + "source-filter law requires a Sync or MultiWave oscillator"},
      {"sync filter on a multiwave oscillator",
       [] {
         NodeSpec node = node_of(1, NodeKindTag::MultiWaveOscillator);
         node.sync_filter = SyncFilter::Cubic;
         return patch_with(node);
       },
       ""},
      {"colored noise with default range",
       [] { return patch_with(node_with_kind(1, NodeKind::ColoredNoise{4})); }, ""},
      {"colored noise with an empty range",
       [] {
         // Only the start is authored, so it is compared with the default end. The test needs the
         // start strictly below the end.
         return patch_with(with_value(node_with_kind(1, NodeKind::ColoredNoise{4}),
                                      ParameterKind::LowCutoff, 20000.0f));
       },
       kPrefix + "noise approximation range start must precede end"},
      {"physical noise with a reversed range",
       [] {
         // The mirror case: the end is authored as 10 and meets the default start.
         return patch_with(with_value(node_with_kind(1, NodeKind::PhysicalNoise{4}),
                                      ParameterKind::HighCutoff, 10.0f));
       },
       kPrefix + "noise approximation range start must precede end"},
      {"function loop order ignored without looping",
       [] {
         // LoopMode keeps its default here, so a start of 5 after an end of 2 is accepted; the
         // next case sets the mode and the same pair is refused.
         NodeSpec node = node_with_kind(1, NodeKind::FunctionGenerator{8, {}});
         node = with_value(node, ParameterKind::LoopStart, 5.0f);
         return patch_with(with_value(node, ParameterKind::LoopEnd, 2.0f));
       },
       ""},
      {"function loop start after its end",
       [] {
         NodeSpec node = node_with_kind(1, NodeKind::FunctionGenerator{8, {}});
         node = with_value(node, ParameterKind::LoopMode, 1.0f);
         node = with_value(node, ParameterKind::LoopStart, 5.0f);
         return patch_with(with_value(node, ParameterKind::LoopEnd, 2.0f));
       },
       kPrefix + "function loop start must not follow its end"},
      {"function loop of one segment",
       [] {
         // Start and end may be equal, unlike the noise range, where equal ends are refused: 3 to
         // 3 loops over one segment.
         NodeSpec node = node_with_kind(1, NodeKind::FunctionGenerator{8, {}});
         node = with_value(node, ParameterKind::LoopMode, 2.0f);
         node = with_value(node, ParameterKind::LoopStart, 3.0f);
         return patch_with(with_value(node, ParameterKind::LoopEnd, 3.0f));
       },
       ""},
      {"parameter the kind lacks",
       [] { return patch_with(with_value(oscillator(1), ParameterKind::Cutoff, 100.0f)); },
       kPrefix + "unsupported parameter ParameterKey { node: NodeId(1), parameter: Cutoff }"},
      {"value at the maximum",
       [] { return patch_with(with_value(oscillator(1), ParameterKind::Level, 4.0f)); }, ""},
      {"value above the maximum",
       [] { return patch_with(with_value(oscillator(1), ParameterKind::Level, 4.5f)); },
       "invalid parameter ParameterKey { node: NodeId(1), parameter: Level } 4.5"},
      {"fraction on an integer parameter",
       [] { return patch_with(with_value(oscillator(1), ParameterKind::Retrigger, 0.5f)); },
       "invalid parameter ParameterKey { node: NodeId(1), parameter: Retrigger } 0.5"},
      {"sample region empty before the bank lookup",
       [] {
         // The region 0.5 to 0.5 is empty and bank 9 does not exist either. The region is
         // reported, so it is checked before the bank.
         NodeSpec node = node_with_kind(1, NodeKind::SamplePlayer{9});
         node = with_value(node, ParameterKind::SampleStart, 0.5f);
         return patch_with(with_value(node, ParameterKind::SampleEnd, 0.5f));
       },
       kPrefix + "sample start must precede sample end"},
      {"missing sample bank",
       [] { return patch_with(node_with_kind(1, NodeKind::SamplePlayer{9})); },
       kPrefix + "missing sample bank 9"},
      {"granular sample present",
       [] {
         Patch patch = patch_with(node_with_kind(1, NodeKind::Granular{9, 8}));
         patch.samples.push_back(sample(9));
         return patch;
       },
       ""},
      {"missing spectral bank",
       [] {
         // The patch has no spectra, so the lookup fails before any partial counts could be
         // compared.
         return patch_with(node_with_kind(1, NodeKind::SpectralMorph{4, 4, {}}));
       },
       kPrefix + "missing spectral bank 4"},
      {"spectral partial count mismatch", [] { return spectral_patch(4, 5); },
       kPrefix + "spectral partial count does not match bank 4"},
      {"spectral partial count match", [] { return spectral_patch(4, 4); }, ""},
      {"spectrum without partials", [] { return spectral_patch(4, 0); },
       "invalid spectral frame shape: expected 1..=64 equal-length partial frames"},
      {"missing wavetable bank",
       [] { return patch_with(node_with_kind(1, NodeKind::Wavetable{2})); },
       kPrefix + "missing wavetable bank 2"},
      {"output id names no node",
       [] {
         Patch patch = minimal_patch();
         patch.output = 7;
         return patch;
       },
       kPrefix + "missing node 7"},
      {"output id names an oscillator",
       [] {
         // The patch still contains its Output node, but the selected id leads to an oscillator,
         // which is not enough.
         Patch patch = patch_with(oscillator(1));
         patch.output = 1;
         return patch;
       },
       kPrefix + "exactly one selected Output node is required"},
      {"two output nodes", [] { return patch_with(node_of(1, NodeKindTag::Output)); },
       kPrefix + "exactly one selected Output node is required"},
      // Pairs: the earlier check decides.
      {"duplicate identity before node laws",
       [] {
         // The first node also breaks the LFO law rule, yet the repeated id is reported, since
         // node checks start only after ids are known to be unique.
         NodeSpec node = oscillator(1);
         node.lfo_phase_law = RL::Accurate;
         return with_nodes({node, oscillator(1)});
       },
       kPrefix + "duplicate node identity"},
      {"comb budget before node checks of earlier ids",
       [] {
         // Node 1 has the lower id and a bad envelope law, but the comb minimum of node 9 is
         // reported: combs are checked over the whole patch before the single-node checks begin.
         NodeSpec bad = oscillator(1);
         bad.envelope_law = RL::Accurate;
         return with_nodes({comb(9, 5), bad});
       },
       kPrefix + "comb node 9: comb construction minimum must be in 20..=1000 Hz"},
      {"nodes checked in id order, not document order",
       [] {
         // Node 2 comes first in the document with a law defect, and node 1 after it with a level
         // of 9. Node 1 is reported because its id is lower.
         NodeSpec law = oscillator(2);
         law.lfo_phase_law = RL::Accurate;
         return with_nodes({law, with_value(oscillator(1), ParameterKind::Level, 9.0f)});
       },
       "invalid parameter ParameterKey { node: NodeId(1), parameter: Level } 9"},
      {"law before parameter on one node",
       [] {
         // Both defects sit on one node, so this pins the order inside a node: laws first,
         // parameter values after.
         NodeSpec node = with_value(oscillator(1), ParameterKind::Level, 9.0f);
         node.envelope_law = RL::Accurate;
         return patch_with(node);
       },
       kPrefix + "accurate ADSR envelope law requires an Envelope module"},
      {"noise range before its parameter values",
       [] {
         // The level of 9 and the reversed range are both authored; the range text must win.
         NodeSpec node = node_with_kind(1, NodeKind::ColoredNoise{4});
         node = with_value(node, ParameterKind::Level, 9.0f);
         return patch_with(with_value(node, ParameterKind::HighCutoff, 10.0f));
       },
       kPrefix + "noise approximation range start must precede end"},
      {"node defects before the output check",
       [] {
         // Id 7 names no node, but that is looked at only after the nodes themselves have passed.
         Patch patch = patch_with(with_value(oscillator(1), ParameterKind::Level, 9.0f));
         patch.output = 7;
         return patch;
       },
       "invalid parameter ParameterKey { node: NodeId(1), parameter: Level } 9"},
  };
}

// Runs the table. An accepted patch has to yield an empty text, so a row expecting "" fails if any
// error appears.
TEST(GraphAssembly, FirstDefectDecides) {
  for (const RefusalCase& c : node_check_cases()) {
    SCOPED_TRACE(c.name);
    const Patch patch = c.build();
    std::string text = display(assemble_graph_plan(patch));
    // The parameter variants display "key: value"; the table writes "key value"
    // so that the two variants read alike.
    if (const auto colon = text.rfind(": "); text.starts_with("invalid parameter ")) {
      // The last ": " is the one before the value, since earlier ones belong to the key, as in
      // "node: NodeId(1)". Removing the colon alone turns "}: 9" into "} 9". Texts starting with
      // "invalid modular patch" are left as they are.
      text.erase(colon, 1);
    }
    EXPECT_EQ(text, c.expected);
  }
}

// The same parameter is refused in two numeric domains, and each error must carry the value in its
// own width.
TEST(GraphAssembly, ParameterRefusalsKeepTheValueDomain) {
  const Patch narrow = patch_with(with_value(oscillator(1), ParameterKind::Level, 4.5f));
  const auto narrow_result = assemble_graph_plan(narrow);
  ASSERT_FALSE(narrow_result);
  const ParameterKey key{1, ParameterId::fixed(ParameterKind::Level)};
  EXPECT_EQ(narrow_result.error(),
            (PatchDocumentError{PatchDocumentError::InvalidParameter{key, 4.5f}}));

  Patch wide = minimal_patch();
  test::make_fully_binary64(wide);
  // The wide patch has to be consistent before its value is judged: schema, target precision and
  // the values of the existing nodes are all moved to Binary64 first.
  wide.schema_version = 41;
  wide.target_precision = NumericPrecision::Binary64;
  for (NodeSpec& node : wide.nodes)
    parameter_values_convert_domain(node.parameters, ParameterDomain::Binary64);
  NodeSpec node = oscillator(1);
  // The new node missed the conversion loop above, so its value set is created in the wide domain
  // directly.
  node.parameters = ParameterValues(ParameterDomain::Binary64);
  // 4.000000001 lies just above the maximum of 4 and would round to exactly 4 as a float. The
  // refusal shows that the value is compared as a double, without narrowing.
  parameter_values_set(node.parameters, key.parameter, ParameterValue::binary64(4.000000001));
  wide.nodes.push_back(node);
  const auto wide_result = assemble_graph_plan(wide);
  ASSERT_FALSE(wide_result);
  EXPECT_EQ(wide_result.error(),
            (PatchDocumentError{PatchDocumentError::InvalidParameterWide{key, 4.000000001}}));
}

TEST(GraphAssembly, PlansNodesInIdOrderWithSignalNumbering) {
  Patch patch = minimal_patch();
  // The Output gets the highest id so that it moves from first in the document to last in the
  // plan. patch.output has to follow, or it would name a missing node.
  patch.nodes.front().id = 20;
  patch.output = 20;
  NodeSpec wavetable = node_with_kind(3, NodeKind::Wavetable{7});
  wavetable.stochastic_identity = 77;
  patch.nodes.push_back(wavetable);
  NodeSpec osc = with_laws(oscillator(10), RecurrenceLaw::Accurate, NumericPrecision::Binary64,
                           NodeNumerics::Original);
  patch.nodes.push_back(with_value(osc, ParameterKind::Level, 2.0f));
  NodeSpec sync = node_of(1, NodeKindTag::SyncOscillator);
  sync.sync_filter = SyncFilter::Cubic;
  patch.nodes.push_back(sync);
  // Banks are listed as 9, 7, 2, so the position of bank 7 is the same in document order and in
  // sorted order: index 1.
  for (const WavetableId id : {9u, 7u, 2u}) patch.wavetables.push_back(wavetable_spec(id));

  const auto plan = assemble_graph_plan(patch);
  ASSERT_TRUE(plan) << fmt_patch_document_error(plan.error());
  ASSERT_EQ(plan->nodes.size(), 4u);
  std::vector<NodeId> ids;
  for (const PlannedNode& node : plan->nodes) ids.push_back(node.id);
  EXPECT_EQ(ids, (std::vector<NodeId>{1, 3, 10, 20}));
  // This is the index in the sorted list, not the id 20.
  EXPECT_EQ(plan->output_index, 3u);

  // Signals are numbered without gaps: each node starts where the one before ended, so the first
  // number is the running sum of the earlier output counts, and the final sum is the signal count.
  std::uint64_t expected_first = 0;
  for (const PlannedNode& node : plan->nodes) {
    EXPECT_EQ(node.first_output_signal, expected_first);
    EXPECT_EQ(node.output_count, node_output_ports(node.kind).size());
    expected_first += node.output_count;
  }
  EXPECT_EQ(plan->signal_count, expected_first);

  const PlannedNode& sync_plan = plan->nodes[0];
  EXPECT_TRUE(sync_plan.cubic_sync_filter);
  // No identity was authored for this node, so its id 1 is used; the wavetable node below keeps
  // its authored 77.
  EXPECT_EQ(sync_plan.stochastic_identity, 1u);

  const PlannedNode& table = plan->nodes[1];
  EXPECT_TRUE(table.uses_asset_bank);
  EXPECT_EQ(table.bank_index, 1u);  // 7 is the second of {2, 7, 9}
  EXPECT_EQ(table.stochastic_identity, 77u);

  const PlannedNode& osc_plan = plan->nodes[2];
  EXPECT_FALSE(osc_plan.uses_asset_bank);
  EXPECT_EQ(osc_plan.oscillator_clock_mode, OscillatorClockMode::AccuratePhaseBinary64Tuning);
  // Catalogue order with defaults: ratio 1, coarse 0, fine 0, level 2 (authored), ...
  const auto values = osc_plan.parameter_values.values32();
  // The values are dense, one for each catalogue entry of the kind, with defaults filled in where
  // the patch gives nothing.
  ASSERT_EQ(values.size(), parameter_catalog_for_node(osc_plan.kind).size());
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(values[3], 2.0f);
  EXPECT_EQ(values[4], 0.5f);
  ASSERT_EQ(osc_plan.inputs.size(), 4u);
  EXPECT_EQ(osc_plan.inputs[0].fallback, PortFallback::NoteFrequency);
  // An input with no cable has no sources, and its fallback says what feeds it instead.
  EXPECT_TRUE(osc_plan.inputs[0].sources.empty());

  const PlannedNode& output = plan->nodes[3];
  ASSERT_EQ(output.inputs.size(), 2u);
  // The second input of the Output falls back to another input of the same node, number 0 here.
  EXPECT_EQ(output.inputs[1].fallback, PortFallback::Input);
  EXPECT_EQ(output.inputs[1].fallback_input, 0u);
}

TEST(GraphAssembly, OscillatorClockModes) {
  using RL = RecurrenceLaw;
  using NP = NumericPrecision;
  using NN = NodeNumerics;
  // The accepted combinations form a ladder in which each law needs the one before it: phase, then
  // tuning, then precision. The refused mixes are in the table above.
  const struct {
    RL phase;
    NP tuning;
    NN precision;
    OscillatorClockMode mode;
  } cases[] = {
      {RL::LegacyF32, NP::LegacyF32, NN::Original, OscillatorClockMode::Legacy},
      {RL::Accurate, NP::LegacyF32, NN::Original, OscillatorClockMode::AccuratePhase},
      {RL::Accurate, NP::Binary64, NN::Original, OscillatorClockMode::AccuratePhaseBinary64Tuning},
      {RL::Accurate, NP::Binary64, NN::Binary64, OscillatorClockMode::Binary64Precision},
  };
  for (const auto& c : cases) {
    const auto plan =
        assemble_graph_plan(patch_with(with_laws(oscillator(1), c.phase, c.tuning, c.precision)));
    ASSERT_TRUE(plan);
    // Index 1 is the oscillator, because the Output has id 0 and sorts in front of it.
    EXPECT_EQ(plan->nodes[1].oscillator_clock_mode, c.mode);
  }
}

TEST(GraphAssembly, SortIsStableAndDuplicatesAreNeighbours) {
  std::vector<NodeSpec> nodes;
  // 7 and 13 share no factor, so the ids run through 0 to 12 in mixed order. Forty nodes give id 0
  // four times and each other id three times.
  for (int i = 0; i < 40; ++i) nodes.push_back(oscillator(static_cast<NodeId>((i * 7) % 13)));
  std::vector<const NodeSpec*> refs;
  // The addresses are taken only once the vector is complete, since a later push_back could move
  // the nodes and leave the references dangling.
  for (const NodeSpec& node : nodes) refs.push_back(&node);
  sort_node_refs_by_id(refs);
  for (std::size_t i = 1; i < refs.size(); ++i) {
    ASSERT_LE(refs[i - 1]->id, refs[i]->id);
    if (refs[i - 1]->id == refs[i]->id) {
      // The nodes lie in one vector, so a lower address means an earlier place in the document;
      // among equal ids that order must be kept.
      EXPECT_LT(refs[i - 1], refs[i]);
    }
  }
  // Takes the sorted list, where equal ids stand next to each other. One reference or none cannot
  // hold a duplicate, as the last two checks show.
  EXPECT_TRUE(has_duplicate_node_id(refs));
  refs.resize(1);
  EXPECT_FALSE(has_duplicate_node_id(refs));
  EXPECT_FALSE(has_duplicate_node_id({}));
}

TEST(GraphAssembly, PlanDoesNotDependOnDocumentOrder) {
  Patch patch =
      with_nodes({oscillator(4), node_with_kind(2, NodeKind::Wavetable{5}),
                  node_of(9, NodeKindTag::Lfo), node_with_kind(3, NodeKind::SamplePlayer{1})});
  // Both bank lists are out of identity order: wavetable 5 sorts to index 1 and sample 1 to index
  // 0.
  patch.wavetables = {wavetable_spec(5), wavetable_spec(1)};
  patch.samples = {sample(6), sample(1)};
  const auto first = assemble_graph_plan(patch);
  ASSERT_TRUE(first);
  // Planning the same patch twice must give fully equal plans.
  EXPECT_EQ(assemble_graph_plan(patch), first);

  Patch reordered = patch;
  // Only the nodes are reversed and the banks keep their places, so the checks below compare the
  // nodes, the signal count and the output index, not the whole plan.
  std::reverse(reordered.nodes.begin(), reordered.nodes.end());
  const auto second = assemble_graph_plan(reordered);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->nodes, first->nodes);
  EXPECT_EQ(second->signal_count, first->signal_count);
  EXPECT_EQ(second->output_index, first->output_index);
}

}  // namespace
}  // namespace veltrane::synth
