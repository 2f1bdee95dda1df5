// Folders and the files in them, as a shared folder of documents needs them:
// attributes read with or without following a final link, canonical paths,
// listings, an exclusive lock file taken at once or waited for, and new files
// written under a temporary name and then renamed into place (replacing the
// target or never replacing it), flushed so a crash keeps the old or the new
// state. Failures carry the system's errno and its text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "platform/fs/read_file.hpp"

namespace veltrane::platform {

enum class FileKind : std::uint8_t { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  FileKind kind = FileKind::Other;
  std::uint64_t size = 0;
};

enum class LinkRule : std::uint8_t { Follow, DoNotFollow };

tl::expected<FileAttributes, FileError> read_file_attributes(const std::filesystem::path& path,
                                                             LinkRule links);

// The path with every link and relative step resolved; it must exist.
tl::expected<std::filesystem::path, FileError> canonical_path(const std::filesystem::path& path);

// The names of the folder's items (without "." and ".."), in the order the
// system lists them.
tl::expected<std::vector<std::string>, FileError> list_folder(const std::filesystem::path& path);

// Creates the folder and its missing parents; an existing folder is fine.
tl::expected<void, FileError> create_folders(const std::filesystem::path& path);

// Creates exactly one new folder: an existing one, or a missing parent, is
// the error.
tl::expected<void, FileError> create_folder(const std::filesystem::path& path);

tl::expected<void, FileError> remove_file(const std::filesystem::path& path);

// Moves whatever is at `path` (a link itself, never what it points to) to
// `path` + `suffix`, or, when that name is taken, to `path` + `suffix` + "."
// and the first free counter from 1 on, never replacing anything there: an
// earlier moved-aside file stays as it was. Returns the new name.
tl::expected<std::filesystem::path, FileError> move_aside(const std::filesystem::path& path,
                                                          std::string_view suffix);

// Creates an empty file at `path`, failing (EEXIST) when anything is there:
// the name is taken by creating it.
tl::expected<void, FileError> create_new_file(const std::filesystem::path& path);

// An exclusive lock on a whole lock file, held by this open file: two
// threads of one process exclude each other as two processes do. Dropping
// it closes the file, which releases the lock.
class ExclusiveFileLock {
 public:
  enum class Failure : std::uint8_t {
    // Another open file holds the lock.
    Busy,
    // The path is a folder, a link or another non-regular object.
    NotRegularFile,
    System,
  };
  struct Error {
    Failure failure = Failure::System;
    FileError error;
  };

  // Opens (creating, never truncating, never following a final link and
  // never blocking on a FIFO) and locks without waiting.
  static tl::expected<ExclusiveFileLock, Error> acquire(const std::filesystem::path& path);
  // Opens the same way and waits for the lock as long as another holds it.
  static tl::expected<ExclusiveFileLock, Error> acquire_waiting(const std::filesystem::path& path);

  ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
  ExclusiveFileLock(const ExclusiveFileLock&) = delete;
  ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
  ~ExclusiveFileLock();

 private:
  explicit ExclusiveFileLock(int descriptor) noexcept : descriptor_(descriptor) {}
  static tl::expected<ExclusiveFileLock, Error> acquire_with(const std::filesystem::path& path,
                                                             int operation);
  int descriptor_ = -1;
};

// Six letters or digits for a temporary name; the default draws them at
// random, tests inject their own.
using TemporaryNameSource = std::function<std::string()>;
std::string random_temporary_suffix();

// How many taken names a temporary file tries before giving up.
inline constexpr std::size_t kTemporaryNameAttempts = 65536;
inline constexpr std::string_view kTooManyTemporaryFiles = "too many temporary files exist";

// A new file named prefix + six letters or digits in a folder, removed when
// dropped unless it was renamed into place.
class TemporaryFile {
 public:
  // Created exclusively (an existing name is never opened); a taken name is
  // retried with a fresh suffix.
  static tl::expected<TemporaryFile, FileError> create(const std::filesystem::path& folder,
                                                       std::string_view prefix,
                                                       const TemporaryNameSource& names = {});

  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&& other) noexcept;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  const std::filesystem::path& path() const noexcept { return path_; }

  // Writes every byte, then flushes the file to stable storage.
  tl::expected<void, FileError> write_and_sync(std::string_view bytes);
  // Appends every byte; a file written piece by piece is flushed by `sync`.
  tl::expected<void, FileError> write(std::string_view bytes);
  tl::expected<void, FileError> sync();

  // Each closes the file and renames it; on failure the temporary file is
  // removed. After the rename the folder is flushed.
  tl::expected<void, FileError> rename_replacing(const std::filesystem::path& destination);
  // Refuses an existing destination (EEXIST). Where the file system cannot
  // rename without replacing, a hard link followed by an unlink does it.
  tl::expected<void, FileError> rename_without_replacing(const std::filesystem::path& destination);

 private:
  TemporaryFile(std::filesystem::path path, int descriptor) noexcept
      : path_(std::move(path)), descriptor_(descriptor) {}
  void discard() noexcept;
  tl::expected<void, FileError> close_for_rename();

  std::filesystem::path path_;
  int descriptor_ = -1;
  // False once renamed into place.
  bool owned_ = true;
};

}  // namespace veltrane::platform
