// Reading UTF-8 one code point at a time, for the library's name rules.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace veltrane::library {

// The next code point of well-formed UTF-8, advancing `at`; none for a
// malformed, overlong or surrogate sequence.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at);

bool is_well_formed_utf8(std::string_view text);

}  // namespace veltrane::library
