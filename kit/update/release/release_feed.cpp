/*
 * Asks the update service for the newest release and accepts the answer only if it fits what the
 * program can work out by itself. The query builds an address from product, version and platform,
 * collects the body up to a limit and gives it to the record check. That check parses the reply,
 * compares the values it repeats and the versions, and tests an offered download field by field.
 * The result is up to date, an offer, or a failure text.
 */
#include "kit/update/release/release_feed.hpp"

#include <algorithm>
#include <optional>

#include "core/json/binding.hpp"
#include "kit/update/release/update_client.hpp"

namespace veltrane::update {
namespace {

// A row's place is the number of its `ReleasePlatform` value, since `platform_row` indexes by it;
// the two orders must change together.
constexpr std::array<PlatformRow, 3> kPlatformRows{{
    {"linux-x64", "x86_64", "appimage", "linux-x64.AppImage"},
    {"windows-x64", "x86_64", "nsis", "windows-x64-setup.exe"},
    {"macos-universal", "universal", "dmg", "macos-universal.dmg"},
}};

// This is 4 GiB, and a file of exactly that size still passes.
constexpr std::uint64_t kLargestInstaller = 4294967296ull;

// The reply as the service sends it; keys not listed are skipped.
struct Reply {
  std::string product;
  std::string current_version;
  std::string latest_version;
  std::string channel;
  bool update_available = false;
  std::optional<Download> download;
};

// 64 digits of 4 bits make 256 bits. Capitals are refused; the text also becomes part of an
// address that is compared exactly.
bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay,
// a space becomes "+", every other byte "%XX".
std::string form_encoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift gives an index from 0 to 15 for bytes above 0x7f too. "1.2.0+b 1"
  // becomes "1.2.0%2Bb+1": a plus left as it is would be read as a space.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

FeedOutcome inconsistent() { return FeedFailure{std::string(kInconsistentRelease)}; }

// Version, file name and platform fields must equal values known here, and the address must be one
// of two built from the endpoints; size and digest are tested for range and form. For product
// "app", version 1.4.0 on Linux, the first address ends in
// "/downloads/app/app-1.4.0-linux-x64.AppImage".
bool download_matches(const UpdateEndpoints& endpoints, std::string_view product,
                      const SemVer& latest, const std::string& latest_text,
                      ReleasePlatform platform, const Download& download) {
  const PlatformRow& row = platform_row(platform);
  if (download.version != latest_text) return false;
  const std::string file_name = installer_file_name(product, latest, platform);
  if (download.file_name != file_name) return false;
  if (download.platform != row.platform || download.kind != row.kind || download.arch != row.arch) {
    return false;
  }
  if (download.size < 1 || download.size > kLargestInstaller) return false;
  if (!is_lower_hex_digest(download.sha256)) return false;
  const std::string plain =
      endpoints.downloads + "/downloads/" + std::string(product) + "/" + file_name;
  if (download.url == plain) return true;
  if (platform != ReleasePlatform::LinuxX64) return false;
  // This second form carries version and digest in its path and is accepted for Linux only. The
  // digest has passed its form test by now, so it adds only hex digits to the path.
  const std::string repair = endpoints.downloads + "/repairs/" + std::string(product) + "/" +
                             latest_text + "/" + download.sha256 + "/" + file_name;
  return download.url == repair;
}

}  // namespace
}  // namespace veltrane::update

namespace veltrane::json {
template <>
struct Record<update::Download> {
  static constexpr std::string_view kName = "Download";
  static constexpr bool kObjectOnly = true;
  static constexpr bool kIgnoreUnknownFields = true;
  static constexpr auto kFields = json::fields(
      json::field("version", &update::Download::version),
      json::field("fileName", &update::Download::file_name),
      json::field("size", &update::Download::size),
      json::field("sha256", &update::Download::sha256), json::field("url", &update::Download::url),
      json::field("platform", &update::Download::platform),
      json::field("arch", &update::Download::arch), json::field("kind", &update::Download::kind));
};
template <>
struct Record<update::Reply> {
  static constexpr std::string_view kName = "Reply";
  static constexpr bool kObjectOnly = true;
  static constexpr bool kIgnoreUnknownFields = true;
  static constexpr auto kFields =
      json::fields(json::field("product", &update::Reply::product),
                   json::field("currentVersion", &update::Reply::current_version),
                   json::field("latestVersion", &update::Reply::latest_version),
                   json::field("channel", &update::Reply::channel),
                   json::field("updateAvailable", &update::Reply::update_available),
                   json::field("download", &update::Reply::download, json::Presence::Optional));
};
}  // namespace veltrane::json

