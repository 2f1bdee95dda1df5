// A regular file opened for reading. Opening never blocks (a FIFO is refused,
// not waited on), can refuse a final symbolic link, and takes the size from
// the opened file, so a later rename or growth cannot change what was judged.
// A file can also be opened beneath a folder, every step of its relative
// path taken without following a link, so that it cannot lie outside.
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
  // Opening beneath a folder met a symbolic link, a "." or ".." step, an
  // empty step or an absolute path.
  bool outside_folder = false;
};

enum class FinalLink : std::uint8_t { Follow, Refuse };

class ReadOnlyFile {
 public:
  static tl::expected<ReadOnlyFile, FileError> open(const std::filesystem::path& path,
                                                    FinalLink final_link);
  // `relative` inside `folder` (the folder itself is reached as named):
  // each step is opened from the one before without following links.
  static tl::expected<ReadOnlyFile, FileError> open_beneath(const std::filesystem::path& folder,
                                                            const std::filesystem::path& relative);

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
  // Takes `descriptor`: a regular file in the ordinary blocking mode, or
  // the refusal (the descriptor closed).
  static tl::expected<ReadOnlyFile, FileError> finish_open(int descriptor);
  ReadOnlyFile(int descriptor, std::uint64_t size) noexcept
      : descriptor_(descriptor), size_(size) {}
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};

// The operating system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace veltrane::platform
