/*
 * Tests the low-level text output: the float format, string quoting and the separators that
 * TextWriter puts between fields and elements. The float tests start with a table of chosen
 * values, then probe the two limits where the exponent form begins, and finish with random bit
 * patterns that must read back to the same bits. Both float widths go through the same templates,
 * because the shortest digits and the rounded limits depend on the width.
 */
#include "engine/text_form/text_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace veltrane::engine {
namespace {

// One double with its expected text after narrowing to 32 bits and at its full width.
struct FloatCase {
  double value;
  const char* f32;
  const char* f64;
};

TEST(EngineTextFloats, ShortestDigitsInTheValuesOwnWidth) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Narrowing explains the rows whose texts differ. The 32-bit value nearest 123456789 is
  // 123456792; the eight digits 12345679 are enough to identify it, and a zero fills the last
  // place, giving 123456790.0. 1e-300 narrows to zero and 1e300 to infinity.
  const FloatCase cases[] = {
      {1.0, "1.0", "1.0"},
      {0.5, "0.5", "0.5"},
      {-0.0, "-0.0", "-0.0"},
      {0.0, "0.0", "0.0"},
      {0.0001, "0.0001", "0.0001"},
      {1e-5, "1e-5", "1e-5"},
      {2e16, "2e16", "2e16"},
      {1e16, "1e16", "1e16"},
      {1.5e-7, "1.5e-7", "1.5e-7"},
      {-2e20, "-2e20", "-2e20"},
      {440.0, "440.0", "440.0"},
      {1200.0, "1200.0", "1200.0"},
      {96000.0, "96000.0", "96000.0"},
      {-12.25, "-12.25", "-12.25"},
      // 0.8 has shorter digits as a 32-bit value than its 64-bit widening.
      {0.8, "0.8", "0.8"},
      {0.1, "0.1", "0.1"},
      {123456789.0, "123456790.0", "123456789.0"},
      {1e-300, "0.0", "1e-300"},
      {1e300, "inf", "1e300"},
      {nan, "NaN", "NaN"},
      {inf, "inf", "inf"},
      {-inf, "-inf", "-inf"},
  };
  for (const FloatCase& c : cases) {
    // The streamed 64-bit text tells which row failed.
    EXPECT_EQ(float_text(static_cast<float>(c.value)), c.f32) << c.f64;
    EXPECT_EQ(float_text(c.value), c.f64) << c.f64;
  }
  // The widened 32-bit 0.8 is a different 64-bit value with its own digits.
  EXPECT_EQ(float_text(static_cast<double>(0.8f)), "0.800000011920929");
}

// Checks both ends of the plain range, which includes 1e-4 and excludes 1e16. The neighbour of
// each limit toward zero is tested too, so a limit that is off by a single representable value
// fails.
template <class T>
void expect_limits_in_width() {
  const T low = static_cast<T>(1e-4);
  const T high = static_cast<T>(1e16);
  // The form depends on magnitude, so the negative values must switch at the same places.
  for (const T sign : {T(1), T(-1)}) {
    EXPECT_EQ(float_text(sign * low).find('e'), std::string::npos);
    EXPECT_NE(float_text(sign * std::nextafter(low, T(0))).find('e'), std::string::npos);
    EXPECT_NE(float_text(sign * high).find('e'), std::string::npos);
    EXPECT_EQ(float_text(sign * std::nextafter(high, T(0))).find('e'), std::string::npos);
  }
}

TEST(EngineTextFloats, LimitsAreTheNearestValuesOfTheWidth) {
  expect_limits_in_width<float>();
  expect_limits_in_width<double>();
  // 1e16 rounds up as a 32-bit value, so the 32-bit value just below the
  // limit is still above 10^16 - 1 by far.
  EXPECT_GT(static_cast<double>(1e16f), 1e16);
}

