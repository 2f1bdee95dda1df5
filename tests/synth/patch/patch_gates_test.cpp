/*
 * Checks which patches validate_patch_numeric_precision admits, which rule it reports when it
 * refuses one, and what schema version the admitted copy carries. Nearly every test starts from a
 * minimal valid patch, applies a small edit and compares the whole message, so the tables also pin
 * the order in which rules are tried. Precision rules come before feature gates, and newer feature
 * gates come before older ones. Admitted patches below schema 27 are raised to 27, and later
 * versions are kept. The last test covers the separate conversion of mapping values between
 * binary32 and binary64.
 */
#include "core/synth/patch/patch_gates.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::make_fully_binary64;
using test::minimal_patch;
using test::node_of;

// Folds the outcome into one string so that a table row can hold either result. A refusal keeps
// its "invalid modular patch: " prefix, which callers must include in what they expect. The
// normalised patch is dropped, so tests that need its schema version call the validator
// themselves.
std::string decode_message(const Patch& patch) {
  auto result = validate_patch_numeric_precision(patch);
  if (result) return "ok";
  return fmt_patch_document_error(result.error());
}

// The id comes from the node count before the push: in a minimal patch the first added node gets
// 101 and the next 102. That keeps clear of the output node's id 0 and stays unique as long as
// nodes are only appended. The node is not cabled to anything.
void add_node(Patch& patch, NodeKindTag tag) {
  patch.nodes.push_back(node_of(static_cast<NodeId>(patch.nodes.size() + 100), tag));
}

// Leaves the routes empty; cases that test a route depth push one afterwards.
MacroSpec macro(MacroId id, MappingValue value) {
  MacroSpec result;
  result.id = id;
  result.name = "M";
  result.value = value;
  return result;
}

// The source is fixed at port 0 of node 0, the output node, since these gates look at the target
// port and the scalars rather than at sensible wiring. The binary32 defaults suit a patch with
// legacy mappings; under binary64 mappings both scalars must be passed as binary64, or the
// leftover default breaks the scalar rule.
Cable cable(NodeId to, std::uint8_t port, MappingValue scale = MappingValue::binary32(1.0f),
            MappingValue offset = MappingValue::binary32(0.0f)) {
  return Cable{{0, 0}, {to, port}, scale, offset};
}

// The version is the first schema that may hold the feature, so the test derives both of its
// patches from this one number. The message is stored without the common prefix, unlike in
// VersionCase.
struct FeatureRow {
  std::uint32_t version;
  std::function<void(Patch&)> add;
  const char* message;
};

