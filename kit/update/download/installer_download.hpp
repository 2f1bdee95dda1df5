// The installer of an offered release, fetched into the product's download
// folder: one download per folder at a time ("download.lock"), the bytes
// streamed into a temporary file and hashed as they arrive, and renamed to
// the saved installer's name only once size and SHA-256 match the record.
// An intact saved installer is reused without a request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "kit/update/release/release_feed.hpp"
#include "kit/update/release/update_client.hpp"

namespace veltrane::update {

inline constexpr std::string_view kNoCacheFolder = "No user cache directory";
inline constexpr std::string_view kDownloadBusy = "Another instance is downloading this update.";
inline constexpr std::string_view kUnexpectedResponse =
    "The download server returned an unexpected response.";
inline constexpr std::string_view kLargerThanRecord =
    "The update is larger than its release record.";
inline constexpr std::string_view kDigestMismatch =
    "The update does not match the published SHA-256.";
// Also the English row "download_too_slow" of the dialog's texts, which the
// dialog shows in the user's language in its place.
inline constexpr std::string_view kDownloadTooSlow =
    "The download took longer than its size allows and was stopped.";
inline constexpr std::string_view kDownloadCancelled = "The download was cancelled.";
// What a temporary file of the download folder is called: this prefix and
// six letters or digits.
inline constexpr std::string_view kTemporaryPrefix = ".tmp";
inline constexpr std::chrono::milliseconds kProgressInterval{120};
inline constexpr std::size_t kVerifyPiece = 65536;

struct DownloadProgress {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
};
using ProgressSink = std::function<void(const DownloadProgress&)>;
using MonotonicInstant = std::chrono::steady_clock::time_point;

// The user's cache folder, "ostrim-software", the product, "updates".
tl::expected<std::filesystem::path, std::string> update_download_folder(std::string_view product);

// `last_publication` is the moment the caller started; it is advanced by
// every publication. Blocks the calling worker thread until the installer
// is saved, the transfer fails or runs out of its whole time
// (`download_time_limit`), or `cancel` ends it. Whatever the end, no
// temporary file of it is left behind.
tl::expected<std::filesystem::path, std::string> download_release_installer(
    const UpdateEndpoints& endpoints, const std::filesystem::path& folder, const Download& download,
    const ProgressSink& sink, MonotonicInstant& last_publication, TransferCancel* cancel = nullptr);

// The allowance and the published size at the floor rate, saturating.
std::chrono::milliseconds download_time_limit(const ClientLimits& limits, std::uint64_t size);

// Whether `name` is one of the download's temporary names.
bool is_download_temporary_name(std::string_view name);

// Removes the temporary files a download that did not end (the program was
// quit or killed) left in `folder`: only regular files and links of the
// temporary names, and only while no download holds the folder's lock.
// Returns how many went; every failure is ignored.
std::size_t remove_download_temporaries(const std::filesystem::path& folder);

// True only for a regular file (not a link) of the record's size whose
// SHA-256 is the record's. Never fails.
bool verify_saved_installer(const std::filesystem::path& path, const Download& download);

// Deletes that version's saved installer from `folder`; every failure is ignored.
void remove_stale_installer(const std::filesystem::path& folder, std::string_view product,
                            const SemVer& version, ReleasePlatform platform);

}  // namespace veltrane::update
