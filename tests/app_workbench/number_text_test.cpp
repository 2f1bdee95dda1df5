/*
 * Pins the text that the number formatters give for doubles and floats, using fixed tables and
 * random bit patterns. The adaptive and shortest tables compare whole strings, so they fix the
 * switch to exponent form as well as the digits. The repr test can't do that, because Python
 * spells exponents differently; it breaks both texts down with decimal_digits and compares the
 * parts. The random test parses the texts back and compares bits. The last two tests fix the
 * labelled texts that pair a value with its IEEE-754 bits.
 */
#include "app/workbench/text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <system_error>

namespace veltrane::workbench {
namespace {

constexpr double kNumberTextNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kNumberTextInf = std::numeric_limits<double>::infinity();

// Plain notation runs from 0.0001 up to, but not including, 1e6, and the rows sit on both sides of
// each limit: 0.00009999 becomes 9.999e-5, and 999999 stays plain while 1000000 becomes 1e6. Zero
// is plain too and keeps its sign.
TEST(NumberTextTest, AdaptivePrecisionTexts) {
  struct Case {
    double value;
    // Selects the precision whose shortest digits are wanted. 0.1f widened to double gives 0.1
    // when this is false, but 0.10000000149011612 when true, because binary64 needs those digits
    // to tell it from 0.1.
    bool binary64;
    const char* text;
  };
  const Case cases[] = {
      {0.0001, true, "0.0001"},
      {0.0001, false, "0.0001"},
      {0.00009999, true, "9.999e-5"},
      {999999.0, true, "999999"},
      {999999.0, false, "999999"},
      {1000000.0, true, "1e6"},
      {1000000.0, false, "1e6"},
      {-32500000.0, true, "-3.25e7"},
      {0.000015, true, "1.5e-5"},
      {-0.0, true, "-0"},
      {-0.0, false, "-0"},
      {0.0, true, "0"},
      {kNumberTextNan, true, "NaN"},
      {kNumberTextNan, false, "NaN"},
      {kNumberTextInf, true, "inf"},
      {-kNumberTextInf, false, "-inf"},
      {static_cast<double>(0.1f), false, "0.1"},
      {static_cast<double>(0.1f), true, "0.10000000149011612"},
      {0.1, false, "0.1"},
      {0.25, true, "0.25"},
      {440.0, false, "440"},
      {-12.5, true, "-12.5"},
      {1000.0, true, "1000"},
      {1e-7, true, "1e-7"},
      {1e8, false, "1e8"},
      {1e300, false, "inf"},  // beyond binary32
      {1.5e-300, true, "1.5e-300"},
      {5e-324, true, "5e-324"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_value_adaptive_precision(c.value, c.binary64), c.text);
  }
}

// The expected texts follow length, not fixed limits: 0.001 has five characters against four for
// 1e-3, so the exponent form wins, while 12000 and 1.2e4 both have five and stay plain.
TEST(NumberTextTest, ShortestPicksTheShorterFormAndKeepsPlainOnATie) {
  struct Case {
    double value;
    const char* f64;
    const char* f32;
  };
  const Case cases[] = {
      {1e-7, "1e-7", "1e-7"},
      {100000000.0, "1e8", "1e8"},
      {0.5, "0.5", "0.5"},
      {0.01, "0.01", "0.01"},  // "1e-2" has the same length
      {0.001, "1e-3", "1e-3"},
      {0.0001, "1e-4", "1e-4"},
      {12000.0, "12000", "12000"},
      {120000.0, "1.2e5", "1.2e5"},
      {-0.0, "-0", "-0"},
      {kNumberTextNan, "NaN", "NaN"},
      {-kNumberTextInf, "-inf", "-inf"},
      {0.1, "0.1", "0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f64);
    EXPECT_EQ(format_shortest_f64(c.value), c.f64);
    EXPECT_EQ(format_shortest_f32(static_cast<float>(c.value)), c.f32);
  }
}

// Sign, significant digits without leading or trailing zeros, and the
// decimal exponent of the first digit: the same for every spelling of a
// number ("1e+16", "10000000000000000.0", "1e16").
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  friend bool operator==(const DecimalDigits&, const DecimalDigits&) = default;
};

// Both "0.0772" and "7.72e-2" come out as digits "772" with exponent -2.
DecimalDigits decimal_digits(std::string_view text) {
  DecimalDigits out;
  if (!text.empty() && text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  int explicit_exponent = 0;
  if (const std::size_t e = text.find('e'); e != std::string_view::npos) {
    std::string_view exponent = text.substr(e + 1);
    // std::from_chars rejects a leading plus, which would leave the exponent of "1e+16" at 0. At
    // least one character must follow the 'e', since front() needs a non-empty view.
    if (exponent.front() == '+') exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), explicit_exponent);
    text = text.substr(0, e);
  }
  // Without a point, find gives npos and min turns it into the length, as if the point followed
  // the last digit. The exponent must be cut off first, or its characters would count here.
  const std::size_t point = std::min(text.find('.'), text.size());
  std::string all;
  for (char c : text) {
    if (c != '.') all += c;
  }
  const std::size_t first = all.find_first_not_of('0');
  // Zero has no first significant digit, so it gets a fixed form; "0" and "0.0" compare equal,
  // while "-0" still differs by its sign.
  if (first == std::string::npos) return {out.negative, "0", 0};
  out.digits = all.substr(first);
  out.digits.erase(out.digits.find_last_not_of('0') + 1);
  // For "0.0772" the point is at 1 and the first nonzero digit at 2, giving 1 - 2 - 1 = -2. For
  // "1e+16" it is 1 - 0 - 1 + 16 = 16.
  out.exponent = static_cast<int>(point) - static_cast<int>(first) - 1 + explicit_exponent;
  return out;
}

// The digits Python's repr gives these doubles (shortest round trip).
TEST(NumberTextTest, DoubleDigitsMatchPythonRepr) {
  struct Case {
    double value;
    const char* repr;
  };
  const Case cases[] = {
      {-7.693954072139958e-09, "-7.693954072139958e-09"},
      {2921.2822741902555, "2921.2822741902555"},
      {-260640406.28513062, "-260640406.28513062"},
      {913124718020.646, "913124718020.646"},
      {4.715615256336023, "4.715615256336023"},
      {84177.7713112989, "84177.7713112989"},
      {-32564302.391905397, "-32564302.391905397"},
      {0.07720194346548466, "0.07720194346548466"},
      {4.846651849863808e-11, "4.846651849863808e-11"},
      {3.572058208665836e-06, "3.572058208665836e-06"},
      {2.691457821997134e-05, "2.691457821997134e-05"},
      {-0.056024019268422924, "-0.056024019268422924"},
      {-9636199567.095625, "-9636199567.095625"},
      {3.5618586185267776e-13, "3.5618586185267776e-13"},
      {0.3333333333333333, "0.3333333333333333"},
      {6.666666666666667e-06, "6.666666666666667e-06"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e+308, "1.7976931348623157e+308"},
      {1e+16, "1e+16"},
      {1.2345678901234568e+16, "1.2345678901234568e+16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.repr);
    EXPECT_EQ(decimal_digits(format_value_adaptive_precision(c.value, true)),
              decimal_digits(c.repr));
    EXPECT_EQ(decimal_digits(format_shortest_f64(c.value)), decimal_digits(c.repr));
  }
}

// Every text reads back to the same bits in its own precision.
TEST(NumberTextTest, TextsReadBackExactly) {
  // The fixed seed makes each run draw the same sequence, so a failure can be repeated.
  std::mt19937_64 random(82);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    const double wide = std::bit_cast<double>(bits);
    const float narrow = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
    // Many NaN bit patterns share one text, so their bits can't be read back. The float takes the
    // top half of the draw, so its exponent bits are all ones about once in 256 draws; such a draw
    // is skipped for both types.
    if (std::isnan(wide) || std::isnan(narrow) || std::isinf(wide) || std::isinf(narrow)) continue;
    for (const std::string& text :
         {format_value_adaptive_precision(wide, true), format_shortest_f64(wide)}) {
      double back = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(result.ec, std::errc{}) << text;
      // from_chars also succeeds when it stops early, so the end pointer is what shows that the
      // whole text was a number.
      ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
      // Comparing bits tells -0 from 0, which == on doubles would not.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(back), bits) << text;
    }
    for (const std::string& text : {format_value_adaptive_precision(narrow, false),
                                    format_shortest_f32(narrow), format_plain_f32(narrow)}) {
      // Parsing straight into a float rounds once; going through a double could round twice and
      // change the last bit.
      float back = 0;
      const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(result.ec, std::errc{}) << text;
      ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(narrow)) << text;
    }
  }
}

