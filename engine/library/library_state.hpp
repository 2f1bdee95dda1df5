// The application's library state: the chosen folder, the generation of that
// choice, and the latest scan accepted for it. Scans that finish after the
// user chose another folder carry an old generation and are dropped. UI
// thread only; the installed scan is shared read-only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "engine/library/library_scan.hpp"

namespace veltrane::library {

inline constexpr std::string_view kChooseAbsoluteFolder = "Choose an absolute library folder";
inline constexpr std::string_view kIdentitiesExhausted = "Library identities exhausted";
inline constexpr std::string_view kChooseExistingPreset = "Choose an existing preset";
inline constexpr std::string_view kChooseFolderFirst = "Choose a library folder first";

struct LibraryFolder {
  std::filesystem::path path;
  bool create_if_missing = false;
  friend bool operator==(const LibraryFolder&, const LibraryFolder&) = default;
};

struct LibraryState {
  std::optional<LibraryFolder> folder;
  // Raised by one for every accepted folder change; never wraps.
  std::uint64_t generation = 0;
  std::shared_ptr<const LibraryScan> scan;
};

LibraryResult<void> set_library_folder(LibraryState& state, LibraryFolder folder);
bool accept_library_scan(LibraryState& state, std::uint64_t generation, LibraryScan scan);
LibraryResult<LibraryEntry> find_library_preset(const LibraryState& state,
                                                const PresetIdentity& identity);
LibraryResult<LibraryFolder> library_folder_or_error(const LibraryState& state);

}  // namespace veltrane::library
