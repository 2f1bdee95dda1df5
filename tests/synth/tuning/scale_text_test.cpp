/*
 * Checks the reading and writing of Scala scale and keyboard map texts, from single words up to
 * whole files. The early tests feed one word or line to the small parsers; later ones pass full
 * texts through decoding, line reading, structure checks and validation, and the last write models
 * out and read them back. Most are tables of input and expected value or exact error text, so
 * wording and line numbers are part of what is tested. The tests share no state, only the small
 * helpers at the top.
 */
#include "core/synth/tuning/scale_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace veltrane::synth {
namespace {

Interval scale_text_cents(double value) { return Interval{Interval::Cents{value}}; }
Interval scale_text_ratio(std::uint64_t n, std::uint64_t d) {
  return Interval{Interval::Ratio{n, d}};
}

// The text of a failure, or "ok".
template <class T>
std::string error_of(const ScalaResult<T>& result) {
  return result ? std::string("ok") : result.error();
}

// A point in the number makes it cents; otherwise it is a ratio, and a lone integer n means n/1.
// Trailing characters are dropped, so "1.5e" is 1.5 cents and "1e5", having no point, is the ratio
// 1/1. A numerator may carry a plus but a denominator may not, and each must fit 64 bits:
// 18446744073709551615 passes and one more fails.
TEST(ScalaPitch, WordsGiveTheirIntervalOrError) {
  struct Case {
    std::string_view line;
    std::optional<Interval> interval;
    std::string_view error;
  };
  const Case cases[] = {
      {"100.0", scale_text_cents(100.0), ""},
      {"+100.", scale_text_cents(100.0), ""},
      {"-.5", scale_text_cents(-0.5), ""},
      {"1.5e2", scale_text_cents(150.0), ""},
      {"701.955 ! fifth", scale_text_cents(701.955), ""},
      {"100.0cents", scale_text_cents(100.0), ""},
      {"1.5e", scale_text_cents(1.5), ""},
      {"1.5E-1x", scale_text_cents(0.15), ""},
      {"3/2", scale_text_ratio(3, 2), ""},
      {"+3/2", scale_text_ratio(3, 2), ""},
      {"3/2x", scale_text_ratio(3, 2), ""},
      {"3/2\t5/4", scale_text_ratio(3, 2), ""},
      {"2", scale_text_ratio(2, 1), ""},
      {"1e5", scale_text_ratio(1, 1), ""},
      {"18446744073709551615/1", scale_text_ratio(18446744073709551615ull, 1), ""},
      {"3/4/5", std::nullopt, "line 7: ratio has more than one slash"},
      {"3//4", std::nullopt, "line 7: ratio has more than one slash"},
      {"3/", std::nullopt, "line 7: invalid ratio denominator"},
      {"3/+4", std::nullopt, "line 7: invalid ratio denominator"},
      {"3/18446744073709551616", std::nullopt, "line 7: invalid ratio denominator"},
      {"-3/2", std::nullopt, "line 7: invalid ratio numerator"},
      {"18446744073709551616", std::nullopt, "line 7: invalid ratio numerator"},
      {"0/1", std::nullopt, "line 7: ratio requires positive numerator and denominator"},
      {"0", std::nullopt, "line 7: ratio requires positive numerator and denominator"},
      {"5/0", std::nullopt, "line 7: ratio requires positive numerator and denominator"},
      {"abc", std::nullopt, "line 7: expected a ratio or decimal cents"},
      {"/3", std::nullopt, "line 7: expected a ratio or decimal cents"},
      {"+", std::nullopt, "line 7: expected a ratio or decimal cents"},
      {"-", std::nullopt, "line 7: expected a ratio or decimal cents"},
      {".", std::nullopt, "line 7: invalid cents"},
      {"-.", std::nullopt, "line 7: invalid cents"},
      {"100000.0", std::nullopt, "line 7: invalid cents range"},
      {"1.0e400", std::nullopt, "line 7: invalid cents range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = parse_scala_pitch(7, c.line);
    if (c.interval) {
      // Stops before the dereference below when a word that should parse has failed, and shows the
      // parser's message.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, *c.interval);
    } else {
      EXPECT_EQ(error_of(result), c.error);
    }
  }
}

TEST(ScalaPitch, NegativeZeroCentsKeepsItsSign) {
  const auto result = parse_scala_pitch(1, "-0.0");
  ASSERT_TRUE(result);
  // -0.0 == 0.0 is true, so an equality check could not see a lost sign; signbit can.
  EXPECT_TRUE(std::signbit(std::get<Interval::Cents>(result->payload).value));
}

// Runs the same word through three readers that differ in range: 64-bit unsigned, 8-bit unsigned
// and 32-bit signed. So 256 is a count but no key, and 2147483648 overflows only the key and
// signed forms. A key of 255 passes here because the limit of 127 is applied later, to the whole
// map. Unlike pitches, "12a" is refused and not cut short.
TEST(ScalaIntegers, WordsByForm) {
  struct Case {
    std::string_view line;
    std::optional<std::uint64_t> count;
    std::optional<std::uint8_t> key;
    std::optional<std::int32_t> signed_value;
  };
  const Case cases[] = {
      {"12", 12, 12, 12},
      {"+12 degrees", 12, 12, 12},
      {"-3", std::nullopt, std::nullopt, -3},
      {"255", 255, 255, 255},
      {"256", 256, std::nullopt, 256},
      {"300", 300, std::nullopt, 300},
      {"2147483648", 2147483648u, std::nullopt, std::nullopt},
      {"-2147483648", std::nullopt, std::nullopt, std::numeric_limits<std::int32_t>::min()},
      {"18446744073709551616", std::nullopt, std::nullopt, std::nullopt},
      {"+-3", std::nullopt, std::nullopt, std::nullopt},
      {"--3", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt, std::nullopt},
      {"x", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto count = parse_scala_count(4, c.line);
    const auto key = parse_scala_key(4, c.line);
    const auto signed_value = parse_scala_signed(4, c.line);
    // Each result becomes an optional, so one comparison covers both a wrong value and an
    // unexpected success or failure.
    EXPECT_EQ(count ? std::optional(*count) : std::nullopt, c.count);
    EXPECT_EQ(key ? std::optional(*key) : std::nullopt, c.key);
    EXPECT_EQ(signed_value ? std::optional(*signed_value) : std::nullopt, c.signed_value);
    if (!count) {
      EXPECT_EQ(count.error(), "line 4: invalid integer");
    }
  }
}

TEST(ScalaDecimal, ReadsOnlyWholeDecimalWords) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(read_scala_decimal("440"), 440.0);
  EXPECT_EQ(read_scala_decimal("+261.6255653"), 261.6255653);
  EXPECT_EQ(read_scala_decimal("inf"), inf);
  EXPECT_EQ(read_scala_decimal("-Infinity"), -inf);
  // NaN is unequal even to itself, so it needs isnan instead of EXPECT_EQ.
  EXPECT_TRUE(std::isnan(*read_scala_decimal("NaN")));
  // Overflow gives infinity and underflow gives zero; neither counts as a failure here. Range
  // limits are left to the caller, as the keyboard map cases with "inf" show. The comparison with
  // -0.0 would accept +0.0 too.
  EXPECT_EQ(read_scala_decimal("1e999"), inf);
  EXPECT_EQ(read_scala_decimal("-1e-999"), -0.0);
  // 1e-300 alone is representable. Together with the leading zeros of the mantissa it falls below
  // the smallest double, so digits and exponent must be judged as one number.
  EXPECT_EQ(read_scala_decimal("0.0000000000000000000000000000000000000000001e-300"), 0.0);
  // The whole word must be a decimal number: units, hexadecimal floats, a missing mantissa, an
  // unfinished exponent and a decimal comma all fail, where the pitch parser would ignore a tail.
  for (std::string_view refused : {"440Hz", "0x1p3", "", "+", "e5", ".", "1e", "in", "1,5"}) {
    EXPECT_FALSE(read_scala_decimal(refused)) << refused;
  }
}

TEST(ScalaDecoding, SizeLimitByteOrderMarkAndLatin1) {
  // 1048576 bytes is exactly 1 MiB and still passes; one byte more is refused.
  EXPECT_TRUE(decode_scala_bytes(std::string(1048576, 'a')));
  EXPECT_EQ(error_of(decode_scala_bytes(std::string(1048577, 'a'))), "Scala file exceeds 1 MiB");
  EXPECT_EQ(*decode_scala_bytes("caf\xC3\xA9"), "caf\xC3\xA9");
  // A lone E9 is not valid UTF-8, so it is read as ISO-8859-1 and becomes the two bytes C3 A9, the
  // same text as the line above.
  EXPECT_EQ(*decode_scala_bytes("caf\xE9"), "caf\xC3\xA9");
  // An overlong form is not UTF-8, so every byte is taken as ISO-8859-1.
  EXPECT_EQ(*decode_scala_bytes("\xC0\xAF"), "\xC3\x80\xC2\xAF");

  // Within the byte limit but over it once widened to UTF-8.
  const std::string latin1 = "\xE9\n0\n" + std::string(1048575, '\xE9');
  EXPECT_EQ(error_of(read_scala_scale(latin1)), "Scala file exceeds 1 MiB");

  // Two byte order marks in a row are both dropped; one left behind would become part of the name.
  const auto marked = read_scala_scale("\xEF\xBB\xBF\xEF\xBB\xBFJust \xC3\xA9t\xC3\xA9\n1\n3/2\n");
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(marked->name, "Just \xC3\xA9t\xC3\xA9");
  // The encoding is chosen for the file as a whole, so both the comment and the description are
  // widened from ISO-8859-1.
  const auto legacy = read_scala_scale("! \xA9 1998\nJust \xE9t\xE9\n1\n3/2\n");
  ASSERT_TRUE(legacy) << legacy.error();
  EXPECT_EQ(legacy->name, "Just \xC3\xA9t\xC3\xA9");
}

TEST(ScalaLines, UnicodeWhiteSpaceIsTrimmedAndNumbersCountEveryLine) {
  ScalaLineReader reader = make_scala_line_reader(
      "! comment\r\n\xC2\xA0\xE3\x80\x80 first\xE2\x80\xAF\r\n\n  ! indented comment\n\tlast");
  auto first = read_scala_line(reader, false);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->number, 2u);
  EXPECT_EQ(first->text, "first");
  auto last = next_scala_line(reader);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->number, 5u);
  EXPECT_EQ(last->text, "last");
  EXPECT_EQ(error_of(next_scala_line(reader)), "unexpected end of Scala file");
  // The separator here is U+2000, so words too are split at Unicode white space and not only at
  // ASCII blanks.
  EXPECT_EQ(first_scala_word("701.955\xE2\x80\x80rest"), "701.955");
}