// Each row's feature, alone in an otherwise valid patch.
std::vector<FeatureRow> feature_rows() {
  // Each edit must be legal at its own version apart from the feature itself, because the same
  // edit is also expected to pass there. A new row therefore must not lean on anything that a
  // later schema introduced. Several rows may share a version when different fields trigger the
  // same gate, as the three tuning rows do.
  return {
      {5, [](Patch& p) { p.tuning_controls.transpose_semitones = 1.0f; },
       "schema before 5 cannot contain tuning semantics"},
      {5, [](Patch& p) { p.tuning_controls.reference_hz = 440.0; },
       "schema before 5 cannot contain tuning semantics"},
      {5, [](Patch& p) { p.tuning.payload = TuningSpec::Scale{}; },
       "schema before 5 cannot contain tuning semantics"},
      {6, [](Patch& p) { add_node(p, NodeKindTag::Additive); },
       "schema before 6 cannot contain additive source semantics"},
      {7, [](Patch& p) { add_node(p, NodeKindTag::ContourEnvelope); },
       "schema before 7 cannot contain DAHDSR contour semantics"},
      {7,
       [](Patch& p) {
         // The parameter key alone triggers this gate: it is set on the output node, with no
         // additive or contour node in the patch.
         parameter_values_set(p.nodes[0].parameters,
                              ParameterId::member(ParameterKind::PartialAttack, 3),
                              ParameterValue::binary32(1.0f));
       },
       "schema before 7 cannot contain DAHDSR contour semantics"},
      {8, [](Patch& p) { p.spectra.push_back({}); },
       "schema before 8 cannot contain spectral morph semantics"},
      {8, [](Patch& p) { add_node(p, NodeKindTag::SpectralMorph); },
       "schema before 8 cannot contain spectral morph semantics"},
      {9, [](Patch& p) { p.samples.push_back({}); },
       "schema before 9 cannot contain sampled-source semantics"},
      {9, [](Patch& p) { add_node(p, NodeKindTag::Granular); },
       "schema before 9 cannot contain sampled-source semantics"},
      {9, [](Patch& p) { add_node(p, NodeKindTag::SamplePlayer); },
       "schema before 9 cannot contain sampled-source semantics"},
      {10, [](Patch& p) { add_node(p, NodeKindTag::Unison); },
       "schema before 10 cannot contain unison semantics"},
      {11, [](Patch& p) { add_node(p, NodeKindTag::Slew); },
       "schema before 11 cannot contain slew semantics"},
      {12, [](Patch& p) { add_node(p, NodeKindTag::ColoredNoise); },
       "schema before 12 cannot contain colored-noise semantics"},
      {13, [](Patch& p) { add_node(p, NodeKindTag::PhysicalNoise); },
       "schema before 13 cannot contain physical-Hz noise semantics"},
      {14, [](Patch& p) { p.play_mode.mode = PlayMode::Monophonic{}; },
       "schema before 14 cannot contain monophonic performance semantics"},
      {15, [](Patch& p) { add_node(p, NodeKindTag::FunctionGenerator); },
       "schema before 15 cannot contain multi-segment functions"},
      {16, [](Patch& p) { add_node(p, NodeKindTag::SequentialSwitch); },
       "schema before 16 cannot contain sequential-switch semantics"},
      {17, [](Patch& p) { add_node(p, NodeKindTag::ControlSequencer); },
       "schema before 17 cannot contain control-sequencer semantics"},
      {18, [](Patch& p) { add_node(p, NodeKindTag::TriggerDelay); },
       "schema before 18 cannot contain trigger-delay semantics"},
      {19, [](Patch& p) { add_node(p, NodeKindTag::SampleHoldBank); },
       "schema before 19 cannot contain sample/hold-bank semantics"},
      {20, [](Patch& p) { add_node(p, NodeKindTag::SyncOscillator); },
       "schema before 20 cannot contain synchronized-oscillator semantics"},
      {21,
       [](Patch& p) {
         // The route goes from the output node to its own Level. Both scalars are binary32 to
         // match the legacy mapping law; otherwise the scalar rule would answer before the feature
         // gate.
         p.modulations.push_back({{0, 0},
                                  {0, ParameterId::fixed(ParameterKind::Level)},
                                  MappingValue::binary32(1.0f),
                                  MappingValue::binary32(0.0f)});
       },
       "schema before 21 cannot contain parameter modulation routes"},
      {22, [](Patch& p) { add_node(p, NodeKindTag::MusicalClock); },
       "schema before 22 cannot contain musical-clock semantics"},
      {23, [](Patch& p) { add_node(p, NodeKindTag::StateVariableFilter); },
       "schema before 23 cannot contain physical-Q multi-response SVF semantics"},
      {24, [](Patch& p) { add_node(p, NodeKindTag::MultiWaveOscillator); },
       "schema before 24 cannot contain multiwave-oscillator semantics"},
      {25, [](Patch& p) { add_node(p, NodeKindTag::Wavefolder); },
       "schema before 25 cannot contain wavefolder semantics"},
      {26, [](Patch& p) { p.control_precision = ControlPrecision::Precise; },
       "schema before 26 cannot contain precise-control semantics"},
      {27, [](Patch& p) { add_node(p, NodeKindTag::CombResonator); },
       "schema before 27 cannot contain comb-resonator semantics"},
      {28, [](Patch& p) { p.nodes[0].stochastic_identity = 5; },
       "schema before 28 cannot contain stochastic-origin semantics"},
      {29, [](Patch& p) { p.macros.push_back(macro(8, MappingValue::binary32(0.5f))); },
       "schema before 29 cannot contain wide macro identities"},
      {30,
       [](Patch& p) {
         // The reduction needs a sample bank to sit on. Banks are admitted from schema 9, so at 29
         // the bank passes and only its reduction is refused.
         p.samples.push_back({});
         p.samples.back().reduction = SampleReduction::BalancedF64;
       },
       "schema before 30 cannot contain balanced sample-reduction semantics"},
      {31, [](Patch& p) { p.nodes[0].sync_filter = SyncFilter::Triangle; },
       "schema before 31 cannot contain source-filter semantics"},
      {32, [](Patch& p) { p.nodes[0].phase_source_law = PhaseSourceLaw::Reconstructed20; },
       "schema before 32 cannot contain phase-source reconstruction semantics"},
      {33, [](Patch& p) { p.nodes[0].phase_source_law = PhaseSourceLaw::Moment20; },
       "schema before 33 cannot contain moment-source semantics"},
      {34, [](Patch& p) { p.control_memory = ControlMemory{}; },
       "schema before 34 cannot contain global control memory"},
      {35, [](Patch& p) { p.nodes[0].lfo_phase_law = RecurrenceLaw::Accurate; },
       "schema before 35 cannot contain accurate LFO phase semantics"},
      {36, [](Patch& p) { p.voice_envelope_law = RecurrenceLaw::Accurate; },
       "schema before 36 cannot contain accurate ADSR envelope semantics"},
      {36, [](Patch& p) { p.nodes[0].envelope_law = RecurrenceLaw::Accurate; },
       "schema before 36 cannot contain accurate ADSR envelope semantics"},
      {37, [](Patch& p) { p.nodes[0].oscillator_phase_law = RecurrenceLaw::Accurate; },
       "schema before 37 cannot contain accurate oscillator phase semantics"},
      {38, [](Patch& p) { p.nodes[0].oscillator_tuning_law = NumericPrecision::Binary64; },
       "schema before 38 cannot contain binary64 oscillator tuning semantics"},
      {39, [](Patch& p) { p.signal_precision = NumericPrecision::Binary64; },
       "schema before 39 cannot contain binary64 graph signal semantics"},
  };
}

