// Whole small files the updater reads: regular files only (a FIFO is
// refused, never waited on), within a size limit, with "not found" told
// apart from every other failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::update {

struct SmallFileFailure {
  // The system reported ENOENT or ENOTDIR.
  bool not_found = false;
  std::string text;
};

tl::expected<std::string, SmallFileFailure> read_small_file(const std::filesystem::path& path,
                                                            std::uint64_t limit);

}  // namespace veltrane::update
