/*
 * Writes fixture artifacts so that a name ends up with its complete bytes or is removed again, and
 * reads them back under a size limit. Writing goes from create_new_file, which claims the name,
 * through write to close, which commits. An engaged writer_ in NewFile marks a claim that is still
 * pending, and each failure or early return leads to drop_claim. Reading opens the file beneath
 * its folder, then takes the bytes from that opened file. Digests are computed over bytes in
 * memory, both when writing and when comparing with a record.
 */
#include "app/acceptance/fixture_files.hpp"

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/acceptance/fixture_record.hpp"
#include "core/digest/sha256.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/sound/preset/preset_file.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"

namespace veltrane::acceptance {

std::string sha256_hex(std::string_view bytes) { return digest::to_hex(digest::sha256(bytes)); }

AcceptanceResult create_fixture_folder(const std::filesystem::path& folder) {
  if (auto made = platform::create_folder(folder); !made) {
    return tl::unexpected(AcceptanceError(OsError{made.error().error_number, folder.string()}));
  }
  return {};
}

NewFile::NewFile(NewFile&& other) noexcept
    : path_(std::move(other.path_)), writer_(std::move(other.writer_)) {
  // Moving from an optional leaves it engaged, so without this reset the destructor of `other`
  // would remove the name that this object now owns.
  other.writer_.reset();
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  // On self-assignment, drop_claim would remove the very file being kept.
  if (this != &other) {
    // Must run before path_ is overwritten, because it removes the name held in path_.
    drop_claim();
    path_ = std::move(other.path_);
    writer_ = std::move(other.writer_);
    other.writer_.reset();
  }
  return *this;
}

NewFile::~NewFile() { drop_claim(); }

// Does nothing once writer_ is empty, which is why a file survives destruction after a successful
// close.
void NewFile::drop_claim() noexcept {
  if (!writer_) return;
  writer_.reset();
  (void)platform::remove_file(path_);
}

AcceptanceResult NewFile::write(std::string_view bytes) {
  // The writer is gone after a close, a move or an earlier failure, and such a write is reported
  // as a bad descriptor.
  if (!writer_) return tl::unexpected(AcceptanceError(OsError{EBADF}));
  if (auto written = writer_->write(bytes); !written) {
    drop_claim();
    return tl::unexpected(AcceptanceError(std::move(written.error())));
  }
  return {};
}

AcceptanceResult NewFile::close() {
  // Without a writer this succeeds and does nothing, even after a failed write, so callers must
  // check the result of write itself.
  if (!writer_) return {};
  auto committed = writer_->commit();
  if (!committed) {
    drop_claim();
    return tl::unexpected(AcceptanceError(std::move(committed.error())));
  }
  // Disarms drop_claim, otherwise the destructor would delete the file just committed.
  writer_.reset();
  return {};
}

tl::expected<NewFile, AcceptanceError> create_new_file(const std::filesystem::path& path) {
  // If the claim fails, nothing is removed, since whatever is at `path` belongs to someone else.
  // Once it succeeds, a failure to create the writer must remove the empty claimed file.
  if (auto claimed = platform::create_new_file(path); !claimed) {
    return tl::unexpected(AcceptanceError(OsError{claimed.error().error_number, path.string()}));
  }
  auto writer = fs::AtomicFileWriter::create(path);
  if (!writer) {
    (void)platform::remove_file(path);
    return tl::unexpected(AcceptanceError(std::move(writer.error())));
  }
  return NewFile(path, std::move(*writer));
}

tl::expected<std::string, AcceptanceError> write_new_artifact_file(
    const std::filesystem::path& folder, std::string_view name, std::string_view bytes) {
  auto file = create_new_file(folder / std::filesystem::path(std::string(name)));
  if (!file) return tl::unexpected(std::move(file.error()));
  // Returning early here destroys `file`, whose destructor gives up any claim still held.
  if (auto written = file->write(bytes); !written)
    return tl::unexpected(std::move(written.error()));
  if (auto closed = file->close(); !closed) return tl::unexpected(std::move(closed.error()));
  return sha256_hex(bytes);
}

tl::expected<std::string, AcceptanceError> write_json_artifact(const std::filesystem::path& folder,
                                                               std::string_view name,
                                                               const json::Value& value) {
  return write_new_artifact_file(folder, name, record_text(value, RecordLayout::Pretty));
}

tl::expected<std::string, AcceptanceError> read_artifact(const std::filesystem::path& folder,
                                                         std::string_view name) {
  const std::string shown(name);
  auto file = platform::ReadOnlyFile::open_beneath(folder, std::filesystem::path(shown));
  if (!file) {
    if (file.error().outside_folder) {
      return tl::unexpected(AcceptanceError(shown + " is refused: " + file.error().text +
                                            "; artifacts are read only from inside the folder"));
    }
    if (file.error().not_regular_file) {
      return tl::unexpected(AcceptanceError(shown + " is not a regular file"));
    }
    return tl::unexpected(AcceptanceError("cannot read " + shown + ": " + file.error().text));
  }
  // The limit is 257 * 1024 * 1024 = 269484032 bytes, the number shown in the refusal for a larger
  // file.
  auto bytes = sound::read_bounded_opened_file(*file, kArtifactReadLimitBytes);
  if (bytes) return std::move(*bytes);
  switch (bytes.error().reason) {
    case sound::BoundedReadRefusal::Reason::NotRegularFile:
      return tl::unexpected(AcceptanceError(shown + " is not a regular file"));
    case sound::BoundedReadRefusal::Reason::TooLarge:
      return tl::unexpected(AcceptanceError(shown + " is larger than " +
                                            std::to_string(kArtifactReadLimitBytes) + " bytes"));
    case sound::BoundedReadRefusal::Reason::System:
      // System failures leave the switch for the general message below, which carries the
      // underlying error text.
      break;
  }
  return tl::unexpected(AcceptanceError("cannot read " + shown + ": " + bytes.error().text));
}

tl::expected<json::Value, AcceptanceError> read_json_artifact(const std::filesystem::path& path) {
  // Only the last path component is passed as the name beneath the folder, so the parent path is
  // taken as the caller gave it.
  auto bytes = read_artifact(path.parent_path(), path.filename().string());
  if (!bytes) return tl::unexpected(std::move(bytes.error()));
  auto value = json::parse_value(*bytes);
  if (!value) return tl::unexpected(AcceptanceError(value.error()));
  return std::move(*value);
}

std::string f32le_bytes(std::span<const float> samples) {
  std::string bytes(samples.size() * 4, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Shifting the bit pattern gives the same bytes on any host and keeps negative zero and NaN
    // payloads. For example, 1.0f is 0x3f800000 and is stored as 00 00 80 3f.
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(samples[i]);
    bytes[4 * i] = static_cast<char>(bits & 0xff);
    bytes[4 * i + 1] = static_cast<char>((bits >> 8) & 0xff);
    bytes[4 * i + 2] = static_cast<char>((bits >> 16) & 0xff);
    bytes[4 * i + 3] = static_cast<char>((bits >> 24) & 0xff);
  }
  return bytes;
}

bool artifact_digest_matches(const json::Value& record, std::string_view key,
                             std::string_view bytes) {
  if (record.type() != json::Value::Type::Object) return false;
  const json::Value* stored = record.find(key);
  if (stored == nullptr || stored->type() != json::Value::Type::String) return false;
  // The comparison is exact, so a stored digest in upper-case hexadecimal does not match.
  return stored->as_string() == sha256_hex(bytes);
}

}  // namespace veltrane::acceptance
