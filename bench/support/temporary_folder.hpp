// A new folder for a benchmark's files, with a name no other folder has.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace veltrane::bench {

// Creates a folder in the system's temporary folder named `prefix` and six
// letters or digits that make a name not yet taken; nothing when none could
// be made.
std::optional<std::filesystem::path> make_temporary_folder(std::string_view prefix);

}  // namespace veltrane::bench
