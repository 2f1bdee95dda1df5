// Whole small files read and written by the editor: a read refuses anything
// but a regular file (a FIFO is refused, never waited on) and anything
// larger than the caller's limit, even a file that grows while it is read;
// a write builds the new file beside the old one and renames it over it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/preset/preset_file.hpp"
#include "engine/files/preset_file_error.hpp"

namespace veltrane::engine {

using sound::BoundedReadRefusal;
using sound::kChooseRegularSoundFileText;
using sound::kSoundFileLimitBytes;
using sound::read_bounded_regular_file;
using sound::read_regular_file_within_limit;

inline constexpr std::uint64_t kPatchFileLimitBytes = 67108864;

// A temporary file in the path's folder (the current folder when it names
// none; unnamed where the file system allows, else ".tmp" and six random
// letters or digits) gets every byte, is flushed and renamed over `path`.
// On failure the old file stays as it was and the temporary file is gone.
tl::expected<void, PresetFileError> write_file_atomically(const std::filesystem::path& path,
                                                          std::string_view bytes);

}  // namespace veltrane::engine
