// The files of an acceptance fixture folder: the folder itself (one new
// level, never its parents), files that must not exist yet, artifacts with
// the SHA-256 of exactly the bytes written, bounded reads that refuse
// anything but a regular file, raw little-endian float PCM, and the digest
// test a replay makes against its "create.json".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "platform/fs/atomic_file.hpp"

namespace veltrane::json {
class Value;
}

namespace veltrane::acceptance {

// The largest artifact a replay reads: a performance file of the longest
// fixture fits with room to spare.
inline constexpr std::uint64_t kArtifactReadLimitBytes = 257ull * 1024 * 1024;

// 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// Makes exactly one new folder: an existing one, or a missing parent, is
// the operating system's error.
AcceptanceResult create_fixture_folder(const std::filesystem::path& folder);

// A file that did not exist before, whose bytes take its name only when it
// is closed: the name is claimed empty at once, the bytes go to a temporary
// file beside it, and the close puts them in place whole. A failed write or
// close, or a drop without a close, removes the name again, so a full disk
// or a failure leaves no partial artifact.
class NewFile {
 public:
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();

  AcceptanceResult write(std::string_view bytes);
  // Puts the bytes in place and reports a failure of that step.
  AcceptanceResult close();

 private:
  friend tl::expected<NewFile, AcceptanceError> create_new_file(const std::filesystem::path& path);
  NewFile(std::filesystem::path path, fs::AtomicFileWriter writer) noexcept
      : path_(std::move(path)), writer_(std::move(writer)) {}
  void drop_claim() noexcept;
  std::filesystem::path path_;
  std::optional<fs::AtomicFileWriter> writer_;
};

// Create-new: anything already at `path` is the operating system's error
// and is left as it was.
tl::expected<NewFile, AcceptanceError> create_new_file(const std::filesystem::path& path);

// Writes `bytes` to the new file `folder`/`name` and returns their digest.
tl::expected<std::string, AcceptanceError> write_new_artifact_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view bytes);

// The value in the record layout (keys in byte order, pretty), written as a
// new artifact; returns the digest of the text.
tl::expected<std::string, AcceptanceError> write_json_artifact(const std::filesystem::path& folder,
                                                               std::string_view name,
                                                               const json::Value& value);

// The whole regular file `folder`/`name`, at most kArtifactReadLimitBytes;
// a folder, a FIFO or a larger file is refused with the file's name. `name`
// is one or more plain steps below `folder`, taken without following links:
// a symbolic link on the way (the file included), "..", "." or an absolute
// name is refused, so that nothing outside the folder is read.
tl::expected<std::string, AcceptanceError> read_artifact(const std::filesystem::path& folder,
                                                         std::string_view name);

// One JSON value followed only by white space.
tl::expected<json::Value, AcceptanceError> read_json_artifact(const std::filesystem::path& path);

// Each sample as 4 bytes little-endian, in buffer order.
std::string f32le_bytes(std::span<const float> samples);

// Frames of an interleaved stereo buffer.
inline std::uint64_t frames_of(std::span<const float> interleaved_stereo) noexcept {
  return interleaved_stereo.size() / 2;
}

// True only when `record` is an object whose `key` holds a text equal to
// the digest of `bytes`.
bool artifact_digest_matches(const json::Value& record, std::string_view key,
                             std::string_view bytes);

}  // namespace veltrane::acceptance
