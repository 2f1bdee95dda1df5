// A pipe whose read end becomes another program's standard input while this
// program keeps the write end: the other program learns that this one has
// ended when its read comes to the end. Neither end is inherited by programs
// started later except through `DetachedStart::standard_input`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::process {

struct HoldPipe {
  int read = -1;
  int write = -1;
};

// The text is the system's description of why no pipe was made.
tl::expected<HoldPipe, std::string> open_hold_pipe();
void close_descriptor(int descriptor) noexcept;

// The file at `path` is one the system may start as a program.
bool is_startable_program(const std::filesystem::path& path);

// What the system adds to a program's name for its file (".exe" on Windows).
std::string_view program_file_suffix() noexcept;

}  // namespace veltrane::process