// Tests both sides of each boundary, so a gate that is off by one in either direction fails. For
// the wavefolder row, schema 24 must be refused and schema 25 admitted.
TEST(PatchSchemaGates, EachFeatureIsRefusedJustBelowItsVersionAndAdmittedAtIt) {
  for (const FeatureRow& row : feature_rows()) {
    SCOPED_TRACE(row.message);
    // The lowest version in the table is 5, so the unsigned subtraction cannot wrap. A row for
    // version 1 would give schema 0, which is refused as unsupported rather than by its gate.
    Patch below = minimal_patch(row.version - 1);
    row.add(below);
    EXPECT_EQ(decode_message(below), std::string("invalid modular patch: ") + row.message);

    // Built afresh rather than by raising the version of the refused patch, so the two halves
    // share no state.
    Patch at = minimal_patch(row.version);
    row.add(at);
    auto admitted = validate_patch_numeric_precision(at);
    // Must be an assertion that stops the test, because the next line dereferences the result.
    ASSERT_TRUE(admitted) << fmt_patch_document_error(admitted.error());
    // Admission also normalises: a row for 12 comes back as 27, while a row for 34 stays 34.
    EXPECT_EQ(admitted->schema_version, std::max<std::uint32_t>(row.version, 27));
  }
}

// At schema 4 both nodes are too new: Additive needs 6 and Wavefolder needs 25. The answer names
// 25, so the gates must be tried from the newest down, and a new gate has to take its place in
// that order.
TEST(PatchSchemaGates, NewestFeatureGateDecidesWhenSeveralApply) {
  Patch patch = minimal_patch(4);
  add_node(patch, NodeKindTag::Additive);
  add_node(patch, NodeKindTag::Wavefolder);
  EXPECT_EQ(decode_message(patch),
            "invalid modular patch: schema before 25 cannot contain wavefolder semantics");
}

// Zero counts as no identity. The feature table shows that 5 is refused below schema 28, whereas
// zero passes here at 20.
TEST(PatchSchemaGates, StochasticIdentityZeroNeedsNoNewSchema) {
  Patch patch = minimal_patch(20);
  patch.nodes[0].stochastic_identity = 0;
  EXPECT_EQ(decode_message(patch), "ok");
}

