/*
 * Turns templates and named values into finished text. The plural functions first choose a key
 * from the count's category in a language, and the template scanner then fills the braces of the
 * text found; catalog_format_plural runs that whole path. Nothing is kept between calls, and a
 * missing translation or malformed brace yields readable text, not an error.
 */
#include "kit/ui/i18n/format.hpp"

#include <charconv>
#include <vector>

namespace veltrane::kit {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_placeholder_name(std::string_view name) {
  if (name.empty() || !(is_ascii_letter(name[0]) || name[0] == '_')) return false;
  for (char c : name) {
    if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

std::optional<std::string_view> value_of(std::span<const CatalogueValue> values,
                                         std::string_view name) {
  for (const auto& [key, value] : values) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// Optional sign, digits with exactly one point (digits on at least one
// side), optional exponent with optional sign and digits.
bool is_decimal_number(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  if (i >= s.size() || s[i] != '.') return false;
  ++i;
  while (i < s.size() && is_ascii_digit(s[i])) ++i, ++digits;
  // "5." and ".5" both pass, but a lone "." has no digit on either side.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent = 0;
    while (i < s.size() && is_ascii_digit(s[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == s.size();
}

}  // namespace

std::string catalog_format_text(std::string_view text, std::span<const CatalogueValue> values) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Doubled braces are tested before placeholders, so "{{name}}" gives "{name}" and no value is
    // looked up.
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      out += '{';
      i += 2;
      continue;
    }
    if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
      out += '}';
      i += 2;
      continue;
    }
    // A single "}" also lands here. The search starts at i + 1, so that brace is copied with the
    // text after it and the loop still moves on.
    if (c != '{') {
      const std::size_t next = text.find_first_of("{}", i + 1);
      const std::size_t end = next == std::string_view::npos ? text.size() : next;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    const std::size_t stop = text.find_first_of("{}", i + 1);
    if (stop == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    // A second "{" before any "}" makes the first one plain text and restarts at the second:
    // "{a{b}" with b = 1 gives "{a1".
    if (text[stop] == '{') {
      out.append(text.substr(i, stop - i));
      i = stop;
      continue;
    }
    const std::string_view name = text.substr(i + 1, stop - i - 1);
    std::optional<std::string_view> value;
    // A name such as "0" or "a b" is never looked up, so "{0}" stays as written even when the
    // caller passes a value called "0".
    if (is_placeholder_name(name)) value = value_of(values, name);
    if (value) {
      out.append(*value);
    } else {
      out.append(text.substr(i, stop + 1 - i));
    }
    i = stop + 1;
  }
  return out;
}

PluralCategory plural_category(Language language, std::uint64_t n) {
  switch (language) {
    case Language::English:
    case Language::German:
      return n == 1 ? PluralCategory::One : PluralCategory::Other;
    case Language::SimplifiedChinese:
    case Language::TraditionalChinese:
    case Language::Japanese:
    case Language::Korean:
      return PluralCategory::Other;
    case Language::French:
    case Language::Portuguese:
      if (n < 2) return PluralCategory::One;
      return n % 1000000 == 0 ? PluralCategory::Many : PluralCategory::Other;
    case Language::Spanish:
      if (n == 1) return PluralCategory::One;
      // Zero must leave before the modulo test below, which it would pass as a multiple of a
      // million.
      if (n == 0) return PluralCategory::Other;
      return n % 1000000 == 0 ? PluralCategory::Many : PluralCategory::Other;
    case Language::Russian: {
      const std::uint64_t ones = n % 10;
      const std::uint64_t tens = n % 100;
      if (ones == 1 && tens != 11) return PluralCategory::One;
      // 11 reaches this line because the one above excludes it, and ones < 2 makes it Many. So 21
      // is One, 22 is Few, and 11, 12 and 25 are Many.
      if ((tens >= 12 && tens <= 14) || ones < 2 || ones > 4) return PluralCategory::Many;
      return PluralCategory::Few;
    }
  }
  return PluralCategory::Other;
}

std::string catalog_counted_key(Language language, std::string_view key,
                                std::initializer_list<CountedNoun> counts) {
  std::string out(key);
  for (const CountedNoun& noun : counts) {
    const std::string_view whole = noun.placeholder_and_noun;
    // The category decides, not the number 1: French reads 0 as one, so its key for 0 frames is
    // the singular too.
    if (plural_category(language, noun.count) != PluralCategory::One) continue;
    if (whole.empty() || whole.back() != 's') continue;
    if (const std::size_t at = out.find(whole); at != std::string::npos) {
      // Drops the last character of the match: "{frames} frames" is 15 long, so the "s" at offset
      // 14 goes. Just the first match in the key changes.
      out.erase(at + whole.size() - 1, 1);
    }
  }
  return out;
}

std::string catalog_format_plural(const Catalogue& catalogue, const PluralForms& forms,
                                  std::uint64_t count, std::span<const CatalogueValue> values) {
  std::optional<std::string_view> chosen;
  switch (plural_category(catalogue.active, count)) {
    case PluralCategory::One:
      chosen = forms.one;
      break;
    case PluralCategory::Few:
      chosen = forms.few;
      break;
    case PluralCategory::Many:
      chosen = forms.many;
      break;
    case PluralCategory::Other:
      break;
  }
  // A category without a form of its own falls back to `other`.
  const std::string_view key = chosen.value_or(forms.other);
  std::optional<std::string_view> text;
  if (const LanguageTable* table = catalog_language_table(catalogue, catalogue.active)) {
    text = catalog_table_find(table->entries, key);
  }
  if (!text) {
    // The key is chosen again by the English rule, since the active language may group counts
    // differently: French 0 is One, yet the English text for 0 is `other`. If the English table
    // lacks the key too, the key itself serves as the template.
    const std::string_view english_key = count == 1 && forms.one ? *forms.one : forms.other;
    text = catalog_table_find(catalogue.english, english_key).value_or(english_key);
  }
  // The largest 64-bit count has 20 digits, so the conversion always fits. The view made from this
  // buffer must not outlive the function.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, count);
  std::vector<CatalogueValue> all;
  all.reserve(values.size() + 1);
  // Placed first so that it wins over a "count" among the caller's values.
  all.emplace_back("count",
                   std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
  all.insert(all.end(), values.begin(), values.end());
  return catalog_format_text(*text, all);
}

std::string localize_number_text(Language language, std::string text) {
  // Relies on the enum's order: numbers 0 to 4, English to Korean, keep the decimal point.
  if (static_cast<std::uint8_t>(language) <= static_cast<std::uint8_t>(Language::Korean)) {
    return text;
  }
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return text;
  std::string_view test = text;
  constexpr std::string_view kMinusSign = "\xe2\x88\x92";
  if (test.starts_with(kMinusSign)) test.remove_prefix(kMinusSign.size());
  // The sign is stripped from the view alone, so `point` is still an index into `text`. "-3.5"
  // becomes "-3,5", while "1.2.3" and "3.5 dB" stay unchanged.
  if (is_decimal_number(test)) text[point] = ',';
  return text;
}

}  // namespace veltrane::kit
