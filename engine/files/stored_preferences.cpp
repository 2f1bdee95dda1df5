/*
 * Converts the language and appearance choice to a small versioned JSON record and back. Encoding
 * maps each enum to a token and writes the record compactly. Decoding checks size, JSON form,
 * version, appearance and language in that order, and the first failure decides the error.
 * Language codes are read leniently, with space trimmed and case ignored, while appearance tokens
 * must match exactly.
 */
#include "engine/files/stored_preferences.hpp"

#include <array>

#include "core/json/binding.hpp"

namespace veltrane::json {
// Ties the JSON member names to the struct's fields for both reading and writing. Renaming one
// here changes the stored format.
template <>
struct Record<engine::StoredPreferences> {
  static constexpr std::string_view kName = "StoredPreferences";
  static constexpr auto kFields =
      json::fields(json::field("version", &engine::StoredPreferences::version),
                   json::field("appearance", &engine::StoredPreferences::appearance),
                   json::field("language", &engine::StoredPreferences::language));
};
}  // namespace veltrane::json

namespace veltrane::engine {
namespace {

// Length in bytes of a white-space character (Unicode White_Space) at the
// start of `text`, or 0.
std::size_t leading_space_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  // Plain char may be signed, in which case bytes such as 0xC2 would compare as negative and never
  // match.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first == ' ' || (first >= 0x09 && first <= 0x0D)) return 1;
  // The two-byte forms are U+0085 and U+00A0.
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (first == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (first == 0xE2 && second == 0x80 &&
      (third <= 0x8A || third == 0xA8 || third == 0xA9 || third == 0xAF)) {
    return 3;  // U+2000..200A, U+2028, U+2029, U+202F
  }
  if (first == 0xE2 && second == 0x81 && third == 0x9F) return 3;  // U+205F
  if (first == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  return 0;
}

// UTF-8 cannot be classified from its last byte alone, so tails of one, two and three bytes are
// tried. The space must fill the whole tail: after "en" the bytes C2 A0 match at length 2, whereas
// in "a b" the tail " b" has a space of length 1, not 2, and nothing is cut.
std::size_t trailing_space_length(std::string_view text) noexcept {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    std::string_view tail = text.substr(text.size() - length);
    if (leading_space_length(tail) == length) return length;
  }
  return 0;
}

// Removes one character per pass. An empty view measures 0 and ends both loops, and the result
// still points into the caller's text.
std::string_view trim_unicode_space(std::string_view text) noexcept {
  while (std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) noexcept {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string_view appearance_token(Appearance appearance) noexcept {
  switch (appearance) {
    case Appearance::System:
      return "system";
    case Appearance::Light:
      return "light";
    case Appearance::Dark:
      return "dark";
  }
  // Reached only by a value outside the listed enumerators.
  return "dark";
}

std::string_view language_token(PreferredLanguage language) noexcept {
  // Anything but Simplified Chinese is written as "en". Both tokens read back through
  // parse_language_code, which lowers "zh-CN" to "zh-cn" before comparing.
  return language == PreferredLanguage::SimplifiedChinese ? "zh-CN" : "en";
}

std::optional<std::string> encode_stored_preferences(PreferredLanguage language,
                                                     Appearance appearance) {
  // Filled by position: version, appearance, then language, the reverse of the parameters' order.
  StoredPreferences record{kStoredPreferencesVersion, std::string(appearance_token(appearance)),
                           std::string(language_token(language))};
  json::WriterOptions options;
  options.compact = true;
  auto text = json::write_document(record, options);
  if (!text) return std::nullopt;
  return std::move(*text);
}

tl::expected<std::pair<PreferredLanguage, Appearance>, StoredPreferencesError>
decode_stored_preferences(std::string_view text) {
  // Comes before parsing so that oversized input costs no parsing work.
  if (text.size() > kMaxStoredPreferencesBytes) {
    return tl::unexpected(StoredPreferencesError::Unreadable);
  }
  auto record = json::read_document<StoredPreferences>(text);
  if (!record) return tl::unexpected(StoredPreferencesError::Unreadable);
  // Judged before the tokens, so a record of another version that also has unknown tokens is
  // reported as unsupported, not invalid.
  if (record->version != kStoredPreferencesVersion) {
    return tl::unexpected(StoredPreferencesError::UnsupportedVersion);
  }
  const auto appearance = parse_appearance(record->appearance);
  if (!appearance) return tl::unexpected(StoredPreferencesError::InvalidAppearance);
  const auto language = parse_language_code(record->language);
  if (!language) return tl::unexpected(StoredPreferencesError::InvalidLanguage);
  return std::pair{*language, *appearance};
}

tl::expected<std::pair<PreferredLanguage, Appearance>, StoredPreferencesError>
decode_stored_preferences(std::span<const std::uint8_t> text) {
  // The view borrows the bytes only for this call; the result holds enum values and no reference
  // to them.
  return decode_stored_preferences(
      std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// No trimming or case folding takes place: "Dark" gives nothing.
std::optional<Appearance> parse_appearance(std::string_view text) noexcept {
  if (text == "system") return Appearance::System;
  if (text == "light") return Appearance::Light;
  if (text == "dark") return Appearance::Dark;
  return std::nullopt;
}

std::optional<PreferredLanguage> parse_language_code(std::string_view text) {
  std::string code(trim_unicode_space(text));
  for (char& c : code) {
    // Lowers ASCII letters only, whatever the locale, and leaves other bytes as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The separator is part of the test, so "en-GB" is accepted and "english" is not.
  if (code == "en" || starts_with(code, "en-") || starts_with(code, "en_")) {
    return PreferredLanguage::English;
  }
  static constexpr std::array<std::string_view, 5> kChinese{"zh", "zh-cn", "zh_cn", "zh-hans",
                                                            "zh_hans"};
  // Whole codes are compared, so "zh-TW" and "zh-Hant" match none of these and end as unknown.
  for (std::string_view form : kChinese) {
    if (code == form) return PreferredLanguage::SimplifiedChinese;
  }
  // Lets a further subtag follow, as in "zh-Hans-SG".
  if (starts_with(code, "zh-hans-") || starts_with(code, "zh-cn-")) {
    return PreferredLanguage::SimplifiedChinese;
  }
  return std::nullopt;
}

}  // namespace veltrane::engine
