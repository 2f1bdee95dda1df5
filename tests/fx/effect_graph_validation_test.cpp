/*
 * Feeds small documents to the graph validator and compares the error text, or the word "valid",
 * with what is expected. The table tests start from a two-node chain that passes, apply one edit
 * and validate the result, so the outcome comes from that edit. One table breaks a single rule per
 * case; the other breaks two at once to pin down which is reported. Other tests probe the node and
 * connection limits and the processing order. The order of the checks is part of what is tested,
 * so moving one in the validator can fail a case even if the same documents are still refused.
 */
#include "core/fx/graph/effect_graph_validation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace veltrane::fx {
namespace {

using P = EffectParameterId;

EffectNodeSpec node(std::uint32_t id, EffectKind kind, std::vector<EffectConnection> inputs = {},
                    EffectParameters parameters = {}) {
  return EffectNodeSpec{id, std::move(kind), std::move(parameters), std::move(inputs)};
}
EffectNodeSpec plain(std::uint32_t id, EffectKindId kind,
                     std::vector<EffectConnection> inputs = {}) {
  return node(id, effect_kind(kind), std::move(inputs));
}

// Input 0 -> gain 1 (the output).
EffectDocument chain() {
  // Schema version 5 is a lower version than some kinds need, which the cases with EnvelopeFilter
  // rely on.
  return EffectDocument{
      5, {plain(0, EffectKindId::Input), plain(1, EffectKindId::Gain, {{0, 1}})}, 1};
}

// Folds success and failure into one string, so a table row can hold either outcome in the same
// field.
std::string error_of(const EffectDocument& document) {
  const auto graph = validate_effect_graph_document(document);
  return graph ? "valid" : fmt_effect_graph_error(graph.error());
}

const std::string kUnsupported = "unsupported effect graph schema";
const std::string kTooLarge = "effect graph exceeds its document/node/connection/history limit";
std::string invalid(const char* message) { return std::string("invalid effect graph: ") + message; }

// Gains fed by the input, one connection each, ids from 1.
EffectDocument fan(std::size_t nodes, std::size_t connections_per_node) {
  EffectDocument document{5, {plain(0, EffectKindId::Input)}, 0};
  for (std::uint32_t id = 1; id < nodes; ++id) {
    document.nodes.push_back(plain(id, EffectKindId::Mixer,
                                   std::vector<EffectConnection>(connections_per_node, {0, 1})));
  }
  return document;
}

TEST(EffectGraphValidation, OneBrokenRuleEach) {
  // Accepted versions have a gap: 3 passes and so does the chain's 5, but 4 is refused. The values
  // sit close to the limits, and 4.0000001 only differs from 4 in double precision; as a float it
  // would round to 4 and pass.
  const struct {
    const char* name;
    std::function<void(EffectDocument&)> edit;
    std::string error;
  } cases[] = {
      {"valid", [](EffectDocument&) {}, "valid"},
      {"version 4", [](EffectDocument& d) { d.schema_version = 4; }, kUnsupported},
      {"version 0", [](EffectDocument& d) { d.schema_version = 0; }, kUnsupported},
      {"version 19", [](EffectDocument& d) { d.schema_version = 19; }, kUnsupported},
      {"version 3", [](EffectDocument& d) { d.schema_version = 3; }, "valid"},
      {"no nodes", [](EffectDocument& d) { d.nodes.clear(); }, kTooLarge},
      {"node above its version",
       [](EffectDocument& d) {
         // The kind itself is known but too new for a version 5 document, so the error is the
         // schema one and not an invalid graph.
         d.nodes[1] = plain(1, EffectKindId::EnvelopeFilter, {{0, 1}});
       },
       kUnsupported},
      {"duplicate id", [](EffectDocument& d) { d.nodes[1].id = 0; },
       invalid("duplicate node identity")},
      {"short echo", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{EchoKind{0.5f}}; },
       invalid("echo capacity must be1..=5000ms")},
      {"long echo", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{EchoKind{5000.1f}}; },
       invalid("echo capacity must be1..=5000ms")},
      {"NaN echo", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{EchoKind{std::nanf("")}}; },
       invalid("echo capacity must be1..=5000ms")},
      {"shortest echo", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{EchoKind{1}}; },
       "valid"},
      {"longest echo", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{EchoKind{5000}}; },
       "valid"},
      {"phaser 1", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{PhaserKind{1}}; },
       invalid("phaser stages must be 2..=12")},
      {"phaser 13", [](EffectDocument& d) { d.nodes[1].kind = EffectKind{PhaserKind{13}}; },
       invalid("phaser stages must be 2..=12")},
      {"foreign parameter", [](EffectDocument& d) { d.nodes[1].parameters[P::Mix] = 0.5; },
       invalid("parameter does not belong to node")},
      {"gain row of a lowpass",
       [](EffectDocument& d) {
         d.nodes[1].kind = EffectKind{EqualizerKind{EqualizerMode::Lowpass}};
         // The equalizer's mode decides which parameters it has. A lowpass has no gain, so the
         // parameter is refused as foreign whatever its value.
         d.nodes[1].parameters[P::GainDb] = 1;
       },
       invalid("parameter does not belong to node")},
      {"fractional whole",
       [](EffectDocument& d) {
         // The node must become a chorus first. On a gain node, Voices would be refused as foreign
         // before its value was looked at.
         d.nodes[1].kind = effect_kind(EffectKindId::Chorus);
         // 2.5 fails because Voices takes whole numbers only, and it shares its message with
         // values out of range.
         d.nodes[1].parameters[P::Voices] = 2.5;
       },
       invalid("physical parameter outside domain")},
      {"above range", [](EffectDocument& d) { d.nodes[1].parameters[P::Level] = 4.5; },
       invalid("physical parameter outside domain")},
      {"NaN value", [](EffectDocument& d) { d.nodes[1].parameters[P::Level] = std::nan(""); },
       invalid("physical parameter outside domain")},
      {"fed input",
       [](EffectDocument& d) {
         // This also closes a loop between nodes 0 and 1, but the rule about the input node is
         // reported first.
         d.nodes[0].inputs.push_back({1, 1});
       },
       invalid("input node cannot receive connections")},
      {"two inputs", [](EffectDocument& d) { d.nodes[1] = plain(1, EffectKindId::Input); },
       invalid("graph requires exactly one stereo input")},
      {"no input", [](EffectDocument& d) { d.nodes[0] = plain(0, EffectKindId::Gain); },
       invalid("graph requires exactly one stereo input")},
      {"unknown output", [](EffectDocument& d) { d.output = 2; },
       invalid("unknown output identity")},
      {"gain 4", [](EffectDocument& d) { d.nodes[1].inputs[0].gain = 4; }, "valid"},
      {"gain -4", [](EffectDocument& d) { d.nodes[1].inputs[0].gain = -4; }, "valid"},
      {"gain above 4", [](EffectDocument& d) { d.nodes[1].inputs[0].gain = 4.0000001; },
       invalid("connection gain outside-4..=4")},
      {"NaN gain", [](EffectDocument& d) { d.nodes[1].inputs[0].gain = std::nan(""); },
       invalid("connection gain outside-4..=4")},
      {"unknown source", [](EffectDocument& d) { d.nodes[1].inputs[0].source = 9; },
       invalid("unknown connection source")},
      {"self loop",
       [](EffectDocument& d) {
         // The valid connection from node 0 stays, so the loop is the only thing wrong.
         d.nodes[1].inputs.push_back({1, 1});
       },
       invalid("graph contains a cycle")},
      {"two-node loop",
       [](EffectDocument& d) {
         d.nodes.push_back(plain(2, EffectKindId::Gain, {{1, 1}}));
         // Nodes 1 and 2 now wait for each other. Every source exists, so only the cycle check can
         // catch this.
         d.nodes[1].inputs.push_back({2, 1});
       },
       invalid("graph contains a cycle")},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh chain because the edit changes the document in place.
    EffectDocument document = chain();
    c.edit(document);
    EXPECT_EQ(error_of(document), c.error) << c.name;
  }
}

