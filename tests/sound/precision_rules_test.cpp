/*
 * Checks how choosing a numeric precision or law spreads through a patch, and which choices are
 * refused. Most cases are rows in one table: a row builds a starting patch, applies its edits in
 * order through apply_design_edit, then either inspects the resulting patch or compares the text
 * of the refusal. A separate test calls the promotion helpers and node_from_law_profile directly.
 * Node identities in the edits count from 1 while the checks index the node vector from 0, so node
 * 4 is read back as nodes[3].
 */
#include "core/sound/edit/precision_rules.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::sound {
namespace {

using synth::MappingValue;
using synth::NodeKind;
using synth::NodeNumerics;
using synth::NumericPrecision;
using synth::Patch;
using synth::RecurrenceLaw;

// Gives the refusal text, or an empty string for success, so an edit that wrongly succeeds shows
// up as a plain string mismatch. std::get throws std::bad_variant_access if the error is of a kind
// other than Invalid.
std::string precision_failure(const EditResult& result) {
  if (result) return "";
  return std::get<AuthoringError::Invalid>(result.error().kind).message;
}

// The warm poly with binary64 targets and mapping and one binary64 FM
// operator (node 7).
Patch wide_fm_patch() {
  // The order matters: the two selections come first so that the binary64 parameter edit and the
  // binary64 macro value below land in a patch that has already opted in to them.
  Patch patch = synth::build_preset_modular_warm_poly();
  apply_precision_selection(patch, TargetPrecisionSelection{true});
  apply_precision_selection(patch, MappingPrecisionSelection{true});
  synth::NodeSpec fm = synth::presets::preset_node(7, NodeKind{NodeKind::FmOperator{}});
  fm.fm_numerics = NodeNumerics::Binary64;
  // A failed EXPECT here is recorded against the running test but does not stop the function, so a
  // broken start can be followed by further failures from the row's own check.
  EXPECT_TRUE(apply_design_edit(patch, DesignEdit{DesignEdit::AddNode{fm}}));
  // 0.1 has no exact binary form, so its binary64 and binary32 roundings differ. That makes it a
  // useful probe: a later conversion to binary32 has to give exactly 0.1f, which rows below
  // compare against.
  EXPECT_TRUE(apply_design_edit(
      patch, DesignEdit{DesignEdit::Parameter64{
                 4, synth::ParameterId::fixed(synth::ParameterKind::Cutoff), 0.1}}));
  // Written straight into the patch instead of through an edit, so no precision rule runs for this
  // value.
  patch.macros[0].value = MappingValue::binary64(0.1);
  return patch;
}

// Each row: the starting patch, the edits, then what must hold (or the
// message of the first failure).
struct CascadeRow {
  // Doubles as the suffix of the generated test name, so it must be unique in the table and use
  // only letters, digits and underscores.
  const char* name;
  // A function instead of a finished patch, so the preset is built when the row's test runs, and
  // any EXPECT inside it is reported under that test.
  std::function<Patch()> start;
  std::vector<DesignEdit> edits;
  // Called only when message is null, which is why the refusal rows can pass nullptr here. A row
  // with neither a check nor a message would call an empty std::function and throw.
  std::function<void(const Patch&)> check;
  // Null means that every edit must succeed. Otherwise it is the full text of the expected
  // refusal, compared exactly.
  const char* message = nullptr;
};

// Covers each place these tests look for a binary64 value: node parameters, both numbers of a
// cable, macro values and route depths. It looks at the stored values, not at the precision flags,
// so the rows check those separately. An empty list passes without any check.
void expect_all_binary32(const Patch& patch) {
  for (const auto& node : patch.nodes) {
    EXPECT_EQ(node.parameters.domain(), synth::ParameterDomain::Binary32) << node.id;
  }
  for (const auto& cable : patch.cables) {
    EXPECT_FALSE(cable.scale.is_binary64());
    EXPECT_FALSE(cable.offset.is_binary64());
  }
  for (const auto& macro : patch.macros) {
    EXPECT_FALSE(macro.value.is_binary64());
    for (const auto& route : macro.routes) EXPECT_FALSE(route.depth.is_binary64());
  }
}

const std::vector<CascadeRow>& cascade_rows() {
  using E = DesignEdit;
  // A function-local static is built on first use and lives until the program ends, so the
  // returned reference stays valid. The nodes inside the edits are made at that moment by lambdas
  // that are called on the spot, unlike the start patches.
  static const std::vector<CascadeRow> rows = [] {
    std::vector<CascadeRow> r;
    // Signal precision sits at the top: turning it off takes parameter, target and mapping
    // precision with it, resets the FM law and rounds the stored values, so the macro's 0.1
    // becomes 0.1f. The schema version stays at 46 although nothing wide is left.
    r.push_back({"signal_default_clears_everything_below_it",
                 wide_fm_patch,
                 {{SignalPrecisionSelection{false}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.signal_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.parameter_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.target_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.mapping_precision, NumericPrecision::LegacyF32);
                   // The FM operator was added last by wide_fm_patch, so it is the back of the
                   // node list.
                   EXPECT_EQ(p.nodes.back().fm_numerics, NodeNumerics::Original);
                   EXPECT_EQ(p.schema_version, 46u);  // never lowered
                   expect_all_binary32(p);
                   EXPECT_EQ(p.macros[0].value, MappingValue::binary32(0.1f));
                 }});
    // One step lower than the row above: signal precision survives, but the FM law and all
    // binary64 values depend on parameter precision and go with it.
    r.push_back({"parameter_default_resets_laws_and_values",
                 wide_fm_patch,
                 {{ParameterPrecisionSelection{false}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.parameter_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.target_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.nodes.back().fm_numerics, NodeNumerics::Original);
                   expect_all_binary32(p);
                 }});
    // Control precision is a separate branch. Dropping it takes the target precision and the
    // stored binary64 values along, yet signal precision and the FM operator's Binary64 law
    // remain, so node laws do not hang on the control flag.
    r.push_back({"control_default_keeps_node_laws",
                 wide_fm_patch,
                 {{ControlPrecisionSelection{false}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.control_precision, synth::ControlPrecision::LegacyF32);
                   EXPECT_EQ(p.target_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.nodes.back().fm_numerics, NodeNumerics::Binary64);
                   expect_all_binary32(p);
                 }});
    // The cascade in the other direction: asking for binary64 targets turns on what they need,
    // namely precise control, signal and parameter precision. Mapping precision is a sibling and
    // is not raised.
    r.push_back({"target_binary64_raises_the_flags_above_it",
                 synth::build_preset_modular_warm_poly,
                 {{TargetPrecisionSelection{true}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.control_precision, synth::ControlPrecision::Precise);
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.parameter_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.target_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.mapping_precision, NumericPrecision::LegacyF32);
                   EXPECT_GE(p.schema_version, 41u);
                   // The flag alone is not enough; the parameters of every existing node must have
                   // been moved to the Binary64 domain too.
                   for (const auto& node : p.nodes) {
                     EXPECT_EQ(node.parameters.domain(), synth::ParameterDomain::Binary64);
                   }
                 }});
    // Turning off a lower level leaves the levels above it alone, so parameter precision stays
    // Binary64. The cutoff of node 4, set to binary64 0.1 by wide_fm_patch, must come back as the
    // nearest binary32 value, 0.1f.
    r.push_back({"target_default_converts_values_back",
                 wide_fm_patch,
                 {{TargetPrecisionSelection{false}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.target_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.parameter_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.nodes[3].parameters.domain(), synth::ParameterDomain::Binary32);
                   EXPECT_EQ(synth::parameter_values_get(
                                 p.nodes[3].parameters,
                                 synth::ParameterId::fixed(synth::ParameterKind::Cutoff)),
                             synth::ParameterValue::binary32(0.1f));
                 }});
    // The same rounding for the mapping side, seen on the macro value that wide_fm_patch set to
    // 0.1. Signal precision is above mapping and stays.
    r.push_back({"mapping_default_rounds_to_nearest_binary32",
                 wide_fm_patch,
                 {{MappingPrecisionSelection{false}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.mapping_precision, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.macros[0].value, MappingValue::binary32(0.1f));
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                 }});
    // A wide input does not switch mapping precision on by itself. This row exercises the refusal;
    // the next one makes the mapping choice before adding the same kind of cable.
    r.push_back({"binary64_cable_scale_refused_then_accepted_after_mapping_choice",
                 synth::build_preset_modular_warm_poly,
                 {{E::AddCable{synth::Cable{{1, 0}, {4, 0}, MappingValue::binary64(0.1), {}}}}},
                 nullptr,
                 "binary64 mapping input requires an explicit mapping precision choice"});
    // The selection has to precede the cable, because each edit is judged against the patch as the
    // previous one left it. The cable deliberately mixes widths: the scale is binary64 and must
    // keep its exact value, while the offset arrives as binary32.
    r.push_back({"binary64_cable_scale_after_mapping_choice",
                 synth::build_preset_modular_warm_poly,
                 {{MappingPrecisionSelection{true}},
                  {E::AddCable{synth::Cable{
                      {1, 0}, {4, 0}, MappingValue::binary64(0.1), MappingValue::binary32(0.5f)}}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.cables.back().scale, MappingValue::binary64(0.1));
                   // A binary32 input is widened exactly.
                   EXPECT_EQ(p.cables.back().offset, MappingValue::binary64(0.5));
                   EXPECT_EQ(p.control_precision, synth::ControlPrecision::Precise);
                   EXPECT_EQ(p.schema_version, 44u);
                 }});
    // Node 4 of the preset is a filter of a kind that has no selectable numerics, so the selection
    // is refused by kind.
    r.push_back({"filter_numerics_on_plain_filter_whatever_the_law",
                 synth::build_preset_modular_warm_poly,
                 {{FilterNumericsSelection{4, NodeNumerics::Binary64}}},
                 nullptr,
                 "filter numerics belongs only to Ladder or physical-Q StateVariable filters"});
    r.push_back({"filter_numerics_binary64_on_ladder",
                 [] {
                   Patch p = synth::build_preset_modular_warm_poly();
                   // Changing the kind in place bypasses the replace edit and its law clean-up,
                   // and leaves the identity of node 4 as it was for the selection that follows.
                   p.nodes[3].kind = NodeKind{NodeKind::LadderFilter{}};
                   return p;
                 },
                 {{FilterNumericsSelection{4, NodeNumerics::Binary64}}},
                 [](const Patch& p) {
                   // Choosing a Binary64 law on one node also raises the signal and parameter
                   // flags of the whole patch, just as a patch-wide selection would.
                   EXPECT_EQ(p.nodes[3].filter_numerics, NodeNumerics::Binary64);
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.parameter_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.schema_version, 42u);
                 }});
    // Two edits on the same node, up and then down. The second resets the node's own law, but the
    // signal flag and the schema version that the first one raised remain, so this sequence is not
    // an undo.
    r.push_back({"function_numerics_binary64",
                 [] {
                   Patch p = synth::build_preset_modular_warm_poly();
                   p.nodes[4].kind = NodeKind{NodeKind::FunctionGenerator{6, {}}};
                   return p;
                 },
                 {{FunctionNumericsSelection{5, NodeNumerics::Binary64}},
                  {FunctionNumericsSelection{5, NodeNumerics::Original}}},
                 [](const Patch& p) {
                   // Back to the original law lowers nothing.
                   EXPECT_EQ(p.nodes[4].function_numerics, NodeNumerics::Original);
                   EXPECT_EQ(p.signal_precision, NumericPrecision::Binary64);
                   EXPECT_EQ(p.schema_version, 43u);
                 }});
    // The preset has no node 42. The wording of the refusal depends on the selection type, so the
    // FM, oscillator and function selections each have a row of their own for this.
    r.push_back({"fm_numerics_unknown_node",
                 synth::build_preset_modular_warm_poly,
                 {{FmNumericsSelection{42, NodeNumerics::Binary64}}},
                 nullptr,
                 "unknown FM node"});
    r.push_back({"oscillator_precision_unknown_node",
                 synth::build_preset_modular_warm_poly,
                 {{OscillatorPrecisionSelection{42, NodeNumerics::Binary64}}},
                 nullptr,
                 "unknown oscillator node"});
    // The selection asks for the Original law, which would change nothing, and is still refused:
    // the node's kind is checked whatever value is requested.
    r.push_back({"oscillator_precision_on_vca",
                 synth::build_preset_modular_warm_poly,
                 {{OscillatorPrecisionSelection{3, NodeNumerics::Original}}},
                 nullptr,
                 "oscillator precision belongs only to an ordinary Oscillator"});
    r.push_back({"function_numerics_unknown_node",
                 synth::build_preset_modular_warm_poly,
                 {{FunctionNumericsSelection{42, NodeNumerics::Binary64}}},
                 nullptr,
                 "unknown function node"});
    // The new node arrives with an FM law that an Oscillator cannot carry. Replacing drops such a
    // law quietly, whereas adding a node with a misplaced law is refused, as the add rows further
    // down show.
    r.push_back({"replace_fm_with_oscillator_drops_the_fm_law",
                 wide_fm_patch,
                 {{E::ReplaceNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(
                       7, NodeKind{NodeKind::Oscillator{synth::Waveform::Sine}});
                   node.fm_numerics = NodeNumerics::Binary64;
                   return node;
                 }()}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.nodes.back().kind.tag(), synth::NodeKindTag::Oscillator);
                   EXPECT_EQ(p.nodes.back().fm_numerics, NodeNumerics::Original);
                   // The replacement is fitted to the patch it enters: targets are binary64 there,
                   // so its parameters must end up in that domain.
                   EXPECT_EQ(p.nodes.back().parameters.domain(), synth::ParameterDomain::Binary64);
                 }});
    // Starts from an oscillator whose precision was really raised, then swaps in a Vca that still
    // claims all three oscillator laws. Each one must be reset, neither kept from the new node nor
    // inherited from the old.
    r.push_back({"replace_oscillator_drops_oscillator_laws",
                 [] {
                   Patch p = synth::build_preset_modular_warm_poly();
                   EXPECT_TRUE(apply_numeric_law_selection(
                       p, OscillatorPrecisionSelection{1, NodeNumerics::Binary64}));
                   return p;
                 },
                 {{E::ReplaceNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(1, NodeKind{NodeKind::Vca{}});
                   node.oscillator_phase_law = RecurrenceLaw::Accurate;
                   node.oscillator_tuning_law = NumericPrecision::Binary64;
                   node.oscillator_precision = NodeNumerics::Binary64;
                   return node;
                 }()}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.nodes[0].oscillator_phase_law, RecurrenceLaw::LegacyF32);
                   EXPECT_EQ(p.nodes[0].oscillator_tuning_law, NumericPrecision::LegacyF32);
                   EXPECT_EQ(p.nodes[0].oscillator_precision, NodeNumerics::Original);
                 }});
    // Here the kind stays an ordinary oscillator, so its laws are judged one by one. The new node
    // sets Accurate phase and Binary64 precision but leaves the tuning law as preset_node made it.
    // The precision falls back to Original, while the Accurate phase, which can stand without it,
    // is kept.
    r.push_back({"replace_binary64_oscillator_without_its_clock_drops_precision",
                 [] {
                   Patch p = synth::build_preset_modular_warm_poly();
                   EXPECT_TRUE(apply_numeric_law_selection(
                       p, OscillatorPrecisionSelection{1, NodeNumerics::Binary64}));
                   return p;
                 },
                 {{E::ReplaceNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(
                       1, NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}});
                   node.oscillator_phase_law = RecurrenceLaw::Accurate;
                   node.oscillator_precision = NodeNumerics::Binary64;
                   return node;
                 }()}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.nodes[0].oscillator_precision, NodeNumerics::Original);
                   EXPECT_EQ(p.nodes[0].oscillator_phase_law, RecurrenceLaw::Accurate);
                 }});
    // The envelope law is set on both the old node and its replacement, so the check fails if
    // either copy gets through to the Vca.
    r.push_back({"replace_envelope_with_vca_drops_the_envelope_law",
                 [] {
                   Patch p = synth::build_preset_modular_warm_poly();
                   p.nodes[4].envelope_law = RecurrenceLaw::Accurate;
                   return p;
                 },
                 {{E::ReplaceNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(5, NodeKind{NodeKind::Vca{}});
                   node.envelope_law = RecurrenceLaw::Accurate;
                   node.lfo_phase_law = RecurrenceLaw::LegacyF32;
                   return node;
                 }()}}},
                 [](const Patch& p) {
                   EXPECT_EQ(p.nodes[4].envelope_law, RecurrenceLaw::LegacyF32);
                   EXPECT_EQ(p.schema_version, 27u);
                 }});
    // First of the rows where an added node carries a law foreign to its kind. An Lfo has a phase
    // law of its own, so the oscillator's phase law is refused on it.
    r.push_back({"add_lfo_with_accurate_oscillator_phase",
                 synth::build_preset_modular_warm_poly,
                 {{E::AddNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(9, NodeKind{NodeKind::Lfo{}});
                   node.oscillator_phase_law = RecurrenceLaw::Accurate;
                   return node;
                 }()}}},
                 nullptr,
                 "oscillator phase law belongs only to an ordinary oscillator"});
    // The kind is right this time, but the laws build on each other: binary64 tuning needs
    // Accurate phase, and this node sets only the tuning.
    r.push_back({"add_oscillator_with_binary64_tuning_but_legacy_phase",
                 synth::build_preset_modular_warm_poly,
                 {{E::AddNode{[] {
                   synth::NodeSpec node = synth::presets::preset_node(
                       9, NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}});
                   node.oscillator_tuning_law = NumericPrecision::Binary64;
                   return node;
                 }()}}},
                 nullptr,
                 "binary64 oscillator tuning requires an ordinary oscillator with Accurate phase"});
    r.push_back({"add_binary64_fm_law_on_a_mixer",
                 synth::build_preset_modular_warm_poly,
                 {{E::AddNode{[] {
                   synth::NodeSpec node =
                       synth::presets::preset_node(9, NodeKind{NodeKind::Mixer{}});
                   node.fm_numerics = NodeNumerics::Binary64;
                   return node;
                 }()}}},
                 nullptr,
                 "binary64 FM numerics belongs only to FmOperator"});
    // Both laws fit their nodes, so both adds succeed. The version is read once at the end and
    // must satisfy the sync filter and the phase source law together.
    r.push_back({"add_node_raises_for_each_law",
                 synth::build_preset_modular_warm_poly,
                 {{E::AddNode{[] {
                    synth::NodeSpec node = synth::presets::preset_node(
                        9, NodeKind{NodeKind::SyncOscillator{synth::Waveform::Saw}});
                    node.sync_filter = synth::SyncFilter::Cubic;
                    return node;
                  }()}},
                  {E::AddNode{[] {
                    synth::NodeSpec node =
                        synth::presets::preset_node(10, NodeKind{NodeKind::FmOperator{}});
                    node.phase_source_law = synth::PhaseSourceLaw::Reconstructed20;
                    return node;
                  }()}}},
                 [](const Patch& p) { EXPECT_EQ(p.schema_version, 32u); }});
    return r;
  }();
  return rows;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. It must stay in
