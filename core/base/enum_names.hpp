// Name tables of closed enumerations, one name per value in value order.
// The table's size is the enumeration's count, which the compiler finds by
// asking which values are declared, so a value added without its name (or a
// name too many) stops the build instead of reaching a run-time check.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

#include "core/base/internal_error.hpp"

namespace veltrane::base {

namespace enum_names_detail {

// Both GCC and clang spell a template argument that is a declared
// enumerator by its name and any other value as a cast, "(E)5".
template <auto Value>
constexpr bool is_declared() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::size_t at = signature.rfind("= ");
  static_assert(at != std::string_view::npos, "the compiler names template arguments");
  return signature[at + 2] != '(';
}

template <class E, std::size_t I>
constexpr std::size_t count_from() {
  if constexpr (I > 255) {
    return I;
  } else if constexpr (is_declared<static_cast<E>(I)>()) {
    return count_from<E, I + 1>();
  } else {
    return I;
  }
}

}  // namespace enum_names_detail

// The number of values of an enumeration whose values run 0, 1, ... without
// gaps; the first value not declared ends the count.
template <class E>
requires std::is_enum_v<E>
inline constexpr std::size_t kEnumCount = enum_names_detail::count_from<E, 0>();

template <class E>
using EnumNames = std::array<std::string_view, kEnumCount<E>>;

// A table with exactly one non-empty name per value of `E`.
template <class E, class... Names>
consteval EnumNames<E> enum_names(Names... names) {
  static_assert(sizeof...(Names) == kEnumCount<E>, "every value of the enumeration has one name");
  EnumNames<E> table{std::string_view(names)...};
  for (std::string_view name : table) {
    if (name.empty()) throw "every name has text";
  }
  return table;
}

// The name of `value`; a value outside the enumeration (read from outside
// and not checked) is a broken invariant.
template <class E>
std::string_view enum_name(const EnumNames<E>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  if (index >= names.size()) internal_error("enumerator has a name");
  return names[index];
}

// A table of stored names ("highest_key") in the form the text form writes
// them ("HighestKey"): each word capitalised, the underscores dropped.
template <const auto& kStored>
struct PascalCaseNames {
  static constexpr std::size_t kBytes = [] {
    std::size_t bytes = 0;
    for (std::string_view name : kStored) {
      for (char c : name) bytes += c == '_' ? 0 : 1;
    }
    return bytes;
  }();
  static constexpr std::array<char, kBytes> kText = [] {
    std::array<char, kBytes> text{};
    std::size_t at = 0;
    for (std::string_view name : kStored) {
      bool word_start = true;
      for (char c : name) {
        if (c == '_') {
          word_start = true;
          continue;
        }
        text[at++] = word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        word_start = false;
      }
    }
    return text;
  }();
  static constexpr std::remove_cvref_t<decltype(kStored)> kNames = [] {
    std::remove_cvref_t<decltype(kStored)> names{};
    std::size_t at = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::size_t length = 0;
      for (char c : kStored[i]) length += c == '_' ? 0 : 1;
      names[i] = std::string_view(kText.data() + at, length);
      at += length;
    }
    return names;
  }();
};

}  // namespace veltrane::base
