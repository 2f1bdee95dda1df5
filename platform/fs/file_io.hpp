// Small steps shared by the writers of this folder: writing every byte of a
// buffer and flushing a folder's entries after a rename.
#pragma once

#include <filesystem>
#include <string_view>

namespace veltrane::platform {

// Writes all of `bytes`, retrying interrupted and short writes. On failure
// returns false with errno set (a write of nothing at all reads as EIO).
bool write_all_bytes(int descriptor, std::string_view bytes);

// Flushes the folder's own entries, so a rename inside it survives a crash.
// Returns 0 or the errno of the failing step.
int sync_folder(const std::filesystem::path& folder);

}  // namespace veltrane::platform
