// The program's stored preferences record: appearance and interface language
// as one compact JSON text, how it is written and how a stored text is judged
// when it is read back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace veltrane::engine {

// Positions 0, 1, 2 are the values the shell keeps.
enum class Appearance : std::uint8_t { System, Light, Dark };
// 0 English ("en"), 1 simplified Chinese ("zh-CN").
enum class PreferredLanguage : std::uint8_t { English, SimplifiedChinese };

// Checked in this order: size and shape, version, appearance, language.
enum class StoredPreferencesError : std::uint8_t {
  Unreadable,
  UnsupportedVersion,
  InvalidAppearance,
  InvalidLanguage,
};

inline constexpr std::uint32_t kStoredPreferencesVersion = 1;
inline constexpr std::size_t kMaxStoredPreferencesBytes = 16384;

struct StoredPreferences {
  std::uint32_t version = kStoredPreferencesVersion;
  std::string appearance;
  std::string language;
  friend bool operator==(const StoredPreferences&, const StoredPreferences&) = default;
};

std::string_view appearance_token(Appearance appearance) noexcept;
std::string_view language_token(PreferredLanguage language) noexcept;

// {"version":1,"appearance":...,"language":...}; none only if the JSON
// writer fails.
std::optional<std::string> encode_stored_preferences(PreferredLanguage language,
                                                     Appearance appearance);
tl::expected<std::pair<PreferredLanguage, Appearance>, StoredPreferencesError>
decode_stored_preferences(std::span<const std::uint8_t> text);
tl::expected<std::pair<PreferredLanguage, Appearance>, StoredPreferencesError>
decode_stored_preferences(std::string_view text);

// Exact and case-sensitive.
std::optional<Appearance> parse_appearance(std::string_view text) noexcept;
// Lenient: trimmed, ASCII letters lower-cased, "en" and its regional forms,
// and the simplified Chinese forms of "zh".
std::optional<PreferredLanguage> parse_language_code(std::string_view text);

}  // namespace veltrane::engine
