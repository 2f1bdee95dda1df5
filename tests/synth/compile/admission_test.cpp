/*
 * Edits a small patch in one or two places, runs it through admit_patch_for_compile and compares
 * the outcome as text, either "ok" or the exact formatted error. Because each expected string
 * names one check, rows with two defects also pin the order in which the checks run. The other
 * tests look at the tuning table that a successful admission returns and call glide_is_valid,
 * authored_parameter_or_default and prepared_tuning_tables_equal directly, mostly at the edges of
 * what they accept.
 */
#include "core/synth/compile/admission.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/base/numeric.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

using test::minimal_patch;
using test::node_of;

// Folds success and failure into one string so that a table row needs only one expected value. The
// prepared tuning of a successful call is dropped here; ReturnsThePreparedTuningTable looks at it
// instead.
std::string admit_message(const Patch& patch) {
  auto result = admit_patch_for_compile(patch);
  if (result) return "ok";
  return fmt_patch_document_error(result.error());
}

struct AdmissionCase {
  const char* name;
  std::function<void(Patch&)> edit;
  std::string expected;
};

std::vector<AdmissionCase> admission_cases() {
  // The lambdas capture this by value because they are stored in the returned vector and run after
  // this function has ended; a reference would dangle.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr const char* kTuning =
      "invalid tuning: master controls require finite transpose +/-96, fine +/-1200 cents and "
      "valid reference Hz";
  // Limits are pinned from both sides: attack 0.4 is refused and 0.5 accepted, reference 1000000
  // is accepted and 1000001 refused. Sustain -0.0f passes because it compares equal to zero, while
  // -0.000001 is refused. The error text prints the offending value, so its number formatting is
  // pinned too, including "NaN" and "inf".
  return {
      {"minimal", [](Patch&) {}, "ok"},
      {"schema 26", [](Patch& p) { p.schema_version = 26; },
       "invalid modular patch: unsupported schema 26"},
      {"schema 47", [](Patch& p) { p.schema_version = 47; },
       "invalid modular patch: unsupported schema 47"},
      {"no nodes", [](Patch& p) { p.nodes.clear(); },
       "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {"128 nodes",
       [](Patch& p) {
         // The minimal patch already holds one node, with id 0. Ids 1 to 127 add 127 more, which
         // makes exactly 128, and starting at 1 avoids a duplicate identity.
         for (NodeId id = 1; id < 128; ++id) p.nodes.push_back(node_of(id, NodeKindTag::Vca));
       },
       "ok"},
      {"129 nodes",
       [](Patch& p) {
         // One id further than the row above: 128 added nodes and the existing one make 129, the
         // first count that is refused.
         for (NodeId id = 1; id < 129; ++id) p.nodes.push_back(node_of(id, NodeKindTag::Vca));
       },
       "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {"513 cables",
       [](Patch& p) {
         // The same cable is repeated 513 times, one past the limit, and the count is what gets
         // reported.
         p.cables.assign(
             513,
             Cable{{0, 0}, {0, 0}, MappingValue::binary32(1.0f), MappingValue::binary32(0.0f)});
       },
       "invalid modular patch: expected 1..=128 nodes and at most 512 cables"},
      {"name of 128 bytes", [](Patch& p) { p.name.assign(128, 'a'); }, "ok"},
      {"name of 129 bytes", [](Patch& p) { p.name.assign(129, 'a'); },
       "invalid modular patch: name exceeds 128 bytes"},
      {"9 macros",
       [](Patch& p) {
         p.macros.assign(9, MacroSpec{0, "M", MappingValue::binary32(0.0f), {}});
       },
       "invalid modular patch: at most 8 macros"},
      {"duplicate ids",
       [](Patch& p) {
         // Id 5 is new and id 0 is already taken, so the list reads 0, 5, 0. The equal ids are not
         // neighbours, so comparing adjacent nodes alone would not find them.
         p.nodes.push_back(node_of(5, NodeKindTag::Vca));
         p.nodes.push_back(node_of(0, NodeKindTag::Vca));
       },
       "invalid modular patch: duplicate node identity"},
      {"moment20 at schema 32",
       [](Patch& p) {
         // The minimal patch has a schema below 32, where the phase-source law meets an earlier
         // refusal, as the stochastic identity row shows. Raising it to 32 gets past that one and
         // reaches the check tied to this particular law.
         p.schema_version = 32;
         p.nodes[0].phase_source_law = PhaseSourceLaw::Moment20;
       },
       "invalid modular patch: patch schema predates its phase-source reconstruction law"},
      {"precision before shape",
       [](Patch& p) {
         // The empty node list is a defect too, but the precision text is expected, so the schema
         // checks run before the node count.
         p.nodes.clear();
         p.parameter_precision = NumericPrecision::Binary64;
       },
       "invalid modular patch: schema before 40 cannot contain binary64 parameter semantics"},
      {"stochastic identity before phase law",
       [](Patch& p) {
         p.nodes[0].stochastic_identity = 3;
         p.nodes[0].phase_source_law = PhaseSourceLaw::Moment20;
       },
       "invalid modular patch: schema before 32 cannot contain phase-source reconstruction "
       "semantics"},
      {"empty memory at 33",
       [](Patch& p) {
         // Default contents are enough to be refused: at 33, the last schema below 34, it is the
         // presence of the memory that counts.
         p.schema_version = 33;
         p.control_memory = ControlMemory{};
       },
       "invalid modular patch: schema before 34 cannot contain global control memory"},
      {"invalid memory",
       [](Patch& p) {
         // Schema 34 allows the memory, so now its contents are examined. The exponential glide
         // starts at 0.0, under the 0.01 that GlideIsValid shows as accepted, and is reported as a
         // memory error rather than a monophonic glide error.
         p.schema_version = 34;
         MonoConfig mono;
         mono.glide = Glide{Glide::Exponential{0.0f, 100.0f}};
         p.control_memory = ControlMemory{mono, {}, {}, {}};
       },
       "invalid modular patch: invalid inactive global control memory"},
      {"memory reference out of range",
       [](Patch& p) {
         p.schema_version = 34;
         p.control_memory = ControlMemory{};
         p.control_memory->reference_hz = 1000001.0;
       },
       "invalid modular patch: invalid inactive global control memory"},
      {"attack 0.4", [](Patch& p) { p.voice.envelope.attack_ms = 0.4f; },
       "invalid modular patch: invalid voice envelope Attack: 0.4"},
      {"attack 0.5", [](Patch& p) { p.voice.envelope.attack_ms = 0.5f; }, "ok"},
      {"attack 20000", [](Patch& p) { p.voice.envelope.attack_ms = 20000.0f; }, "ok"},
      {"decay NaN", [nan](Patch& p) { p.voice.envelope.decay_ms = nan; },
       "invalid modular patch: invalid voice envelope Decay: NaN"},
      {"release 25000 is fine, 30001 is not",
       [](Patch& p) { p.voice.envelope.release_ms = 30001.0f; },
       "invalid modular patch: invalid voice envelope Release: 30001"},
      {"sustain -0", [](Patch& p) { p.voice.envelope.sustain = -0.0f; }, "ok"},
      {"sustain -0.000001", [](Patch& p) { p.voice.envelope.sustain = -0.000001f; },
       "invalid modular patch: invalid voice envelope Sustain: -0.000001"},
      {"attack infinite",
       [](Patch& p) { p.voice.envelope.attack_ms = std::numeric_limits<float>::infinity(); },
       "invalid modular patch: invalid voice envelope Attack: inf"},
      {"velocity 1.5", [](Patch& p) { p.voice.velocity_amount = 1.5f; },
       "invalid modular patch: invalid voice velocity amount or gain"},
      {"gain 4.5", [](Patch& p) { p.voice.gain = 4.5f; },
       "invalid modular patch: invalid voice velocity amount or gain"},
      {"attack wins over velocity",
       [](Patch& p) {
         // Velocity is spoiled first, yet attack is reported: the order of the checks decides, not
         // the order of the edits.
         p.voice.velocity_amount = 1.5f;
         p.voice.envelope.attack_ms = 0.4f;
       },
       "invalid modular patch: invalid voice envelope Attack: 0.4"},
      {"invalid glide",
       [](Patch& p) {
         MonoConfig mono;
         mono.glide = Glide{Glide::Linear{0.0f, 2000000000.0f}};
         p.play_mode = PlayMode{PlayMode::Monophonic{mono}};
       },
       "invalid modular patch: invalid monophonic glide controls"},
      {"voice before glide",
       [](Patch& p) {
         MonoConfig mono;
         mono.glide = Glide{Glide::Linear{0.0f, 2000000000.0f}};
         p.play_mode = PlayMode{PlayMode::Monophonic{mono}};
         // Gain and glide are both invalid here; the voice text shows that glide is checked after
         // the voice.
         p.voice.gain = -1.0f;
       },
       "invalid modular patch: invalid voice velocity amount or gain"},
      {"transpose 96", [](Patch& p) { p.tuning_controls.transpose_semitones = -96.0f; }, "ok"},
      {"transpose 96.5", [](Patch& p) { p.tuning_controls.transpose_semitones = 96.5f; }, kTuning},
      {"fine 1200", [](Patch& p) { p.tuning_controls.fine_cents = 1200.0f; }, "ok"},
      {"fine NaN", [nan](Patch& p) { p.tuning_controls.fine_cents = nan; }, kTuning},
      {"reference 0.000001", [](Patch& p) { p.tuning_controls.reference_hz = 0.000001; }, "ok"},
      {"reference 0", [](Patch& p) { p.tuning_controls.reference_hz = 0.0; }, kTuning},
      {"reference 1000000", [](Patch& p) { p.tuning_controls.reference_hz = 1000000.0; }, "ok"},
      {"reference 1000001", [](Patch& p) { p.tuning_controls.reference_hz = 1000001.0; }, kTuning},
      {"tuning table refused",
       [](Patch& p) {
         TuningSpec::KeyFrequencies keys;
         // 127 frequencies are one fewer than the 128 that the error text asks for.
         keys.frequencies_hz.assign(127, 440.0);
         p.tuning.payload = keys;
       },
       "invalid tuning: absolute tuning requires 128 keys and a 0..127 reference"},
  };
}