// Formats 200000 random patterns and checks that each reads back exactly and has the right shape.
// Random bits, unlike random numbers in a range, reach very large, very small and subnormal values
// as well as NaN.
template <class Bits, class T>
void expect_random_patterns_read_back(std::uint64_t seed) {
  // The standard fixes the output of this generator for a given seed, so a failure can be
  // repeated.
  std::mt19937_64 random(seed);
  const T low = static_cast<T>(1e-4);
  const T high = static_cast<T>(1e16);
  for (int i = 0; i < 200000; ++i) {
    // For the 32-bit run the cast keeps the low half of each 64-bit draw.
    const auto bits = static_cast<Bits>(random());
    const T value = std::bit_cast<T>(bits);
    const std::string text = float_text(value);
    // NaN has many bit patterns but one text, so the bits cannot be recovered and the later checks
    // are skipped.
    if (std::isnan(value)) {
      EXPECT_EQ(text, "NaN");
      continue;
    }
    T back;
    if constexpr (sizeof(T) == 4) {
      // Read in the value's own width, since going through double and then narrowing could round
      // twice.
      back = std::strtof(text.c_str(), nullptr);
    } else {
      back = std::strtod(text.c_str(), nullptr);
    }
    // Comparing bits rather than values also tells -0.0 from 0.0, which compare equal as numbers.
    ASSERT_EQ(std::bit_cast<Bits>(back), bits) << text;
    // "inf" has neither a point nor an exponent, so the shape checks do not apply.
    if (std::isinf(value)) continue;
    const T magnitude = std::fabs(value);
    // Zero lies below the lower limit but is written plainly as 0.0, so it needs its own
    // exception.
    const bool exponent = magnitude != T(0) && (magnitude < low || magnitude >= high);
    ASSERT_EQ(text.find('e') != std::string::npos, exponent) << text;
    if (!exponent) {
      const std::size_t point = text.find('.');
      ASSERT_NE(point, std::string::npos) << text;
      // At least one character must follow the point, so "440." would fail.
      ASSERT_LT(point + 1, text.size()) << text;
    } else {
      ASSERT_EQ(text.find('+'), std::string::npos) << text;
      const std::size_t e = text.find('e');
      // Finds the first exponent digit, past a minus sign if there is one. In "1.5e-7" the e is at
      // 3 and the sign at 4, so the digit is at 5.
      const std::size_t first = text[e + 1] == '-' ? e + 2 : e + 1;
      // Rules out padded exponents such as the 1e-05 that printf gives.
      ASSERT_NE(text[first], '0') << text;
    }
  }
}

TEST(EngineTextFloats, RandomBitPatternsReadBackExactly) {
  expect_random_patterns_read_back<std::uint32_t, float>(0x5eed0001);
  expect_random_patterns_read_back<std::uint64_t, double>(0x5eed0002);
}

TEST(EngineTextStrings, EscapesControlsAndKeepsOtherCharacters) {
  // The input is a std::string so that it can hold a null character; that row passes its length of
  // 3, as the text would otherwise end at the null.
  struct Case {
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\tb", R"("a\tb")"},
      {std::string("a\0b", 3), R"("a\0b")"},
      {"\r\n", R"("\r\n")"},
      {"\x07", R"("\u{7}")"},
      {"\x1f\x01", R"("\u{1f}\u{1}")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x80", R"("\u{80}")"},
      {"\xc2\x9f", R"("\u{9f}")"},
      // U+00A0 and later characters stay as they are.
      {"\xc2\xa0", "\"\xc2\xa0\""},
      {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
      {R"(say "hi" \ back)", R"("say \"hi\" \\ back")"},
      {"", R"("")"},
  };
  for (const Case& c : cases) {
    // Declared inside the loop because the function appends to what the string already holds.
    std::string out;
    append_quoted_text(c.text, out);
    EXPECT_EQ(out, c.quoted);
  }
}

// Drives the writer by hand through nested records, lists and optionals. The calls hold no commas,
// so the expected text shows that the writer places them itself and picks up the outer level again
// after an inner one closes.
TEST(EngineTextWriter, SeparatesFieldsAndElementsAtEveryLevel) {
  TextWriter out;
  out.open_record("Outer");
  out.field("list");
  out.open_list();
  // Two elements are needed for a separator between them to appear.
  for (int i = 0; i < 2; ++i) {
    out.element();
    out.open_record("Inner");
    out.field("a");
    out.integer(i);
    out.field("b");
    out.open_some();
    out.boolean(i == 0);
    out.close_some();
    out.close_record();
  }
  out.close_list();
  out.field("empty");
  // Closing a list right after opening it must give [] with nothing inside.
  out.open_list();
  out.close_list();
  out.field("none");
  out.none();
  out.field("wide");
  // 2 to the power of 100 does not fit in 64 bits, so a writer that narrowed the value would fail.
  out.unsigned_wide(static_cast<unsigned __int128>(1) << 100);
  out.field("negative");
  // An int8_t is a character type to many output functions; here it must come out as the number
  // -1.
  out.integer(std::int8_t{-1});
  out.close_record();
  EXPECT_EQ(out.text(),
            "Outer { list: [Inner { a: 0, b: Some(true) }, Inner { a: 1, b: Some(false) }], "
            "empty: [], none: None, wide: 1267650600228229401496703205376, negative: -1 }");
}

}  // namespace
}  // namespace veltrane::engine
