/*
 * Checks skip_value_at_any_depth against the reader's own skip_value, which refuses deep nesting.
 * One test runs both over the same short texts, sound and malformed, and compares where they end
 * or how they fail. The other calls the deep skip between two keys of an open object, to show that
 * the reader keeps its place there.
 */
#include "core/json/deep_skip.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::json {
namespace {

// Within the nesting limit the deep skip is the reader's skip: the same end
// or the same error, and the reader goes on from the same place.
TEST(DeepSkip, AgreesWithTheReadersSkipWithinTheLimit) {
  const std::string texts[] = {
      R"(null)",
      R"(true, 1)",
      R"(-1.5e400 ])",
      R"("a\"b" x)",
      R"([])",
      R"({})",
      R"([1,[2,{"a":[]}]])",
      R"({"a":{"b":[null]},"c":1})",
      R"( [ 1 , 2 ] , 3)",
      R"([1,])",
      R"([1 2])",
      R"({"a" 1})",
      R"({"a":1,})",
      R"({1:2})",
      R"({"a":1 "b":2})",
      R"([tru])",
      R"(["\q"])",
      R"([1,2)",
      R"({"a":)",
      R"(])",
      R"()",
      R"([-])",
      R"({,"a":1})",
      R"([,1])",
      R"([[[[]]],[[]]])",
      R"([1}])",
      R"({"a":1])",
  };
  for (const std::string& text : texts) {
    // A skip moves its reader, so the two skips being compared cannot share one.
    Reader limited(text);
    Reader unlimited(text);
    auto skipped = limited.skip_value();
    auto deep = skip_value_at_any_depth(unlimited);
    ASSERT_EQ(deep.has_value(), skipped.has_value()) << text;
    if (skipped) {
      EXPECT_EQ(unlimited.offset(), limited.offset()) << text;
      // Equal offsets are not enough: after "true, 1" both readers still face ", 1", and finish()
      // must judge that alike.
      EXPECT_EQ(unlimited.finish().has_value(), limited.finish().has_value()) << text;
    } else {
      EXPECT_EQ(deep.error().text(), skipped.error().text()) << text;
    }
  }
}

TEST(DeepSkip, PassesOverAnyDepthInsideAContainerBeingRead) {
  // At a million levels, a skip that spent one nested call on each would risk running out of
  // stack.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const std::string text = R"({"skip":)" + deep + R"(,"keep":5})";
  Reader reader(text);
  ASSERT_TRUE(reader.begin_object("a map"));
  auto key = reader.next_key();
  // The answer has two layers: the first test rules out an error, the second the end of the
  // object, and only then is the name read.
  ASSERT_TRUE(key && *key && **key == "skip");
  ASSERT_TRUE(skip_value_at_any_depth(reader));
  key = reader.next_key();
  ASSERT_TRUE(key && *key && **key == "keep");
  auto value = reader.read_unsigned(10, "u8");
  ASSERT_TRUE(value);
  EXPECT_EQ(*value, 5u);
  EXPECT_TRUE(reader.end_object({}));
  EXPECT_TRUE(reader.finish());
  // The reader's own skip stops at its limit.
  Reader limited(text);
  ASSERT_TRUE(limited.begin_object("a map"));
  ASSERT_TRUE(limited.next_key());
  EXPECT_EQ(limited.skip_value().error().message(), "recursion limit exceeded");
}

}  // namespace
}  // namespace veltrane::json