TEST(ScalaScale, ReadsHandWrittenFiles) {
  const std::string just =
      "! just.scl\r\n!\r\n12-tone just intonation\r\n 12\r\n!\r\n16/15\r\n9/8\r\n6/5\r\n"
      "5/4\r\n4/3\r\n45/32\r\n3/2\r\n8/5\r\n5/3\r\n! the seventh\r\n9/5\r\n15/8\r\n2/1\r\n";
  const auto scale = read_scala_scale(just);
  ASSERT_TRUE(scale) << scale.error();
  EXPECT_EQ(scale->name, "12-tone just intonation");
  ASSERT_EQ(scale->intervals.size(), 12u);
  // The comment before 9/5 takes no place in the list: nine pitches come first, so 9/5 has index
  // 9.
  EXPECT_EQ(scale->intervals[9], scale_text_ratio(9, 5));
  EXPECT_EQ(scale->intervals[11], scale_text_ratio(2, 1));

  // Eighteen generated steps and the closing octave make the 19 declared degrees. The " cents"
  // after each number is a second word and is ignored.
  std::string equal19 = "! 19edo.scl\n19 equal divisions of the octave\n19\n";
  for (int step = 1; step <= 18; ++step) {
    // std::to_string keeps six decimals, so the inner steps are rounded. That is why only the
    // count and the last interval are compared.
    equal19 += std::to_string(step * 1200.0 / 19.0) + " cents\n";
  }
  equal19 += "1200.00000\n";
  const auto nineteen = read_scala_scale(equal19);
  ASSERT_TRUE(nineteen) << nineteen.error();
  ASSERT_EQ(nineteen->intervals.size(), 19u);
  EXPECT_EQ(nineteen->intervals.back(), scale_text_cents(1200.0));
}