TEST(EffectGraphValidation, Limits) {
  // 64 nodes, the input among them, is the largest graph accepted.
  EXPECT_EQ(error_of(fan(64, 1)), "valid");
  EXPECT_EQ(error_of(fan(65, 1)), kTooLarge);
  // 63 mixers of 4 connections and one more of 4: 256 in all.
  EffectDocument full = fan(64, 4);
  // 62 mixers keep 4 connections each, 248 in all. The last grows from 4 to 256 - 248 = 8, which
  // lands exactly on the limit, and the push below makes 257.
  full.nodes[63].inputs.resize(256 - 62 * 4, {0, 1});
  EXPECT_EQ(error_of(full), "valid");
  full.nodes[63].inputs.push_back({0, 1});
  EXPECT_EQ(error_of(full), kTooLarge);
}

TEST(EffectGraphValidation, FirstBrokenRuleWins) {
  // Each edit breaks two rules, and the expected text names the one checked first. Together the
  // rows fix this sequence: schema version, node count, the rules of each node, number of inputs,
  // output, connections, cycles.
  const struct {
    const char* name;
    std::function<void(EffectDocument&)> edit;
    std::string error;
  } cases[] = {
      {"version before node count",
       [](EffectDocument& d) {
         d.schema_version = 4;
         d.nodes.clear();
       },
       kUnsupported},
      {"fed input before input count",
       [](EffectDocument& d) {
         // Two inputs break the count, which can only be judged after all nodes are seen. The fed
         // input is found while going through the nodes, so it wins.
         d.nodes[1] = plain(1, EffectKindId::Input);
         d.nodes[0].inputs.push_back({1, 1});
       },
       invalid("input node cannot receive connections")},
      {"duplicate id before its parameters",
       [](EffectDocument& d) {
         d.nodes[1].id = 0;
         // Mix does not belong to a gain node, so this line alone would be an error too.
         d.nodes[1].parameters[P::Mix] = 1;
       },
       invalid("duplicate node identity")},
      {"node version before duplicate id",
       [](EffectDocument& d) { d.nodes[1] = plain(0, EffectKindId::EnvelopeFilter); },
       kUnsupported},
      {"echo capacity before parameters",
       [](EffectDocument& d) {
         // A capacity of 0 ms is below the minimum of 1, and it is reported before the node's
         // parameters are examined.
         d.nodes[1].kind = EffectKind{EchoKind{0}};
         d.nodes[1].parameters[P::Level] = 1;
       },
       invalid("echo capacity must be1..=5000ms")},
      {"input count before output",
       [](EffectDocument& d) {
         d.nodes[0] = plain(0, EffectKindId::Gain);
         d.output = 7;
       },
       invalid("graph requires exactly one stereo input")},
      {"output before gains",
       [](EffectDocument& d) {
         // No node has id 7, and the gain of 5 is over the limit of 4. The output is looked up
         // before any connection is checked.
         d.output = 7;
         d.nodes[1].inputs[0].gain = 5;
       },
       invalid("unknown output identity")},
      {"gain before source in one connection",
       [](EffectDocument& d) {
         // Source 9 does not exist and gain 5 is out of range. Within one connection the gain is
         // tested first.
         d.nodes[1].inputs[0] = {9, 5};
       },
       invalid("connection gain outside-4..=4")},
      {"source before a later cycle",
       [](EffectDocument& d) {
         d.nodes[1].inputs.push_back({9, 1});
         // The self loop comes after the unknown source. Cycles can only be searched for once all
         // sources have been resolved.
         d.nodes[1].inputs.push_back({1, 1});
       },
       invalid("unknown connection source")},
      {"connection count before node rules further on",
       [](EffectDocument& d) {
         // 257 connections on one node exceed the limit for the whole graph. The node added next
         // repeats id 1, but that is not what gets reported.
         d.nodes[1].inputs.assign(257, {0, 1});
         d.nodes.push_back(plain(1, EffectKindId::Gain));
       },
       kTooLarge},
  };
  for (const auto& c : cases) {
    EffectDocument document = chain();
    c.edit(document);
    EXPECT_EQ(error_of(document), c.error) << c.name;
  }
}

