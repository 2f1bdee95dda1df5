/*
 * Checks the text forms of binary32 and binary64 numbers: the JSON form, the plain display form
 * and the debug form. Two tables pin exact strings around the points where the layout switches
 * between plain digits and an exponent. Two seeded random loops then read the written text back
 * through read_document and compare bit patterns, so a lost sign on zero would count as a failure
 * too.
 */
#include "core/json/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "core/base/numeric.hpp"
#include "core/json/binding.hpp"

namespace veltrane::json {
namespace {

// A null display skips the display check. The rows at both ends of the range use it, as their
// plain forms would run to more than 300 digits.
struct Binary64Case {
  double value;
  const char* json;
  const char* display;
};

TEST(NumberLayout, Binary64) {
  // In JSON form 1e15 stays plain and gains ".0", while 1e16 takes an exponent; at the small end
  // 0.00001 stays plain and 1.5e-6 does not. Non-finite values become null in JSON but keep a name
  // in display form. 12345678901234567.0 ends in 568 because doubles of that size are two apart.
  const Binary64Case cases[] = {
      {1.0, "1.0", "1"},
      {440.0, "440.0", "440"},
      {0.1, "0.1", "0.1"},
      {0.25, "0.25", "0.25"},
      {12.34, "12.34", "12.34"},
      {0.001, "0.001", "0.001"},
      {0.00001, "0.00001", "0.00001"},
      {1e-7, "1e-7", "0.0000001"},
      {1.5e-5, "0.000015", "0.000015"},
      {1.5e-6, "1.5e-6", "0.0000015"},
      {1.5e20, "1.5e20", "150000000000000000000"},
      {1e15, "1000000000000000.0", "1000000000000000"},
      {1e16, "1e16", "10000000000000000"},
      {1234567890123456.0, "1234567890123456.0", "1234567890123456"},
      {12345678901234567.0, "1.2345678901234568e16", "12345678901234568"},
      {123456789012345.6, "123456789012345.6", "123456789012345.6"},
      {0.0, "0.0", "0"},
      {-0.0, "-0.0", "-0"},
      {-2.5, "-2.5", "-2.5"},
      {5e-324, "5e-324", nullptr},
      {1.7976931348623157e308, "1.7976931348623157e308", nullptr},
      {std::numeric_limits<double>::infinity(), "null", "inf"},
      {-std::numeric_limits<double>::infinity(), "null", "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "null", "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binary64_text(c.value), c.json) << c.json;
    if (c.display != nullptr) {
      EXPECT_EQ(display_binary64(c.value), c.display) << c.json;
    }
  }
}

struct Binary32Case {
  float value;
  const char* json;
  const char* display;
};

TEST(NumberLayout, Binary32) {
  // Digits are the shortest that identify the float, so 0.1f gives 0.1 and not the longer digits
  // of its binary64 value. The exponent starts sooner than for binary64: 1e12f is plain, 1e13f is
  // not.
  const Binary32Case cases[] = {
      {0.1f, "0.1", "0.1"},
      {16777216.0f, "16777216.0", "16777216"},
      {1.0f, "1.0", "1"},
      {1e12f, "1000000000000.0", "1000000000000"},
      {1e13f, "1e13", "10000000000000"},
      {1234567.9f, "1234567.9", "1234567.9"},
      {3.4028235e38f, "3.4028235e38", "340282350000000000000000000000000000000"},
      {1e-7f, "1e-7", "0.0000001"},
      {0.0001f, "0.0001", "0.0001"},
      {1.1754944e-38f, "1.1754944e-38", nullptr},
      {-0.0f, "-0.0", "-0"},
      {std::numeric_limits<float>::infinity(), "null", "inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(binary32_text(c.value), c.json) << c.json;
    if (c.display != nullptr) {
      EXPECT_EQ(display_binary32(c.value), c.display) << c.json;
    }
  }
}

TEST(NumberLayout, DebugForms) {
  EXPECT_EQ(debug_binary64(1.0), "1.0");
  EXPECT_EQ(debug_binary64(0.1), "0.1");
  EXPECT_EQ(debug_binary64(1e16), "1e16");
  EXPECT_EQ(debug_binary64(1e15), "1000000000000000.0");
  // The debug form turns to an exponent earlier than the JSON form, which writes this value as
  // 0.00001.
  EXPECT_EQ(debug_binary64(1e-5), "1e-5");
  EXPECT_EQ(debug_binary64(0.0001), "0.0001");
  EXPECT_EQ(debug_binary32(0.5f), "0.5");
  EXPECT_EQ(debug_binary64(std::nan("")), "NaN");
  EXPECT_EQ(debug_string("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u{1}\"");
}

// Every finite value the writer produces reads back to the same bits.
TEST(NumberLayout, WrittenNumbersReadBackExactly) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    // Random bits cover the whole exponent range, unlike random values from an interval.
    // Infinities and NaN are skipped because they are written as null.
    const double wide = base::double_from_bits(random());
    if (std::isfinite(wide)) {
      auto back = read_document<double>(binary64_text(wide));
      ASSERT_TRUE(back.has_value()) << binary64_text(wide);
      ASSERT_EQ(base::bits_of(*back), base::bits_of(wide)) << binary64_text(wide);
    }
    const float narrow = base::float_from_bits(static_cast<std::uint32_t>(random()));
    if (std::isfinite(narrow)) {
      auto back = read_document<float>(binary32_text(narrow));
      ASSERT_TRUE(back.has_value()) << binary32_text(narrow);
      ASSERT_EQ(base::bits_of(*back), base::bits_of(narrow)) << binary32_text(narrow);
    }
  }
}

// Plain decimal forms read back too (they are valid JSON numbers).
TEST(NumberLayout, DisplayFormsReadBackExactly) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 2000; ++i) {
    const double wide = base::double_from_bits(random());
    if (!std::isfinite(wide)) continue;
    // These texts can be hundreds of digits long and carry no ".0", so the reader must round long
    // digit runs exactly and accept whole numbers for a double.
    auto back = read_document<double>(display_binary64(wide));
    ASSERT_TRUE(back.has_value()) << display_binary64(wide);
    ASSERT_EQ(base::bits_of(*back), base::bits_of(wide));
  }
}

}  // namespace
}  // namespace veltrane::json
