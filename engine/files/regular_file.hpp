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

#include "engine/files/preset_file_error.hpp"

namespace veltrane::engine {

inline constexpr std::uint64_t kSoundFileLimitBytes = 134217728;
inline constexpr std::uint64_t kPatchFileLimitBytes = 67108864;
inline constexpr std::string_view kChooseRegularSoundFileText = "Choose a regular sound file";

// Why a bounded read gave nothing; `text` is the system's text of a failed
// step and empty otherwise.
struct BoundedReadRefusal {
  enum class Reason : std::uint8_t { NotRegularFile, TooLarge, System };
  Reason reason = Reason::System;
  std::string text;
};

// The bytes of the regular file at `path` (links followed), judged by the
// size of the opened file and by reading one byte more than `limit`.
tl::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(
    const std::filesystem::path& path, std::uint64_t limit);

// As above with the sound file's texts: "Choose a regular sound file" as an
// `Io` error, `TooLarge` beyond the limit, the system's text otherwise.
tl::expected<std::string, PresetFileError> read_regular_file_within_limit(
    const std::filesystem::path& path, std::uint64_t limit);

// A temporary ".tmp" file with six random letters or digits in the path's
// folder (the current folder when it names none) gets every byte, is
// flushed and renamed over `path`. On failure the old file stays as it was
// and the temporary file is gone.
tl::expected<void, PresetFileError> write_file_atomically(const std::filesystem::path& path,
                                                          std::string_view bytes);

}  // namespace veltrane::engine
