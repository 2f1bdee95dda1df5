/*
 * Checks the built-in preset builders, first all together through one table and then singly. Each
 * table row drives the parameterised tests, which build a fresh patch and take it through the
 * compiler's front end, a full compile with and without a storage budget, a round trip through its
 * JSON document and a check of the fields the presets share. A separate test hashes the encoded
 * documents against the digests in the same table. The later tests pin the nodes, cables and
 * values of single presets, in places by editing one preset until it must equal another.
 */
#include "core/synth/presets/graph_presets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/digest/sha256.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/admission.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/compile/graph_assembly.hpp"
#include "core/synth/compile/modulation_binding.hpp"
#include "core/synth/kinds/node_kind.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/preset_assets.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;

struct PresetCase {
  std::string_view id;  // test name
  // A function pointer rather than a finished patch, so each test builds its own copy and may
  // change it without touching the others.
  Patch (*build)();
  std::string_view name;
  // SHA-256 of the encoded patch as this build writes it; a change to any
  // preset byte shows here.
  std::string_view digest;
};

// Test names show the preset's name, the same in every build.
void PrintTo(const PresetCase& preset, std::ostream* out) { *out << preset.name; }

// The array's size is written out: a new row needs the count raised or it will not compile, while
// a count that is too high leaves a last row whose build pointer is null.
const std::array<PresetCase, 17> kPresets{{
    {"WarmPoly", build_preset_modular_warm_poly, "Modular warm poly",
     "62c4b872625cd32d2ee9e06fa5e9feeff4bcc5578ab4728b4c17d2343a7de12a"},
    {"PartialContours", build_preset_modulated_partial_contours, "Modulated partial contours",
     "e0cec176b7c76e2e6ad99e365ca358be3edd0c178d605d2e99a13359df5853a7"},
    {"WaveBlend", build_preset_shared_phase_wave_blend, "Shared-phase wave blend",
     "260860d4e1c50de990acb08de38fc45b0446028688ecddd767914a247b7a969e"},
    {"FoldedSine", build_preset_folded_sine_contours, "Folded sine contours",
     "696450b863497137beefc4185f656c97c28d95d912af6342bf51c38876e82760"},
    {"SpectrumPad", build_preset_modular_spectrum_pad, "Modular spectrum pad",
     "c41535868939ac4822982c871444f8cf018fb0c7bf8e5b4fc5283ea39b9f9be7"},
    {"PhaseBell", build_preset_modular_phase_bell, "Modular phase bell",
     "be1a52cfb4aef59254f88f7c11c05e4f8a6a1d2917ca2d57f248a85729b4af7e"},
    {"ControlBank", build_preset_clocked_control_bank, "Clocked control bank",
     "cc36b357ff19d75b7dd7f990681e30b50e305d0bb1169a1e03f16e6c3804a106"},
    {"EightStep", build_preset_project_synced_eight_step_sequence,
     "Project-synced eight-step sequence",
     "2b860f299bad5553d08328e3b2db4491cd26657a2b40b03693abae2ea4a2b357"},
    {"DelayedPulse", build_preset_delayed_pulse_contours, "Delayed pulse contours",
     "2d3f74d3c3e0b6c118070b94169799a7093878a4facccb2d699b978ef14846c9"},
    {"StateVariable", build_preset_modular_state_variable_voice, "Modular state-variable voice",
     "9764d985a9219ddbc10e88a751f83a150f392a12337ffb74e4253e71d543b14d"},
    {"ThreeRow", build_preset_three_row_control_sequence, "Three-row control sequence",
     "638b678c21fcdfff9c8b6b0185e1bf8715033736fb37c66f66859b82b7cd64c2"},
    {"SyncLead", build_preset_fractional_sync_lead, "Fractional sync lead",
     "7de13192f3b9612066e14e04b84a607f2d40af465e67c09b01a4b56be4bce8b5"},
    {"ColoredNoise", build_preset_modular_colored_noise, "Modular colored noise",
     "3eb51e921050603f0fdfaad4194349b36e4c7a2afd8139fa51c9b419fd689cb3"},
    {"PhysicalNoise", build_preset_modular_physical_hz_noise, "Modular physical-Hz noise",
     "121cb26ab2746443f38a289d52754cd392fc66dffaad028cfd76a6e15fe06ba7"},
    {"PitchRouting", build_preset_sequential_pitch_routing, "Sequential pitch routing",
     "bebeaca0721989e1a661a9d9769315ba6526d2b2eb36836bb3772702331562cb"},
    {"Unison", build_preset_modular_independent_unison, "Modular independent unison",
     "3f33948ed57f056511510e344c6cbe3872994206b1fe50afde7d314c1f2f19fa"},
    {"MonoLead", build_preset_monophonic_stacked_lead, "Monophonic stacked lead",
     "ff60058ac2c576745061fee59b7ccf98e93aca67f8f1cc3d48c69dfef2035789"},
}};

