// Atomic replacement of a file: readers see the old bytes or the new ones,
// never a mix, and a crash, a kill or a full disk leaves the old file in place.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::fs {

// Whether `path` can take a new file, checked before any work whose result
// would be lost: its folder exists, is a folder and is writable, and `path`
// is absent or a regular file. A symbolic link is judged by the file it
// resolves to, and one that leads nowhere is refused. The text names the
// path and what is wrong with it.
tl::expected<void, std::string> check_file_target(const std::filesystem::path& path);

// How a failure of the system reads: the step, the path and the system's
// text, or the system's text alone for callers whose messages are just that.
// Refusals of the target (a folder, a dangling link) always name the path.
enum class ErrorWording : std::uint8_t { Described, SystemOnly };

// Temporary files that must have a name are called ".tmp" and six letters or
// digits, in the folder of the file they become.
inline constexpr std::string_view kTemporaryFilePrefix = ".tmp";
bool is_temporary_file_name(std::string_view name, std::string_view prefix = kTemporaryFilePrefix);

// A new file for `path`, built in a temporary file of the same folder and
// put in place by `commit` (flush to disk, rename over the target, flush the
// folder). When `path` is a symbolic link, the target is the file it resolves
// to when the writer is created: the new file replaces that file and the
// link stays. Dropped without a commit, it leaves nothing behind. Where the
// file system allows, the temporary file has no name until the commit, so
// not even a killed process leaves one; elsewhere it is named ".tmp" and six
// letters or digits, which `remove_stale_temporary_files` clears later.
class AtomicFileWriter {
 public:
  // Refuses a target that exists and is not a regular file (a FIFO, device
  // or folder), and a link that leads nowhere, before creating anything.
  static tl::expected<AtomicFileWriter, std::string> create(
      const std::filesystem::path& path, ErrorWording wording = ErrorWording::Described);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Appends all of `bytes`; interrupted writes are retried.
  tl::expected<void, std::string> write(std::string_view bytes);
  // Overwrites bytes already written, from `offset` on, without moving the
  // append position: for headers whose sizes are known only at the end.
  tl::expected<void, std::string> write_at(std::uint64_t offset, std::string_view bytes);
  tl::expected<void, std::string> commit();
  // Puts the file in place as `destination` (in the target's folder) only
  // while nothing has that name: false, with the writer still open for
  // another name, when the name is taken; true once it is in place.
  tl::expected<bool, std::string> commit_without_replacing(
      const std::filesystem::path& destination);
  // Whether the file being written has no name (the unnamed road).
  bool unnamed() const noexcept { return fd_ >= 0 && temporary_.empty(); }

 private:
  tl::expected<void, std::string> flush_once();
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, int fd,
                   ErrorWording wording);
  void abandon() noexcept;

  std::filesystem::path target_;
  // Empty while the temporary file has no name.
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool flushed_ = false;
  ErrorWording wording_ = ErrorWording::Described;
};

// Writes `bytes` through an `AtomicFileWriter`. Errors carry the failing
// step, the path and the system's reason.
tl::expected<void, std::string> replace_file_atomically(
    const std::filesystem::path& path, std::string_view bytes,
    ErrorWording wording = ErrorWording::Described);

// Removes the temporary files that a killed writer left in `folder`: regular
// files (never links or folders) named `prefix` and six letters or digits,
// last changed at least `age` ago, so that a writer still at work in another
// process keeps its file. Returns how many were removed; a folder that
// cannot be listed removes nothing.
std::size_t remove_stale_temporary_files(const std::filesystem::path& folder,
                                         std::chrono::seconds age,
                                         std::string_view prefix = kTemporaryFilePrefix);

}  // namespace veltrane::fs