// the same namespace as CascadeRow, or failures would show the row as raw bytes.
void PrintTo(const CascadeRow& row, std::ostream* out) { *out << row.name; }

class PrecisionCascadeTest : public ::testing::TestWithParam<CascadeRow> {};

TEST_P(PrecisionCascadeTest, EditsCascade) {
  const CascadeRow& row = GetParam();
  Patch patch = row.start();
  EditResult result;
  for (const DesignEdit& edit : row.edits) {
    result = apply_design_edit(patch, edit);
    // Stopping at the first refusal keeps its error in result; a later edit that succeeded would
    // overwrite it.
    if (!result) break;
  }
  if (row.message != nullptr) {
    // If no edit was refused, the left side is an empty string and the comparison fails, so an
    // expected refusal cannot be missed.
    EXPECT_EQ(precision_failure(result), row.message);
    return;
  }
  // Fatal on purpose: the check assumes that all edits were applied, and indexing or reading the
  // last node after a refusal would give misleading failures.
  ASSERT_TRUE(result) << precision_failure(result);
  row.check(patch);
}

// The generator turns each row name into the test name, so a single row can be picked with a
// filter instead of by its index.
INSTANTIATE_TEST_SUITE_P(Rules, PrecisionCascadeTest, ::testing::ValuesIn(cascade_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PrecisionRulesTest, PromotionsAndLawProfiles) {
  Patch targets = synth::build_preset_modular_warm_poly();
  // Unlike the selection row for targets, which accepts any version from 41 up, this pins the
  // version to exactly 41 for the same preset.
  promote_patch_to_binary64_targets(targets);
  EXPECT_EQ(targets.target_precision, NumericPrecision::Binary64);
  EXPECT_EQ(targets.schema_version, 41u);
  EXPECT_EQ(targets.nodes[0].parameters.domain(), synth::ParameterDomain::Binary64);

  Patch mapping = synth::build_preset_modular_warm_poly();
  promote_patch_to_binary64_mapping(mapping);
  EXPECT_EQ(mapping.mapping_precision, NumericPrecision::Binary64);
  EXPECT_EQ(mapping.target_precision, NumericPrecision::LegacyF32);
  // The preset's route depth of 8000 is exact in both widths, so promoting it must not change the
  // number, only its type. Targets stay at LegacyF32, which shows again that mapping does not
  // raise them.
  EXPECT_EQ(mapping.macros[0].routes[0].depth, MappingValue::binary64(8000.0));
  EXPECT_EQ(mapping.schema_version, 44u);

  // One profile holds more laws than any single node kind accepts. The three nodes built from it
  // below show that each kind takes the laws that apply to it and leaves the rest at their
  // defaults, without an error.
  NodeLawProfile profile;
  profile.oscillator_level = 2;
  profile.sync_filter = synth::SyncFilter::Triangle;
  profile.parameter_domain = synth::ParameterDomain::Binary64;
  profile.fm_numerics = NodeNumerics::Binary64;
  const auto oscillator =
      node_from_law_profile(1, NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}}, profile);
  EXPECT_EQ(oscillator.oscillator_phase_law, RecurrenceLaw::Accurate);
  EXPECT_EQ(oscillator.oscillator_tuning_law, NumericPrecision::Binary64);
  // Level 2 means Accurate phase plus binary64 tuning, and stops short of binary64 oscillator
  // precision.
  EXPECT_EQ(oscillator.oscillator_precision, NodeNumerics::Original);
  EXPECT_FALSE(oscillator.sync_filter);
  EXPECT_EQ(oscillator.fm_numerics, NodeNumerics::Original);
  EXPECT_EQ(oscillator.parameters.domain(), synth::ParameterDomain::Binary64);
  const auto sync = node_from_law_profile(2, NodeKind{NodeKind::SyncOscillator{}}, profile);
  EXPECT_EQ(sync.sync_filter, synth::SyncFilter::Triangle);
  EXPECT_EQ(sync.oscillator_phase_law, RecurrenceLaw::LegacyF32);
  EXPECT_EQ(node_from_law_profile(3, NodeKind{NodeKind::FmOperator{}}, profile).fm_numerics,
            NodeNumerics::Binary64);
}

}  // namespace
}  // namespace veltrane::sound