std::string display(const PatchDocumentError& error) { return fmt_patch_document_error(error); }

// The compiler's front end as far as it stands: admission, graph assembly,
// modulation and macro binding. Empty on success, else the refusal's text.
std::string front_end_refusal(const Patch& patch) {
  // The stages run in the compiler's order and stop at the first refusal. Both bindings read the
  // nodes of the assembled plan, so the plan has to be known good before either is called.
  if (auto tuning = admit_patch_for_compile(patch); !tuning) return display(tuning.error());
  auto plan = assemble_graph_plan(patch);
  if (!plan) return display(plan.error());
  if (auto binding = bind_modulation(patch, plan->nodes); !binding) {
    return display(binding.error());
  }
  if (auto macros = bind_macros(patch, plan->nodes); !macros) return display(macros.error());
  return {};
}

bool is_binary32(const MappingValue& value) { return !value.is_binary64(); }

class GraphPresetTest : public testing::TestWithParam<PresetCase> {};

TEST_P(GraphPresetTest, PassesTheCompilerFrontEnd) {
  const Patch patch = GetParam().build();
  EXPECT_EQ(patch.name, GetParam().name);
  // Comparing the text with an empty string, instead of testing a flag, makes a failure print the
  // refusal itself.
  EXPECT_EQ(front_end_refusal(patch), "");
}

// Every preset compiles into a program, without a budget and inside one,
// and dropping the program gives the budget back.
TEST_P(GraphPresetTest, CompilesIntoAProgram) {
  const Patch patch = GetParam().build();
  auto unbudgeted = compile_patch(patch);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // result that holds a program.
  ASSERT_TRUE(unbudgeted.has_value()) << display(unbudgeted.error());
  auto budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  {
    // The program lives in this inner block. Leaving the block destroys it, and only then can the
    // check below see whether its storage went back to the budget.
    auto budgeted = compile_patch(patch, nullptr, budget);
    ASSERT_TRUE(budgeted.has_value()) << display(budgeted.error());
    // The program's own storage, plus its assets' payloads when it has any.
    const storage::StorageSize retained = budget->retained();
    const storage::StorageSize program = (*budgeted)->storage_size;
    if (patch.wavetables.empty() && patch.spectra.empty() && patch.samples.empty()) {
      EXPECT_EQ(retained, program);
    } else {
      // The payload sizes are not known here, so with assets the test asks only that the budget
      // holds more bytes than the program's own storage.
      EXPECT_GT(retained.bytes, program.bytes);
    }
  }
  // A default StorageSize is the empty amount: nothing may stay charged once the program is gone,
  // whether it had assets or not.
  EXPECT_EQ(budget->retained(), storage::StorageSize{});
}

TEST_P(GraphPresetTest, ReadsBackFromItsDocument) {
  const Patch patch = GetParam().build();
  const auto text = encode_patch_json(patch);
  ASSERT_TRUE(text) << display(text.error());
  const auto decoded = decode_patch_json(*text);
  ASSERT_TRUE(decoded) << display(decoded.error());
  EXPECT_EQ(*decoded, patch);
  // Equality forgives the sign of zero; the bytes do not.
  EXPECT_EQ(encode_patch_json(*decoded), text);
}