TEST(EffectGraphValidation, ProcessingOrderTakesTheSmallestReadyId) {
  // 7 is the input, 3 and 5 both fed by it, 1 fed by both; listed backwards.
  EffectDocument document{
      5,
      {plain(1, EffectKindId::Mixer, {{3, 1}, {5, 1}}), plain(5, EffectKindId::Gain, {{7, 1}}),
       plain(3, EffectKindId::Gain, {{7, 1}}), plain(7, EffectKindId::Input)},
      1};
  const auto graph = validate_effect_graph_document(document);
  ASSERT_TRUE(graph.has_value()) << fmt_effect_graph_error(graph.error());
  std::vector<std::uint32_t> ids;
  // The order holds positions in document.nodes, not ids, so they are translated before comparing.
  // Here the positions are 3, 2, 1, 0.
  for (const std::uint32_t position : graph->order) ids.push_back(document.nodes[position].id);
  // Once 7 is done, 3 and 5 are both ready. 3 goes first because its id is smaller, although 5 is
  // listed earlier. 1 has the smallest id of all but must wait for both.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{7, 3, 5, 1}));
  EXPECT_EQ(graph->output, 0u);
  // Sources are resolved to positions too, in the order the connections were written: id 3 is at
  // position 2 and id 5 at position 1. The output above is 0 because id 1 is listed first.
  EXPECT_EQ(graph->inputs[0], (std::vector<ResolvedEffectConnection>{{2, 1.0}, {1, 1.0}}));

  // A source named twice must be seen twice before its node is ready.
  EffectDocument twice{5,
                       {plain(0, EffectKindId::Input), plain(2, EffectKindId::Gain, {{0, 1}}),
                        plain(1, EffectKindId::Mixer, {{2, 1}, {2, 0.5}})},
                       1};
  const auto doubled = validate_effect_graph_document(twice);
  ASSERT_TRUE(doubled.has_value());
  // Node 1 waits on two connections, both from node 2, and each must be counted off when node 2 is
  // placed. Counting only one would leave it waiting forever and look like a cycle.
  EXPECT_EQ(doubled->order, (std::vector<std::uint32_t>{0, 1, 2}));
}

}  // namespace
}  // namespace veltrane::fx
