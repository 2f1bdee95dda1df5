/*
 * Checks the generic Value: which type each kind of JSON literal becomes, how repeated keys are
 * kept and found, and that copied and moved values stay equal and write back to the bytes they
 * were read from.
 */
#include "core/json/value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::json {
namespace {

TEST(GenericValue, ReadsEveryKind) {
  auto value = parse_value(
      R"({"n": null, "t": true, "f": false, "u": 18446744073709551615, "s": -9223372036854775808,
          "x": -0, "g": 1.5, "big": 18446744073709551616, "str": "a long string here",
          "a": [], "o": {}, "d": 1, "d": 2})");
  ASSERT_TRUE(value.has_value()) << value.error().text();
  // Both "d" members count, so a repeated key is kept even though find returns the first.
  EXPECT_EQ(value->size(), 13u);
  EXPECT_TRUE(value->find("n")->is_null());
  EXPECT_TRUE(value->find("t")->as_bool());
  EXPECT_EQ(value->find("u")->as_unsigned(), 18446744073709551615ull);
  EXPECT_EQ(value->find("s")->type(), Value::Type::Signed);
  EXPECT_EQ(value->find("s")->as_signed(), std::numeric_limits<std::int64_t>::min());
  // An integer type has no negative zero, so -0 is held as a float to keep its sign.
  EXPECT_EQ(value->find("x")->type(), Value::Type::Float);
  EXPECT_TRUE(std::signbit(value->find("x")->as_float()));
  // This is 2^64, one more than the largest unsigned value, so it falls back to a float, which
  // holds it exactly.
  EXPECT_EQ(value->find("big")->type(), Value::Type::Float);
  EXPECT_EQ(value->find("big")->as_float(), 18446744073709551616.0);
  EXPECT_EQ(value->find("str")->as_string(), "a long string here");
  EXPECT_EQ(value->find("d")->as_unsigned(), 1u);  // the first of repeated keys
  EXPECT_EQ(found_text(*value->find("x")), "floating point `-0.0`");
  EXPECT_EQ(found_text(*value->find("str")), "string \"a long string here\"");
}

TEST(GenericValue, CopiesCompareEqualAndWriteTheSameBytes) {
  // The text already has the writer's own layout, two-space indents and empty containers on one
  // line; any other spacing would fail the byte comparison below.
  const std::string text =
      "{\n  \"a\": [\n    1,\n    -2,\n    0.5,\n    \"x\",\n    {}\n  ],\n  \"b\": []\n}";
  auto value = parse_value(text);
  ASSERT_TRUE(value.has_value());
  Value copy = *value;
  EXPECT_EQ(copy, *value);
  Value moved = std::move(copy);
  EXPECT_EQ(moved, *value);
  EXPECT_TRUE(test::bytes_equal(text, write_value(moved)));
}

}  // namespace
}  // namespace veltrane::json
