/*
 * Runs malformed and borderline JSON through parse_value, which builds a Value, and check_syntax,
 * which only walks the text. The parameterized test holds both to the same message and position.
 * The tests after it cover the one place shown where they differ, numbers out of range, then the
 * nesting limit they share and the decoding of string escapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"

namespace veltrane::json {
namespace {

// One input and the error both entry points must give for it. PrintTo has to stay in the same
// namespace as this type, because googletest finds it by argument-dependent lookup and would
// otherwise fall back to its own printing.
struct SyntaxCase {
  std::string text;
  std::string error;  // full text with position
};

// Test names carry the input, escaped onto one line, so they are the same in
// every build.
void PrintTo(const SyntaxCase& c, std::ostream* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out << '\'';
  for (const char ch : c.text) {
    // Plain char may be signed, so without this cast a byte such as 0xff would be negative and the
    // shift below would index outside kHex. With it, 0xff gives the digits f and f.
    const auto byte = static_cast<unsigned char>(ch);
    // Escaping the backslash itself keeps names distinct: a newline prints as \n, while a
    // backslash followed by the letter n prints as \\n.
    if (ch == '\\' || ch == '\'') {
      *out << '\\' << ch;
    } else if (ch == '\n') {
      *out << "\\n";
    } else if (byte < 0x20 || byte >= 0x7f) {
      *out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
    } else {
      *out << ch;
    }
  }
  *out << '\'';
}

class SyntaxErrorTest : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxErrorTest, ReportsFixedTextAndPosition) {
  const SyntaxCase& c = GetParam();
  auto parsed = parse_value(c.text);
  // The assertion ends the test here on an unexpected success, so error() is only read from a
  // result that failed.
  ASSERT_FALSE(parsed.has_value()) << c.text;
  EXPECT_EQ(parsed.error().text(), c.error) << c.text;
  // Skipping checks the same syntax with the same texts.
  auto checked = check_syntax(c.text);
  ASSERT_FALSE(checked.has_value()) << c.text;
  EXPECT_EQ(checked.error().text(), c.error) << c.text;
}

// Near twins in this list differ on purpose. A literal cut off by the end of the text (nul) is an
// EOF error, but one cut off by another byte ([tru]) is "expected ident" at that byte; when that
// byte is a newline, the position is already column 0 of the next line. "1." is an EOF error while
// "1e" is an invalid number. A lone high surrogate fails at the byte after it, column 8, and a
// lone low one at its own last digit, column 7. The bytes c0 80 are an overlong form of NUL, which
// UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Texts, SyntaxErrorTest,
    testing::Values(
        SyntaxCase{"", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"  \n ", "EOF while parsing a value at line 2 column 1"},
        SyntaxCase{"[1, 2", "EOF while parsing a list at line 1 column 5"},
        SyntaxCase{"[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"{", "EOF while parsing an object at line 1 column 1"},
        SyntaxCase{"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        SyntaxCase{"\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"\"\\", "EOF while parsing a string at line 1 column 2"},
        SyntaxCase{"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        SyntaxCase{"nul", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"[tru]", "expected ident at line 1 column 5"},
        SyntaxCase{"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
        SyntaxCase{"[x]", "expected value at line 1 column 2"},
        SyntaxCase{"{\"a\": }", "expected value at line 1 column 7"},
        SyntaxCase{"\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        SyntaxCase{"01", "invalid number at line 1 column 2"},
        SyntaxCase{"-", "invalid number at line 1 column 1"},
        SyntaxCase{"-a", "invalid number at line 1 column 2"},
        SyntaxCase{"1.e5", "invalid number at line 1 column 3"},
        SyntaxCase{"1e", "invalid number at line 1 column 2"},
        SyntaxCase{"1e+x", "invalid number at line 1 column 4"},
        SyntaxCase{"\"\\ud800\"", "invalid unicode code point at line 1 column 8"},
        SyntaxCase{"\"\\udc00\"", "invalid unicode code point at line 1 column 7"},
        SyntaxCase{"\"\\ud800\\u0041\"", "invalid unicode code point at line 1 column 13"},
        SyntaxCase{"\"a\xff\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"a\xc0\x80\"", "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                   "column 3"},
        SyntaxCase{"{1: 2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        SyntaxCase{"[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"[1] x", "trailing characters at line 1 column 5"},
        SyntaxCase{"{} {}", "trailing characters at line 1 column 4"}));

// A number beyond the binary64 range fails where it is converted; skipping
// checks syntax only.
TEST(NumberRange, OutOfRangeOnlyWhereConverted) {
  auto parsed = parse_value("[1e400]");
  ASSERT_FALSE(parsed.has_value());
  // Column 6 is the last byte of the number, not the closing bracket.
  EXPECT_EQ(parsed.error().text(), "number out of range at line 1 column 6");
  EXPECT_TRUE(check_syntax("[1e400, -1e400]").has_value());
  // Below the range a number is zero of its sign.
  auto tiny = parse_value("[1e-400, -1e-400]");
  ASSERT_TRUE(tiny.has_value());
  // Negative zero compares equal to 0.0, so the sign needs the separate signbit checks.
  EXPECT_EQ(tiny->items()[0].as_float(), 0.0);
  EXPECT_FALSE(std::signbit(tiny->items()[0].as_float()));
  EXPECT_TRUE(std::signbit(tiny->items()[1].as_float()));
}

// Builds depth openers followed by as many closers: nested(2, '[', ']') is "[[]]". The depth must
// not be negative, since the cast to size_t would turn it into a huge length.
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) +
         std::string(static_cast<std::size_t>(depth), close);
}

TEST(NestingLimit, AcceptsDepth127AndRefusesDepth128) {
  // Only arrays can be built from bare brackets. Objects need a key and a value at each level, so
  // they are put together separately below.
  for (const auto& [open, close] : {std::pair{'[', ']'}}) {
    EXPECT_TRUE(parse_value(nested(127, open, close)).has_value());
    EXPECT_TRUE(check_syntax(nested(127, open, close)).has_value());
    auto deep = parse_value(nested(128, open, close));
    ASSERT_FALSE(deep.has_value());
    // The position is that of the 128th bracket, the first one past the limit; the closers are not
    // reached.
    EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 128");
    auto skipped = check_syntax(nested(128, open, close));
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().text(), "recursion limit exceeded at line 1 column 128");
  }
  std::string objects;
  // Each round opens one more object as the value of key "a", and the innermost value is 1, so the
  // text is valid apart from its depth.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  auto deep = parse_value(objects);
  ASSERT_FALSE(deep.has_value());
  // message() is the error without its position, so this check does not depend on the column.
  EXPECT_EQ(deep.error().message(), "recursion limit exceeded");
  // A hostile depth far past the limit stops at the limit.
  EXPECT_FALSE(parse_value(std::string(1'000'000, '[')).has_value());
}

TEST(Strings, DecodesEscapesAndKeepsUnicode) {
  // The raw literal passes the backslashes to the parser untouched. The second string spells three
  // characters with escapes, the last one as a surrogate pair, and the third holds the same
  // characters as plain UTF-8.
  auto parsed = parse_value(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "é€😀"])");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().text();
  EXPECT_EQ(parsed->items()[0].as_string(), "a\"\\/\b\f\n\r\t");
  // The expected UTF-8 bytes, two, three and four per character. The pair d83d de00 must join into
  // one code point; encoding each half by itself would give six bytes in place of the last four.
  EXPECT_EQ(parsed->items()[1].as_string(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(parsed->items()[2].as_string(), parsed->items()[1].as_string());
}

}  // namespace
}  // namespace veltrane::json
