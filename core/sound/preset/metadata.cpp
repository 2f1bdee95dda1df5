// Metadata rules. Lengths are UTF-8 bytes of the untrimmed text; trimming
// only decides emptiness, and case folding uses the untrimmed tag, so " a"
// and "A" are different tags.
#include "core/sound/preset/metadata.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace veltrane::sound {
namespace {

// Calls `visit` with each code point; a malformed sequence arrives as a
// negative value.
template <class Visit>
bool all_code_points(std::string_view text, Visit visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t at = 0;
  while (at < length) {
    UChar32 c = 0;
    // U8_NEXT moves `at` past the whole sequence, which is what ends the loop: for the bytes C3 A9
    // it goes from 0 to 2 and gives one code point.
    U8_NEXT(bytes, at, length, c);
    if (!visit(c)) return false;
  }
  return true;
}

// An empty text visits nothing and so counts as trimmed away. A malformed sequence is not white
// space, so a text holding one counts as nonempty.
bool trims_to_nothing(std::string_view text) {
  return all_code_points(
      text, [](UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); });
}

// The double negation makes this true as soon as one control character is met. Malformed sequences
// pass, since metadata_is_well_formed_utf8 judges those.
bool has_control_character(std::string_view text) {
  return !all_code_points(text, [](UChar32 c) { return c < 0 || u_charType(c) != U_CONTROL_CHAR; });
}

// The full lower-case mapping (root locale) in UTF-16; malformed bytes
// become U+FFFD so that any text compares.
std::u16string lower_case(std::string_view text) {
  // One UTF-16 unit per byte is enough room: sequences of one to three bytes become one unit, and
  // four bytes become two.
  std::u16string wide(text.size(), u'\0');
  std::int32_t wide_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(wide.data(), static_cast<std::int32_t>(wide.size()), &wide_length,
                       text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  wide.resize(static_cast<std::size_t>(wide_length));
  status = U_ZERO_ERROR;
  // This call only measures. Lower-casing can change the length: U+0130 becomes "i" and U+0307,
  // two units from one.
  const std::int32_t lower_length = u_strToLower(nullptr, 0, wide.data(), wide_length, "", &status);
  std::u16string lower(static_cast<std::size_t>(lower_length), u'\0');
  // Measuring into no buffer leaves an overflow status, and ICU functions do nothing when handed a
  // failed status, so it must be cleared before the real call.
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), lower_length, wide.data(), wide_length, "", &status);
  return lower;
}

}  // namespace

bool metadata_is_well_formed_utf8(const Metadata& metadata) {
  const auto well_formed = [](const std::string& text) {
    return all_code_points(text, [](UChar32 c) { return c >= 0; });
  };
  bool all = well_formed(metadata.title) && well_formed(metadata.description);
  for (const std::string& tag : metadata.tags) all = all && well_formed(tag);
  return all;
}

tl::expected<void, SoundDesignError> validate_metadata(const Metadata& metadata) {
  const auto refuse = [](const char* message) {
    return tl::unexpected(invalid_sound_design(message));
  };
  // The byte limit is tested first, so a text that is too long is never walked.
  if (metadata.title.size() > kTitleBytesLimit || trims_to_nothing(metadata.title)) {
    return refuse("title must be nonempty and at most 512 UTF-8 bytes");
  }
  if (metadata.description.size() > kDescriptionBytesLimit ||
      metadata.tags.size() > kTagCountLimit) {
    return refuse("description or tag count exceeds its limit");
  }
  std::vector<std::u16string> seen;
  seen.reserve(metadata.tags.size());
  for (const std::string& tag : metadata.tags) {
    bool refused = tag.size() > kTagBytesLimit || trims_to_nothing(tag);
    if (!refused) {
      std::u16string lower = lower_case(tag);
      // Each tag is compared with every earlier one in lower case, so "Bass" after "bass" is
      // refused. With at most 32 tags that is at most 496 comparisons.
      for (const std::u16string& earlier : seen) refused = refused || earlier == lower;
      seen.push_back(std::move(lower));
    }
    if (refused) {
      return refuse("tags must be nonempty, unique ignoring case, and at most 128 UTF-8 bytes");
    }
  }
  // Control characters come last, so a title of a single tab fails as empty and not by this rule.
  // The description is not examined, so it may hold line breaks.
  bool control = has_control_character(metadata.title);
  for (const std::string& tag : metadata.tags) control = control || has_control_character(tag);
  if (control) return refuse("title and tags cannot contain control characters");
  return {};
}

}  // namespace veltrane::sound