TEST(ScalaScale, StructuralFailuresNameTheirLine) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"", "missing scale description"},
      {"! only comments\n!\n", "missing scale description"},
      {"desc\n", "unexpected end of Scala file"},
      {"desc\n2\n3/2\n", "unexpected end of Scala file"},
      {"desc\n1\n3/2\n5/4\n", "line 4: data after declared scale size"},
      {"desc\n1\n3/2\n! trailing comment\n\n", "ok"},
      {"desc\n! c\n\n1\n!\n\nabc\n", "line 7: expected a ratio or decimal cents"},
      // A blank first line is the description, so "desc" becomes the count.
      {"\ndesc\n1\n3/2\n", "line 2: invalid integer"},
      {"desc\n4097\n", "line 2: scale exceeds 4096 degrees"},
      {"desc\n0\n", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(parse_scala_scale_text(c.text)), c.error);
  }
  // The first blank line is taken as an empty description, the second is skipped, and 0 is the
  // count.
  const auto blank = parse_scala_scale_text("\n\n0\n");
  ASSERT_TRUE(blank);
  EXPECT_EQ(blank->name, "");
}

// The accepted side of the limit whose refusal at 4097 is tested above.
TEST(ScalaScale, FourThousandNinetySixDegreesPass) {
  std::string text = "big\n4096\n";
  for (int i = 0; i < 4096; ++i) text += "3/2\n";
  const auto scale = parse_scala_scale_text(text);
  ASSERT_TRUE(scale) << scale.error();
  EXPECT_EQ(scale->intervals.size(), 4096u);
}

