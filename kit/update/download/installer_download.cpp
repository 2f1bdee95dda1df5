#include "kit/update/download/installer_download.hpp"

#include <span>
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

}  // namespace

tl::expected<std::filesystem::path, std::string> update_download_folder(std::string_view product) {
  const std::filesystem::path base = paths::cache_home();
  if (base.empty() || !base.is_absolute()) return tl::unexpected(std::string(kNoCacheFolder));
  return base / "ostrim-software" / std::string(product) / "updates";
}

tl::expected<std::filesystem::path, std::string> download_release_installer(
    const UpdateEndpoints& endpoints, const std::filesystem::path& folder, const Download& download,
    const ProgressSink& sink, MonotonicInstant& last_publication) {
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
  const std::filesystem::path saved = folder / download.file_name;
  if (verify_saved_installer(saved, download)) return saved;
  auto temporary = platform::TemporaryFile::create(folder, ".tmp");
  if (!temporary) return tl::unexpected(temporary.error().text);

  digest::Sha256 hash;
  std::uint64_t received = 0;
  ReplyHandlers handlers;
  handlers.on_head = [&](const ReplyHead& head) -> Refusal {
    if (head.status != 200 || (head.content_length && *head.content_length != download.size)) {
      return std::string(kUnexpectedResponse);
    }
    return std::nullopt;
  };
  handlers.on_piece = [&](std::string_view piece) -> Refusal {
    received += piece.size();
    if (received > download.size) return std::string(kLargerThanRecord);
    if (auto written = temporary->write(piece); !written) return written.error().text;
    hash.update(piece);
    const auto now = std::chrono::steady_clock::now();
    if (received >= download.size || now - last_publication >= kProgressInterval) {
      if (sink) sink(DownloadProgress{received, download.size});
      last_publication = now;
    }
    return std::nullopt;
  };
  RequestLimits limits;
  limits.stall = endpoints.limits.stall;
  if (auto got = client->get(download.url, limits, handlers); !got) {
    return tl::unexpected(got.error().text);
  }
  if (received != download.size || digest::to_hex(hash.finish()) != download.sha256) {
    return tl::unexpected(std::string(kDigestMismatch));
  }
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
  if (!file || file->size() != download.size) return false;
  digest::Sha256 hash;
  std::vector<std::byte> buffer(kVerifyPiece);
  std::uint64_t offset = 0;
  while (offset < file->size()) {
    auto read = file->read_at(offset, buffer);
    if (!read || *read == 0) return false;
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(buffer.data()), *read));
    offset += *read;
  }
  return offset == download.size && digest::to_hex(hash.finish()) == download.sha256;
}

void remove_stale_installer(const std::filesystem::path& folder, std::string_view product,
                            const SemVer& version, ReleasePlatform platform) {
  (void)platform::remove_file(folder / installer_file_name(product, version, platform));
}

}  // namespace veltrane::update
