// The preset library folder: ".kzpreset" files beside a ".trash" folder, the
// naming rule every library file obeys, the lock file that serialises every
// change across processes and lane threads, reading a preset within its size
// limit, proving a file is still the one a scan saw, and the two ways the
// library writes (a new file that never replaces, and an atomic replacement).
// Every failure is a complete English text. Any thread; no state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/digest/sha256.hpp"
#include "platform/fs/folder.hpp"

namespace veltrane::library {

template <class T>
using LibraryResult = tl::expected<T, std::string>;

inline constexpr std::string_view kPresetSuffix = ".kzpreset";
inline constexpr std::string_view kLockFileName = ".ostrim-preset-library.lock";
inline constexpr std::string_view kTrashFolderName = ".trash";
inline constexpr std::uint64_t kLibraryPresetBytesLimit = 134217728;
inline constexpr std::size_t kPresetNameBytesLimit = 240;

inline constexpr std::string_view kInvalidIdentity = "Invalid preset file identity";
inline constexpr std::string_view kReservedIdentity = "Preset file identity is reserved on Windows";
inline constexpr std::string_view kTrashNotReal = "Trash must be a real directory";
inline constexpr std::string_view kNotRegularPreset =
    "Preset must be a regular file within 128 MiB";
inline constexpr std::string_view kPresetGrew = "Preset exceeds 128 MiB";
inline constexpr std::string_view kFolderMissing = "Library folder does not exist";
inline constexpr std::string_view kChooseFolder = "Choose a library folder";
inline constexpr std::string_view kLockNotRegular = "Library lock must be a regular file";
inline constexpr std::string_view kLibraryBusy =
    "The library is busy in another process; retry when it finishes";
inline constexpr std::string_view kPresetChanged =
    "Preset changed on disk; refresh the library before continuing";
inline constexpr std::string_view kDestinationNotReal =
    "Preset destination must be a real directory";
inline constexpr std::string_view kDestinationNeedsParent =
    "Preset destination needs a parent folder";

// How a library preset is named everywhere: its file name (with the suffix)
// and which of the two folders holds it. Names compare byte for byte.
struct PresetIdentity {
  std::string name;
  bool in_trash = false;
  friend bool operator==(const PresetIdentity&, const PresetIdentity&) = default;
};

// Proof that this process holds the library. Paths built while it is held
// start from `folder`, the canonical form of the folder the caller named.
struct PresetLibraryLock {
  std::filesystem::path folder;
  platform::ExclusiveFileLock file;
};

LibraryResult<void> validate_preset_file_identity(const PresetIdentity& identity);

LibraryResult<std::filesystem::path> resolve_preset_path(const std::filesystem::path& folder,
                                                         const PresetIdentity& identity);

// A regular file (never a link, folder, FIFO or device; opening never
// blocks) of at most 128 MiB, read whole; growth during the read is caught.
LibraryResult<std::string> read_library_preset_bytes(const std::filesystem::path& path);
// The reading step alone, on a file already opened: at most one byte past
// the limit is read, whatever size the file had when it was opened.
LibraryResult<std::string> read_opened_library_preset(const platform::ReadOnlyFile& file);

// None: the folder does not exist and was not to be created.
LibraryResult<std::optional<PresetLibraryLock>> lock_preset_library(
    const std::filesystem::path& folder, bool create_if_missing);
LibraryResult<PresetLibraryLock> lock_existing_preset_library(const std::filesystem::path& folder,
                                                              bool create_if_missing);

// The file's bytes when their SHA-256 equals `expected`: the only bytes the
// caller may use afterwards.
LibraryResult<std::string> check_preset_unchanged_on_disk(const std::filesystem::path& folder,
                                                          const PresetIdentity& identity,
                                                          const digest::Sha256Digest& expected);

// A new "preset-XXXXXX.kzpreset" in the library or its trash; never replaces
// a file. `names` draws the six characters (random by default).
LibraryResult<PresetIdentity> create_library_preset_file(
    const std::filesystem::path& folder, std::string_view bytes, bool in_trash,
    const platform::TemporaryNameSource& names = {});

// Readers of `destination` see the old bytes or the new ones, never a mix.
LibraryResult<void> replace_file_atomically(const std::filesystem::path& destination,
                                            std::string_view bytes);

}  // namespace veltrane::library
