#include "engine/files/regular_file.hpp"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::engine {
namespace {

// The first buffer holds the judged size and the byte that shows growth;
// a file that grew is read on in steps of this size up to limit + 1.
constexpr std::uint64_t kGrowthReadStep = 1048576;

BoundedReadRefusal refusal_of(const platform::FileError& error) {
  if (error.not_regular_file) return {BoundedReadRefusal::Reason::NotRegularFile, {}};
  return {BoundedReadRefusal::Reason::System, error.text};
}

PresetFileError preset_error_of(BoundedReadRefusal refusal) {
  switch (refusal.reason) {
    case BoundedReadRefusal::Reason::NotRegularFile:
      return {PresetFileError::Io{std::string(kChooseRegularSoundFileText)}};
    case BoundedReadRefusal::Reason::TooLarge:
      return {PresetFileError::TooLarge{}};
    case BoundedReadRefusal::Reason::System:
      break;
  }
  return {PresetFileError::Io{std::move(refusal.text)}};
}

PresetFileError io_error(const platform::FileError& error) {
  return {PresetFileError::Io{error.text}};
}

}  // namespace

tl::expected<std::string, BoundedReadRefusal> read_bounded_regular_file(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Follow);
  if (!file) return tl::unexpected(refusal_of(file.error()));
  if (file->size() > limit)
    return tl::unexpected(BoundedReadRefusal{BoundedReadRefusal::Reason::TooLarge, {}});

  const std::uint64_t most = limit + 1;
  std::string bytes(static_cast<std::size_t>(file->size() + 1), '\0');
  std::uint64_t total = 0;
  for (;;) {
    auto* start = reinterpret_cast<std::byte*>(bytes.data()) + total;
    const std::span<std::byte> room(start, bytes.size() - static_cast<std::size_t>(total));
    auto got = file->read_at(total, room);
    if (!got) return tl::unexpected(refusal_of(got.error()));
    total += *got;
    // A short read is the end of the file.
    if (*got < room.size() || total >= most) break;
    bytes.resize(static_cast<std::size_t>(std::min(most, total + kGrowthReadStep)));
  }
  if (total > limit)
    return tl::unexpected(BoundedReadRefusal{BoundedReadRefusal::Reason::TooLarge, {}});
  bytes.resize(static_cast<std::size_t>(total));
  return bytes;
}

tl::expected<std::string, PresetFileError> read_regular_file_within_limit(
    const std::filesystem::path& path, std::uint64_t limit) {
  auto bytes = read_bounded_regular_file(path, limit);
  if (!bytes) return tl::unexpected(preset_error_of(std::move(bytes.error())));
  return std::move(*bytes);
}

tl::expected<void, PresetFileError> write_file_atomically(const std::filesystem::path& path,
                                                          std::string_view bytes) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  auto temporary = platform::TemporaryFile::create(folder, ".tmp");
  if (!temporary) return tl::unexpected(io_error(temporary.error()));
  // A failed step drops the temporary file, which removes it.
  if (auto written = temporary->write_and_sync(bytes); !written) {
    return tl::unexpected(io_error(written.error()));
  }
  if (auto renamed = temporary->rename_replacing(path); !renamed) {
    return tl::unexpected(io_error(renamed.error()));
  }
  return {};
}

}  // namespace veltrane::engine