TEST(NumberTextTest, BitExactTexts) {
  EXPECT_EQ(format_labelled_bit_exact_value("Value", synth::ParameterValue::binary32(1.0f)),
            "Value binary32: 1\nIEEE-754 bits: 0x3f800000");
  EXPECT_EQ(format_labelled_bit_exact_value("Value", synth::ParameterValue::binary64(1.0)),
            "Value binary64: 1\nIEEE-754 bits: 0x3ff0000000000000");
  EXPECT_EQ(format_labelled_bit_exact_value("Value", synth::ParameterValue::binary32(1e-7f)),
            "Value binary32: 1e-7\nIEEE-754 bits: 0x33d6bf95");
  // Each value keeps its own precision, so a binary32 base can stand beside a binary64 target. The
  // bits show the sign of -0 in the top digit.
  EXPECT_EQ(format_base_and_target_values(synth::ParameterValue::binary32(0.5f),
                                          synth::ParameterValue::binary64(-0.0)),
            "Base binary32: 0.5\nIEEE-754 bits: 0x3f000000\n"
            "Target binary64: -0\nIEEE-754 bits: 0x8000000000000000");
}

TEST(NumberTextTest, SignalSampleDetails) {
  EXPECT_EQ(format_signal_sample_details(0.1, false, true),
            "Effective parameter after smoothing and modulation, before processor "
            "configuration.\nBinary32: 0.1\nIEEE-754 bits: 0x3dcccccd");
  EXPECT_EQ(format_signal_sample_details(2e6, true, false),
            "Published module output at the recorded graph sub-sample.\nBinary64: 2e6\n"
            "IEEE-754 bits: 0x413e848000000000");
}

}  // namespace
}  // namespace veltrane::workbench