namespace veltrane::update {

const PlatformRow& platform_row(ReleasePlatform platform) {
  return kPlatformRows[static_cast<std::size_t>(platform)];
}

// These characters need no escaping in an address and form no path step in a file name; the
// product is put into both as it stands.
bool is_product_identifier(std::string_view product) {
  return !product.empty() && std::all_of(product.begin(), product.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string installer_file_name(std::string_view product, const SemVer& version,
                                ReleasePlatform platform) {
  return std::string(product) + "-" + semver_text(version) + "-" +
         std::string(platform_row(platform).installer_suffix);
}

// Equal versions count as not newer. By semver order 1.4.0 is newer than 1.4.0-rc.1, so a
// pre-release can be offered its final version.
bool version_not_newer(const SemVer& latest, const SemVer& current) {
  return compare_semver(latest, current) <= 0;
}

std::string release_feed_address(const UpdateEndpoints& endpoints, std::string_view product,
                                 std::string_view current_version, ReleasePlatform platform) {
  const PlatformRow& row = platform_row(platform);
  return endpoints.service + "/api/products/" + std::string(product) +
         "/updates/latest?currentVersion=" + form_encoded(current_version) +
         "&platform=" + form_encoded(row.platform) + "&arch=" + form_encoded(row.arch) +
         "&channel=stable";
}

FeedOutcome check_release_record(const UpdateEndpoints& endpoints, std::string_view product,
                                 std::string_view current_version, ReleasePlatform platform,
                                 std::string_view body) {
  auto reply = json::read_document<Reply>(body);
  if (!reply) return inconsistent();
  auto latest = parse_semver(reply->latest_version);
  auto current = parse_semver(current_version);
  if (!latest || !current) return inconsistent();
  // The reply has to repeat the product and version asked about, so an answer to another question
  // is not used. The latest version must be a plain one, without pre-release or build part.
  if (!is_product_identifier(product) || reply->product != product || reply->channel != "stable" ||
      reply->current_version != current_version || !latest->pre_release.empty() ||
      !latest->build.empty()) {
    return inconsistent();
  }
  const bool newer = !version_not_newer(*latest, *current);
  // With neither a download nor the flag the result is up to date, even if the latest version is
  // higher. Once either is there, flag, download and a higher version must all be present: current
  // 1.4.0 and latest 1.4.0 with the flag set is inconsistent.
  const bool offered = reply->download.has_value() || reply->update_available;
  if (!offered) return UpToDate{};
  if (!newer || !reply->download || !reply->update_available) return inconsistent();
  if (!download_matches(endpoints, product, *latest, reply->latest_version, platform,
                        *reply->download)) {
    return inconsistent();
  }
  return Offered{std::move(*reply->download)};
}

FeedOutcome query_release_feed(const UpdateEndpoints& endpoints, std::string_view product,
                               std::string_view current_version, ReleasePlatform platform) {
  auto client = build_update_client(endpoints);
  if (!client) return FeedFailure{client.error()};
  std::string body;
  ReplyHandlers handlers;
  handlers.on_piece = [&](std::string_view piece) -> Refusal {
    // Tested before appending, so the body never grows beyond the limit; the returned text refuses
    // the piece.
    if (body.size() + piece.size() > kFeedBodyLimit) return std::string(kFeedTooLarge);
    body.append(piece);
    return std::nullopt;
  };
  RequestLimits limits;
  limits.whole = endpoints.limits.feed;
  // An error status becomes a failure of the request, so an error page is not parsed as a release
  // record.
  limits.fail_on_error_status = true;
  auto got = client->get(release_feed_address(endpoints, product, current_version, platform),
                         limits, handlers);
  if (!got) return FeedFailure{got.error().text};
  return check_release_record(endpoints, product, current_version, platform, body);
}

}  // namespace veltrane::update
