/*
 * Checks that design edits change a synth patch exactly as described, or refuse it with a fixed
 * message. Most of the cover is a table: a row's edits run in order on one copy of the warm poly
 * preset, while the row's own function makes the same change by hand on a second copy, and the two
 * patches are compared whole. The table also feeds a check that the edit kinds it should cover
 * have a row. Separate tests then look at node removal, connecting two ports, the list of module
 * templates and the laws a new node starts with. All of them lean on the preset's layout: nodes 1
 * to 6 in order, five cables, one macro with one route, and no modulations.
 */
#include "core/sound/edit/design_edit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/preset_edits.hpp"

namespace veltrane::sound {
namespace {

using synth::MappingValue;
using synth::NodeKind;
using synth::ParameterId;
using synth::ParameterKind;
using synth::Patch;

using PatchChange = std::function<void(Patch&)>;

ParameterId fixed(ParameterKind kind) { return ParameterId::fixed(kind); }

// Hands back a reference into `patch.nodes`, so writing through it changes the patch itself.
// Adding or erasing nodes may invalidate it; use it before the node list changes.
synth::NodeSpec& design_node(Patch& patch, synth::NodeId id) {
  return synth::presets::node_with_id(patch, id);
}

// Turns an edit result into text that can be compared with a row's message. Success gives an empty
// string, so a row that expects a refusal fails when its edit goes through. An error of another
// kind gives a fixed text in parentheses, which matches no row and shows up in the test output.
std::string failure_text(const EditResult& result) {
  if (result) return "";
  const auto* invalid = std::get_if<AuthoringError::Invalid>(&result.error().kind);
  return invalid ? invalid->message : "(not an Invalid error)";
}

// Each row starts from the warm poly (changed first by `prepare` where the row
// needs more), applies its edits in order, and expects either the patch that
// `expect` makes of the starting patch or the failure text.
struct DesignEditRow {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::vector<DesignEdit> edits;
  // Stays null in rows that expect a refusal, because the test returns before calling it there. A
  // row without a message must set it, since calling an empty std::function throws.
  PatchChange expect;
  // Decides what the row checks: non-null means that the last edit run must fail with this exact
  // text, null means that all edits must succeed.
  const char* message = nullptr;
  // Runs before the starting patch is copied, so what it changes is present on both sides of the
  // comparison and `expect` need not repeat it.
  PatchChange prepare = nullptr;
};

// The source port is fixed at 0; `port` is the one on the destination node.
synth::Cable design_cable(synth::NodeId from, synth::NodeId to, std::uint8_t port, float scale) {
  return synth::presets::preset_cable(from, 0, to, port, scale);
}

// Source (node 5, port 0) and target (Cutoff on node 4) are the same in each call, so `scale` is
// what tells one test modulation from another, as in the rows that remove or replace one of them.
synth::ParameterModulation design_modulation(float scale) {
  return synth::presets::preset_modulation(5, 0, 4, fixed(ParameterKind::Cutoff), scale);
}

// A bank with a single run of 256 equal samples. Two calls with the same id give equal specs, so a
// row can build one for the edit and another for the expected patch.
synth::WavetableSpec small_wavetable(synth::WavetableId id) {
  return synth::WavetableSpec{id, {std::vector<float>(256, 0.25f)}};
}

// Used as `prepare` where a row needs binary64 targets from the start. It goes through the real
// selection function, so the starting patch also has what that choice brings along: signal and
// parameter precision, the schema version and converted node parameters.
void make_targets_binary64(Patch& patch) {
  apply_precision_selection(patch, TargetPrecisionSelection{true});
}

// Builds the table on first use and returns the same rows afterwards, so the parameterized suite
// and the kind coverage test read one list.
const std::vector<DesignEditRow>& design_edit_rows() {
  using E = DesignEdit;
  // The builder lambda runs once and its locals are then gone, while the rows' functions are
  // called much later. That is why `keys`, `highpass` and the macros are captured by value; a
  // reference capture would dangle.
  static const std::vector<DesignEditRow> rows = [] {
    std::vector<DesignEditRow> r;
    synth::TuningSpec keys{synth::TuningSpec::KeyFrequencies{"keys", 60, {}}};
    r.push_back({"source_asset",
                 {{E::SourceAsset{{SourceAssetEdit::AddWavetableBank{small_wavetable(3)}}}}},
                 [](Patch& p) { p.wavetables.push_back(small_wavetable(3)); }});
    r.push_back({"tuning_set", {{E::Tuning{keys}}}, [keys](Patch& p) { p.tuning = keys; }});
    // An absent tuning puts a default TuningSpec in place. `prepare` installs the key table first,
    // so there is a tuning for the edit to clear.
    r.push_back({"tuning_absent_restores_equal_temperament",
                 {{E::Tuning{std::nullopt}}},
                 [](Patch& p) { p.tuning = synth::TuningSpec{}; },
                 nullptr,
                 [keys](Patch& p) { p.tuning = keys; }});
    r.push_back({"master_tuning", {{E::MasterTuning{{2.0f, 10.0f, std::nullopt}}}}, [](Patch& p) {
                   p.tuning_controls = {2.0f, 10.0f, std::nullopt};
                 }});
    // Out-of-range controls are clamped; a state that is broken elsewhere
    // refuses them.
    r.push_back(
        {"master_tuning_clamped", {{E::MasterTuning{{200.0f, 0.0f, std::nullopt}}}}, [](Patch& p) {
           // The 200 in the edit ends up as 96, the upper limit, while the 0 beside it is in range
           // and stays as it is.
           p.tuning_controls = {96.0f, 0.0f, std::nullopt};
         }});
    // The tuning values themselves would be accepted. The negative voice gain set by `prepare`
    // makes the edit fail, yet the message speaks of the tuning controls, since it names the edit
    // that was refused and not the broken field.
    r.push_back({"master_tuning_refused",
                 {{E::MasterTuning{{2.0f, 0.0f, std::nullopt}}}},
                 nullptr,
                 "invalid master tuning controls",
                 [](Patch& p) { p.voice.gain = -1.0f; }});
    r.push_back({"global_controls_whole_state",
                 {{E::GlobalControls{[] {
                   // Takes the full control state of an untouched preset and changes the gain
                   // alone. The row thus also proves that projecting the controls and applying
                   // them again leaves the rest of the patch equal.
                   auto state =
                       synth::project_global_controls(synth::build_preset_modular_warm_poly());
                   state.voice.gain = 0.25f;
                   return state;
                 }()}}},
                 [](Patch& p) { p.voice.gain = 0.25f; }});
    // Control id 4 addresses the voice gain. The edit carries a double and the patch a float; 0.25
    // is exact in both, so the comparison does not depend on rounding.
    r.push_back({"global_control_gain", {{E::GlobalControl{4, 0.25}}}, [](Patch& p) {
                   p.voice.gain = 0.25f;
                 }});
    r.push_back({"global_control_unknown_id",
                 {{E::GlobalControl{20, 0.0}}},
                 nullptr,
                 "invalid global control value"});
    // Id 4 exists, so the value is what gets refused here. The message is the same as for an
    // unknown id, and a caller cannot tell the two cases apart by the text.
    r.push_back({"global_control_out_of_range",
                 {{E::GlobalControl{4, 100.0}}},
                 nullptr,
                 "invalid global control value"});
    r.push_back({"parameter32_set",
                 {{E::Parameter32{4, fixed(ParameterKind::Cutoff), 1200.0f}}},
                 [](Patch& p) {
                   synth::parameter_values_set(design_node(p, 4).parameters,
                                               fixed(ParameterKind::Cutoff),
                                               synth::ParameterValue::binary32(1200.0f));
                 }});
    // An absent value removes the stored entry instead of writing some default in its place.
    r.push_back({"parameter32_remove",
                 {{E::Parameter32{1, fixed(ParameterKind::Fine), std::nullopt}}},
                 [](Patch& p) {
                   synth::parameter_values_remove(design_node(p, 1).parameters,
                                                  fixed(ParameterKind::Fine));
                 }});
    r.push_back({"parameter32_unknown_node",
                 {{E::Parameter32{99, fixed(ParameterKind::Level), 1.0f}}},
                 nullptr,
                 "unknown parameter node"});
    // This edit has two faults: node 99 does not exist and the targets are still binary32. The
    // expected message fixes the order of the checks, precision first and node second. The
    // binary32 row above, with the same node, gets as far as the node check.
    r.push_back({"parameter64_needs_binary64_targets_before_the_node",
                 {{E::Parameter64{99, fixed(ParameterKind::Level), 1.0}}},
                 nullptr,
                 "binary64 parameter input requires binary64 targets"});
    // 0.1 rounds differently as a float and as a double, so a detour through float anywhere on the
    // way would leave a different value and fail the row. A value such as 0.5 would hide that.
    r.push_back({"parameter64_set",
                 {{E::Parameter64{4, fixed(ParameterKind::Cutoff), 0.1}}},
                 [](Patch& p) {
                   synth::parameter_values_set(design_node(p, 4).parameters,
                                               fixed(ParameterKind::Cutoff),
                                               synth::ParameterValue::binary64(0.1));
                 },
                 nullptr,
                 make_targets_binary64});
    r.push_back({"macro_value", {{E::MacroValue{0, MappingValue::binary32(0.5f)}}}, [](Patch& p) {
                   p.macros[0].value = MappingValue::binary32(0.5f);
                 }});
    // 0.5 would fit a float exactly, but the value is refused all the same: what counts is the
    // type the input was given in, not whether it could be narrowed without loss.
    r.push_back({"macro_value_binary64_without_mapping_choice",
                 {{E::MacroValue{0, MappingValue::binary64(0.5)}}},
                 nullptr,
                 "binary64 mapping input requires an explicit mapping precision choice"});
    r.push_back({"macro_value_unknown",
                 {{E::MacroValue{5, MappingValue::binary32(0.5f)}}},
                 nullptr,
                 "unknown macro"});
    r.push_back({"rename", {{E::Rename{"Renamed"}}}, [](Patch& p) { p.name = "Renamed"; }});
    r.push_back({"voice", {{E::Voice{{{10.0f, 200.0f, 0.5f, 300.0f}, 0.5f, 0.8f}}}}, [](Patch& p) {
                   p.voice = {{10.0f, 200.0f, 0.5f, 300.0f}, 0.5f, 0.8f};
                 }});
    // Differs from the accepted voice row above in its last value alone, -1 instead of 0.8, so
    // that value is what causes the refusal.
    r.push_back({"voice_refused",
                 {{E::Voice{{{10.0f, 200.0f, 0.5f, 300.0f}, 0.5f, -1.0f}}}},
                 nullptr,
                 "invalid voice controls"});
    // The selection types are edit kinds of their own and are not nested in DesignEdit, hence no
    // `E::` here. The schema version is part of the compared patch, so `expect` has to raise it
    // along with the law.
    r.push_back({"voice_envelope_law",
                 {{VoiceEnvelopeLawSelection{synth::RecurrenceLaw::Accurate}}},
                 [](Patch& p) {
                   p.voice_envelope_law = synth::RecurrenceLaw::Accurate;
                   p.schema_version = 36;
                 }});
    r.push_back({"quality", {{E::Quality{synth::RenderQuality::X4}}}, [](Patch& p) {
                   p.quality = synth::RenderQuality::X4;
                 }});
    // Passing false picks the legacy control precision, and the schema version is left alone.
    r.push_back({"control_precision_default", {{ControlPrecisionSelection{false}}}, [](Patch& p) {
                   p.control_precision = synth::ControlPrecision::LegacyF32;
                 }});
    // The next rows form a ladder in which a wider choice brings the narrower ones with it: signal
    // alone gives schema 39, parameter adds signal and gives 40, target adds both and gives 41. A
    // change to one step has to be carried into the rows above it.
    r.push_back({"signal_precision_binary64", {{SignalPrecisionSelection{true}}}, [](Patch& p) {
                   p.signal_precision = synth::NumericPrecision::Binary64;
                   p.schema_version = 39;
                 }});
    r.push_back(
        {"parameter_precision_binary64", {{ParameterPrecisionSelection{true}}}, [](Patch& p) {
           p.signal_precision = synth::NumericPrecision::Binary64;
           p.parameter_precision = synth::NumericPrecision::Binary64;
           p.schema_version = 40;
         }});
    r.push_back({"target_precision_binary64", {{TargetPrecisionSelection{true}}}, [](Patch& p) {
                   p.signal_precision = synth::NumericPrecision::Binary64;
                   p.parameter_precision = synth::NumericPrecision::Binary64;
                   p.target_precision = synth::NumericPrecision::Binary64;
                   p.schema_version = 41;
                   // Choosing binary64 targets also converts the parameter values already stored
                   // in the nodes. Setting the three precision fields without this would leave
                   // binary32 values under binary64 targets.
                   for (auto& node : p.nodes) {
                     synth::parameter_values_convert_domain(node.parameters,
                                                            synth::ParameterDomain::Binary64);
                   }
                 }});
    // Mapping precision brings signal and parameter precision along but not target precision, so
    // the nodes' parameter values are left in their old domain here, unlike in the target row.
    r.push_back({"mapping_precision_binary64", {{MappingPrecisionSelection{true}}}, [](Patch& p) {
                   p.signal_precision = synth::NumericPrecision::Binary64;
                   p.parameter_precision = synth::NumericPrecision::Binary64;
                   p.mapping_precision = synth::NumericPrecision::Binary64;
                   p.schema_version = 44;
                   // Cable scales and offsets are mapping values and move to binary64 with the
                   // choice. They are widened from what the preset holds, so the row need not
                   // repeat the preset's numbers.
                   for (auto& cable : p.cables) {
                     cable.scale = MappingValue::binary64(cable.scale.widened());
                     cable.offset = MappingValue::binary64(cable.offset.widened());
                   }
                   // The macro's value and the depth of its route are the remaining mapping
                   // values. They are written out as numbers, so this row must follow if the
                   // preset's macro changes, or gains a second route.
                   p.macros[0].value = MappingValue::binary64(0.0);
                   p.macros[0].routes[0].depth = MappingValue::binary64(8000.0);
                 }});
    // Refused although `Original` asks for no wider arithmetic: node 4 is of the wrong filter
    // kind, and that is enough whatever value is asked for.
    r.push_back({"filter_numerics_on_plain_filter",
                 {{FilterNumericsSelection{4, synth::NodeNumerics::Original}}},
                 nullptr,
                 "filter numerics belongs only to Ladder or physical-Q StateVariable filters"});
    r.push_back({"filter_numerics_unknown",
                 {{FilterNumericsSelection{99, synth::NodeNumerics::Binary64}}},
                 nullptr,
                 "unknown filter node"});
    r.push_back({"function_numerics_on_envelope",
                 {{FunctionNumericsSelection{5, synth::NodeNumerics::Binary64}}},
                 nullptr,
                 "function numerics belongs only to FunctionGenerator"});
    // One choice on a single node reaches further than that node: it sets the node's phase and
    // tuning laws and widens signal and parameter precision for the whole patch. Mapping and
    // target precision stay as they were.
    r.push_back({"oscillator_precision_binary64",
                 {{OscillatorPrecisionSelection{1, synth::NodeNumerics::Binary64}}},
                 [](Patch& p) {
                   auto& node = design_node(p, 1);
                   node.oscillator_precision = synth::NodeNumerics::Binary64;
                   node.oscillator_phase_law = synth::RecurrenceLaw::Accurate;
                   node.oscillator_tuning_law = synth::NumericPrecision::Binary64;
                   p.signal_precision = synth::NumericPrecision::Binary64;
                   p.parameter_precision = synth::NumericPrecision::Binary64;
                   p.schema_version = 45;
                 }});
    r.push_back({"fm_numerics_on_oscillator",
                 {{FmNumericsSelection{1, synth::NodeNumerics::Binary64}}},
                 nullptr,
                 "FM numerics belongs only to FmOperator"});
    r.push_back({"play_mode_monophonic",
                 {{E::PlayMode{{synth::PlayMode::Monophonic{synth::default_mono_config()}}}}},
                 [](Patch& p) {
                   p.play_mode = {synth::PlayMode::Monophonic{synth::default_mono_config()}};
                 }});
    // Both sides build the node with the same call, so the row checks that the edit appends the
    // node as given and raises the schema version to 35. What `default_node` puts into it is
    // tested further down.
    r.push_back({"add_node_settles_laws",
                 {{E::AddNode{default_node(7, NodeKind{NodeKind::Lfo{}}, Patch{})}}},
                 [](Patch& p) {
                   p.nodes.push_back(default_node(7, NodeKind{NodeKind::Lfo{}}, Patch{}));
                   p.schema_version = 35;
                 }});
    // Node 5 sits at index 4, as the ids run from 1 in order, and index 3 holds the one cable
    // attached to it. The edit names a node by id, while the expectation erases by position.
    r.push_back({"remove_node", {{E::RemoveNode{5}}}, [](Patch& p) {
                   p.nodes.erase(p.nodes.begin() + 4);
                   p.cables.erase(p.cables.begin() + 3);
                 }});
    r.push_back({"remove_node_unknown", {{E::RemoveNode{99}}}, nullptr, "unknown node"});
    const synth::NodeSpec highpass =
        synth::presets::preset_node(4, NodeKind{NodeKind::Filter{synth::FilterMode::Highpass}});
    // The new node has id 4 and takes over index 3. Nothing else is changed in the expected patch,
    // so cables and macro routes that mention node 4 must survive the replacement.
    r.push_back({"replace_node_in_place", {{E::ReplaceNode{highpass}}}, [highpass](Patch& p) {
                   p.nodes[3] = highpass;
                 }});
    r.push_back({"replace_node_unknown",
                 {{E::ReplaceNode{synth::presets::preset_node(99, NodeKind{NodeKind::Vca{}})}}},
                 nullptr,
                 "unknown node"});
    r.push_back({"add_cable", {{E::AddCable{design_cable(1, 4, 0, 0.5f)}}}, [](Patch& p) {
                   p.cables.push_back(design_cable(1, 4, 0, 0.5f));
                 }});
    // A scale of exactly 1.0 is still refused because it comes as binary64, the same rule as for
    // macro values above.
    r.push_back({"add_cable_binary64_scale",
                 {{E::AddCable{synth::Cable{{1, 0}, {4, 0}, MappingValue::binary64(1.0), {}}}}},
                 nullptr,
                 "binary64 mapping input requires an explicit mapping precision choice"});
    r.push_back({"remove_cable", {{E::RemoveCable{0}}}, [](Patch& p) {
                   p.cables.erase(p.cables.begin());
                 }});
    // Cables are addressed by position. The preset has five, at 0 to 4, so 5 is the first index
    // past the end and catches a bounds check that is off by one.
    r.push_back({"remove_cable_at_count", {{E::RemoveCable{5}}}, nullptr, "unknown cable"});
    r.push_back({"replace_cable",
                 {{E::ReplaceCable{1, design_cable(1, 3, 1, 0.75f)}}},
                 [](Patch& p) { p.cables[1] = design_cable(1, 3, 1, 0.75f); }});
    r.push_back({"replace_cable_unknown",
                 {{E::ReplaceCable{9, design_cable(1, 3, 1, 0.75f)}}},
                 nullptr,
                 "unknown cable"});
    // The direction of the given port selects the end that moves: an output replaces `from` and
    // keeps `to`, an input, as in the next row, replaces `to` and keeps `from`.
    r.push_back({"rewire_cable_source",
                 {{E::RewireCable{2, PortRef{2, 0, PortDirection::Output}}}},
                 [](Patch& p) {
                   p.cables[2].from = {2, 0};
                 }});
    r.push_back({"rewire_cable_destination",
                 {{E::RewireCable{2, PortRef{6, 0, PortDirection::Input}}}},
                 [](Patch& p) {
                   p.cables[2].to = {6, 0};
                 }});
    r.push_back({"rewire_cable_unknown_port_node",
                 {{E::RewireCable{2, PortRef{99, 0, PortDirection::Output}}}},
                 nullptr,
                 "unknown port node"});
    // Node 2 exists but has no port 200, which gives a different message from the missing node 99
    // in the row above.
    r.push_back({"rewire_cable_unknown_port",
                 {{E::RewireCable{2, PortRef{2, 200, PortDirection::Output}}}},
                 nullptr,
                 "unknown port"});
    r.push_back({"rewire_cable_unknown_cable",
                 {{E::RewireCable{5, PortRef{2, 0, PortDirection::Output}}}},
                 nullptr,
                 "unknown cable"});
    r.push_back({"cable_mapping",
                 {{E::CableMapping{0, MappingValue::binary32(0.5f), MappingValue::binary32(0.1f)}}},
                 [](Patch& p) {
                   p.cables[0].scale = MappingValue::binary32(0.5f);
                   p.cables[0].offset = MappingValue::binary32(0.1f);
                 }});
    r.push_back({"cable_mapping_unknown",
                 {{E::CableMapping{5, MappingValue::binary32(0.5f), MappingValue::binary32(0.1f)}}},
                 nullptr,
                 "unknown cable"});
    r.push_back({"add_modulation", {{E::AddModulation{design_modulation(100.0f)}}}, [](Patch& p) {
                   p.modulations.push_back(design_modulation(100.0f));
                 }});
    // After two additions the list holds scales 100 and 200. Removing index 0 must leave the 200,
    // which shows that the first entry went and not the last.
    r.push_back({"remove_modulation",
                 {{E::AddModulation{design_modulation(100.0f)}},
                  {E::AddModulation{design_modulation(200.0f)}},
                  {E::RemoveModulation{0}}},
                 [](Patch& p) { p.modulations.push_back(design_modulation(200.0f)); }});
    // The preset starts without modulations, so even index 0 is out of range.
    r.push_back(
        {"remove_modulation_unknown", {{E::RemoveModulation{0}}}, nullptr, "unknown modulation"});
    r.push_back({"replace_modulation",
                 {{E::AddModulation{design_modulation(100.0f)}},
                  {E::ReplaceModulation{0, design_modulation(300.0f)}}},
                 [](Patch& p) { p.modulations.push_back(design_modulation(300.0f)); }});
    r.push_back({"replace_modulation_unknown",
                 {{E::ReplaceModulation{0, design_modulation(300.0f)}}},
                 nullptr,
                 "unknown modulation"});
    // Ids 7 and 8 lie on either side of a schema boundary: a macro with id 7 leaves the version as
    // it is, one with id 8 raises it to 29.
    const synth::MacroSpec macro7 = synth::presets::preset_macro("Seven", 7, 0.5f, {});
    const synth::MacroSpec macro8 = synth::presets::preset_macro("Eight", 8, 0.5f, {});
    r.push_back({"add_macro_id_7_keeps_schema", {{E::AddMacro{macro7}}}, [macro7](Patch& p) {
                   p.macros.push_back(macro7);
                 }});
    r.push_back({"add_macro_id_8_raises_schema", {{E::AddMacro{macro8}}}, [macro8](Patch& p) {
                   p.macros.push_back(macro8);
                   p.schema_version = 29;
                 }});
    // Clearing the whole list is the right expectation because the preset has a single macro.
    r.push_back({"remove_macro", {{E::RemoveMacro{0}}}, [](Patch& p) { p.macros.clear(); }});
    r.push_back({"remove_macro_unknown", {{E::RemoveMacro{3}}}, nullptr, "unknown macro"});
    // Has the id of the preset's macro but an empty route list. The row therefore shows that a
    // replacement swaps the whole macro, and that the old route is not merged into the new one.
    const synth::MacroSpec replaced = synth::presets::preset_macro("Tone", 0, 0.25f, {});
    r.push_back({"replace_macro", {{E::ReplaceMacro{replaced}}}, [replaced](Patch& p) {
                   p.macros[0] = replaced;
                 }});
    // Replacing looks for an existing id and does not fall back to adding, so id 8 is refused
    // here.
    r.push_back({"replace_macro_unknown", {{E::ReplaceMacro{macro8}}}, nullptr, "unknown macro"});
    return r;
  }();
  return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its output
// instead of the raw bytes of the struct.
void PrintTo(const DesignEditRow& row, std::ostream* out) { *out << row.name; }

class DesignEditTableTest : public ::testing::TestWithParam<DesignEditRow> {};

// Runs the row's edits on one copy of the prepared patch and compares the outcome with a second
// copy changed by `expect`. The comparison covers the full patch, so an edit that touches an
// unrelated field fails as well.
TEST_P(DesignEditTableTest, EditGivesPatchOrMessage) {
  const DesignEditRow& row = GetParam();
  Patch before = synth::build_preset_modular_warm_poly();
  if (row.prepare) row.prepare(before);
  Patch patch = before;
  EditResult result;
  for (const DesignEdit& edit : row.edits) {
    result = apply_design_edit(patch, edit);
    // Stops at the first refusal, so a later edit cannot overwrite the result and hide it.
    if (!result) break;
  }
  if (row.message != nullptr) {
    EXPECT_EQ(failure_text(result), row.message);
    return;
  }
  ASSERT_TRUE(result) << failure_text(result);
  // Starts from the patch as it was before the edits but after `prepare`, not from a new preset;
  // otherwise prepared changes would show up as differences.
  Patch expected = before;
  row.expect(expected);
  EXPECT_EQ(patch, expected);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DesignEditTableTest, ::testing::ValuesIn(design_edit_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards against a new edit kind being added without a row. It marks the variant index of each
// edit in the table, including the helper edits in rows with several steps, and then looks for
// gaps.
TEST(DesignEditTest, EveryPatchKindHasARow) {
  std::vector<bool> seen(kDesignEditKindCount, false);
  for (const DesignEditRow& row : design_edit_rows()) {
    for (const DesignEdit& edit : row.edits) seen[edit.kind.index()] = true;
  }
  // Index 0 is left out. No row holds an Effect edit, so the test can pass only while Effect is
  // the first alternative of the variant; moving it would report a missing row.
  for (std::size_t kind = 1; kind < kDesignEditKindCount; ++kind) {
    EXPECT_TRUE(seen[kind]) << "no row for design edit kind " << kind;
  }
}

// An effect edit handed to the patch function counts as a programming error, not as bad user
// input, so it throws instead of returning a message. The cast discards the result, which is not
// expected to arrive.
TEST(DesignEditTest, EffectEditsNeverReachThePatch) {
  Patch patch = synth::build_preset_modular_warm_poly();
  const DesignEdit edit{DesignEdit::Effect{EffectEdit{EffectEdit::SetOutput{0}}}};
  EXPECT_THROW(static_cast<void>(apply_design_edit(patch, edit)), base::InternalError);
}

// A node that feeds a cable, drives a modulation and is the target of two
// macro routes leaves nothing behind that mentions it; the rest keeps order.
TEST(DesignEditTest, RemoveNodeCascades) {
  Patch patch = synth::build_preset_modular_warm_poly();
  // Removing node 2 must drop the second entry, where it is the destination, and the third, where
  // it is the source. The scales 1, 2 and 3 serve as labels to show which one is left.
  patch.modulations = {synth::presets::preset_modulation(5, 0, 4, fixed(ParameterKind::Cutoff), 1),
                       synth::presets::preset_modulation(1, 0, 2, fixed(ParameterKind::Level), 2),
                       synth::presets::preset_modulation(2, 0, 4, fixed(ParameterKind::Cutoff), 3)};
  // The preset's macro already has a route to node 4. With this added route to node 2, the removal
  // has to pick one route out of a list and keep the other.
  patch.macros[0].routes.push_back(synth::presets::preset_route(2, fixed(ParameterKind::Fine), 1));
  patch.macros.push_back(synth::presets::preset_macro(
      "Two", 1, 0.0f,
      {synth::presets::preset_route(2, fixed(ParameterKind::Level), 1),
       synth::presets::preset_route(1, fixed(ParameterKind::Level), 2)}));
  // A second node with the same id goes too.
  patch.nodes.push_back(synth::presets::preset_node(2, NodeKind{NodeKind::Vca{}}));

  ASSERT_TRUE(apply_design_edit(patch, DesignEdit{DesignEdit::RemoveNode{2}}));

  std::vector<synth::NodeId> ids;
  for (const auto& node : patch.nodes) ids.push_back(node.id);
  EXPECT_EQ(ids, (std::vector<synth::NodeId>{1, 3, 4, 5, 6}));
  // Five cables less the one from node 2. The sources 1 and 3 at the front show that the gap
  // closed without reordering.
  ASSERT_EQ(patch.cables.size(), 4u);
  EXPECT_EQ(patch.cables[0].from.node, 1u);
  EXPECT_EQ(patch.cables[1].from.node, 3u);
  ASSERT_EQ(patch.modulations.size(), 1u);
  EXPECT_EQ(patch.modulations[0].scale, MappingValue::binary32(1.0f));
  // Macros stay even when they lose routes: "Two" keeps its route to node 1 and loses the one to
  // node 2.
  ASSERT_EQ(patch.macros.size(), 2u);
  ASSERT_EQ(patch.macros[0].routes.size(), 1u);
  EXPECT_EQ(patch.macros[0].routes[0].target.node, 4u);
  ASSERT_EQ(patch.macros[1].routes.size(), 1u);
  EXPECT_EQ(patch.macros[1].routes[0].target.node, 1u);
}

// Dragging from either end must give the same cable, running from the output to the input, with
// scale 1 and offset 0. The function returns the cable or an error.
TEST(DesignEditTest, ConnectPortsInEitherOrder) {
  Patch patch = synth::build_preset_modular_warm_poly();
  const PortRef output{1, 0, PortDirection::Output};
  const PortRef input{4, 0, PortDirection::Input};
  const auto forward = connect_ports(patch, output, input);
  const auto backward = connect_ports(patch, input, output);
  ASSERT_TRUE(forward);
  ASSERT_TRUE(backward);
  const synth::Cable expected{
      {1, 0}, {4, 0}, MappingValue::binary32(1.0f), MappingValue::binary32(0.0f)};
  EXPECT_EQ(*forward, expected);
  EXPECT_EQ(*backward, expected);

  // From here on the patch uses binary64 mappings, and a new cable must carry its scale and offset
  // in that form. A binary32 default would not match the patch's mapping precision.
  apply_precision_selection(patch, MappingPrecisionSelection{true});
  const auto wide = connect_ports(patch, input, output);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->scale, MappingValue::binary64(1.0));
  EXPECT_EQ(wide->offset, MappingValue::binary64(0.0));

  struct Case {
    PortRef a;
    PortRef b;
    const char* message;
  };
  // Two outputs and two inputs share one message. The other two cases have proper directions, so
  // they get past that rule and fail on the port or the node.
  const Case cases[] = {
      {output, PortRef{2, 0, PortDirection::Output}, "connect an output to an input"},
      {input, PortRef{3, 0, PortDirection::Input}, "connect an output to an input"},
      {output, PortRef{4, 200, PortDirection::Input}, "unknown port"},
      {PortRef{42, 0, PortDirection::Output}, input, "unknown port node"},
  };
  for (const Case& c : cases) {
    const auto cable = connect_ports(patch, c.a, c.b);
    ASSERT_FALSE(cable);
    EXPECT_EQ(std::get<AuthoringError::Invalid>(cable.error().kind).message, c.message);
  }
}

TEST(DesignEditTest, ModuleTemplatesListTheFixedEntriesThenFurtherBanks) {
  Patch patch = synth::build_preset_modular_warm_poly();
  const auto plain = module_templates(patch);
  // Must stop the test on a mismatch, because the loop below indexes `labels` by the size of
  // `plain` and would read past the array if there were more entries.
  ASSERT_EQ(plain.size(), 38u);
  const char* const labels[] = {"Performance",
                                "Oscillator",
                                "Sync oscillator",
                                "Multi-wave oscillator",
                                "Unison stack",
                                "FM operator",
                                "Additive",
                                "Spectral morph",
                                "Wavetable",
                                "LFO",
                                "ADSR envelope",
                                "DAHDSR contour",
                                "Multi-segment function",
                                "SVF filter",
                                "State-variable filter",
                                "Ladder filter",
                                "Filter bank",
                                "Comb resonator",
                                "Wavefolder",
                                "Mixer",
                                "VCA",
                                "Math",
                                "White noise",
                                "Colored noise",
                                "Physical noise",
                                "Sample and hold",
                                "Trigger delay",
                                "Sample/track bank",
                                "Slew",
                                "Step sequencer",
                                "Musical clock",
                                "Sequential switch",
                                "Three-row control sequencer",
                                "Unit delay",
                                "Constant",
                                "Stereo output",
                                "Sample player",
                                "Granular"};
  for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(plain[i].label, labels[i]);
  // Without assets, the asset modules and the output cannot be added.
  for (std::size_t i : {7u, 8u, 35u, 36u, 37u}) EXPECT_FALSE(plain[i].module) << labels[i];
  EXPECT_EQ(plain[1].module, (NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}}));
  EXPECT_EQ(plain[4].module, (NodeKind{NodeKind::Unison{synth::Waveform::Saw, 4}}));
  EXPECT_EQ(plain[12].module,
            (NodeKind{NodeKind::FunctionGenerator{6, synth::FunctionGeneratorMode::Gated}}));
  EXPECT_EQ(plain[17].module, (NodeKind{NodeKind::CombResonator{20, synth::CombMode::Feedback}}));
  EXPECT_EQ(plain[28].module, (NodeKind{NodeKind::Slew{synth::SlewMode::Exponential}}));

  // Makes a spectrum with one frame of `partials` default partials. The number of partials is what
  // decides whether a spectral morph can use it.
  const auto spectrum = [](synth::SpectrumId id, std::size_t partials) {
    return synth::SpectrumSpec{id, {std::vector<synth::SpectralPartial>(partials)}};
  };
  // The ids are deliberately out of order. The first bank, 5, fills the fixed sample player and
  // granular entries, and the others follow as 9 and then 2, so the list keeps the patch's order
  // and does not sort by id.
  for (synth::SampleId id : {5u, 9u, 2u}) {
    patch.samples.push_back(synth::SampleSpec{id, 48000, 440.0f, 1, {0.0f}, {}, {}});
  }
  patch.wavetables = {small_wavetable(4), small_wavetable(6)};
  // Tries both sides of the size limit: 64 partials are accepted and 65 are not. Spectrum 3 fills
  // the fixed entry at index 7, 7 is passed over, and 8 becomes an extra entry.
  patch.spectra = {spectrum(3, 12), spectrum(7, 65), spectrum(8, 64)};
  const auto rich = module_templates(patch);
  std::vector<std::string> extra;
  // The 38 fixed entries keep their places when assets are present, so extras start at index 38:
  // four for samples 9 and 2, then wavetable 6 at 42 and spectrum 8 at 43.
  for (std::size_t i = 38; i < rich.size(); ++i) extra.push_back(rich[i].label);
  EXPECT_EQ(extra, (std::vector<std::string>{
                       "Sample player \u00b7 bank #9", "Granular \u00b7 bank #9",
                       "Sample player \u00b7 bank #2", "Granular \u00b7 bank #2",
                       "Wavetable \u00b7 bank #6", "Spectral morph \u00b7 bank #8"}));
  // The morph takes its partial count from the spectrum, 12 here and 64 for spectrum 8 below,
  // followed by the spectrum's id.
  EXPECT_EQ(rich[7].module,
            (NodeKind{NodeKind::SpectralMorph{12, 3, synth::SpectralInterpolation::Polar}}));
  EXPECT_EQ(rich[8].module, (NodeKind{NodeKind::Wavetable{4}}));
  EXPECT_EQ(rich[36].module, (NodeKind{NodeKind::SamplePlayer{5}}));
  EXPECT_EQ(rich[37].module, (NodeKind{NodeKind::Granular{5, 16}}));
  EXPECT_EQ(rich[41].module, (NodeKind{NodeKind::Granular{2, 16}}));
  EXPECT_EQ(rich[43].module,
            (NodeKind{NodeKind::SpectralMorph{64, 8, synth::SpectralInterpolation::Polar}}));

  // A first spectrum whose first frame is too large offers no spectral morph.
  patch.spectra = {spectrum(7, 65)};
  EXPECT_FALSE(module_templates(patch)[7].module);
}

// Pins the laws a new node receives. Some depend on the node kind alone, others also on the patch:
// numerics are widened when the patch already works in binary64 and the kind supports it.
TEST(DesignEditTest, DefaultNodeLaws) {
  Patch legacy;
  Patch wide;
  wide.signal_precision = synth::NumericPrecision::Binary64;
  wide.parameter_precision = synth::NumericPrecision::Binary64;
  using synth::NodeNumerics;
  using synth::RecurrenceLaw;

  const auto oscillator = NodeKind{NodeKind::Oscillator{synth::Waveform::Saw}};
  // An oscillator gets the accurate phase law and binary64 tuning even in a legacy patch;
  // `oscillator_precision` is the field that follows the patch. Comparing the address with `&wide`
  // tells the two passes apart.
  for (const Patch* patch : {&legacy, &wide}) {
    const auto node = default_node(3, oscillator, *patch);
    EXPECT_EQ(node.id, 3u);
    EXPECT_EQ(node.kind, oscillator);
    EXPECT_TRUE(node.parameters.empty());
    EXPECT_EQ(node.parameters.domain(), synth::ParameterDomain::Binary32);
    EXPECT_FALSE(node.stochastic_identity);
    EXPECT_EQ(node.phase_source_law, synth::PhaseSourceLaw::LegacyPoint);
    EXPECT_EQ(node.oscillator_phase_law, RecurrenceLaw::Accurate);
    EXPECT_EQ(node.oscillator_tuning_law, synth::NumericPrecision::Binary64);
    EXPECT_EQ(node.oscillator_precision,
              patch == &wide ? NodeNumerics::Binary64 : NodeNumerics::Original);
    EXPECT_FALSE(node.sync_filter);
  }
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::Lfo{}}, legacy).lfo_phase_law,
            RecurrenceLaw::Accurate);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::Envelope{}}, legacy).envelope_law,
            RecurrenceLaw::Accurate);
  EXPECT_TRUE(default_node(1, NodeKind{NodeKind::SyncOscillator{}}, legacy).sync_filter);
  EXPECT_TRUE(default_node(1, NodeKind{NodeKind::MultiWaveOscillator{}}, legacy).sync_filter);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::FmOperator{}}, wide).fm_numerics,
            NodeNumerics::Binary64);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::FmOperator{}}, legacy).fm_numerics,
            NodeNumerics::Original);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::LadderFilter{}}, wide).filter_numerics,
            NodeNumerics::Binary64);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::StateVariableFilter{}}, wide).filter_numerics,
            NodeNumerics::Binary64);
  // The plain filter keeps `Original` in a wide patch, in line with the edit that refuses filter
  // numerics on this kind. Widening it here would give new nodes a setting they may not have.
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::Filter{}}, wide).filter_numerics,
            NodeNumerics::Original);
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::FunctionGenerator{6, {}}}, wide).function_numerics,
            NodeNumerics::Binary64);
  // Only signal and parameter precision together widen the node laws.
  Patch half = legacy;
  half.signal_precision = synth::NumericPrecision::Binary64;
  EXPECT_EQ(default_node(1, NodeKind{NodeKind::FmOperator{}}, half).fm_numerics,
            NodeNumerics::Original);
  // A VCA has no oscillator, LFO or sync filter, so those fields must keep their legacy values
  // even in a wide patch. Otherwise an unrelated node would carry newer laws for nothing.
  const auto vca = default_node(1, NodeKind{NodeKind::Vca{}}, wide);
  EXPECT_EQ(vca.oscillator_phase_law, RecurrenceLaw::LegacyF32);
  EXPECT_EQ(vca.lfo_phase_law, RecurrenceLaw::LegacyF32);
  EXPECT_FALSE(vca.sync_filter);
}

// Every default node is accepted by an AddNode edit and then by the compiler,
// so the laws it gets and the schema version the edit raises agree.
TEST(DesignEditTest, DefaultNodesOfEveryTemplateAreAccepted) {
  Patch patch = synth::build_preset_modular_warm_poly();
  for (const auto& entry : module_templates(patch)) {
    // Entries without a module have nothing to add. For this preset they are the asset modules and
    // the stereo output, so this test does not cover them.
    if (!entry.module) continue;
    // A new copy for each template keeps the added nodes apart: id 100 is free every time, and a
    // failure belongs to one template.
    Patch edited = patch;
    const auto added = apply_design_edit(
        edited, DesignEdit{DesignEdit::AddNode{default_node(100, *entry.module, edited)}});
    // Does not stop at a failure, so one run reports all templates that are refused, with their
    // labels.
    EXPECT_TRUE(added) << entry.label << ": " << failure_text(added);
    const auto program = synth::compile_patch(edited);
    EXPECT_TRUE(program) << entry.label << ": "
                         << (program ? "" : synth::fmt_patch_document_error(program.error()));
  }
}

}  // namespace
}  // namespace veltrane::sound