TEST(ScalaScale, ValidationTextsPassThrough) {
  // A description longer than the model allows is refused by its validation.
  const std::string text = std::string(5000, 'd') + "\n0\n";
  const auto result = parse_scala_scale_text(text);
  ASSERT_FALSE(result);
  // The expected text is asked of validate_scale itself, so this holds whatever the wording is, as
  // long as the parser passes the message on unchanged.
  EXPECT_EQ(result.error(), validate_scale(Scale{std::string(5000, 'd'), {}}).error().message);
}

TEST(ScalaKeyboardMap, CasesFromTheField) {
  const std::string header = "12\n0\n127\n60\n60\n440.0\n12\n";
  struct Case {
    std::string text;
    std::string error;
  };
  // Errors come in two stages. A word that cannot be read names its line: 300 does not fit the
  // 8-bit key, and "440Hz" is no number. Values that read well but break a rule of the finished
  // map, such as key 128 or a frequency of "inf", get the validator's message without a line.
  const Case cases[] = {
      {header + "0\n1\n2\n3\n4\n5\n6\n", "ok"},
      {header + "0\nx\nX\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", "ok"},
      {header + "0\nxx\n", "line 9: invalid integer"},
      {header + "0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n",
       "line 20: data after declared map size"},
      {"4097\n", "line 1: keyboard map exceeds 4096 entries"},
      {"0\n0\n300\n", "line 3: invalid integer"},
      {"0\n0\n128\n60\n69\n440\n12\n", "keyboard keys must be within 0..127 and first <= last"},
      {"0\n0\n127\n60\n69\n440Hz\n", "line 6: invalid reference frequency"},
      {"0\n0\n127\n60\n69\ninf\n12\n", "reference frequency must be within 0.000001..1000000 Hz"},
      {"0\n0\n127\n60\n", "unexpected end of Scala file"},
      {"0\n0\n127\n60\n69\n440\n-12x\n", "line 7: invalid integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(parse_scala_keyboard_map_text(c.text)), c.error);
  }
}

// Twelve entries are declared and seven given. The missing five must come back as unmapped, just
// like an explicit x or X, and degrees must still have the declared size. Only the first word of a
// line counts, so "2 ! comment-like tail" is degree 2.
TEST(ScalaKeyboardMap, ShortListLeavesTheRestUnmapped) {
  const auto mapping = read_scala_keyboard_map(
      "! white keys.kbm\r\n12\r\n! first and last\r\n0\r\n127\r\n60\r\n60\r\n\r\n"
      "261.6255653\r\n7\r\n0\r\nx\r\n1\r\n2 ! comment-like tail\r\nX\r\n3\r\n4\r\n");
  ASSERT_TRUE(mapping) << mapping.error();
  EXPECT_EQ(mapping->formal_octave, 7);
  ASSERT_EQ(mapping->degrees.size(), 12u);
  // Seven values are listed; the other five elements are value-initialised to empty optionals,
  // which is the expected result for the entries left out.
  const std::optional<std::int32_t> expected[12] = {0, std::nullopt, 1, 2, std::nullopt, 3, 4};
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(mapping->degrees[i], expected[i]) << i;
}

TEST(ScalaWriter, ScaleLinesAndRefusals) {
  // The values are picked for their spelling. 100.0 must keep its point or it would read back as
  // the ratio 100/1, and 1e-7 must be written out as 0.0000001, since without a point "1e-7" would
  // be read as the ratio 1/1.
  Scale scale{"Mixed",
              {scale_text_cents(100.0), scale_text_cents(-0.0), scale_text_ratio(3, 2),
               scale_text_cents(701.955), scale_text_cents(1e-7)}};
  const auto text = write_scala_scale(scale);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "! Exported by dader-ivar\nMixed\n5\n100.0\n-0.0\n3/2\n701.955\n0.0000001\n");
  const auto back = parse_scala_scale_text(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, scale);
  // The scale comparison above need not notice a lost sign on zero, so the sign is checked
  // separately.
  EXPECT_TRUE(std::signbit(std::get<Interval::Cents>(back->intervals[1].payload).value));

  // A name starting with "!" would be skipped as a comment when read back, also after leading
  // white space, which the line reader trims, including U+00A0. A line break would split the name
  // and push its second half into the place of the count.
  for (std::string_view name : {"!bang", "  ! spaced", "\xC2\xA0!wide", "two\nlines", "cr\rhere"}) {
    EXPECT_EQ(error_of(write_scala_scale(Scale{std::string(name), {}})),
              "description cannot be a comment or contain line breaks")
        << name;
  }
  // "!" later in the name is no comment.
  EXPECT_TRUE(write_scala_scale(Scale{"Ratios! 5-limit", {scale_text_ratio(5, 4)}}));
  // The reader demands a positive numerator, so the writer must not produce a file with 0/1 in it.
  EXPECT_FALSE(write_scala_scale(Scale{"bad", {scale_text_ratio(0, 1)}}));
}

