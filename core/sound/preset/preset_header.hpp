// The header probe of a preset file: before a preset is decoded in full, its
// `version` member alone tells which document the file holds. A file with a
// version is a sound preset document (whose reader judges the number); one
// without, or with a null version, is an older bare patch.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "core/json/error.hpp"

namespace veltrane::sound {

struct PresetHeader {
  // None: the file holds a bare patch.
  std::optional<std::uint32_t> version;
  friend bool operator==(const PresetHeader&, const PresetHeader&) = default;
};

// Reads the whole text: an object whose `version` (null or an unsigned
// 32-bit integer) appears at most once, every other member passed over
// without looking inside it, at any nesting depth; or an array of exactly
// one element, the version. Only white space may follow. Any other text is
// the JSON reader's error.
tl::expected<PresetHeader, json::Error> read_preset_header(std::string_view text);

}  // namespace veltrane::sound