// Negative zero equals positive zero in a float comparison, so a gate written with == or != would
// let -0.0f through. The two differ only in the sign bit, and the gate must see that difference.
TEST(PatchSchemaGates, TuningControlsGateTestsBitPatterns) {
  Patch negative_zero = minimal_patch(4);
  negative_zero.tuning_controls.fine_cents = -0.0f;
  EXPECT_EQ(decode_message(negative_zero),
            "invalid modular patch: schema before 5 cannot contain tuning semantics");
  // Positive zero has the same bits as the neutral setting, so it needs no tuning semantics even
  // at schema 4.
  Patch positive_zero = minimal_patch(4);
  positive_zero.tuning_controls.fine_cents = 0.0f;
  EXPECT_EQ(decode_message(positive_zero), "ok");
}

// Ports 0 to 3 of an additive node pass at schema 6, while ports 4 and 5 need the contour
// semantics of schema 7.
TEST(PatchSchemaGates, EnvelopeGateCableOnlyIntoAdditivePortFourAndBeyond) {
  for (std::uint8_t port = 0; port < 6; ++port) {
    // Schema 6 is the only version that isolates this rule: at 5 the additive node itself is
    // refused, and at 7 the contour gate no longer applies.
    Patch patch = minimal_patch(6);
    add_node(patch, NodeKindTag::Additive);
    // Takes the id from the node just added, since add_node chooses it and does not return it.
    patch.cables.push_back(cable(patch.nodes.back().id, port));
    // A port beyond the envelope gate into another kind is the compiler's concern.
    patch.cables.push_back(cable(0, 9));
    EXPECT_EQ(decode_message(patch),
              port < 4 ? std::string("ok")
                       : std::string("invalid modular patch: schema before 7 cannot contain "
                                     "DAHDSR contour semantics"))
        << int(port);
  }
}

// Here the expected text is complete, prefix included, because a row may expect either an error or
// a success with its resulting version.
struct VersionCase {
  std::uint32_t version;
  std::function<void(Patch&)> edit;
  const char* expected;  // "ok 27" style for success
};

TEST(PatchSchemaVersion, OldVersionsAreNormalisedOrRefused) {
  const auto none = [](Patch&) {};
  // Supported versions run from 1 to 46. Schema 1 to 3 have rules of their own: ladder filters are
  // refused up to 2 and filter banks up to 3. Some rows fix the order of the rules. Additive at
  // schema 1 reports the gate of schema 6, not the general schema 1 message, and binary64 targets
  // at schema 0 report the precision rule, not the unsupported version.
  const VersionCase cases[] = {
      {26, none, "ok 27"},
      {12, none, "ok 27"},
      {4, none, "ok 27"},
      {3, none, "ok 27"},
      {2, none, "ok 27"},
      {1, none, "ok 27"},
      {27, none, "ok 27"},
      {46, none, "ok 46"},
      {0, none, "invalid modular patch: unsupported schema 0"},
      {47, none, "invalid modular patch: unsupported schema 47"},
      {4294967295u, none, "invalid modular patch: unsupported schema 4294967295"},
      {1, [](Patch& p) { p.quality = RenderQuality::X2; },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { p.wavetables.push_back({}); },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add_node(p, NodeKindTag::FmOperator); },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add_node(p, NodeKindTag::Wavetable); },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add_node(p, NodeKindTag::LadderFilter); },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add_node(p, NodeKindTag::FilterBank); },
       "invalid modular patch: schema 1 cannot contain newer nodes, assets or render quality"},
      {1, [](Patch& p) { add_node(p, NodeKindTag::Additive); },
       "invalid modular patch: schema before 6 cannot contain additive source semantics"},
      {2, [](Patch& p) { p.quality = RenderQuality::X4; }, "ok 27"},
      {2, [](Patch& p) { add_node(p, NodeKindTag::LadderFilter); },
       "invalid modular patch: schema 2 cannot contain newer ladder filters or filter banks"},
      {2, [](Patch& p) { add_node(p, NodeKindTag::FilterBank); },
       "invalid modular patch: schema 2 cannot contain newer ladder filters or filter banks"},
      {3, [](Patch& p) { add_node(p, NodeKindTag::LadderFilter); }, "ok 27"},
      {3, [](Patch& p) { add_node(p, NodeKindTag::FilterBank); },
       "invalid modular patch: schema 3 cannot contain schema 4 filter banks"},
      {4, [](Patch& p) { add_node(p, NodeKindTag::FilterBank); }, "ok 27"},
      {0, [](Patch& p) { p.target_precision = NumericPrecision::Binary64; },
       "invalid modular patch: binary64 targets require schema 41, precise controls, binary64 "
       "parameters and signals"},
      {47, [](Patch& p) { add_node(p, NodeKindTag::Additive); },
       "invalid modular patch: unsupported schema 47"},
  };
  for (const VersionCase& c : cases) {
    Patch patch = minimal_patch(c.version);
    c.edit(patch);
    auto result = validate_patch_numeric_precision(patch);
    // Puts the returned version in the string, so one comparison checks both that the patch passed
    // and what it was normalised to.
    const std::string got = result ? "ok " + std::to_string(result->schema_version)
                                   : fmt_patch_document_error(result.error());
    EXPECT_EQ(got, c.expected) << "schema " << c.version;
  }
}