// The fields every preset shares, and the binary32 form of every authored
// number.
TEST_P(GraphPresetTest, KeepsTheSharedDocumentFields) {
  const Patch patch = GetParam().build();
  EXPECT_EQ(patch.schema_version, 27u);
  EXPECT_EQ(patch.control_precision, ControlPrecision::Precise);
  EXPECT_EQ(patch.signal_precision, NumericPrecision::LegacyF32);
  EXPECT_EQ(patch.parameter_precision, NumericPrecision::LegacyF32);
  EXPECT_EQ(patch.target_precision, NumericPrecision::LegacyF32);
  EXPECT_EQ(patch.mapping_precision, NumericPrecision::LegacyF32);
  EXPECT_EQ(patch.voice_envelope_law, RecurrenceLaw::LegacyF32);
  EXPECT_TRUE(patch.tuning.is_equal_temperament());
  EXPECT_EQ(patch.tuning_controls, TuningControls{});
  EXPECT_FALSE(patch.control_memory.has_value());
  // Wavetables are left out of these checks because the spectrum pad carries one. With spectra and
  // samples empty in each preset, wavetables alone lead to the asset branch of the compile test.
  EXPECT_TRUE(patch.spectra.empty());
  EXPECT_TRUE(patch.samples.empty());
  for (const NodeSpec& node : patch.nodes) {
    SCOPED_TRACE(node.id);
    // No stochastic identity: the node id is the random origin.
    EXPECT_FALSE(node.stochastic_identity.has_value());
    EXPECT_FALSE(node.sync_filter.has_value());
    // Copies only the id, kind and parameters into a default node. Equality then shows that each
    // other field that the comparison covers still has its default, without naming those fields
    // here.
    NodeSpec defaults;
    defaults.id = node.id;
    defaults.kind = node.kind;
    defaults.parameters = node.parameters;
    EXPECT_EQ(node, defaults);
    EXPECT_EQ(node.parameters.domain(), ParameterDomain::Binary32);
  }
  for (const Cable& cable : patch.cables) {
    EXPECT_TRUE(is_binary32(cable.scale) && is_binary32(cable.offset));
  }
  // A modulation's offset has to be zero, while a cable's offset may take any value as long as it
  // is binary32.
  for (const ParameterModulation& modulation : patch.modulations) {
    EXPECT_TRUE(is_binary32(modulation.scale));
    EXPECT_EQ(modulation.offset, MappingValue::binary32(0.0f));
  }
  for (const MacroSpec& macro : patch.macros) {
    EXPECT_TRUE(is_binary32(macro.value));
    for (const MacroRoute& route : macro.routes) EXPECT_TRUE(is_binary32(route.depth));
  }
}

// Makes one instance of each test per table row, with names such as
// Builtin/GraphPresetTest.PassesTheCompilerFrontEnd/WarmPoly. GoogleTest wants these suffixes
// unique and free of spaces and hyphens, which is why a row has an id besides its display name.
INSTANTIATE_TEST_SUITE_P(Builtin, GraphPresetTest, testing::ValuesIn(kPresets),
                         [](const testing::TestParamInfo<PresetCase>& info) {
                           return std::string(info.param.id);
                         });

// One test for all digests, so that a changed build prints every new line
// of the table at once.
TEST(GraphPresets, EncodedDocumentsKeepTheirDigests) {
  std::string table;
  bool all_match = true;
  for (const PresetCase& preset : kPresets) {
    const auto text = encode_patch_json(preset.build());
    ASSERT_TRUE(text) << preset.id;
    const std::string digest = digest::to_hex(digest::sha256(*text));
    // A mismatch is only noted, so the loop goes on and the table gets a line for each preset.
    // After an intended change to a preset, the new digest can be copied from that output into its
    // row.
    all_match = all_match && digest == preset.digest;
    table += "    " + std::string(preset.id) + ": \"" + digest + "\"\n";
  }
  EXPECT_TRUE(all_match) << "digests of this build:\n" << table;
}

