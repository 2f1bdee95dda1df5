// Text into the host's fixed fields and back: truncation keeps the
// terminator and whole characters; unterminated or broken host text reads as
// none.
#include "app/plugin/strings/host_strings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::plugin {
namespace {

TEST(HostStrings, Utf16FieldKeepsItsTerminatorAndWholeCharacters) {
  const std::string keys = "\xF0\x9F\x8E\xB9";  // U+1F3B9, a surrogate pair in UTF-16
  struct Case {
    const char* name;
    std::string text;
    std::size_t field;
    std::u16string expected;
  };
  // A field of 128 units holds at most 127 of text. After 125 letters the pair takes units 125 and
  // 126 and leaves 127 for the terminator. After 126 letters it would need unit 127, so the whole
  // pair is dropped and 126 units are written.
  const Case cases[] = {
      {"130 characters into 128 units", std::string(130, 'a'), 128, std::u16string(127, u'a')},
      {"pair fits before the last unit", std::string(125, 'a') + keys, 128,
       std::u16string(125, u'a') + u"\U0001F3B9"},
      {"pair would reach the last unit", std::string(126, 'a') + keys, 128,
       std::u16string(126, u'a')},
      {"two-byte and three-byte characters", "\xC3\xA9\xE2\x82\xAC", 8, u"\u00E9\u20AC"},
      {"malformed byte becomes U+FFFD",
       "a\xFF"
       "b",
       8, u"a\uFFFDb"},
      {"one unit holds only the terminator", "abc", 1, u""},
  };
  for (const Case& c : cases) {
    std::vector<char16_t> field(c.field + 1, u'#');  // one guard unit past the field
    // The returned count is in UTF-16 units and leaves out the terminator.
    const std::size_t written = copy_utf8_to_sdk_string16(c.text, field.data(), c.field);
    EXPECT_EQ(written, c.expected.size()) << c.name;
    EXPECT_EQ(std::u16string(field.data(), written), c.expected) << c.name;
    // The rest of the field must be zero, not just the unit after the text, so no old contents
    // remain in the host's buffer.
    for (std::size_t i = written; i < c.field; ++i)
      ASSERT_EQ(field[i], u'\0') << c.name << " " << i;
    EXPECT_EQ(field[c.field], u'#') << c.name;
  }
}

TEST(HostStrings, EightBitFieldCopiesBytesAsTheyAre) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t field;
    std::string expected;
  };
  // Here the cut is by bytes: a 3-byte field takes two bytes and the terminator, so the two-byte
  // character loses its second half. A field of size 0 has no room even for a terminator, and
  // nothing is written.
  const Case cases[] = {
      {"5 bytes into a 4-byte field", "abcde", 4, "abc"},
      {"fits", "ab", 4, "ab"},
      {"a character may be cut", "x\xC3\xA9", 3, "x\xC3"},
      {"empty field", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<char> field(c.field + 1, '#');
    const std::size_t written = copy_str_to_sdk_char8(c.text, field.data(), c.field);
    EXPECT_EQ(written, c.expected.size()) << c.name;
    EXPECT_EQ(std::string(field.data(), written), c.expected) << c.name;
    for (std::size_t i = written; i < c.field; ++i) ASSERT_EQ(field[i], '\0') << c.name;
    EXPECT_EQ(field[c.field], '#') << c.name;
  }
}

TEST(HostStrings, HostTextReadsAsUtf8OrNone) {
  struct Case {
    const char* name;
    std::u16string units;  // as the host's buffer holds them
    std::optional<std::string> expected;
  };
  // This fills all 128 units with no terminator. The reader has to stop there: reading on, it
  // would take in the text appended below and then find the string's own terminator.
  std::u16string full(128, u'a');
  std::u16string longest(127, u'a');
  longest.push_back(u'\0');
  // The terminator is added explicitly because a u16string built from a literal does not count it
  // among its units. An empty text reads as an empty string, which is distinct from none.
  const Case cases[] = {
      {"128 units without a terminator", full, std::nullopt},
      {"127 units and a terminator", longest, std::string(127, 'a')},
      {"surrogate pair", std::u16string(u"\U0001F3B9x") + u'\0', "\xF0\x9F\x8E\xB9x"},
      {"accented", std::u16string(u"\u00E9") + u'\0', "\xC3\xA9"},
      {"unpaired high surrogate", std::u16string(1, u'\xD83C') + u"x" + u'\0', std::nullopt},
      {"lone low surrogate", std::u16string(1, u'\xDFB9') + u'\0', std::nullopt},
      {"high surrogate before the end", std::u16string(1, u'\xD83C') + u'\0', std::nullopt},
      {"empty", std::u16string(1, u'\0'), std::string()},
  };
  for (const Case& c : cases) {
    // The appended letters must not turn up in a result, which shows that reading ends at the
    // terminator.
    std::u16string buffer = c.units + std::u16string(4, u'z');  // text past any terminator
    EXPECT_EQ(sdk_string16_to_utf8(buffer.data()), c.expected) << c.name;
  }
  EXPECT_EQ(sdk_string16_to_utf8(nullptr), std::nullopt);
}

}  // namespace
}  // namespace veltrane::plugin
