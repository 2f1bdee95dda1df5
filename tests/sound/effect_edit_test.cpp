/*
 * Tests the two ways an effect document is changed. Chain operations start from a projection,
 * which lists a strictly serial graph's node ids from input to output; removing or swapping a
 * stage then returns a new document. Effect edits change the caller's document in place and also
 * accept branched graphs. Both halves build a small document, apply the operation and mostly
 * compare the whole result with a copy changed by hand, so a stray change to a gain, the output or
 * the schema version fails too.
 */
#include "core/sound/edit/effect_edit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/graph/effect_graph_validation.hpp"

namespace veltrane::sound {
namespace {

using fx::EffectConnection;
using fx::EffectDocument;
using fx::EffectKindId;
using fx::EffectNodeSpec;

constexpr const char* kStageMessage =
    "choose an existing effect stage; stereo Input cannot move or be removed";

EffectNodeSpec stage(std::uint32_t id, EffectKindId kind, std::vector<EffectConnection> inputs) {
  return EffectNodeSpec{id, fx::effect_kind(kind), {}, std::move(inputs)};
}

// Input(0) -> A(1) -> B(2) -> C(3), with distinct gains on each link.
EffectDocument serial_chain() {
  // The passthrough holds just node 0, so after these appends a node's position equals its id; the
  // tests rely on that when they write nodes[2] for stage 2.
  EffectDocument document = fx::effect_document_passthrough();
  document.nodes.push_back(stage(1, EffectKindId::Gain, {{0, 0.5}}));
  document.nodes.push_back(stage(2, EffectKindId::StereoWidth, {{1, 0.25}}));
  document.nodes.push_back(stage(3, EffectKindId::Gain, {{2, 0.75}}));
  document.output = 3;
  // Appending straight to the vector leaves the schema version as it was, so it is raised here to
  // the highest that a node needs. With a version too low, an edit would raise it and the result
  // would differ from the hand-made expectation.
  for (const EffectNodeSpec& node : document.nodes) {
    document.schema_version =
        std::max(document.schema_version, fx::effect_node_minimal_schema_version(node));
  }
  return document;
}

// std::get throws if the error holds another alternative, so reading the text also checks that the
// refusal is of the Invalid kind.
std::string chain_failure(const AuthoringError& error) {
  return std::get<AuthoringError::Invalid>(error.kind).message;
}

TEST(EffectChainTest, Projection) {
  const auto passthrough = project_effect_chain_order(fx::effect_document_passthrough());
  ASSERT_TRUE(passthrough);
  EXPECT_EQ(passthrough->order, (std::vector<std::uint32_t>{0}));
  const auto serial = project_effect_chain_order(serial_chain());
  ASSERT_TRUE(serial);
  EXPECT_EQ(serial->order, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(*serial->document, serial_chain());

  struct Case {
    const char* name;
    void (*change)(EffectDocument&);
  };
  // Each change stops the graph from being one serial chain. In the branch case C reads A
  // directly, so walking back from output 3 gives 3, 1, 0 and misses B; in the cycle case the walk
  // goes 3, 2, 1, 3 and does not get to the input.
  const Case unprojectable[] = {
      {"branch", [](EffectDocument& d) { d.nodes[3].inputs[0].source = 1; }},
      {"output_not_last", [](EffectDocument& d) { d.output = 2; }},
      {"unreached_node",
       [](EffectDocument& d) {
         d.nodes.push_back(stage(9, EffectKindId::Gain, {{7, 1.0}}));
       }},
      {"two_inputs",
       [](EffectDocument& d) {
         d.nodes[2].inputs.push_back({0, 1.0});
       }},
      {"duplicate_id", [](EffectDocument& d) { d.nodes[3].id = 2; }},
      {"second_input_node",
       [](EffectDocument& d) { d.nodes.push_back(stage(9, EffectKindId::Input, {})); }},
      {"input_with_an_input",
       [](EffectDocument& d) {
         d.nodes[0].inputs.push_back({3, 1.0});
       }},
      {"cycle", [](EffectDocument& d) { d.nodes[1].inputs[0].source = 3; }},
  };
  for (const Case& c : unprojectable) {
    EffectDocument document = serial_chain();
    c.change(document);
    EXPECT_FALSE(project_effect_chain_order(document)) << c.name;
  }
}

TEST(EffectChainTest, RemoveAndSwapStages) {
  const EffectChain chain = *project_effect_chain_order(serial_chain());

  const auto without_b = remove_effect_chain_stage(chain, 2);
  // The streamed message is evaluated on failure alone, so error() is not called while the result
  // holds a value.
  ASSERT_TRUE(without_b) << chain_failure(without_b.error());
  EffectDocument expected = serial_chain();
  expected.nodes.erase(expected.nodes.begin() + 2);
  // Removal closes the gap: C, now at position 2, reads A in place of B. It keeps its own gain of
  // 0.75, and B's 0.25 goes with B.
  expected.nodes[2].inputs = {{1, 0.75}};
  EXPECT_EQ(*without_b, expected);

  const auto without_c = remove_effect_chain_stage(chain, 3);
  ASSERT_TRUE(without_c) << chain_failure(without_c.error());
  expected = serial_chain();
  expected.nodes.pop_back();
  expected.output = 2;
  EXPECT_EQ(*without_c, expected);

  const auto swapped = swap_effect_chain_stages(chain, 1, 3);
  ASSERT_TRUE(swapped) << chain_failure(swapped.error());
  // Swapping the ends gives 0, 3, 2, 1, so the output becomes stage 1. Nodes keep their positions
  // in the vector while their sources change: C still sits at nodes[3] and now reads the input.
  EXPECT_EQ(project_effect_chain_order(*swapped)->order, (std::vector<std::uint32_t>{0, 3, 2, 1}));
  EXPECT_EQ(swapped->output, 1u);
  // Gains stay with the node that receives them.
  EXPECT_EQ(swapped->nodes[3].inputs, (std::vector<EffectConnection>{{0, 0.75}}));
  EXPECT_EQ(swapped->nodes[1].inputs, (std::vector<EffectConnection>{{2, 0.5}}));

  for (std::uint32_t id : {0u, 7u}) {
    const auto removed = remove_effect_chain_stage(chain, id);
    ASSERT_FALSE(removed);
    EXPECT_EQ(chain_failure(removed.error()), kStageMessage);
    const auto swap = swap_effect_chain_stages(chain, 1, id);
    ASSERT_FALSE(swap);
    EXPECT_EQ(chain_failure(swap.error()), kStageMessage);
  }
  const EffectChain passthrough = *project_effect_chain_order(fx::effect_document_passthrough());
  EXPECT_FALSE(remove_effect_chain_stage(passthrough, 0));
  EXPECT_FALSE(swap_effect_chain_stages(passthrough, 0, 0));
}

// Projection is structural only; a stage operation whose document the graph
// refuses reports the graph's own text.
TEST(EffectChainTest, InvalidResultReportsTheGraphError) {
  EffectDocument document = serial_chain();
  // Projection does not look at gains, so a NaN on the link into A still projects and shows up
  // when the result is checked.
  document.nodes[1].inputs[0].gain = std::numeric_limits<double>::quiet_NaN();
  const EffectChain chain = *project_effect_chain_order(document);
  // This is the document that removing C leads to, built by hand: node 3 gone and output 2.
  // Checking it directly supplies the error text that the removal has to pass on.
  EffectDocument shortened = document;
  shortened.nodes.pop_back();
  shortened.output = 2;
  const auto checked = fx::check_effect_document(shortened);
  ASSERT_FALSE(checked);
  const auto removed = remove_effect_chain_stage(chain, 3);
  ASSERT_FALSE(removed);
  EXPECT_EQ(chain_failure(removed.error()), fx::fmt_effect_graph_error(checked.error()));
}

// One edit and its outcome. A row with a message expects a refusal, and its expect may be null
// since it is not called; otherwise expect makes the same change by hand. It is a plain function
// pointer, so its lambdas cannot capture.
struct EffectEditRow {
  const char* name;
  EffectEdit edit;
  void (*expect)(EffectDocument&);
  const char* message = nullptr;
};

TEST(EffectEditTest, EditTable) {
  using E = EffectEdit;
  const fx::EffectParameterId gain_key = fx::EffectParameterId::Level;
  const EffectEditRow rows[] = {
      {"set_parameter",
       {E::SetParameter{1, gain_key, 0.5}},
       [](EffectDocument& d) { d.nodes[1].parameters[fx::EffectParameterId::Level] = 0.5; }},
      {"clear_unset_parameter",
       {E::SetParameter{1, gain_key, std::nullopt}},
       [](EffectDocument&) {}},
      {"set_parameter_unknown",
       {E::SetParameter{9, gain_key, 0.5}},
       nullptr,
       "unknown effect node"},
      {"add_node",
       {E::AddNode{stage(4, EffectKindId::Gain, {{3, 1.0}})}},
       [](EffectDocument& d) {
         d.nodes.push_back(stage(4, EffectKindId::Gain, {{3, 1.0}}));
       }},
      {"replace_node",
       {E::ReplaceNode{stage(2, EffectKindId::Gain, {{1, 1.0}})}},
       [](EffectDocument& d) {
         d.nodes[2] = stage(2, EffectKindId::Gain, {{1, 1.0}});
       }},
      {"replace_node_unknown",
       {E::ReplaceNode{stage(8, EffectKindId::Gain, {})}},
       nullptr,
       "unknown effect node"},
      {"remove_node_feeding_two",
       {E::RemoveNode{1}},
       [](EffectDocument& d) {
         // Unlike chain removal, this edit does not reconnect. B loses its one input and is left
         // with none, and node 3 drops its link from node 1 but keeps the one from B. After the
         // erase, B is at position 1 and node 3 at position 2.
         d.nodes.erase(d.nodes.begin() + 1);
         d.nodes[1].inputs.clear();
         d.nodes[2].inputs = {{2, 0.75}};
       }},
      {"remove_node_unknown", {E::RemoveNode{8}}, nullptr, "unknown effect node"},
      {"add_input",
       {E::AddInput{2, {0, 0.1}}},
       [](EffectDocument& d) {
         d.nodes[2].inputs.push_back({0, 0.1});
       }},
      {"remove_input",
       {E::RemoveInput{3, 0}},
       [](EffectDocument& d) { d.nodes[3].inputs.erase(d.nodes[3].inputs.begin()); }},
      {"remove_input_at_count", {E::RemoveInput{3, 2}}, nullptr, "unknown effect connection"},
      {"replace_input",
       {E::ReplaceInput{3, 1, {0, 0.3}}},
       [](EffectDocument& d) {
         d.nodes[3].inputs[1] = {0, 0.3};
       }},
      {"replace_input_unknown",
       {E::ReplaceInput{3, 2, {0, 0.3}}},
       nullptr,
       "unknown effect connection"},
      {"set_output_unchecked", {E::SetOutput{77}}, [](EffectDocument& d) { d.output = 77; }},
      {"replace_document",
       {E::ReplaceDocument{fx::effect_document_passthrough()}},
       [](EffectDocument& d) { d = fx::effect_document_passthrough(); }},
  };
  // Node 3 also takes node 1, so removing node 1 cuts two inputs.
  EffectDocument base = serial_chain();
  // With two inputs on node 3, index 1 is the last valid one and index 2, equal to the count, is
  // the first to be refused.
  base.nodes[3].inputs.push_back({1, 0.2});
  for (const EffectEditRow& row : rows) {
    SCOPED_TRACE(row.name);
    EffectDocument document = base;
    const auto result = apply_effect_edit(document, row.edit);
    if (row.message != nullptr) {
      ASSERT_FALSE(result);
      EXPECT_EQ(chain_failure(result.error()), row.message);
      continue;
    }
    ASSERT_TRUE(result);
    EffectDocument expected = base;
    row.expect(expected);
    EXPECT_EQ(document, expected);
  }
}

TEST(EffectEditTest, NodesAndParametersRaiseTheSchema) {
  EffectDocument document = fx::effect_document_passthrough();
  const EffectNodeSpec phaser =
      EffectNodeSpec{1, fx::effect_kind(EffectKindId::StereoPhaser), {}, {{0, 1.0}}};
  ASSERT_TRUE(apply_effect_edit(document, EffectEdit{EffectEdit::AddNode{phaser}}));
  EXPECT_EQ(document.schema_version, fx::effect_node_minimal_schema_version(phaser));
  EXPECT_GT(document.schema_version, 1u);
}

// Every edit leaves the document at a schema version that holds what it
// holds (never lowered), so the document saved after it reads back.
TEST(EffectEditTest, EveryEditLeavesASchemaThatHoldsTheDocument) {
  // Input(0) -> Echo(1), at schema 1.
  const auto base = [] {
    EffectDocument document = fx::effect_document_passthrough();
    EffectNodeSpec echo = stage(1, EffectKindId::Echo, {{0, 1.0}});
    echo.kind.payload = fx::EchoKind{1500.0f};
    document.nodes.push_back(echo);
    document.output = 1;
    return document;
  };
  EffectNodeSpec wide_echo = base().nodes[1];
  wide_echo.parameters[fx::EffectParameterId::Width] = 0.5;
  EffectDocument wide_document = base();
  // Written straight into the node, so the document's version stays at 1 while this parameter
  // needs 5; replacing a document has to correct that.
  wide_document.nodes[1].parameters[fx::EffectParameterId::StereoOffsetMs] = 2.0;
  EffectNodeSpec added = wide_echo;
  added.id = 2;
  added.inputs = {{1, 1.0}};
  struct Case {
    const char* name;
    std::vector<EffectEdit> edits;
    std::uint32_t version;
  };
  // In the last case the output moves to 0 before node 1 is removed, so that it does not end up
  // naming a removed node. Just the input remains, yet the version stays at 5.
  const Case cases[] = {
      {"a schema 1 parameter",
       {EffectEdit{EffectEdit::SetParameter{1, fx::EffectParameterId::DelayMs, 500.0}}},
       1},
      {"a schema 5 parameter",
       {EffectEdit{EffectEdit::SetParameter{1, fx::EffectParameterId::Width, 0.5}}},
       5},
      {"a node that holds one",
       {EffectEdit{EffectEdit::AddNode{added}}, EffectEdit{EffectEdit::SetOutput{2}}},
       5},
      {"a node replaced by one", {EffectEdit{EffectEdit::ReplaceNode{wide_echo}}}, 5},
      {"a document replaced by one saved too low (reorder, delete)",
       {EffectEdit{EffectEdit::ReplaceDocument{wide_document}}},
       5},
      {"a parameter cleared: the version stays",
       {EffectEdit{EffectEdit::SetParameter{1, fx::EffectParameterId::Width, 0.5}},
        EffectEdit{EffectEdit::SetParameter{1, fx::EffectParameterId::Width, std::nullopt}}},
       5},
      {"a node removed: the version stays",
       {EffectEdit{EffectEdit::ReplaceNode{wide_echo}}, EffectEdit{EffectEdit::SetOutput{0}},
        EffectEdit{EffectEdit::RemoveNode{1}}},
       5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectDocument document = base();
    for (const EffectEdit& edit : c.edits) ASSERT_TRUE(apply_effect_edit(document, edit));
    EXPECT_EQ(document.schema_version, c.version);
    // At least, not equal: once a parameter is cleared or a node removed, the version may exceed
    // what the contents need.
    EXPECT_GE(document.schema_version, fx::effect_document_minimal_schema_version(document));
    EXPECT_TRUE(fx::check_effect_document(document));
  }
}

}  // namespace
}  // namespace veltrane::sound
