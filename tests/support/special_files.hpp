// Files that only some systems have, for the tests that refuse them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace veltrane::test {

// Makes a FIFO (named pipe) at `path`. False where the system has no FIFOs
// in its file system (Windows): the case that needs one is then left out.
bool make_fifo(const std::filesystem::path& path);

// The path by which a program opens its own standard output, whatever that
// is ("/dev/stdout"); none where the file system names no such file
// (Windows: "CON" is the console, not the program's output).
std::optional<std::string> standard_output_path();

// Whether a test may make a symbolic link in `folder`: not where the C++
// library makes none (mingw's, on Windows) or the system refuses the test
// one, whose text is then left in `why` when given. The probe's link is
// removed again.
bool symbolic_links_supported(const std::filesystem::path& folder, std::string* why = nullptr);

}  // namespace veltrane::test
