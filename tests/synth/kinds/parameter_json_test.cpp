/*
 * Checks how a parameter key and a lone parameter id are written to JSON and read back. The id
 * travels as its text name, so its family bound is enforced on writing, and an unknown name fails
 * on reading. A key is written as an object but may be read from an object or a two-element array.
 */
#include "core/synth/kinds/parameter_json.hpp"

#include <gtest/gtest.h>

namespace veltrane::synth {
namespace {

using K = ParameterKind;

TEST(ParameterKeyJson, WritesTheRecordWithTheTextForm) {
  const auto text = json::write_document(ParameterKey{3, ParameterId::member(K::PartialRatio, 0)});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "{\n  \"node\": 3,\n  \"parameter\": \"partial_ratio_01\"\n}");
  EXPECT_EQ(*json::write_document(ParameterId::fixed(K::Cutoff)), "\"cutoff\"");
}

// The text form of CaptureGain 200 could be produced but never parsed again, so the writer refuses
// it. Index 31 is the last of 32 members; index 16 is the first past the 16 of UnisonRatio.
TEST(ParameterKeyJson, RefusesToWriteAMemberBeyondItsFamily) {
  const auto text = json::write_document(ParameterKey{1, ParameterId::member(K::CaptureGain, 200)});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().text(), "indexed parameter exceeds its bound");
  EXPECT_TRUE(json::write_document(ParameterId::member(K::CaptureGain, 31)).has_value());
  EXPECT_FALSE(json::write_document(ParameterId::member(K::UnisonRatio, 16)).has_value());
}

// Object fields may come in either order, while the array relies on position, node first. The node
// value is the largest a u32 can hold.
TEST(ParameterKeyJson, ReadsObjectAndArrayForms) {
  const std::string_view texts[] = {
      R"({"node": 4294967295, "parameter": "trigger_delay_05"})",
      R"({"parameter": "trigger_delay_05", "node": 4294967295})",
      R"([4294967295, "trigger_delay_05"])",
  };
  for (const std::string_view text : texts) {
    const auto key = json::read_document<ParameterKey>(text);
    ASSERT_TRUE(key.has_value()) << text << ": " << key.error().text();
    EXPECT_EQ(key->node, 4294967295u);
    EXPECT_EQ(key->parameter, ParameterId::member(K::TriggerDelayMs, 4));
  }
}

TEST(ParameterKeyJson, ReadingErrors) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  const Case cases[] = {
      {R"({"node": 1, "parameter": "partial_ratio_65"})",
       "unknown parameter identity partial_ratio_65"},
      {R"({"node": 1, "parameter": "Ratio"})", "unknown parameter identity Ratio"},
      {R"({"node": 1})", "missing field `parameter`"},
      {R"({"node": 1, "parameter": "mix", "depth": 1})",
       "unknown field `depth`, expected `node` or `parameter`"},
      {R"({"node": -1, "parameter": "mix"})", "invalid value: integer `-1`, expected u32"},
      {R"([1])", "invalid length 1, expected struct ParameterKey with 2 elements"},
  };
  for (const Case& c : cases) {
    const auto key = json::read_document<ParameterKey>(c.text);
    ASSERT_FALSE(key.has_value()) << c.text;
    EXPECT_EQ(key.error().message(), c.message) << c.text;
    // Even an error about something absent, such as a missing field or a short array, must carry a
    // position.
    EXPECT_TRUE(key.error().position().has_value()) << c.text;
  }
}

}  // namespace
}  // namespace veltrane::synth