// The edit starts from a minimal patch at schema 27, so a case that needs a later schema must set
// it. The message is stored without the common prefix.
struct PrecisionCase {
  const char* name;
  std::function<void(Patch&)> edit;
  const char* message;  // nullptr: admitted
};

MappingValue f32(float v) { return MappingValue::binary32(v); }
MappingValue f64(double v) { return MappingValue::binary64(v); }

// Uses the lowest schema that admits binary64 mappings, with everything the mapping law asks for.
// Target precision stays legacy, since wide mappings do not depend on it. Cases call this first
// and then break one condition; called afterwards, it would undo their change.
void wide_mapping_patch(Patch& p) {
  p.schema_version = 44;
  make_fully_binary64(p);
  p.mapping_precision = NumericPrecision::Binary64;
}

// Each group holds back one requirement at a time, so the message shows which rule fired. Where a
// case breaks several rules, it fixes which is reported first.
std::vector<PrecisionCase> precision_cases() {
  constexpr const char* kTargets =
      "binary64 targets require schema 41, precise controls, binary64 parameters and signals";
  constexpr const char* kDomain = "parameter map precision does not match saved target precision";
  constexpr const char* kMappingLaw =
      "binary64 mappings require schema 44, binary64 signals and parameters";
  // One message covers both a scalar of the wrong width and a scalar out of range, so a case
  // expecting it must break only the property it means to test.
  constexpr const char* kScalar = "mapping scalar precision must match its saved mapping law";
  // The next float after 1 is about 1.00000012, and the next after 1000000 is 1000000.0625. Being
  // the smallest possible steps past the limits, they prove that the bounds are inclusive and have
  // no tolerance.
  const float above_one = std::nextafter(1.0f, 2.0f);
  const float above_million = std::nextafter(1000000.0f, 2e6f);
  return {
      {"targets at 41, all binary64",
       [](Patch& p) {
         p.schema_version = 41;
         make_fully_binary64(p);
         p.target_precision = NumericPrecision::Binary64;
         // The parameter map carries its own domain, which has to match the target precision.
         // Setting target_precision does not convert the map, so it is replaced with an empty
         // binary64 one.
         p.nodes[0].parameters = ParameterValues(ParameterDomain::Binary64);
       },
       nullptr},
      {"targets at 40",
       [](Patch& p) {
         p.schema_version = 40;
         make_fully_binary64(p);
         p.target_precision = NumericPrecision::Binary64;
         // The map is already binary64, so the schema version is the only thing wrong.
         p.nodes[0].parameters = ParameterValues(ParameterDomain::Binary64);
       },
       kTargets},
      {"targets without precise controls",
       [](Patch& p) {
         p.schema_version = 46;
         make_fully_binary64(p);
         // Must follow make_fully_binary64, which sets precise controls. Schema 46 rules out the
         // version as the cause.
         p.control_precision = ControlPrecision::LegacyF32;
         p.target_precision = NumericPrecision::Binary64;
       },
       kTargets},
      {"binary32 map under binary64 targets",
       [](Patch& p) {
         p.schema_version = 41;
         make_fully_binary64(p);
         // The output node keeps its binary32 map, so the targets rule passes and the domain rule
         // is the one to fail.
         p.target_precision = NumericPrecision::Binary64;
       },
       kDomain},
      {"binary64 map under legacy targets",
       [](Patch& p) { p.nodes[0].parameters = ParameterValues(ParameterDomain::Binary64); },
       kDomain},
      {"binary64 mappings at 43",
       [](Patch& p) {
         wide_mapping_patch(p);
         // Overrides the 44 set by the helper, one below the limit, so the order of these two
         // lines matters.
         p.schema_version = 43;
       },
       kMappingLaw},
      {"binary64 mappings without binary64 parameters",
       [](Patch& p) {
         wide_mapping_patch(p);
         p.parameter_precision = NumericPrecision::LegacyF32;
       },
       kMappingLaw},
      {"binary64 mappings with wide cable",
       [](Patch& p) {
         wide_mapping_patch(p);
         // The range of plus or minus one million holds for binary64 scalars too, with both ends
         // included.
         p.cables.push_back(cable(0, 0, f64(1e6), f64(-1e6)));
       },
       nullptr},
      {"binary32 cable under binary64 mappings",
       [](Patch& p) {
         wide_mapping_patch(p);
         // The offset is left at its default, so both scalars of this cable are binary32.
         p.cables.push_back(cable(0, 0, f32(1.0f)));
       },
       kScalar},
      {"binary64 cable scale under legacy mappings",
       [](Patch& p) { p.cables.push_back(cable(0, 0, f64(1.0))); }, kScalar},
      {"binary64 modulation offset under legacy mappings",
       [](Patch& p) {
         // Only the offset is wide. Its value, zero, is in range, so the refusal comes from the
         // width alone and shows that the offset is checked as well as the scale.
         p.modulations.push_back(
             {{0, 0}, {0, ParameterId::fixed(ParameterKind::Level)}, f32(1.0f), f64(0.0)});
       },
       kScalar},
      {"macro value 1.5", [](Patch& p) { p.macros.push_back(macro(0, f32(1.5f))); }, kScalar},
      {"macro value 1", [](Patch& p) { p.macros.push_back(macro(0, f32(1.0f))); }, nullptr},
      {"macro value above 1",
       [above_one](Patch& p) { p.macros.push_back(macro(0, f32(above_one))); }, kScalar},
      {"macro value -0", [](Patch& p) { p.macros.push_back(macro(0, f32(-0.0f))); }, nullptr},
      {"macro value NaN",
       [](Patch& p) { p.macros.push_back(macro(0, f32(std::numeric_limits<float>::quiet_NaN()))); },
       kScalar},
      {"route depth at the limit",
       [](Patch& p) {
         p.macros.push_back(macro(0, f32(0.5f)));
         // The macro value of 0.5 is well inside its own range of 0 to 1, so the result depends on
         // the depth alone. Depths may be negative, down to -1000000 itself.
         p.macros[0].routes.push_back({{0, ParameterId::fixed(ParameterKind::Level)}, f32(-1e6f)});
       },
       nullptr},
      {"route depth infinite",
       [](Patch& p) {
         p.macros.push_back(macro(0, f32(0.5f)));
         p.macros[0].routes.push_back({{0, ParameterId::fixed(ParameterKind::Level)},
                                       f32(std::numeric_limits<float>::infinity())});
       },
       kScalar},
      {"cable scale 1000000", [](Patch& p) { p.cables.push_back(cable(0, 0, f32(1e6f))); },
       nullptr},
      {"cable scale beyond 1000000",
       [above_million](Patch& p) { p.cables.push_back(cable(0, 0, f32(above_million))); }, kScalar},
      {"cable scale 2000000", [](Patch& p) { p.cables.push_back(cable(0, 0, f32(2e6f))); },
       kScalar},
      {"filter numerics at 41",
       [](Patch& p) {
         // One below the schema that admits filter numerics. The node kind and the binary64 laws
         // are right, which leaves only the version to refuse.
         p.schema_version = 41;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::LadderFilter);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
       },
       "patch schema predates binary64 resonant filtering"},
      {"filter numerics on a VCA",
       [](Patch& p) {
         p.schema_version = 42;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::StateVariableFilter);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
         // The state variable filter before it is valid, so the check has to go on past the first
         // flagged node to find this one.
         add_node(p, NodeKindTag::Vca);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
       },
       "binary64 filter numerics require LadderFilter or StateVariableFilter"},
      {"filter numerics without binary64 laws",
       [](Patch& p) {
         p.schema_version = 42;
         // The kind and schema are allowed, but make_fully_binary64 is left out, so the check
         // reaches the rule on graph and parameter laws.
         add_node(p, NodeKindTag::StateVariableFilter);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
       },
       "binary64 filter numerics require binary64 graph and parameter laws"},
      {"filter numerics first on a VCA without binary64 laws",
       [](Patch& p) {
         p.schema_version = 42;
         // This patch breaks two rules: the VCA may not carry filter numerics, and the binary64
         // laws are missing. The kind rule has to be the one reported.
         add_node(p, NodeKindTag::Vca);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
         add_node(p, NodeKindTag::LadderFilter);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
       },
       "binary64 filter numerics require LadderFilter or StateVariableFilter"},
      {"filter numerics admitted",
       [](Patch& p) {
         p.schema_version = 42;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::LadderFilter);
         p.nodes.back().filter_numerics = NodeNumerics::Binary64;
       },
       nullptr},
      {"function numerics at 42",
       [](Patch& p) {
         // Function numerics follow the same pattern as filter numerics, one schema later: 42 is
         // too old and 43 is enough.
         p.schema_version = 42;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::FunctionGenerator);
         p.nodes.back().function_numerics = NodeNumerics::Binary64;
       },
       "patch schema predates binary64 function generation"},
      {"function numerics on a filter",
       [](Patch& p) {
         p.schema_version = 43;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::Filter);
         p.nodes.back().function_numerics = NodeNumerics::Binary64;
       },
       "binary64 function numerics require FunctionGenerator"},
      {"function numerics without binary64 laws",
       [](Patch& p) {
         p.schema_version = 43;
         add_node(p, NodeKindTag::FunctionGenerator);
         p.nodes.back().function_numerics = NodeNumerics::Binary64;
       },
       "binary64 function numerics require binary64 graph and parameter laws"},
      {"fm numerics at 45",
       [](Patch& p) {
         // FM numerics start at schema 46, the newest one supported, so 45 is the last version
         // that refuses them.
         p.schema_version = 45;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::FmOperator);
         p.nodes.back().fm_numerics = NodeNumerics::Binary64;
       },
       "patch schema predates binary64 FM operation"},
      {"fm numerics on an oscillator",
       [](Patch& p) {
         p.schema_version = 46;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::Oscillator);
         p.nodes.back().fm_numerics = NodeNumerics::Binary64;
       },
       "binary64 FM numerics require FmOperator"},
      {"fm numerics without binary64 laws",
       [](Patch& p) {
         p.schema_version = 46;
         add_node(p, NodeKindTag::FmOperator);
         p.nodes.back().fm_numerics = NodeNumerics::Binary64;
       },
       "binary64 FM numerics require binary64 graph and parameter laws"},
      {"oscillator precision at 44",
       [](Patch& p) {
         // The tuning is still legacy here, which a later case shows to be an error too. The
         // schema rule is reported first.
         p.schema_version = 44;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::Oscillator);
         p.nodes.back().oscillator_precision = NodeNumerics::Binary64;
       },
       "patch schema predates binary64 oscillator precision"},
      {"oscillator precision on an LFO",
       [](Patch& p) {
         // The LFO also lacks the binary64 laws, yet the answer names the node kind, which is
         // therefore checked before them.
         p.schema_version = 45;
         add_node(p, NodeKindTag::Lfo);
         p.nodes.back().oscillator_precision = NodeNumerics::Binary64;
       },
       "binary64 oscillator precision requires an ordinary Oscillator"},
      {"oscillator precision with legacy tuning",
       [](Patch& p) {
         p.schema_version = 45;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::Oscillator);
         p.nodes.back().oscillator_precision = NodeNumerics::Binary64;
         // Phase is made accurate so that the legacy tuning is the only condition left unmet.
         p.nodes.back().oscillator_phase_law = RecurrenceLaw::Accurate;
       },
       "binary64 oscillator precision requires Accurate phase and binary64 tuning"},
      {"oscillator precision without binary64 laws",
       [](Patch& p) {
         // Phase and tuning are both right here, and only the graph and parameter laws are
         // missing. Those laws come last in the order of schema, kind, phase with tuning, laws.
         p.schema_version = 45;
         add_node(p, NodeKindTag::Oscillator);
         p.nodes.back().oscillator_precision = NodeNumerics::Binary64;
         p.nodes.back().oscillator_phase_law = RecurrenceLaw::Accurate;
         p.nodes.back().oscillator_tuning_law = NumericPrecision::Binary64;
       },
       "binary64 oscillator precision requires binary64 graph and parameter laws"},
      {"oscillator precision admitted",
       [](Patch& p) {
         p.schema_version = 45;
         make_fully_binary64(p);
         add_node(p, NodeKindTag::Oscillator);
         p.nodes.back().oscillator_precision = NodeNumerics::Binary64;
         p.nodes.back().oscillator_phase_law = RecurrenceLaw::Accurate;
         p.nodes.back().oscillator_tuning_law = NumericPrecision::Binary64;
       },
       nullptr},
      {"binary64 parameters with legacy signals at 46",
       [](Patch& p) {
         // Schema 46 is new enough for binary64 parameters, so the refusal comes from the signals,
         // which are still legacy.
         p.schema_version = 46;
         p.parameter_precision = NumericPrecision::Binary64;
       },
       "binary64 parameter precision requires binary64 graph signals"},
      {"binary64 parameters at 39",
       [](Patch& p) {
         // The signals are legacy here too, but the version rule is reported ahead of the rule on
         // signals.
         p.schema_version = 39;
         p.parameter_precision = NumericPrecision::Binary64;
       },
       "schema before 40 cannot contain binary64 parameter semantics"},
      {"precision gates before feature gates",
       [](Patch& p) {
         p.schema_version = 4;
         add_node(p, NodeKindTag::Additive);
         // The value 2 is outside 0 to 1. The additive node would be refused at schema 4 as well,
         // so this message proves that mapping scalars are checked before feature gates.
         p.macros.push_back(macro(0, f32(2.0f)));
       },
       kScalar},
  };
}

