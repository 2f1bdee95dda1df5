// The release feed: the question "is there a newer release of this product
// for this platform", the reply's records, and the strict check that turns
// a reply into up to date, an offered installer or a failure text. Nothing
// of a doubtful reply reaches the download.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kit/update/release/endpoints.hpp"
#include "kit/update/release/semver.hpp"

namespace veltrane::update {

enum class ReleasePlatform : std::uint8_t { LinuxX64 = 0, WindowsX64 = 1, MacosUniversal = 2 };

struct PlatformRow {
  std::string_view platform;
  std::string_view arch;
  std::string_view kind;
  std::string_view installer_suffix;
};
const PlatformRow& platform_row(ReleasePlatform platform);

// The platform this build of the program offers updates for.
inline constexpr ReleasePlatform kProgramPlatform = ReleasePlatform::LinuxX64;

inline constexpr std::string_view kInconsistentRelease =
    "The update service returned inconsistent release information.";
inline constexpr std::string_view kFeedTooLarge = "Update information exceeds the size limit.";
inline constexpr std::size_t kFeedBodyLimit = 131072;

// The validated installer record of an offered release.
struct Download {
  std::string version;
  std::string file_name;
  std::uint64_t size = 0;
  std::string sha256;
  std::string url;
  std::string platform;
  std::string arch;
  std::string kind;
  friend bool operator==(const Download&, const Download&) = default;
};

struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Offered {
  Download download;
  friend bool operator==(const Offered&, const Offered&) = default;
};
struct FeedFailure {
  std::string text;
  friend bool operator==(const FeedFailure&, const FeedFailure&) = default;
};
using FeedOutcome = std::variant<UpToDate, Offered, FeedFailure>;

// The product identifier rule: non-empty, only a-z, 0-9 and "-".
bool is_product_identifier(std::string_view product);

// "veltrane-0.2.0-linux-x64.AppImage".
std::string installer_file_name(std::string_view product, const SemVer& version,
                                ReleasePlatform platform);

// True when `latest` orders at or below `current`.
bool version_not_newer(const SemVer& latest, const SemVer& current);

// The address the feed is asked at, query included.
std::string release_feed_address(const UpdateEndpoints& endpoints, std::string_view product,
                                 std::string_view current_version, ReleasePlatform platform);

// A pure function of its inputs: never a transport failure.
FeedOutcome check_release_record(const UpdateEndpoints& endpoints, std::string_view product,
                                 std::string_view current_version, ReleasePlatform platform,
                                 std::string_view body);

// Blocks the calling worker thread until the outcome is known.
FeedOutcome query_release_feed(const UpdateEndpoints& endpoints, std::string_view product,
                               std::string_view current_version, ReleasePlatform platform);

}  // namespace veltrane::update
