// Filling catalogue templates with named values, plural forms by language
// and the decimal comma of a formatted number. Pure functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::kit {

// (name, value) pairs in the caller's order; the first of a name wins.
using CatalogueValue = std::pair<std::string_view, std::string_view>;

// "{name}" becomes its value, "{{" and "}}" single braces; anything else,
// malformed braces and names without a value included, is copied as written.
std::string catalog_format_text(std::string_view text, std::span<const CatalogueValue> values = {});

enum class PluralCategory : std::uint8_t { One = 0, Few = 1, Many = 2, Other = 3 };

// The keys of one counted message; `other` is always there.
struct PluralForms {
  std::string_view other;
  std::optional<std::string_view> one;
  std::optional<std::string_view> few;
  std::optional<std::string_view> many;
};

PluralCategory plural_category(Language language, std::uint64_t count);

// The form for `count` in the active language (or English by the English
// rule), filled with "count" first and then `values`.
std::string catalog_format_plural(const Catalogue& catalogue, const PluralForms& forms,
                                  std::uint64_t count, std::span<const CatalogueValue> values = {});

// One counted noun of a template key: "{frames} frames" and its count.
struct CountedNoun {
  std::string_view placeholder_and_noun;
  std::uint64_t count = 0;
};

// `key` with each counted noun whose count `language` reads as one in the
// singular (its final "s" dropped): "{frames} frames · {channels} channels"
// for one channel becomes "{frames} frames · {channels} channel". A table
// translates that key where the language needs it; English reads it as is.
std::string catalog_counted_key(Language language, std::string_view key,
                                std::initializer_list<CountedNoun> counts);

// Languages that write a decimal comma get one in place of the first "."
// when the whole text is one decimal number (a leading U+2212 allowed).
std::string localize_number_text(Language language, std::string text);

}  // namespace veltrane::kit