TEST(PatchPrecisionGates, RefuseWithTheFirstBrokenRule) {
  for (const PrecisionCase& c : precision_cases()) {
    Patch patch = minimal_patch();
    c.edit(patch);
    // A null message means the patch must be admitted, which decode_message reports as "ok".
    const std::string expected =
        c.message ? std::string("invalid modular patch: ") + c.message : std::string("ok");
    EXPECT_EQ(decode_message(patch), expected) << c.name;
  }
}

// Starts at schema 12 so that normalisation has something to change. A validator that raised the
// version in place would alter the caller's patch and fail the comparison; the 27 may appear only
// in the returned copy.
TEST(PatchPrecisionGates, ValidationNeverChangesTheCallersPatch) {
  Patch patch = minimal_patch(12);
  const Patch before = patch;
  auto result = validate_patch_numeric_precision(patch);
  ASSERT_TRUE(result);
  EXPECT_EQ(patch, before);
  EXPECT_EQ(result->schema_version, 27u);
}

TEST(ConvertPatchMappingPrecision, WidensExactlyAndNarrowsToNearest) {
  Patch patch = minimal_patch();
  patch.cables.push_back(cable(0, 0, f32(0.1f), f32(-2.5f)));
  patch.macros.push_back(macro(3, f32(0.25f)));
  patch.macros[0].routes.push_back({{0, ParameterId::fixed(ParameterKind::Level)}, f32(0.3f)});
  convert_patch_mapping_precision(patch, NumericPrecision::Binary64);
  EXPECT_EQ(patch.mapping_precision, NumericPrecision::Binary64);
  // Widening keeps the float's own value, about 0.10000000149, rather than the decimal 0.1.
  // Comparing with f64(0.1) would fail.
  EXPECT_EQ(patch.cables[0].scale, f64(static_cast<double>(0.1f)));
  EXPECT_EQ(patch.macros[0].routes[0].depth, f64(static_cast<double>(0.3f)));

  // Puts in a double that no float holds exactly, so narrowing has to round: 0.1 goes to the
  // nearest float, which is 0.1f.
  patch.cables[0].offset = f64(0.1);
  convert_patch_mapping_precision(patch, NumericPrecision::LegacyF32);
  EXPECT_EQ(patch.cables[0].offset, f32(0.1f));
  // 0.25 is a power of two and exact in both widths, so the macro value comes back unchanged from
  // the trip to binary64 and back.
  EXPECT_EQ(patch.macros[0].value, f32(0.25f));
}

}  // namespace
}  // namespace veltrane::synth
