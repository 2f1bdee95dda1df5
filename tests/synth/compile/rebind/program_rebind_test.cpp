// Rebinding a program onto another: which edits keep the shape, what the
// derived continuation writes, what admission of a stored continuation
// refuses, and which wiring differences the installation check catches.
#include "core/synth/compile/rebind/program_rebind.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/numeric.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "tests/support/internal_error_matcher.hpp"
#include "tests/synth/compile/program_test_patches.hpp"

namespace veltrane::synth {
namespace {

using test::voice_patch;
using Error = MappingContinuationError;
using Update = AuthoredControlUpdate;

// File-wide keys for the level of oscillator node 1 and the cutoff of filter node 2. The cutoff
// also serves as a key that node 1 does not have, for the refusal case on a key outside the kind.
constexpr ParameterId kLevel = ParameterId::fixed(ParameterKind::Level);
constexpr ParameterId kCutoff = ParameterId::fixed(ParameterKind::Cutoff);

SharedProgram compile(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program)
    ADD_FAILURE() << "fixture patch does not compile: "
                  << fmt_patch_document_error(program.error());
  return std::move(*program);
}

// Returns a reference into `patch.nodes`, so an edit through it changes the patch itself.
// Appending to `nodes` may invalidate the reference, so each use finishes its edit in one
// statement. An id the fixture lacks throws, which ends the test instead of editing the wrong
// node.
NodeSpec& node_in(Patch& patch, NodeId id) {
  for (NodeSpec& node : patch.nodes) {
    if (node.id == id) return node;
  }
  throw std::logic_error("fixture node");
}

// Finds a cable by the input it ends at, not by where it comes from. If several cables end at that
// input, the first in document order is returned.
Cable& cable_into(Patch& patch, NodeId to, std::uint8_t port) {
  for (Cable& cable : patch.cables) {
    if (cable.to.node == to && cable.to.port == port) return cable;
  }
  throw std::logic_error("fixture cable");
}

// Widening binary32 to binary64 is exact, so the number stays the same and what changes is the
// precision it is stored under. A scale of 0.5 stays 0.5.
MappingValue wide_mapping(const MappingValue& value) {
  return MappingValue::binary64(value.widened());
}

// The fixture with binary64 targets and, when asked, binary64 mappings.
Patch wide_voice_patch(bool wide_mappings) {
  Patch patch = voice_patch();
  patch.schema_version = kNewestSchemaVersion;
  test::make_fully_binary64(patch);
  patch.target_precision = NumericPrecision::Binary64;
  // The parameter values move to the binary64 domain together with `target_precision`, node by
  // node, so that the values and the declared precision agree.
  for (NodeSpec& node : patch.nodes) {
    parameter_values_convert_domain(node.parameters, ParameterDomain::Binary64);
  }
  // Declared mapping precision and mapping values change together here: cable and modulation
  // scales and offsets, macro values and route depths. With `false` they all stay as the fixture
  // has them, which gives binary64 targets under unchanged mappings, as the "precision changed"
  // pair uses.
  if (wide_mappings) {
    patch.mapping_precision = NumericPrecision::Binary64;
    for (Cable& cable : patch.cables) {
      cable.scale = wide_mapping(cable.scale);
      cable.offset = wide_mapping(cable.offset);
    }
    for (ParameterModulation& modulation : patch.modulations) {
      modulation.scale = wide_mapping(modulation.scale);
      modulation.offset = wide_mapping(modulation.offset);
    }
    for (MacroSpec& macro : patch.macros) {
      macro.value = wide_mapping(macro.value);
      for (MacroRoute& route : macro.routes) route.depth = wide_mapping(route.depth);
    }
  }
  return patch;
}

// Twelve equal steps under a name: the key table of equal temperament.
TuningSpec named_scale(std::string name) {
  TuningSpec::Scale scale;
  scale.scale.name = std::move(name);
  for (int step = 1; step <= 12; ++step) {
    // Adds 100, 200 and so on up to 1200 cents. The last interval is the octave, and the starting
    // note at 0 cents is not listed.
    scale.scale.intervals.push_back(Interval{Interval::Cents{100.0 * step}});
  }
  return TuningSpec{scale};
}

// Two results of this function differ in `legato` alone, so they belong to the same play-mode
// family with different configurations.
PlayMode mono_play(bool legato) {
  MonoConfig config = default_mono_config();
  config.legato = legato;
  return PlayMode{PlayMode::Monophonic{config}};
}

// Gives the value a parameter takes when the patch does not author it. It is a binary32 number,
// which the widening test relies on. A key the node kind does not have throws, so a mistake in a
// fixture cannot pass as a default of zero.
float catalogue_default(NodeKindTag tag, ParameterId key) {
  const ParameterDescriptor* descriptor = parameter_descriptor_for(default_node_kind(tag), key);
  if (descriptor == nullptr) throw std::logic_error("fixture parameter");
  return descriptor->default_value;
}

// ---- derivation and the installation check, over one fixture ----

struct PairCase {
  // Becomes part of the test's name once its spaces are replaced, so names must be unique and
  // otherwise hold only letters, digits and underscores.
  std::string name;
  // Applied to a copy of the fixture after `base`; the result is the program being rebound to.
  std::function<void(Patch&)> edit;
  // False: derivation and admission refuse with `IncompatibleTopology`.
  bool same_shape = true;
  // What derivation must write, compared element by element and in order. It is not read when the
  // shape differs, because derivation then gives an error.
  std::vector<Update> updates;
  // Whether the derived continuation must carry a pair of global control states next to its
  // updates. Voice gain and mono settings travel that way and not as updates.
  bool controls_change = false;
  // Whether a continuation made on the fixture may be installed over the
  // edited program.
  bool installs = true;
  // An edit of the fixture that both programs share.
  std::function<void(Patch&)> base = [](Patch&) {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages;
// without it a failing case would be shown as raw bytes.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

// Three groups of edits. Values and global controls keep the shape and may be installed over.
// Precision, play-mode family, tuning, nodes and cable ends change the shape. Cable scale,
// modulation offset and macro depth lie between: the shape is kept and derivation succeeds with no
// updates, yet a continuation made on the fixture is refused over the edited program. The
// initializers are positional, so a new field in `PairCase` belongs at the end.
std::vector<PairCase> pair_cases() {
  // Removing an authored level makes the program hold the catalogue default, so the "default
  // restored" pair expects an explicit write of that default and not an empty list.
  const float level_default = catalogue_default(NodeKindTag::Oscillator, kLevel);
  return {
      {"unchanged", [](Patch&) {}, true, {}, false, true},
      {"document order", [](Patch& p) { p = test::shuffled(p, 7); }, true, {}, false, true},
      {"value changed",
       [](Patch& p) {
         // The fixture holds 0.5 here, so the two programs differ in this one slot and derivation
         // writes one update with the new value, 0.75.
         parameter_values_set(node_in(p, 1).parameters, kLevel, ParameterValue::binary32(0.75f));
       },
       true,
       {Update::parameter(1, kLevel, ParameterValue::binary32(0.75f))},
       false,
       true},
      {"default restored",
       [](Patch& p) { parameter_values_remove(node_in(p, 1).parameters, kLevel); },
       true,
       {Update::parameter(1, kLevel, ParameterValue::binary32(level_default))},
       false,
       true},
      {"macro value",
       [](Patch& p) { p.macros[0].value = MappingValue::binary32(0.125f); },
       true,
       {Update::macro(7, MappingValue::binary32(0.125f))},
       false,
       true},
      {"voice gain", [](Patch& p) { p.voice.gain = 0.25f; }, true, {}, true, true},
      {"two mono configurations",
       [](Patch& p) { p.play_mode = mono_play(false); },
       true,
       {},
       true,
       true,
       [](Patch& p) { p.play_mode = mono_play(true); }},
      {"precision changed", [](Patch& p) { p = wide_voice_patch(false); }, false, {}, false, false},
      {"play mode",
       [](Patch& p) { p.play_mode = PlayMode{PlayMode::Monophonic{default_mono_config()}}; },
       false,
       {},
       false,
       false},
      {"tuning name",
       [](Patch& p) { p.tuning = named_scale("other"); },
       false,
       {},
       false,
       false,
       [](Patch& p) { p.tuning = named_scale("scale"); }},
      {"equal temperament as a scale",
       [](Patch& p) { p.tuning = named_scale("scale"); },
       false,
       {},
       false,
       false},
      {"cable scale",
       [](Patch& p) { cable_into(p, 3, 1).scale = MappingValue::binary32(0.5f); },
       true,
       {},
       false,
       false},
      {"modulation offset",
       [](Patch& p) { p.modulations[0].offset = MappingValue::binary32(0.125f); },
       true,
       {},
       false,
       false},
      {"macro depth",
       [](Patch& p) { p.macros[0].routes[0].depth = MappingValue::binary32(0.75f); },
       true,
       {},
       false,
       false},
      {"one more node",
       [](Patch& p) { p.nodes.push_back(test::node_of(8, NodeKindTag::Lfo)); },
       false,
       {},
       false,
       false},
      {"cable moved",
       [](Patch& p) {
         // Only the source end moves; the cable still enters input 1 of node 3. Unlike a new scale
         // on the same cable, this changes the shape, so derivation refuses it.
         cable_into(p, 3, 1).from = Endpoint{5, 0};
       },
       false,
       {},
       false,
       false},
  };
}

class RebindPairTest : public ::testing::TestWithParam<PairCase> {};

// Takes each pair through every entry point: shape comparison, derivation, admission,
// classification and the wiring check. The first three treat the fixture as the source. The last
// two ask whether the edited program can stand in for the fixture.
TEST_P(RebindPairTest, DerivesAdmitsAndClassifies) {
  const PairCase& c = GetParam();
  Patch fixture = voice_patch();
  // The base edit goes in before the copy is taken, so both programs share it and `edit` alone
  // separates them. In "two mono configurations" the base sets legato on and the edit sets it off;
  // without the base the pair would cross play-mode families and lose its shape.
  c.base(fixture);
  const SharedProgram source = compile(fixture);
  Patch edited = fixture;
  c.edit(edited);
  const SharedProgram target = compile(edited);
  ASSERT_TRUE(source && target);

  // Compared in both directions, since the answer must not depend on which program comes first.
  EXPECT_EQ(compiled_programs_same_shape(*source, *target), c.same_shape);
  EXPECT_EQ(compiled_programs_same_shape(*target, *source), c.same_shape);

  const auto derived = derive_program_rebind(source, target);
  if (!c.same_shape) {
    // Stops the case here on an unexpected success, because `error()` may be read only when no
    // value is present.
    ASSERT_FALSE(derived);
    EXPECT_EQ(derived.error(), Error{Error::IncompatibleTopology{}});
    // Even an empty list with no controls is refused, so the refusal comes from the two programs
    // and not from anything in the list.
    const auto admitted = admit_program_rebind(source, target, {}, std::nullopt);
    ASSERT_FALSE(admitted);
    EXPECT_EQ(admitted.error(), Error{Error::IncompatibleTopology{}});
  } else {
    ASSERT_TRUE(derived) << error_text(derived.error());
    EXPECT_THAT(derived->updates, ::testing::ElementsAreArray(c.updates));
    EXPECT_EQ(derived->controls.has_value(), c.controls_change);
    EXPECT_TRUE(derived->source.same_record(source));
    EXPECT_TRUE(derived->target.same_record(target));

    // What derivation produced, admission accepts and reproduces.
    const auto admitted = admit_program_rebind(source, target, derived->updates, derived->controls);
    ASSERT_TRUE(admitted) << error_text(admitted.error());
    EXPECT_EQ(admitted->updates, derived->updates);
    // A stored list need not cover the whole difference between the programs. In "value changed"
    // the target holds 0.75, and a list that does not mention it is still admitted.
    EXPECT_TRUE(admit_program_rebind(source, target, {}, std::nullopt));
  }

  // A continuation made on the fixture, installed over the edited program.
  const auto made = derive_program_rebind(source, source);
  ASSERT_TRUE(made);
  const auto classified = classify_program_rebind(*made, target);
  if (c.installs) {
    EXPECT_TRUE(classified);
  } else {
    ASSERT_FALSE(classified);
    EXPECT_EQ(classified.error(), Error{Error::WrongSource{}});
  }
  // The wiring check must agree with the classification on every pair. An edit that starts to pass
  // one and not the other shows up here.
  EXPECT_EQ(check_rebind_wiring(*target, *source).has_value(), c.installs);
}

INSTANTIATE_TEST_SUITE_P(FixtureVariants, RebindPairTest, ::testing::ValuesIn(pair_cases()),
                         [](const auto& info) {
                           // GoogleTest does not accept spaces in parameterized test names, so
                           // "document order" becomes "document_order".
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

// The null case, run on narrow, binary64 and maximal patches: a program rebound onto itself yields
// no updates and no controls pair. That empty continuation must still be admitted and classified
// as installable.
TEST(ProgramRebind, SameProgramGivesNothingToWrite) {
  for (const Patch& patch : {voice_patch(), wide_voice_patch(true), test::maximal_patch()}) {
    const SharedProgram program = compile(patch);
    ASSERT_TRUE(program);
    EXPECT_TRUE(compiled_programs_same_shape(*program, *program));
    const auto derived = derive_program_rebind(program, program);
    ASSERT_TRUE(derived);
    EXPECT_TRUE(derived->updates.empty());
    EXPECT_FALSE(derived->controls);
    EXPECT_TRUE(admit_program_rebind(program, program, derived->updates, derived->controls));
    EXPECT_TRUE(classify_program_rebind(*derived, program));
  }
}

// Counts handles to show that a continuation shares ownership of both programs for as long as it
// lives, so a caller may drop its own handles.
TEST(ProgramRebind, ContinuationHoldsBothPrograms) {
  SharedProgram source = compile(voice_patch());
  Patch edited = voice_patch();
  edited.voice.gain = 0.25f;
  SharedProgram target = compile(edited);
  // This baseline serves both programs, since each was compiled the same way and is held by one
  // local handle.
  const std::uint64_t before = source.strong_count();
  {
    auto derived = derive_program_rebind(source, target);
    ASSERT_TRUE(derived);
    EXPECT_EQ(source.strong_count(), before + 1);
    EXPECT_EQ(target.strong_count(), before + 1);
    ASSERT_TRUE(derived->controls);
    // The pair records both ends of the change: 1.0 is the gain the fixture compiles with and 0.25
    // is the edited one.
    EXPECT_EQ(derived->controls->from.voice.gain, 1.0f);
    EXPECT_EQ(derived->controls->to.voice.gain, 0.25f);
  }
  // The inner block has ended and destroyed the continuation, so the count must be back at its
  // starting value.
  EXPECT_EQ(source.strong_count(), before);
}

// Neither 0.1 nor 0.3 is exact in binary32: 0.1 passed through a float comes back as about
// 0.1000000015. Any narrowing on the way from patch to update would therefore break the
// comparison. The expected order is also part of the test, parameter first and macro second.
TEST(ProgramRebind, WideTargetsWriteWideValues) {
  const Patch base = wide_voice_patch(true);
  Patch edited = base;
  parameter_values_set(node_in(edited, 1).parameters, kLevel, ParameterValue::binary64(0.1));
  edited.macros[0].value = MappingValue::binary64(0.3);
  // Both programs are temporaries here; the handles inside the continuation keep them alive after
  // this statement.
  const auto derived = derive_program_rebind(compile(base), compile(edited));
  ASSERT_TRUE(derived);
  EXPECT_THAT(derived->updates,
              ::testing::ElementsAre(Update::parameter(1, kLevel, ParameterValue::binary64(0.1)),
                                     Update::macro(7, MappingValue::binary64(0.3))));
}

TEST(ProgramRebind, ShapeIgnoresValuesButNotTuningTables) {
  Patch a = voice_patch();
  a.tuning = named_scale("scale");
  Patch b = a;
  // Moves the reference pitch and leaves the scale and its name alone, so what separates `a` from
  // `b` is the pitch the keys are tuned to.
  std::get<TuningSpec::Scale>(b.tuning.payload).mapping.reference_hz = 441.0;
  // The two arguments are separate compilations, so equality here comes from contents and not from
  // a shared handle.
  EXPECT_TRUE(compiled_programs_same_shape(*compile(a), *compile(a)));
  EXPECT_FALSE(compiled_programs_same_shape(*compile(a), *compile(b)));
  EXPECT_TRUE(program_tunings_equal(*compile(a), *compile(a)));
  EXPECT_FALSE(program_tunings_equal(*compile(a), *compile(voice_patch())));
  // A different name, the same key table.
  Patch renamed = a;
  renamed.tuning = named_scale("renamed");
  // Establishes that the key tables are identical, so the inequality on the next line can come
  // only from the name.
  EXPECT_EQ(compile(a)->tuning.key_hz, compile(renamed)->tuning.key_hz);
  EXPECT_FALSE(program_tunings_equal(*compile(a), *compile(renamed)));
}

// The fixture with a wavetable oscillator reading bank 3 and a sample.
Patch asset_patch() {
  Patch patch = voice_patch();
  NodeSpec table = test::node_of(6, NodeKindTag::Wavetable);
  // The bank number must match the id of the wavetable added below, which is also 3.
  table.kind.payload = NodeKind::Wavetable{3};
  patch.nodes.push_back(table);
  patch.cables.push_back(test::cable(6, 0, 2, 0));
  patch.wavetables.push_back(test::sine_wavetable(3));
  SampleSpec sample;
  sample.id = 4;
  sample.sample_rate = 48000;
  sample.root_frequency = 440.0f;
  sample.channels = 1;
  // No node added here reads this sample. It takes part in the comparison as an asset of the
  // program all the same.
  sample.pcm = {0.0f, 0.5f, -0.5f, 0.25f};
  patch.samples.push_back(sample);
  return patch;
}

// Covers both ways two programs can have equal assets: sharing the same handle, or holding
// separate handles with equal contents. A change to a single stored number must then break both
// asset equality and shape equality.
TEST(ProgramRebind, AssetsCompareByHandleThenBySpec) {
  const SharedProgram program = compile(asset_patch());
  const SharedProgram separate = compile(asset_patch());
  ASSERT_TRUE(program && separate);
  // Confirms that independent compilations produce distinct handles. Otherwise the later check on
  // `separate` would pass by handle and say nothing about contents.
  ASSERT_NE(program->sources.wavetables.front(), separate->sources.wavetables.front());
  // Handing the earlier program's sources to the compiler lets the second compilation reuse a
  // payload instead of building a new one.
  const PreviousProgramSources previous = program->previous_sources();
  auto sharing = compile_patch(asset_patch(), &previous);
  ASSERT_TRUE(sharing);
  EXPECT_EQ((*sharing)->sources.wavetables.front(), program->sources.wavetables.front());

  Patch other_frame = asset_patch();
  // One number changes sign while the table keeps its size and layout, so a comparison of
  // dimensions alone would miss it.
  other_frame.wavetables[0].frames[0][1] = -other_frame.wavetables[0].frames[0][1];
  Patch other_pcm = asset_patch();
  other_pcm.samples[0].pcm[1] = 0.75f;
  Patch negative_zero = asset_patch();
  // The sample already holds 0.0 here, and -0.0 == 0.0 under ordinary float comparison. Expecting
  // a difference means the payloads must be compared by bit pattern.
  negative_zero.samples[0].pcm[0] = -0.0f;

  EXPECT_TRUE(program_assets_equal(*program, **sharing));
  EXPECT_TRUE(program_assets_equal(*program, *separate));
  EXPECT_TRUE(compiled_programs_same_shape(*program, *separate));
  for (const Patch& edited : {other_frame, other_pcm, negative_zero}) {
    const SharedProgram changed = compile(edited);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(program_assets_equal(*program, *changed));
    EXPECT_FALSE(compiled_programs_same_shape(*program, *changed));
  }
}

// ---- admission of stored update lists ----

struct AdmissionCase {
  std::string name;
  std::vector<Update> updates;
  // Defaults to refusal, so a case that should pass has to say so.
  bool admitted = false;
};

// Every value the fixture holds, parameters node by node, then the macro.
std::vector<Update> every_held_value(const Program& program) {
  // Builds the longest list admission can accept: one entry per parameter slot and one per macro,
  // in the order admission requires.
  std::vector<Update> updates;
  for (const ExecutableNode& node : program.nodes()) {
    const ParameterCatalogue catalogue = parameter_catalog_for_node(node.kind);
    // A node stores its values as either floats or doubles. Slot `n` of that storage belongs to
    // entry `n` of the node kind's catalogue, which is where the key comes from.
    std::visit(
        [&](const auto& values) {
          for (std::size_t slot = 0; slot < values.size(); ++slot) {
            // Both arms of the conditional are compiled for both element types, hence the cast to
            // float. For doubles the binary64 arm is chosen, so no held value is rounded.
            updates.push_back(Update::parameter(
                node.id, catalogue[slot].key,
                std::is_same_v<std::remove_cvref_t<decltype(values[slot])>, double>
                    ? ParameterValue::binary64(values[slot])
                    : ParameterValue::binary32(static_cast<float>(values[slot]))));
          }
        },
        node.parameter_values);
  }
  for (const CompiledMacro& macro : program.macros()) {
    updates.push_back(Update::macro(macro.id, macro.value));
  }
  return updates;
}

// The program is both source and target, so the topology matches and each refusal must come from
// the list. Entries must be in order, without duplicates, name an existing node, key or macro, use
// a precision the target accepts, and carry exactly the value the program holds.
TEST(ProgramRebindAdmission, NarrowTargets) {
  const SharedProgram program = compile(voice_patch());
  const Update level = Update::parameter(1, kLevel, ParameterValue::binary32(0.5f));
  const Update macro = Update::macro(7, MappingValue::binary32(0.5f));
  std::vector<Update> all = every_held_value(*program);
  std::vector<Update> one_more = all;
  // With every slot and macro already listed once, any further valid entry has to repeat one of
  // them. This one repeats the first parameter after the last macro.
  one_more.push_back(all.front());

  const std::vector<AdmissionCase> cases{
      {"empty", {}, true},
      {"held values", {level, macro}, true},
      {"every slot and macro", all, true},
      {"one beyond the capacity", one_more, false},
      {"macro before parameter", {macro, level}, false},
      {"duplicate parameter", {level, level}, false},
      {"duplicate macro", {macro, macro}, false},
      {"value not held", {Update::parameter(1, kLevel, ParameterValue::binary32(0.25f))}, false},
      {"macro value not held", {Update::macro(7, MappingValue::binary32(0.0f))}, false},
      {"unknown node", {Update::parameter(99, kLevel, ParameterValue::binary32(0.5f))}, false},
      {"key outside the kind",
       {Update::parameter(1, kCutoff, ParameterValue::binary32(0.5f))},
       false},
      {"unknown key byte",
       {Update::parameter(1, ParameterId{static_cast<ParameterKind>(255), 9},
                          ParameterValue::binary32(0.5f))},
       false},
      {"family index out of range",
       {Update::parameter(1, ParameterId::member(ParameterKind::PartialRatio, 250),
                          ParameterValue::binary32(0.5f))},
       false},
      {"unknown macro", {Update::macro(8, MappingValue::binary32(0.5f))}, false},
      {"binary64 parameter on binary32 targets",
       {Update::parameter(1, kLevel, ParameterValue::binary64(0.5))},
       false},
      {"binary64 macro on binary32 mappings",
       {Update::macro(7, MappingValue::binary64(0.5))},
       false},
  };
  // Every refusal has the same error whatever the cause, so the case name in the message is what
  // tells them apart.
  for (const AdmissionCase& c : cases) {
    const auto admitted = admit_program_rebind(program, program, c.updates, std::nullopt);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.name;
    if (!admitted) {
      EXPECT_EQ(admitted.error(), Error{Error::InvalidControls{}}) << c.name;
    }
  }
}

// A binary32 entry is accepted for a binary64 target when widening it gives exactly the held
// value. The float nearest 0.1 widens to about 0.1000000015 and is refused, while a default that
// began as binary32 passes.
TEST(ProgramRebindAdmission, WideningToBinary64Targets) {
  Patch patch = wide_voice_patch(true);
  parameter_values_set(node_in(patch, 1).parameters, kLevel, ParameterValue::binary64(0.1));
  patch.macros[0].value = MappingValue::binary64(0.1);
  const SharedProgram program = compile(patch);
  const float rounded = static_cast<float>(0.1);
  // The refusal cases below depend on rounding changing the value. With 0.5 in place of 0.1, both
  // forms would be equal and the cases would prove nothing.
  ASSERT_NE(static_cast<double>(rounded), 0.1);

  const std::vector<AdmissionCase> cases{
      {"binary64 parameter", {Update::parameter(1, kLevel, ParameterValue::binary64(0.1))}, true},
      {"binary32 rounding of the parameter",
       {Update::parameter(1, kLevel, ParameterValue::binary32(rounded))},
       false},
      // Node 2's cutoff is authored nowhere: its binary32 default widens
      // exactly.
      {"binary32 value that widens exactly",
       {Update::parameter(
           2, kCutoff, ParameterValue::binary32(catalogue_default(NodeKindTag::Filter, kCutoff)))},
       true},
      {"binary64 macro", {Update::macro(7, MappingValue::binary64(0.1))}, true},
      {"binary32 rounding of the macro",
       {Update::macro(7, MappingValue::binary32(rounded))},
       false},
      {"parameter bits differ in the last place",
       {Update::parameter(1, kLevel, ParameterValue::binary64(std::nextafter(0.1, 1.0)))},
       false},
  };
  for (const AdmissionCase& c : cases) {
    const auto admitted = admit_program_rebind(program, program, c.updates, std::nullopt);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.name;
  }
}

// The `to` state must equal what the target program holds. The `from` state may differ, as gain
// 0.25 against the held one does, but it must be valid and share the play-mode family and the
// inherited tuning reference.
TEST(ProgramRebindAdmission, ControlsPair) {
  const SharedProgram program = compile(voice_patch());
  // One state is projected from a compiled program and the other directly from a patch; admission
  // compares states from both routes.
  const GlobalControlState held = project_program_global_controls(*program);
  Patch quiet_patch = voice_patch();
  quiet_patch.voice.gain = 0.25f;
  const GlobalControlState quiet = project_global_controls(quiet_patch);

  GlobalControlState mono = held;
  mono.play_mode = PlayMode{PlayMode::Monophonic{default_mono_config()}};
  GlobalControlState other_reference = held;
  other_reference.inherited_reference = 432.0;
  GlobalControlState invalid = held;
  // NaN sits in the `from` state, which shows that admission validates the starting state as well
  // as the final one.
  invalid.voice.gain = std::numeric_limits<float>::quiet_NaN();

  struct Case {
    std::string name;
    GlobalControlsPair pair;
    bool admitted = false;
  };
  const std::vector<Case> cases{
      {"from another state to the held one", {quiet, held}, true},
      {"unchanged", {held, held}, true},
      {"to a state the program does not hold", {held, quiet}, false},
      {"from another play-mode family", {mono, held}, false},
      {"from another tuning reference", {other_reference, held}, false},
      {"from an invalid state", {invalid, held}, false},
  };
  for (const Case& c : cases) {
    const auto admitted = admit_program_rebind(program, program, {}, c.pair);
    EXPECT_EQ(admitted.has_value(), c.admitted) << c.name;
    if (admitted) {
      ASSERT_TRUE(admitted->controls) << c.name;
      // Checks that the admitted continuation keeps the given `from` state and does not replace it
      // with the held one.
      EXPECT_TRUE(global_controls_equal(admitted->controls->from, c.pair.from)) << c.name;
    }
  }
}

// Update lists and controls read from a file may hold anything: every kind
// byte, family index, node and macro id and value pattern. Admission answers
// with a refusal or an admission, never an internal error.
TEST(ProgramRebindAdmission, ArbitraryListsNeverRaise) {
  const SharedProgram program = compile(voice_patch());
  const std::vector<Update> held = every_held_value(*program);
  // The fixed seed makes each run produce the same lists, so a failing round can be repeated.
  std::mt19937_64 random(25);
  const auto pick = [&](std::uint64_t bound) { return random() % bound; };
  const auto any_float = [&] {
    return base::float_from_bits(static_cast<std::uint32_t>(random()));
  };
  std::size_t admitted = 0;
  for (int round = 0; round < 4000; ++round) {
    std::vector<Update> updates;
    // Lengths run from 0 to two more than the number of held values, so both empty lists and lists
    // over capacity occur.
    const std::size_t length = pick(held.size() + 3);
    for (std::size_t i = 0; i < length; ++i) {
      // One id in four is drawn from the full range. The rest fall in 0 to 6, close enough to the
      // fixture's ids that later checks are reached too.
      const NodeId node = static_cast<NodeId>(pick(4) == 0 ? random() : pick(7));
      const ParameterId key{static_cast<ParameterKind>(pick(256)),
                            static_cast<std::uint8_t>(pick(256))};
      switch (pick(5)) {
        case 0:
          updates.push_back({Update::Parameter32{node, key, any_float()}});
          break;
        case 1:
          updates.push_back({Update::Parameter64{node, key, base::double_from_bits(random())}});
          break;
        case 2:
          updates.push_back({Update::Macro32{static_cast<MacroId>(pick(10)), any_float()}});
          break;
        case 3:
          // Mixing in real entries lets a list be valid up to some point and then fail on order, a
          // duplicate or a bad neighbour.
          updates.push_back(held[pick(held.size())]);
          break;
        default:
          updates.push_back({Update::Macro64{static_cast<MacroId>(random()), 0.5}});
          break;
      }
    }
    std::optional<GlobalControlsPair> controls;
    if (pick(2) == 0) {
      GlobalControlState state = project_program_global_controls(*program);
      // Random bits cover NaN, infinities, subnormals and both zeros, which drawing from a numeric
      // range would seldom or never give.
      state.voice.gain = any_float();
      state.inherited_reference = base::double_from_bits(random());
      state.tuning.fine_cents = any_float();
      controls = GlobalControlsPair{state, state};
    }
    auto result = admit_program_rebind(program, program, updates, controls);
    if (result) {
      ++admitted;
    } else {
      // Source and target are the same program, so a topology error would be wrong here; bad
      // controls are the one acceptable reason to refuse.
      EXPECT_EQ(result.error(), Error{Error::InvalidControls{}});
    }
  }
  // The held values alone, in order, are admitted.
  EXPECT_TRUE(admit_program_rebind(program, program, held, std::nullopt));
  // Guards against an admission that accepts everything, which would otherwise pass this test
  // without a single refusal.
  EXPECT_LT(admitted, 4000u);
}

TEST(ProgramRebind, ErrorTexts) {
  // Whole messages are compared, so a reworded text has to be changed here as well. The last entry
  // wraps a storage error, whose own text must come through without a prefix.
  const std::pair<Error, std::string_view> cases[] = {
      {Error{Error::UnsupportedInstrument{}}, "mapping continuation requires a modular instrument"},
      {Error{Error::IncompatibleTopology{}}, "mapping continuation requires the same DSP topology"},
      {Error{Error::WrongSource{}}, "mapping continuation belongs to a different installed source"},
      {Error{Error::IncompatibleRuntime{}},
       "mapping continuation has an incompatible runtime owner or layout"},
      {Error{Error::InvalidControls{}},
       "mapping continuation contains invalid authored control updates"},
      {Error{storage::SynthesisStorageError{storage::UnadmittedAssets{}}},
       "prepared source payloads have not been admitted to this resource pool"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error_text(error), text);
    // The fmt formatter and `error_text` must give the same words.
    EXPECT_EQ(fmt::format("{}", error), text);
  }
}

// The last argument of both comparisons decides whether scales and offsets count. With `false`,
// two layouts match when their terms sit in the same positions; with `true`, the mapping values
// must match as well.
TEST(ProgramRebind, TargetLayoutsComparePositionsAndTerms) {
  const SharedProgram program = compile(voice_patch());
  Patch scaled = voice_patch();
  scaled.modulations[0].scale = MappingValue::binary32(0.5f);
  const SharedProgram other = compile(scaled);
  const std::size_t filter = 2;  // nodes sorted by id: 0, 1, 2
  // Confirms that position 2 really is node 2, since the plans below are looked up by position and
  // not by id.
  ASSERT_EQ(program->nodes()[filter].id, 2u);
  const NodeModulationPlan& a = program->nodes()[filter].modulation;
  const NodeModulationPlan& b = other->nodes()[filter].modulation;
  EXPECT_TRUE(target_layouts_equal(a, b, false));
  EXPECT_FALSE(target_layouts_equal(a, b, true));
  EXPECT_TRUE(target_layouts_equal(a, a, true));
  EXPECT_FALSE(target_layouts_equal(a, program->nodes()[0].modulation, false));

  // Each of the following terms differs from `narrow` in one respect: stored precision, sign of a
  // zero offset, or the final index. A failing line therefore names the property that was compared
  // wrongly.
  const TargetTerm narrow{MappingValue::binary32(1.0f), MappingValue::binary32(0.0f), 3};
  const TargetTerm wide{MappingValue::binary64(1.0), MappingValue::binary32(0.0f), 3};
  const TargetTerm negative_zero{MappingValue::binary32(1.0f), MappingValue::binary32(-0.0f), 3};
  const TargetTerm elsewhere{MappingValue::binary32(1.0f), MappingValue::binary32(0.0f), 4};
  const std::vector<TargetTerm> one{narrow};
  EXPECT_TRUE(target_terms_equal({}, {}, true));
  EXPECT_TRUE(target_terms_equal(one, std::vector<TargetTerm>{wide}, false));
  EXPECT_FALSE(target_terms_equal(one, std::vector<TargetTerm>{wide}, true));
  EXPECT_FALSE(target_terms_equal(one, std::vector<TargetTerm>{negative_zero}, true));
  EXPECT_FALSE(target_terms_equal(one, std::vector<TargetTerm>{elsewhere}, false));
  // Repeating an equal term still makes a difference, because the number of terms counts even when
  // mapping values are ignored.
  EXPECT_FALSE(target_terms_equal(one, std::vector<TargetTerm>{narrow, narrow}, false));
}

}  // namespace
}  // namespace veltrane::synth
