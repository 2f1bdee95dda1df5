/*
 * Runs validate_metadata over a table of metadata and compares the complete error text. A row
 * without a message must be accepted, and any other must fail with exactly that message. The last
 * rows break several rules at once and so pin the order of the checks: title, counts, tags, then
 * control characters.
 */
#include "core/sound/preset/metadata.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane::sound {
namespace {

// The count is in pieces, not bytes: 256 pieces of two bytes make 512.
std::string repeated(const std::string& piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// The numbers keep the tags distinct, so a row that tests the count cannot trip over the rule on
// duplicates.
std::vector<std::string> numbered_tags(std::size_t count) {
  std::vector<std::string> tags;
  for (std::size_t i = 0; i < count; ++i) tags.push_back("tag" + std::to_string(i));
  return tags;
}

constexpr const char* kTitle = "title must be nonempty and at most 512 UTF-8 bytes";
constexpr const char* kCounts = "description or tag count exceeds its limit";
constexpr const char* kTags =
    "tags must be nonempty, unique ignoring case, and at most 128 UTF-8 bytes";
constexpr const char* kControl = "title and tags cannot contain control characters";

// Unicode answers are those of ICU 72; the rows pin them so that another
// ICU cannot change which tags count as equal without a failing test.
TEST(PresetMetadata, RulesTable) {
  // Rows on either side of a limit show that it counts bytes: 256 characters of two bytes give 512
  // and pass, 171 of three bytes give 513 and fail. The literal for the sharp s is split because a
  // following "e" would be read as another hex digit of the escape.
  const struct {
    const char* name;
    Metadata metadata;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"plain", {"Pad", "", {}, false}, nullptr},
      {"512 bytes of two-byte characters", {repeated("\xC3\xA9", 256), "", {}, false}, nullptr},
      {"513 bytes in 171 characters", {repeated("\xE2\x82\xAC", 171), "", {}, false}, kTitle},
      {"only spaces", {"   ", "", {}, false}, kTitle},
      {"empty title", {"", "", {}, false}, kTitle},
      {"only no-break and ideographic spaces", {"\xC2\xA0\xE3\x80\x80", "", {}, false}, kTitle},
      {"zero-width space is not white space", {"\xE2\x80\x8B", "", {}, false}, nullptr},
      {"tab in the title", {"A\tB", "", {}, false}, kControl},
      {"delete in the title", {"A\x7F", "", {}, false}, kControl},
      {"line breaks in the description", {"T", "one\ntwo\r\nthree\t", {}, false}, nullptr},
      {"description of 8192 bytes", {"T", std::string(8192, 'd'), {}, false}, nullptr},
      {"description of 8193 bytes", {"T", std::string(8193, 'd'), {}, false}, kCounts},
      {"32 tags", {"T", "", numbered_tags(32), false}, nullptr},
      {"33 tags", {"T", "", numbered_tags(33), false}, kCounts},
      {"tag of 128 bytes", {"T", "", {std::string(128, 't')}, false}, nullptr},
      {"tag of 129 bytes", {"T", "", {std::string(129, 't')}, false}, kTags},
      {"empty tag", {"T", "", {"a", ""}, false}, kTags},
      {"white-space tag", {"T", "", {"\xE2\x80\x83"}, false}, kTags},
      {"' a' beside 'A'", {"T", "", {" a", "A"}, false}, nullptr},
      {"'a' beside 'A'", {"T", "", {"a", "A"}, false}, kTags},
      {"sigma and its capital", {"T", "", {"\xCF\x83", "\xCE\xA3"}, false}, kTags},
      {"final sigma by context",
       {"T", "", {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"}, false},
       kTags},
      {"dotted capital I maps to i with a dot above",
       {"T", "", {"\xC4\xB0", "i\xCC\x87"}, false},
       kTags},
      {"sharp s is not folded to ss",
       {"T",
        "",
        {"Stra\xC3\x9F"
         "e",
         "STRASSE"},
        false},
       nullptr},
      {"next-line control in a tag", {"T", "", {"a\xC2\x85"}, false}, kControl},
      {"title rule comes first", {"", std::string(9000, 'd'), {"", ""}, false}, kTitle},
      {"counts before tags", {"T", std::string(9000, 'd'), {""}, false}, kCounts},
      {"tags before control characters", {"A\tB", "", {"x", "X"}, false}, kTags},
  };
  for (const auto& c : cases) {
    // Names the row in a failure, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    auto result = validate_metadata(c.metadata);
    if (c.message == nullptr) {
      EXPECT_TRUE(result.has_value()) << fmt_sound_design_error(result.error());
      continue;
    }
    // The error may be read only if there is one. A row accepted by mistake therefore ends the
    // whole test here, and the rows after it are not run.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(fmt_sound_design_error(result.error()), std::string("preset: ") + c.message);
  }
}

}  // namespace
}  // namespace veltrane::sound
