/*
 * Fetches a release installer into a folder guarded by a lock file and checks it against its
 * release record. `download_release_installer` takes the lock, clears leftovers, returns an intact
 * saved file if there is one, and otherwise streams the reply into a temporary file that is
 * renamed into place after the size and digest match. The reply handlers share the byte count, the
 * hash and the temporary file with the final check. Failures come back as text for the caller,
 * whereas the clean-up and verification helpers report only a count or a bool.
 */
#include "kit/update/download/installer_download.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <vector>

#include "core/digest/sha256.hpp"
#include "kit/update/release/update_client.hpp"
#include "kit/update/settings/update_settings.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::update {
namespace {

constexpr std::string_view kDownloadLockName = "download.lock";
constexpr std::size_t kTemporarySuffixLength = 6;

// The folder's lock is held by the caller.
std::size_t sweep_temporaries(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return 0;
  // Paths are gathered first and removed afterwards, so the folder doesn't change under the
  // iterator.
  std::vector<std::filesystem::path> found;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (is_download_temporary_name(entry.path().filename().string())) found.push_back(entry.path());
  }
  std::size_t removed = 0;
  for (const std::filesystem::path& path : found) {
    // A link goes as a name; what it points to is never touched.
    auto attributes = platform::read_file_attributes(path, platform::LinkRule::DoNotFollow);
    // A directory or other special entry that happens to carry a temporary name is left alone.
    if (!attributes || (attributes->kind != platform::FileKind::Regular &&
                        attributes->kind != platform::FileKind::SymbolicLink)) {
      continue;
    }
    if (platform::remove_file(path)) ++removed;
  }
  return removed;
}

}  // namespace

std::chrono::milliseconds download_time_limit(const ClientLimits& limits, std::uint64_t size) {
  using Rep = std::chrono::milliseconds::rep;
  // A floor rate of 0 counts as 1 byte per second, which keeps the division below defined.
  const std::uint64_t rate = std::max<std::uint64_t>(1, limits.download_floor_rate);
  // Rounds up to whole seconds: 1001 bytes at 500 per second give 3, and with an allowance of
  // 60000 ms the limit is 63000 ms.
  const std::uint64_t seconds = size / rate + (size % rate != 0 ? 1 : 0);
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  const auto allowance =
      static_cast<std::uint64_t>(std::max<Rep>(0, limits.download_allowance.count()));
  // Compared by division before multiplying, so neither `seconds * 1000` nor the sum can overflow;
  // anything too large becomes the longest representable duration.
  if (seconds > (most - allowance) / 1000) return std::chrono::milliseconds(static_cast<Rep>(most));
  return std::chrono::milliseconds(static_cast<Rep>(allowance + seconds * 1000));
}

// ".tmpA1b2C3" matches; ".tmpA1b2C" is too short and ".tmpA1b2C-" has a character outside the
// ASCII letters and digits.
bool is_download_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + kTemporarySuffixLength) return false;
  if (!name.starts_with(kTemporaryPrefix)) return false;
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(kTemporaryPrefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      });
}

std::size_t remove_download_temporaries(const std::filesystem::path& folder) {
  auto attributes = platform::read_file_attributes(folder, platform::LinkRule::DoNotFollow);
  // A missing folder, or a link in its place, ends here before the lock is attempted.
  if (!attributes || attributes->kind != platform::FileKind::Directory) return 0;
  auto lock = platform::ExclusiveFileLock::acquire(folder / kDownloadLockName);
  if (!lock) return 0;
  return sweep_temporaries(folder);
}

tl::expected<std::filesystem::path, std::string> update_download_folder(std::string_view product) {
  const std::filesystem::path base = paths::cache_home();
  // A relative base would make the folder depend on the current working directory.
  if (base.empty() || !base.is_absolute()) return tl::unexpected(std::string(kNoCacheFolder));
  return base / "ostrim-software" / std::string(product) / "updates";
}

