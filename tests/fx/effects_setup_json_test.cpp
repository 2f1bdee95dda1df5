/*
 * Checks the JSON form of an effects setup, a list of buses that each carry an effect graph, by
 * writing setups out and reading them back, and by giving the reader text it must refuse. One
 * small gain graph serves both: it is parsed into a document for the writing cases and pasted in
 * as text for the reading ones.
 */
#include "core/fx/graph/effects_setup_json.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/fx/graph/effect_document_json.hpp"

namespace veltrane::fx {
namespace {

// The text has to keep the writer's own key order, spacing and number form, since it is compared
// byte for byte with what the writer gives for the parsed document.
constexpr std::string_view kGainGraph =
    R"({"schema_version":1,"nodes":[{"id":0,"kind":"input","parameters":{},"inputs":[]},)"
    R"({"id":1,"kind":"gain","parameters":{"level":0.5},"inputs":[{"source":0,"gain":1.0}]}],)"
    R"("output":1})";

EffectDocument gain_graph() {
  auto document = read_effect_document_json(kGainGraph);
  EXPECT_TRUE(document.has_value()) << document.error().message();
  // A failed parse is reported above, and the passthrough graph then stands in so that the caller
  // still gets a document.
  return document.value_or(effect_document_passthrough());
}

TEST(EffectsSetupJson, WritesCompactBusesThatReadBackToTheSameBytes) {
  // The graph is the effect document's own compact text.
  const std::string graph = write_effect_document_json(gain_graph()).value();
  EXPECT_EQ(graph, kGainGraph);
  const struct {
    EffectsSetup setup;
    std::string text;
  } cases[] = {
      {{}, R"({"buses":[]})"},
      {{{{EffectBus::master(), gain_graph()}}},
       R"({"buses":[{"bus":"master","graph":)" + graph + "}]}"},
      {{{{EffectBus::master(), gain_graph()}, {EffectBus::track_bus(2), gain_graph()}}},
       R"({"buses":[{"bus":"master","graph":)" + graph + R"(},{"bus":{"track":2},"graph":)" +
           graph + "}]}"},
      {{{{EffectBus::track_bus(255), gain_graph()}}},
       R"({"buses":[{"bus":{"track":255},"graph":)" + graph + "}]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto text = effects_setup_json_text(c.setup);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    auto read = read_effects_setup_json(*text);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, c.setup);
  }
}

TEST(EffectsSetupJson, ReadsBothTagFormsAndRefusesOtherBuses) {
  const std::string graph = std::string(kGainGraph);
  // The graph is the same valid one in each row, so a refusal comes from the bus. The expected
  // field is read just for accepted rows.
  const struct {
    std::string bus;
    bool accepted;
    EffectBus expected;
  } cases[] = {
      {R"("master")", true, EffectBus::master()},
      {R"({"master":null})", true, EffectBus::master()},
      {R"({"track":0})", true, EffectBus::track_bus(0)},
      {R"({"track":256})", false, {}},
      {R"({"track":-1})", false, {}},
      {R"("track")", false, {}},
      {R"("send")", false, {}},
      {R"({"send":1})", false, {}},
      {R"({"track":1,"master":null})", false, {}},
      {R"({})", false, {}},
      {R"(3)", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    auto read =
        read_effects_setup_json(R"({"buses":[{"bus":)" + c.bus + R"(,"graph":)" + graph + "}]}");
    ASSERT_EQ(read.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(read->buses.at(0).bus, c.expected);
    }
  }
  // In order, the list is missing, given twice, misspelt, followed by stray text, or replaced by a
  // bare array.
  for (std::string_view text :
       {R"({})", R"({"buses":[],"buses":[]})", R"({"busses":[]})", R"({"buses":[]} x)", R"([])"}) {
    EXPECT_FALSE(read_effects_setup_json(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace veltrane::fx