TEST(ScalaWriter, KeyboardMapTextAndRoundTrip) {
  KeyboardMapping mapping;
  mapping.first_key = 21;
  mapping.last_key = 108;
  mapping.reference_hz = 440.0;
  mapping.formal_octave = -3;
  mapping.reference_key = 60;
  mapping.degrees = {0, std::nullopt, -2};
  const auto text = write_scala_keyboard_map(mapping);
  ASSERT_TRUE(text) << text.error();
  // After the comment come the map size, first and last key, two more keys, the frequency, the
  // formal octave and the degrees. The frequency is written as 440 without a point, which is
  // harmless because that line is never read as a ratio. An unmapped entry becomes x.
  EXPECT_EQ(*text, "! Exported by dader-ivar\n3\n21\n108\n60\n60\n440\n-3\n0\nx\n-2\n");
  const auto back = parse_scala_keyboard_map_text(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, mapping);

  // Leaves the other fields at their defaults and uses a frequency that needs many digits. The
  // equality after reading fails if the writer rounds it.
  KeyboardMapping odd;
  odd.reference_hz = 261.62556530059862;
  odd.reference_key = 60;
  const auto odd_text = write_scala_keyboard_map(odd);
  ASSERT_TRUE(odd_text);
  const auto odd_back = parse_scala_keyboard_map_text(*odd_text);
  ASSERT_TRUE(odd_back) << odd_back.error();
  EXPECT_EQ(*odd_back, odd);
}

TEST(ScalaWriter, CentsRoundTripBitForBit) {
  // Values whose shortest forms need many digits or sit at the range's ends.
  Scale scale{"edges", {}};
  // Includes the lowest accepted value, -96000, one just under 96000, the smallest subnormal
  // 5e-324 and the smallest normal double. Each must be written with enough digits to read back as
  // the same double and with a point, because a bare "5e-324" would be taken as the ratio 5/1.
  for (double value : {0.1, 1.0 / 3.0, 95999.99999999999, -96000.0, 5e-324, 2.2250738585072014e-308,
                       1200.0 * std::log2(1.5), 123456.0 / 7.0}) {
    scale.intervals.push_back(scale_text_cents(value));
  }
  const auto text = write_scala_scale(scale);
  ASSERT_TRUE(text) << text.error();
  const auto back = parse_scala_scale_text(*text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, scale);
}

}  // namespace
}  // namespace veltrane::synth