tl::expected<std::filesystem::path, std::string> download_release_installer(
    const UpdateEndpoints& endpoints, const std::filesystem::path& folder, const Download& download,
    const ProgressSink& sink, MonotonicInstant& last_publication, TransferCancel* cancel) {
  auto client = build_update_client(endpoints);
  if (!client) return tl::unexpected(client.error());
  if (auto made = platform::create_folders(folder); !made) return tl::unexpected(made.error().text);
  auto lock = platform::ExclusiveFileLock::acquire(folder / kDownloadLockName);
  if (!lock) {
    // Held elsewhere: refused at once. Opening it failed: the system's text.
    if (lock.error().failure == platform::ExclusiveFileLock::Failure::Busy) {
      return tl::unexpected(std::string(kDownloadBusy));
    }
    return tl::unexpected(lock.error().error.text);
  }
  // What an earlier run that was quit or killed mid-download left.
  sweep_temporaries(folder);
  const std::filesystem::path saved = folder / download.file_name;
  // Checked under the lock, so no other download that takes it can be replacing the file
  // meanwhile.
  if (verify_saved_installer(saved, download)) return saved;
  // Created in the destination folder itself, so the later rename stays within one directory.
  auto temporary = platform::TemporaryFile::create(folder, kTemporaryPrefix);
  if (!temporary) return tl::unexpected(temporary.error().text);

  digest::Sha256 hash;
  std::uint64_t received = 0;
  ReplyHandlers handlers;
  handlers.on_head = [&](const ReplyHead& head) -> Refusal {
    // A reply without a content length is accepted; the byte count in `on_piece` and the check
    // after the transfer cover that case.
    if (head.status != 200 || (head.content_length && *head.content_length != download.size)) {
      return std::string(kUnexpectedResponse);
    }
    return std::nullopt;
  };
  handlers.on_piece = [&](std::string_view piece) -> Refusal {
    received += piece.size();
    // Checked before writing, so the temporary file never grows past the recorded size, however
    // much the server sends.
    if (received > download.size) return std::string(kLargerThanRecord);
    if (auto written = temporary->write(piece); !written) return written.error().text;
    hash.update(piece);
    const auto now = std::chrono::steady_clock::now();
    // The piece that completes the size is published even within the interval, so the sink sees
    // the full count; earlier ones are at least 120 ms apart.
    if (received >= download.size || now - last_publication >= kProgressInterval) {
      if (sink) sink(DownloadProgress{received, download.size});
      last_publication = now;
    }
    return std::nullopt;
  };
  RequestLimits limits;
  limits.stall = endpoints.limits.stall;
  limits.whole = download_time_limit(endpoints.limits, download.size);
  limits.cancel = cancel;
  if (auto got = client->get(download.url, limits, handlers); !got) {
    // Cancellation and running out of time have fixed texts of their own; every other failure
    // passes on the client's text.
    if (got.error().cancelled) return tl::unexpected(std::string(kDownloadCancelled));
    if (got.error().out_of_time) return tl::unexpected(std::string(kDownloadTooSlow));
    return tl::unexpected(got.error().text);
  }
  // A transfer that ended early is caught by the count, altered bytes of the right length by the
  // digest.
  if (received != download.size || digest::to_hex(hash.finish()) != download.sha256) {
    return tl::unexpected(std::string(kDigestMismatch));
  }
  // The data is flushed before the rename, so the final name isn't given to contents that are
  // still unwritten.
  if (auto synced = temporary->sync(); !synced) return tl::unexpected(synced.error().text);
  if (auto renamed = temporary->rename_replacing(saved); !renamed) {
    return tl::unexpected(std::string(kPersistFailedPrefix) + renamed.error().text);
  }
  return saved;
}

bool verify_saved_installer(const std::filesystem::path& path, const Download& download) {
  auto attributes = platform::read_file_attributes(path, platform::LinkRule::DoNotFollow);
  if (!attributes || attributes->kind != platform::FileKind::Regular) return false;
  if (attributes->size != download.size) return false;
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
  // The size is compared again on the opened file, since the path may have changed after its
  // attributes were read.
  if (!file || file->size() != download.size) return false;
  digest::Sha256 hash;
  std::vector<std::byte> buffer(kVerifyPiece);
  std::uint64_t offset = 0;
  while (offset < file->size()) {
    auto read = file->read_at(offset, buffer);
    // A read of 0 bytes before the expected end means the file shrank; without this test the loop
    // would not advance.
    if (!read || *read == 0) return false;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *read));
    offset += *read;
  }
  return offset == download.size && digest::to_hex(hash.finish()) == download.sha256;
}

// The name is rebuilt from product, version and platform, so no `Download` record is needed.
void remove_stale_installer(const std::filesystem::path& folder, std::string_view product,
                            const SemVer& version, ReleasePlatform platform) {
  (void)platform::remove_file(folder / installer_file_name(product, version, platform));
}

}  // namespace veltrane::update
