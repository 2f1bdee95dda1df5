/*
 * Pins down when a node counts as holding binary64 parameters. Two tests hand
 * node_kind_precision_class a bare kind number, the graph's width, a law and a choice, and compare
 * the profile that comes back. The others compile one small patch, wide or narrow, and put the
 * question to the finished program by node id and parameter key. An id the program lacks gives an
 * empty result, while a known node with a foreign key answers 2, so the two cases stay apart.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/synth/nodes/runtime/precision/node_precision.hpp"
#include "tests/synth/nodes/runtime/runtime_test_programs.hpp"

namespace veltrane::synth {
namespace {

constexpr std::uint8_t number(NodeKindTag tag) { return static_cast<std::uint8_t>(tag); }

// Class, then the choice that sets the binary64-parameters flag in a
// binary64 graph, and one that does not.
TEST(NodePrecisionProfile, ClassTableAndFlags) {
  struct Case {
    NodeKindTag kind;
    std::uint8_t kind_class;
    // 255 means that no choice sets the flag: the row skips the binary64 check below, though the
    // byte still serves as the choice of the binary32 check.
    std::uint8_t setting_choice;
    int clearing_choice;  // -1: every choice sets the flag
  };
  const Case cases[] = {
      {NodeKindTag::Performance, 0, 0, -1},    {NodeKindTag::Mixer, 0, 0, -1},
      {NodeKindTag::Math, 0, 0, -1},           {NodeKindTag::Constant, 0, 0, -1},
      {NodeKindTag::Output, 0, 0, -1},         {NodeKindTag::Vca, 1, 0, -1},
      {NodeKindTag::Slew, 2, 0, -1},           {NodeKindTag::SampleHold, 3, 0, -1},
      {NodeKindTag::SampleHoldBank, 4, 0, -1}, {NodeKindTag::SequentialSwitch, 5, 0, -1},
      {NodeKindTag::UnitDelay, 6, 0, -1},      {NodeKindTag::Oscillator, 7, 2, 1},
      {NodeKindTag::FmOperator, 8, 1, 0},      {NodeKindTag::StateVariableFilter, 9, 1, 0},
      {NodeKindTag::LadderFilter, 9, 1, 0},    {NodeKindTag::FunctionGenerator, 10, 1, 0},
      {NodeKindTag::Filter, 11, 255, 0},       {NodeKindTag::Noise, 11, 255, 1},
  };
  for (const Case& c : cases) {
    const std::string name(node_kind_tag_name(c.kind));
    EXPECT_EQ(node_precision_kind_class(number(c.kind)), c.kind_class) << name;
    // A binary32 graph never holds binary64 parameters.
    const NodeNumericProfile narrow =
        node_kind_precision_class(number(c.kind), false, 1, c.setting_choice);
    EXPECT_EQ(narrow.binary64_parameters, 0) << name;
    EXPECT_EQ(narrow.effective_law, 0) << name;
    if (c.setting_choice != 255) {
      // With a wide graph and law 1 the choice decides the rest: an oscillator with choice 2
      // reports binary64 parameters and effective law 1, with choice 1 both drop to 0.
      const NodeNumericProfile set =
          node_kind_precision_class(number(c.kind), true, 1, c.setting_choice);
      EXPECT_EQ(set.graph_binary64, 1) << name;
      EXPECT_EQ(set.parameter_law, 1) << name;
      EXPECT_EQ(set.binary64_parameters, 1) << name;
      EXPECT_EQ(set.binary64_parameters_again, 1) << name;
      EXPECT_EQ(set.effective_law, 1) << name;
    }
    if (c.clearing_choice >= 0) {
      const NodeNumericProfile clear = node_kind_precision_class(
          number(c.kind), true, 1, static_cast<std::uint8_t>(c.clearing_choice));
      EXPECT_EQ(clear.binary64_parameters, 0) << name;
      EXPECT_EQ(clear.effective_law, 0) << name;
    }
  }
}

TEST(NodePrecisionProfile, OscillatorVariantField) {
  const auto osc = number(NodeKindTag::Oscillator);
  // The field is 1 for choice 3, 0 for choice 2, and 2 for a kind that is no oscillator. It does
  // not follow the flag: choice 2 sets the flag with the field at 0, and choice 3 keeps 1 even in
  // a binary32 graph.
  EXPECT_EQ(node_kind_precision_class(osc, true, 1, 3).oscillator_native, 1);
  EXPECT_EQ(node_kind_precision_class(osc, true, 1, 3).binary64_parameters, 1);
  EXPECT_EQ(node_kind_precision_class(osc, true, 1, 2).oscillator_native, 0);
  EXPECT_EQ(node_kind_precision_class(osc, true, 1, 1).binary64_parameters, 0);
  EXPECT_EQ(node_kind_precision_class(osc, false, 0, 3).oscillator_native, 1);
  EXPECT_EQ(node_kind_precision_class(number(NodeKindTag::Vca), true, 1, 0).oscillator_native, 2);
}

Patch precision_patch(bool binary64) {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::node_of(3, NodeKindTag::Vca));
  patch.nodes.push_back(test::node_of(9, NodeKindTag::Noise));
  patch.nodes.push_back(test::node_of(12, NodeKindTag::Slew));
  // Runs after the last push_back, so the patch already holds nodes 3, 9 and 12 when it is made
  // wide.
  if (binary64) {
    test::make_wide_targets(patch);
  }
  return patch;
}

TEST(ProgramPrecisionQueries, FindNodesByIdentity) {
  const SharedProgram program = test::compile_or_fail(precision_patch(true));
  // First and last of the id-sorted table, and one between.
  EXPECT_TRUE(program_node_precision_class(*program, 0).has_value());
  EXPECT_TRUE(program_node_precision_class(*program, 12).has_value());
  EXPECT_EQ(program_node_precision_class(*program, 3)->binary64_parameters, 1);
  EXPECT_EQ(program_node_precision_class(*program, 9)->binary64_parameters, 0);
  EXPECT_EQ(program_node_precision_class(*program, 9)->oscillator_native, 2);
  // 1 and 4 fall in gaps between the ids 0, 3, 9 and 12, 13 lies just past the last, and
  // 4000000000 exceeds the signed 32-bit range, so a lookup that treated ids as signed would show.
  for (NodeId missing : {1u, 4u, 13u, 4000000000u}) {
    EXPECT_FALSE(program_node_precision_class(*program, missing).has_value()) << missing;
    EXPECT_FALSE(program_parameter_precision_support(
                     *program, ParameterKey{missing, ParameterId::fixed(ParameterKind::Gain)})
                     .has_value());
  }
}

TEST(ProgramPrecisionQueries, ParameterSupportByClassAndKey) {
  struct Case {
    NodeId node;
    ParameterId key;
    // 1: the key is held in binary64; 0: held, but not in binary64; 2: the node does not hold such
    // a key, whatever the graph's width.
    std::uint8_t binary64_answer;
    std::uint8_t binary32_answer;
  };
  const Case cases[] = {
      // vca: gain, bias and curve only.
      {3, ParameterId::fixed(ParameterKind::Gain), 1, 0},
      {3, ParameterId::fixed(ParameterKind::Curve), 1, 0},
      // A key the vca's catalogue does not hold.
      {3, ParameterId::fixed(ParameterKind::Cutoff), 2, 2},
      // noise: class 11 admits its keys but never holds binary64.
      {9, ParameterId::fixed(ParameterKind::Level), 0, 0},
      // slew: rise rate is one of its keys (a linear slew).
      {12, ParameterId::fixed(ParameterKind::RiseRate), 1, 0},
      // ... but not its rise time, which only the exponential slew holds.
      {12, ParameterId::fixed(ParameterKind::RiseTime), 2, 2},
  };
  const SharedProgram wide = test::compile_or_fail(precision_patch(true));
  const SharedProgram narrow = test::compile_or_fail(precision_patch(false));
  for (const Case& c : cases) {
    const ParameterKey key{c.node, c.key};
    // An empty optional never equals a plain value, so a node that is not found fails here rather
    // than passing as 0.
    EXPECT_EQ(program_parameter_precision_support(*wide, key), c.binary64_answer) << c.node;
    EXPECT_EQ(program_parameter_precision_support(*narrow, key), c.binary32_answer) << c.node;
  }
}

}  // namespace
}  // namespace veltrane::synth
