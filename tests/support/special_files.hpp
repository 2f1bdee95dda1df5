// Files that only some systems have, for the tests that refuse them.
#pragma once

#include <filesystem>

namespace veltrane::test {

// Makes a FIFO (named pipe) at `path`. False where the system has no FIFOs
// in its file system (Windows): the case that needs one is then left out.
bool make_fifo(const std::filesystem::path& path);

}  // namespace veltrane::test
