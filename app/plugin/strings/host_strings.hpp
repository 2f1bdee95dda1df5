// Text into and out of the host's fixed string fields: UTF-16 arrays such as
// String128 and 8-bit arrays such as the factory's class information.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::plugin {

// Zero-fills the n units at `buffer`, then writes whole characters of `text`
// while they leave the last unit zero; a surrogate pair is never split.
// Returns the units written.
std::size_t copy_utf8_to_sdk_string16(std::string_view text, char16_t* buffer, std::size_t n);

// Zero-fills the n bytes at `buffer` and copies the first min(size, n - 1)
// bytes of `text` as they are. Returns the bytes written.
std::size_t copy_str_to_sdk_char8(std::string_view text, char* buffer, std::size_t n);

// A host's zero-terminated UTF-16 string of at most 128 units as UTF-8; none
// for null, no terminator within 128 units, or an unpaired surrogate.
std::optional<std::string> sdk_string16_to_utf8(const char16_t* text);

}  // namespace veltrane::plugin
