// A regular file opened for reading. Opening never blocks (a FIFO is refused,
// not waited on), can refuse a final symbolic link, and takes the size from
// the opened file, so a later rename or growth cannot change what was judged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::platform {

struct FileError {
  // The opened object (or the final link) is not a regular file; otherwise
  // an operating-system failure with its errno and text.
  bool not_regular_file = false;
  int error_number = 0;
  std::string text;
};

enum class FinalLink : std::uint8_t { Follow, Refuse };

class ReadOnlyFile {
 public:
  static tl::expected<ReadOnlyFile, FileError> open(const std::filesystem::path& path,
                                                    FinalLink final_link);

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  // The size the file had when it was opened.
  std::uint64_t size() const noexcept { return size_; }

  // Reads up to `buffer.size()` bytes at `offset`; fewer only at the file's
  // current end. Interrupted reads are retried.
  tl::expected<std::size_t, FileError> read_at(std::uint64_t offset,
                                               std::span<std::byte> buffer) const;

 private:
  ReadOnlyFile(int descriptor, std::uint64_t size) noexcept
      : descriptor_(descriptor), size_(size) {}
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};

// The operating system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace veltrane::platform
