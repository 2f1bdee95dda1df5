/*
 * Binds a small variant type to JSON through the Choice and Tagged tables, then reads and writes
 * it in the form where the variant's name is the only key of an object, or a bare string. The
 * tables drive both directions, so the tests cover accepted texts, exact error texts, both writer
 * layouts and reading from an already parsed value. Two further tests work below the bindings: one
 * moves the limits at which numbers switch to exponents, the other drives a compact Writer call by
 * call.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/json/binding.hpp"

namespace veltrane::json {
namespace shape {

enum class Tone : std::uint8_t { Warm, Bright };

struct Shape {
  struct Point {
    friend bool operator==(const Point&, const Point&) = default;
  };
  struct Circle {
    float radius = 0;
    Tone tone = Tone::Warm;
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  struct Square {
    std::uint32_t side = 0;
    friend bool operator==(const Square&, const Square&) = default;
  };
  std::variant<Point, Circle, Square> payload;
  friend bool operator==(const Shape&, const Shape&) = default;
};

}  // namespace shape

// The names stand in the order of the enumerators: Warm is 0 and takes the first, Bright is 1 and
// takes the second. A new tone needs its name at the same position and a larger array.
template <>
struct Choice<shape::Tone> {
  static constexpr std::array<std::string_view, 2> kNames{"warm", "bright"};
};

template <>
struct Tagged<shape::Shape> {
  // This name reaches users: errors join it to a variant's second name, as in "struct variant
  // Shape::Square", while the first name of a variant is the one used in JSON.
  static constexpr std::string_view kName = "Shape";
  static constexpr TagForm kForm = TagForm::External;
  static constexpr auto kPayload = &shape::Shape::payload;
  static constexpr auto kVariants =
      variants(unit_variant<shape::Shape::Point>("point", "Point"),
               struct_variant<shape::Shape::Circle>("circle", "Circle",
                                                    field("radius", &shape::Shape::Circle::radius),
                                                    field("tone", &shape::Shape::Circle::tone)),
               struct_variant<shape::Shape::Square>("square", "Square",
                                                    field("side", &shape::Shape::Square::side)));
};

namespace {

using shape::Shape;

// A variant without fields may be a bare string or an object holding null. One with fields takes
// them by key in any order, or as an array in table order, so [0.5, {"warm": null}] fills radius
// and then tone. The side 4294967295 is the largest its 32-bit member holds.
TEST(ExternallyTagged, AcceptedForms) {
  const struct {
    const char* text;
    Shape expected;
  } cases[] = {
      {R"("point")", Shape{Shape::Point{}}},
      {R"({"point": null})", Shape{Shape::Point{}}},
      {R"( { "point" : null } )", Shape{Shape::Point{}}},
      {R"({"circle": {"tone": "bright", "radius": 2}})",
       Shape{Shape::Circle{2, shape::Tone::Bright}}},
      {R"({"circle": [0.5, {"warm": null}]})", Shape{Shape::Circle{0.5f, shape::Tone::Warm}}},
      {R"({"square": {"side": 4294967295}})", Shape{Shape::Square{4294967295u}}},
  };
  for (const auto& c : cases) {
    auto shape = read_document<Shape>(c.text);
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a good result.
    ASSERT_TRUE(shape.has_value()) << c.text << ": " << shape.error().text();
    EXPECT_EQ(*shape, c.expected) << c.text;
  }
}

// Positions are part of the contract. The missing tone is reported at column 24, the brace that
// closes the inner object, but the map given to point at column 10, the blank before its brace. A
// second key after the variant is refused at column 22, before its name is looked at.
TEST(ExternallyTagged, RefusedForms) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"("circle")", "invalid type: unit variant, expected struct variant at line 1 column 8"},
      {R"("line")",
       "unknown variant `line`, expected one of `point`, `circle`, `square` at line "
       "1 column 6"},
      {R"({"point": {}})", "invalid type: map, expected unit at line 1 column 10"},
      {R"({"circle": {"radius": 1}})", "missing field `tone` at line 1 column 24"},
      {R"({"circle": {"radius": 1, "tone": "warm", "x": 1}})",
       "unknown field `x`, expected `radius` or `tone` at line 1 column 44"},
      {R"({"square": []})",
       "invalid length 0, expected struct variant Shape::Square with 1 element at line 1 column "
       "13"},
      {R"({"square": {"side": 1}, "point": null})", "expected value at line 1 column 22"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({1: null})", "invalid type: integer `1`, expected variant identifier at line 1 column 2"},
      {R"(5)", "expected value at line 1 column 1"},
      {R"({"square": {"side": 1})", "EOF while parsing an object at line 1 column 22"},
  };
  for (const auto& c : cases) {
    auto shape = read_document<Shape>(c.text);
    ASSERT_FALSE(shape.has_value()) << c.text;
    EXPECT_EQ(shape.error().text(), c.error) << c.text;
  }
}

TEST(ExternallyTagged, CompactWriting) {
  const WriterOptions compact{true, {}};
  EXPECT_EQ(*write_document(Shape{Shape::Point{}}, compact), R"("point")");
  EXPECT_EQ(*write_document(Shape{Shape::Circle{1.5f, shape::Tone::Bright}}, compact),
            R"({"circle":{"radius":1.5,"tone":"bright"}})");
  // Without options the writer breaks lines and indents by two spaces a level.
  EXPECT_EQ(*write_document(Shape{Shape::Square{3}}),
            "{\n  \"square\": {\n    \"side\": 3\n  }\n}");
  // What was written reads back.
  const Shape circle{Shape::Circle{0.1f, shape::Tone::Warm}};
  // The comparison is exact even for 0.1f, so the digits written must lead back to the same float.
  EXPECT_EQ(*read_document<Shape>(*write_document(circle, compact)), circle);
  EXPECT_EQ(*read_document<Shape>(*write_document(circle)), circle);
}

// The same tables serve a value parsed beforehand, with the same demands: square still needs its
// fields, and point still takes nothing but null.
TEST(ExternallyTagged, FromGatheredValue) {
  auto value = parse_value(R"({"circle": {"radius": 3, "tone": "warm"}})");
  ASSERT_TRUE(value.has_value());
  auto shape = read_value<Shape>(*value);
  ASSERT_TRUE(shape.has_value()) << shape.error().text();
  EXPECT_EQ(*shape, (Shape{Shape::Circle{3, shape::Tone::Warm}}));
  EXPECT_EQ(read_value<Shape>(*parse_value(R"("point")")).value(), Shape{Shape::Point{}});
  EXPECT_FALSE(read_value<Shape>(*parse_value(R"("square")")).has_value());
  EXPECT_FALSE(read_value<Shape>(*parse_value(R"({"point": 1})")).has_value());
}

}  // namespace
}  // namespace veltrane::json

namespace veltrane::json {
namespace {

// A layout with a signed exponent and binary32 plain from 1e-6 on: only the
// boundaries move, the digits stay the shortest round trip.
TEST(NumberLayoutOption, BoundariesAndExponentSign) {
  // Only the lower limit for floats moves: 1e-6f becomes plain while the double 1.5e-6 keeps its
  // exponent. The upper limits differ by type, with doubles plain at 1e15 and floats at 1e12, and
  // one power of ten more brings the exponent. The plus sign appears on positive exponents only.
  NumberLayout layout;
  layout.binary32_smallest_plain = -6;
  layout.exponent_plus_sign = true;
  const struct {
    double value;
    const char* text;
  } doubles[] = {
      {1e16, "1e+16"},     {1.5e16, "1.5e+16"},  {1e15, "1000000000000000.0"},
      {2.5e-7, "2.5e-7"},  {0.00001, "0.00001"}, {1.5e-6, "1.5e-6"},
      {-1e300, "-1e+300"}, {0.25, "0.25"},       {-0.0, "-0.0"},
  };
  for (const auto& c : doubles) {
    EXPECT_EQ(binary64_text(c.value, layout), c.text) << c.text;
  }
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {1e-6f, "0.000001"}, {1.5e-6f, "0.0000015"}, {1e-7f, "1e-7"}, {1e12f, "1000000000000.0"},
      {1e13f, "1e+13"},    {350.0f, "350.0"},      {0.1f, "0.1"},
  };
  for (const auto& c : floats) {
    EXPECT_EQ(binary32_text(c.value, layout), c.text) << c.text;
  }
  // The document layout is unchanged by the option's existence.
  EXPECT_EQ(binary64_text(1e16), "1e16");
  EXPECT_EQ(binary32_text(1e-6f), "1e-6");
}

// The caller gives keys and values alone; commas, colons and escapes come from the writer. The
// empty object and array inside the list check that a comma follows a closed container too.
TEST(CompactWriter, NoWhiteSpaceAnywhere) {
  std::string out;
  Writer writer(out, WriterOptions{true, {}});
  writer.begin_object();
  writer.key("a");
  writer.begin_array();
  writer.unsigned_integer(1);
  writer.binary64(0.5);
  writer.begin_object();
  writer.end_object();
  writer.begin_array();
  writer.end_array();
  writer.end_array();
  writer.key("b \"q\"");
  writer.string("x\n");
  writer.end_object();
  EXPECT_EQ(out, R"({"a":[1,0.5,{},[]],"b \"q\"":"x\n"})");
  auto value = parse_value(out);
  ASSERT_TRUE(value.has_value());
  // Parsing and writing again must give the same bytes, so 1 may not come back as 1.0 and the keys
  // keep their order.
  EXPECT_EQ(write_value(*value, WriterOptions{true, {}}), out);
}

}  // namespace
}  // namespace veltrane::json
