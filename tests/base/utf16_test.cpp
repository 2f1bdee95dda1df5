/*
 * Converts text between UTF-8 and UTF-16 and compares it with literals. Well-formed rows are
 * checked in both directions, malformed ones in one, since replacement loses the original units.
 */
#include "core/base/utf16.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::base {
namespace {

struct RoundTrip {
  const char* what;
  std::string utf8;
  std::u16string utf16;
};

TEST(Utf16, ConvertsEachLengthOfSequenceBothWays) {
  const RoundTrip cases[] = {
      {"empty", "", u""},
      {"ASCII", "patch.vtp", u"patch.vtp"},
      {"two bytes", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"three bytes (CJK)", "\xE9\x9F\xB3\xE8\x89\xB2", u"\u97F3\u8272"},
      {"four bytes (surrogate pair)", "\xF0\x9F\x8E\xB9", u"\U0001F3B9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.what;
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.what;
  }
}

TEST(Utf16, MalformedInputReadsAsReplacementCharacters) {
  // An ill-formed sequence can collapse into a single U+FFFD: the three bytes ED A0 80 yield one,
  // not three.
  const struct {
    const char* what;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
      {"sequence cut at the end", "a\xE9\x9F", u"a\uFFFD"},
      {"overlong slash", "\xC0\xAF", u"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.what;
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t{0xD800}) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t{0xDC00})), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace veltrane::base
