// Starting another program that outlives this one: an explicit argument
// vector and environment (no shell ever reads them), a session of its own,
// standard input from a descriptor the caller chooses and no other
// descriptor of this program but the standard output and error.
#pragma once

#include <cstdint>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace veltrane::process {

struct DetachedStart {
  // The first is the program: a path, or a name looked up on PATH when
  // `search_path` is set. Never empty.
  std::vector<std::string> arguments;
  // "NAME=value" entries, the whole environment of the new program.
  std::vector<std::string> environment;
  // Becomes the new program's standard input; negative: /dev/null.
  int standard_input = -1;
  bool search_path = false;
};

// Starts the program and returns at once; a waiter of its own reaps it, so
// it never stays behind as a zombie. The text is the system's description
// of why it could not start (a missing program is reported here, not by a
// child that exits).
tl::expected<int, std::string> start_detached(const DetachedStart& start);

// This program's environment as "NAME=value" entries, in its order.
std::vector<std::string> current_environment();

// `environment` with each of `overrides` ("NAME=value") replacing the entry
// of that name or added at the end.
std::vector<std::string> environment_with(std::vector<std::string> environment,
                                          const std::vector<std::string>& overrides);

// This program's process identifier.
std::uint64_t current_process_id() noexcept;

}  // namespace veltrane::process
