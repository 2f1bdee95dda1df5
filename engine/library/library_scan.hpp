// The library scan: a snapshot of every usable preset in the library folder
// and its trash (metadata, search text and the SHA-256 of the bytes read,
// which later changes compare against) plus one problem line per file that
// cannot be used. Always taken under the library lock; reads only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/preset/metadata.hpp"
#include "engine/library/preset_library.hpp"

namespace veltrane::library {

// Preset files in library and trash together, counted valid or not.
inline constexpr std::size_t kLibraryFileLimit = 4096;
inline constexpr std::string_view kTooManyPresets =
    "Library contains more than 4096 preset files; choose a smaller folder";
inline constexpr std::string_view kFolderNotReal =
    "Library or trash folder must be a real directory";

struct LibraryEntry {
  PresetIdentity identity;
  sound::Metadata metadata;
  // Lower case: title, space, description, space, tags joined by spaces.
  std::string search_text;
  digest::Sha256Digest digest{};
  bool has_variation_recipe = false;
  friend bool operator==(const LibraryEntry&, const LibraryEntry&) = default;
};

struct LibraryScan {
  std::filesystem::path folder;
  // Library entries first, then trash entries; each by lower-cased title,
  // then by file name.
  std::vector<LibraryEntry> entries;
  // "name: reason", in the order the files were met.
  std::vector<std::string> problems;
};

LibraryResult<LibraryScan> scan_preset_library(const PresetLibraryLock& lock);

// Locks without creating the folder, scans and unlocks. A missing folder is
// an empty library.
LibraryResult<LibraryScan> scan_library_locked(const std::filesystem::path& folder);

// The full Unicode lower-case mapping of well-formed UTF-8.
std::string lower_case_text(std::string_view text);

}  // namespace veltrane::library
