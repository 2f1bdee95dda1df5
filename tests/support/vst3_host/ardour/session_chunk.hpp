// Reading a plug-in's chunk out of a saved Ardour session: the session keeps
// it as base64 text, and the chunk's own fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::test::vst3_host {

// The bytes `text` holds in base64 (padding and line breaks skipped); none
// for a character outside the alphabet.
std::optional<std::string> base64_decode(std::string_view text);

// The unsigned little-endian number of `width` bytes at `at` in `bytes`.
std::uint64_t little(std::string_view bytes, std::size_t at, int width);

}  // namespace veltrane::test::vst3_host
