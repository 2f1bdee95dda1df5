// Text helpers shared by the description readers: code points, Unicode
// white space, value tokens and decimal numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace veltrane::sound::description_text {

// Unicode White_Space; false for a malformed sequence (negative).
bool is_white_space(std::int32_t c) noexcept;
// The code point at the front of a non-empty text and its byte length; a
// malformed sequence reads as a negative value of at least one byte.
std::pair<std::int32_t, std::size_t> front_code_point(std::string_view text) noexcept;
// A value token ends at white space, at ",", "，", "。", ";", "；" or at the
// end ("." and "-" belong to numbers).
std::size_t value_token_length(std::string_view text) noexcept;
// Decimal syntax with an optional sign (also "+"), "inf", "infinity" and
// "nan"; the whole text must be the number.
std::optional<float> read_binary32(std::string_view text);
std::optional<double> read_binary64(std::string_view text);

}  // namespace veltrane::sound::description_text