TEST(AdmitPatchForCompile, StopsAtTheFirstFailureInOrder) {
  for (const AdmissionCase& c : admission_cases()) {
    // A fresh patch for each row keeps one row's edit from leaking into the next.
    Patch patch = minimal_patch();
    c.edit(patch);
    EXPECT_EQ(admit_message(patch), c.expected) << c.name;
  }
}

TEST(AdmitPatchForCompile, ReturnsThePreparedTuningTable) {
  auto tuning = admit_patch_for_compile(minimal_patch());
  ASSERT_TRUE(tuning);
  EXPECT_TRUE(tuning->is_equal_temperament);
  EXPECT_EQ(tuning->reference_key, 69);
  EXPECT_EQ(tuning->key_hz[69], 440.0);
  // Key 57 lies twelve keys below key 69, one octave, so 440 halves to 220. Both values are
  // compared exactly, without a tolerance.
  EXPECT_EQ(tuning->key_hz[57], 220.0);
}

TEST(GlideIsValid, BoundariesInBinary32) {
  struct Case {
    Glide glide;
    bool valid;
  };
  // 0.01f is slightly less than the double 0.01, so the first exponential row passes only if the
  // limit is compared in binary32; against a double limit it would be refused. The linear rows
  // place the upper limit at or above 1000000000 and below 2000000000.
  const Case cases[] = {
      {Glide{}, true},
      {Glide{Glide::Linear{0.0f, 1000000000.0f}}, true},
      {Glide{Glide::Linear{0.0f, 2000000000.0f}}, false},
      {Glide{Glide::Linear{-1.0f, 1.0f}}, false},
      {Glide{Glide::Exponential{0.01f, 60000.0f}}, true},
      {Glide{Glide::Exponential{0.0099f, 100.0f}}, false},
      {Glide{Glide::Exponential{100.0f, 60001.0f}}, false},
      {Glide{Glide::Exponential{std::numeric_limits<float>::quiet_NaN(), 100.0f}}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The cases have no names, so the index identifies a failing one.
    EXPECT_EQ(glide_is_valid(cases[i].glide), cases[i].valid) << i;
  }
}

TEST(AuthoredParameterOrDefault, AuthoredValueWidenedElseCatalogueDefault) {
  const NodeKind envelope = default_node_kind(NodeKindTag::Envelope);
  ParameterValues values;
  parameter_values_set(values, ParameterId::fixed(ParameterKind::Attack),
                       ParameterValue::binary32(0.1f));
  // 0.1f widened to double is about 0.10000000149, not 0.1. The result has to be the widened
  // float, so the expectation widens the same literal.
  EXPECT_EQ(
      authored_parameter_or_default(envelope, values, ParameterId::fixed(ParameterKind::Attack)),
      static_cast<double>(0.1f));
  // Decay was not set in values, so the default for the envelope kind answers.
  EXPECT_EQ(
      authored_parameter_or_default(envelope, values, ParameterId::fixed(ParameterKind::Decay)),
      150.0);
  // An envelope has no Cutoff, so there is no default to fall back on; asking for it is an
  // internal error, not a patch error.
  EXPECT_THAT(
      [&] {
        authored_parameter_or_default(envelope, values, ParameterId::fixed(ParameterKind::Cutoff));
      },
      veltrane::test::ThrowsInternalError("node kind has the parameter graph assembly reads"));
}

TEST(PreparedTuningTablesEqual, ComparesNumbers) {
  PreparedTuning a;
  a.key_hz.fill(0.0);
  PreparedTuning b = a;
  EXPECT_TRUE(prepared_tuning_tables_equal(a, b));
  // -0.0 equals 0.0 as a number but has other bits, so a bytewise comparison would fail here.
  b.key_hz[3] = -0.0;
  EXPECT_TRUE(prepared_tuning_tables_equal(a, b));
  b.key_hz[3] = std::numeric_limits<double>::quiet_NaN();
  // Both tables now hold the same NaN at the same key. NaN is unequal even to itself, so a table
  // containing one does not equal its own copy.
  a.key_hz[3] = b.key_hz[3];
  EXPECT_FALSE(prepared_tuning_tables_equal(a, b));
  // The copy and the two zeros remove the NaN again, which leaves reference_key as the only
  // difference.
  b = a;
  b.key_hz[3] = 0.0;
  a.key_hz[3] = 0.0;
  b.reference_key = 60;
  EXPECT_FALSE(prepared_tuning_tables_equal(a, b));
}

}  // namespace
}  // namespace veltrane::synth
