// A sound's metadata as the preset file carries it, and its rules: Unicode
// white space trimming, full lower-case mapping and control characters as
// ICU defines them.
#pragma once

#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/sound/preset/sound_design_error.hpp"

namespace veltrane::sound {

struct Metadata {
  std::string title;
  std::string description;
  std::vector<std::string> tags;
  bool favorite = false;
  friend bool operator==(const Metadata&, const Metadata&) = default;
};

inline constexpr std::size_t kTitleBytesLimit = 512;
inline constexpr std::size_t kDescriptionBytesLimit = 8192;
inline constexpr std::size_t kTagCountLimit = 32;
inline constexpr std::size_t kTagBytesLimit = 128;

// Success, or the `Invalid` variant with the first broken rule's message.
tl::expected<void, SoundDesignError> validate_metadata(const Metadata& metadata);

// Whether every text of the metadata is well-formed UTF-8: the JSON reader
// refuses anything else, so a file written from it could not be read back.
bool metadata_is_well_formed_utf8(const Metadata& metadata);

}  // namespace veltrane::sound