// Builds a cable in the binary32 form, with scale 1 and offset 0 unless given, so the expected
// lists show only what differs. cable(5, 0, 4, 1, 30.0f) runs from port 0 of node 5 to port 1 of
// node 4 with scale 30.
Cable cable(NodeId from, std::uint8_t from_port, NodeId to, std::uint8_t to_port,
            float scale = 1.0f, float offset = 0.0f) {
  return Cable{{from, from_port},
               {to, to_port},
               MappingValue::binary32(scale),
               MappingValue::binary32(offset)};
}

// Keeps the order of the node list, so comparing the result pins positions as well as ids.
std::vector<NodeId> node_ids(const Patch& patch) {
  std::vector<NodeId> ids;
  for (const NodeSpec& node : patch.nodes) ids.push_back(node.id);
  return ids;
}

float authored(const NodeSpec& node, ParameterId key) {
  const auto value = parameter_values_get(node.parameters, key);
  // A missing value has to be reported here. The function then returns 0, which some callers
  // expect as the real value, such as the first pitch of the eight-step sequence, and their
  // comparison would pass.
  if (!value) ADD_FAILURE() << "no value for " << parameter_debug(key);
  return value ? static_cast<float>(value->widened()) : 0.0f;
}

// The check above must be able to fail: a base patch with a cable into a
// port its mixer lacks, or a macro on a parameter its filter lacks, is refused.
TEST(GraphPresets, FrontEndRefusesABrokenPreset) {
  // Each broken patch starts from a fresh base, so the refusal is due to its one edit and not to
  // the edit before it.
  Patch bad_port = build_preset_modular_warm_poly();
  bad_port.cables.push_back(cable(1, 0, 3, 99));
  EXPECT_NE(front_end_refusal(bad_port), "");
  Patch bad_route = build_preset_modular_warm_poly();
  // Only the parameter of the route's target is replaced; the node it points to stays the same.
  bad_route.macros[0].routes[0].target.parameter = ParameterId::fixed(K::UnisonDetune);
  EXPECT_NE(front_end_refusal(bad_route), "");
}

TEST(GraphPresets, BasePatchIsSixNodesFiveCablesAndOneMacro) {
  const Patch patch = build_preset_modular_warm_poly();
  // The extra parentheses around the vector stop the preprocessor from taking the commas inside
  // its braces as separate macro arguments.
  EXPECT_EQ(node_ids(patch), (std::vector<NodeId>{1, 2, 3, 4, 5, 6}));
  // Nodes 1 and 2 feed the mixer 3, which feeds the filter 4 and then the output 6; node 5 reaches
  // the filter's port 1 with scale 30. The comparison is by position, so the order of the cables
  // counts too.
  EXPECT_EQ(patch.cables,
            (std::vector<Cable>{cable(1, 0, 3, 0), cable(2, 0, 3, 1), cable(3, 0, 4, 0),
                                cable(5, 0, 4, 1, 30.0f), cable(4, 0, 6, 0)}));
  ASSERT_EQ(patch.macros.size(), 1u);
  EXPECT_EQ(patch.macros[0].name, "Brightness");
  EXPECT_EQ(patch.output, 6u);
  EXPECT_EQ(patch.voice, (VoiceConfig{AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f}, 1.0f, 0.5f}));
  EXPECT_EQ(patch.quality, RenderQuality::X1);
  EXPECT_FALSE(patch.play_mode.is_monophonic());
  EXPECT_TRUE(patch.modulations.empty());
  EXPECT_TRUE(patch.wavetables.empty());
}

