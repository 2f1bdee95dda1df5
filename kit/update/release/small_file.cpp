/*
 * Reads a whole file into a string, checking kind and size before any buffer is allocated. A file
 * of exactly `limit` bytes is accepted, and an empty one gives an empty string.
 */
#include "kit/update/release/small_file.hpp"

#include <cerrno>
#include <span>

#include "platform/fs/read_file.hpp"

namespace veltrane::update {

tl::expected<std::string, SmallFileFailure> read_small_file(const std::filesystem::path& path,
                                                            std::uint64_t limit) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Follow);
  if (!file) {
    const int error = file.error().error_number;
    if (file.error().not_regular_file) {
      return tl::unexpected(SmallFileFailure{false, path.string() + " is not a regular file"});
    }
    // ENOTDIR means a parent in the path is no folder, so the file cannot exist either; callers
    // may then fall back to defaults.
    return tl::unexpected(SmallFileFailure{error == ENOENT || error == ENOTDIR, file.error().text});
  }
  if (file->size() > limit) {
    return tl::unexpected(SmallFileFailure{
        false, path.string() + " is larger than " + std::to_string(limit) + " bytes"});
  }
  std::string bytes(static_cast<std::size_t>(file->size()), '\0');
  auto read = file->read_at(0, std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  if (!read) return tl::unexpected(SmallFileFailure{false, read.error().text});
  // The read may deliver fewer bytes than the size promised; without the cut the text would end in
  // zero bytes.
  bytes.resize(*read);
  return bytes;
}

}  // namespace veltrane::update
