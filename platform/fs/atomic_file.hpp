// Atomic replacement of a file: readers see the old bytes or the new ones,
// never a mix, and a crash leaves the old file in place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::fs {

// Writes `bytes` to a temporary file in the target's folder, flushes it to
// disk, renames it over `path` and flushes the folder. The folder must
// exist. Errors carry the failing step and the system's reason.
tl::expected<void, std::string> replace_file_atomically(const std::filesystem::path& path,
                                                        std::string_view bytes);

}  // namespace veltrane::fs