TEST(GraphPresets, EightStepSequenceHasEighteenNodesWithConstantPitches) {
  const Patch patch = build_preset_project_synced_eight_step_sequence();
  // Has to stop the test on a wrong size, because the loop below reads the list up to position 17.
  ASSERT_EQ(patch.nodes.size(), 18u);
  EXPECT_EQ(node_ids(patch),
            (std::vector<NodeId>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  constexpr std::array<float, 8> kPitches{0, 7, 12, 3, 10, 7, 14, 12};
  for (std::size_t i = 0; i < kPitches.size(); ++i) {
    // Ids start at 1 and positions at 0, so positions 10 to 17 hold nodes 11 to 18. For i = 2 this
    // is node 13 with pitch 12, wired to port 4 + 2 = 6 of node 8.
    const NodeSpec& constant = patch.nodes[10 + i];
    EXPECT_EQ(constant.kind.tag(), NodeKindTag::Constant);
    EXPECT_EQ(authored(constant, ParameterId::fixed(K::Value)), kPitches[i]);
    const Cable to_switch = cable(constant.id, 0, 8, static_cast<std::uint8_t>(4 + i));
    // A count of exactly one catches a doubled cable as well as a missing one.
    EXPECT_EQ(std::count(patch.cables.begin(), patch.cables.end(), to_switch), 1) << i;
  }
  // The filter now reaches the output through the VCA only.
  EXPECT_EQ(std::count(patch.cables.begin(), patch.cables.end(), cable(4, 0, 6, 0)), 0);
  EXPECT_TRUE(patch.macros.size() == 1 && patch.macros[0].name == "Brightness");
}

TEST(GraphPresets, PhysicalHzNoiseDiffersFromColoredNoiseOnlyInNameAndKind) {
  const Patch physical = build_preset_modular_physical_hz_noise();
  Patch colored = build_preset_modular_colored_noise();
  // Both kinds are checked before one is copied over the other below; after that copy the
  // comparison of the whole patches could no longer show a wrong kind.
  ASSERT_EQ(colored.nodes[0].kind, NodeKind{NodeKind::ColoredNoise{17}});
  EXPECT_EQ(physical.nodes[0].kind, NodeKind{NodeKind::PhysicalNoise{17}});
  colored.name = physical.name;
  colored.nodes[0].kind = physical.nodes[0].kind;
  EXPECT_EQ(colored, physical);
}

TEST(GraphPresets, ColoredNoiseKeepsItsExactMacroValue) {
  const Patch patch = build_preset_modular_colored_noise();
  ASSERT_EQ(patch.macros.size(), 1u);
  // get_if gives null when the value is held in another form, so the assertion after it guards the
  // reads that follow.
  const auto* value = std::get_if<MappingValue::Binary32>(&patch.macros[0].value.number);
  ASSERT_NE(value, nullptr);
  // The bit pattern is the strict check. Floats near 0.249 lie about 1.5e-8 apart, so the
  // tolerance of 5e-8 on the next line would let a change of up to three steps pass; that line
  // gives the value in readable decimal.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value->value), 0x3E7F1EFFu);
  EXPECT_NEAR(value->value, 0.2491417, 5e-8);
  EXPECT_EQ(patch.output, 2u);
  EXPECT_EQ(patch.voice, (VoiceConfig{AdsrConfig{0.5f, 1.0f, 1.0f, 5.0f}, 0.0f, 0.125f}));
}

TEST(GraphPresets, MonophonicLeadKeepsTheUnisonGraph) {
  const Patch lead = build_preset_monophonic_stacked_lead();
  Patch unison = build_preset_modular_independent_unison();
  EXPECT_EQ(lead.nodes, unison.nodes);
  EXPECT_EQ(lead.cables, unison.cables);
  EXPECT_EQ(lead.macros, unison.macros);
  EXPECT_FALSE(unison.play_mode.is_monophonic());
  // Stops the test before std::get, which throws if the mode holds another alternative.
  ASSERT_TRUE(lead.play_mode.is_monophonic());
  const MonoConfig& mono = std::get<PlayMode::Monophonic>(lead.play_mode.mode).config;
  EXPECT_EQ(mono.priority, NotePriority::Last);
  EXPECT_FALSE(mono.legato);
  EXPECT_EQ(mono.velocity, LegatoVelocity::FollowNote);
  EXPECT_EQ(mono.glide_application, GlideApplication::Always);
  EXPECT_EQ(mono.glide.law, (Glide{Glide::Linear{24.0f, 48.0f}}.law));
  // Nothing else changes.
  unison.name = lead.name;
  // With the name and play mode copied over, the two patches must be equal, so a difference in any
  // other compared field fails here. The checks on the unison's own play mode have to come before
  // this line.
  unison.play_mode = lead.play_mode;
  EXPECT_EQ(unison, lead);
}

TEST(GraphPresets, UnisonVoicesFollowTheirFineAndLevelPatterns) {
  // Held by value because the patch is a temporary that is gone after this statement; a reference
  // to its node would dangle.
  const NodeSpec unison = build_preset_modular_independent_unison().nodes.at(0);
  // The fine values repeat every three voices and the levels every four. Voice 5 has fine 1, as 5
  // mod 3 is 2, and level 0.8, as 5 mod 4 is 1.
  constexpr std::array<float, 8> kFine{-1, 0, 1, -1, 0, 1, -1, 0};
  constexpr std::array<float, 8> kLevel{0.7f, 0.8f, 0.9f, 1.0f, 0.7f, 0.8f, 0.9f, 1.0f};
  for (std::uint8_t i = 0; i < 8; ++i) {
    EXPECT_EQ(authored(unison, ParameterId::member(K::UnisonFine, i)), kFine[i]) << int{i};
    EXPECT_EQ(authored(unison, ParameterId::member(K::UnisonLevel, i)), kLevel[i]) << int{i};
  }
  // Sixteen entries are the eight fine and eight level values checked above; the other four belong
  // to the node as a whole, so an extra or lost entry shows here.
  EXPECT_EQ(unison.parameters.size(), 4u + 16u);
}

// Replacing a node keeps its list position; removing one takes its cables.
TEST(GraphPresets, DerivedPresetsEditTheBaseInPlace) {
  const Patch blend = build_preset_shared_phase_wave_blend();
  EXPECT_EQ(node_ids(blend), (std::vector<NodeId>{1, 3, 4, 5, 6}));
  // Node 2 is gone along with its cable, the base's other cables keep their order and the new ones
  // follow at the end. The four scales into the mixer, 0.35, 0.25, 0.15 and 0.25, add up to 1.
  EXPECT_EQ(blend.cables, (std::vector<Cable>{cable(1, 0, 3, 0, 0.35f), cable(3, 0, 4, 0),
                                              cable(5, 0, 4, 1, 30.0f), cable(4, 0, 6, 0),
                                              cable(1, 1, 3, 1, 0.25f), cable(1, 2, 3, 2, 0.15f),
                                              cable(1, 3, 3, 3, 0.25f)}));

  const Patch folded = build_preset_folded_sine_contours();
  EXPECT_EQ(node_ids(folded), (std::vector<NodeId>{1, 3, 4, 5, 6, 7, 8}));
  // The mixer's first input now comes from node 7, and the last cable feeds node 7 from node 1, so
  // node 7 sits between the two. Five base cables, less the one from node 2, plus this new one
  // make five again.
  EXPECT_EQ(folded.cables.front(), cable(7, 0, 3, 0));
  EXPECT_EQ(folded.cables.back(), cable(1, 0, 7, 0));
  EXPECT_EQ(folded.cables.size(), 5u);

  const Patch svf = build_preset_modular_state_variable_voice();
  EXPECT_EQ(node_ids(svf), (std::vector<NodeId>{1, 2, 3, 4, 5, 6}));
  // Position 3 is node 4, the base's filter: its kind changed while its id and place in the list
  // did not.
  EXPECT_EQ(svf.nodes[3].kind.tag(), NodeKindTag::StateVariableFilter);

  const Patch pad = build_preset_modular_spectrum_pad();
  EXPECT_EQ(node_ids(pad), (std::vector<NodeId>{1, 2, 3, 4, 6}));
  ASSERT_EQ(pad.wavetables.size(), 1u);
  EXPECT_EQ(pad.wavetables[0].id, 1u);
  // The patch must carry the same frames the asset function returns, compared in full and not just
  // by count.
  EXPECT_EQ(pad.wavetables[0].frames, spectrum_pad_wavetable_frames());
}

}  // namespace
}  // namespace veltrane::synth
