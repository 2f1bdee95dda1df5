// Any bytes as the release feed's reply, as the update settings file and as
// a version: nothing crashes; an offered release keeps every rule of the
// check; settings that read are written and read back equal; a version that
// parses is written back as it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "kit/update/release/release_feed.hpp"
#include "kit/update/settings/update_settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veltrane::update;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  UpdateEndpoints endpoints;
  endpoints.service = "https://service.test";
  endpoints.downloads = "https://files.test";
  const FeedOutcome outcome =
      check_release_record(endpoints, "veltrane", "0.1.7", ReleasePlatform::LinuxX64, bytes);
  if (const auto* offered = std::get_if<Offered>(&outcome)) {
    const Download& d = offered->download;
    auto version = parse_semver(d.version);
    if (!version || !version->pre_release.empty() || !version->build.empty()) std::abort();
    if (compare_semver(*version, *parse_semver("0.1.7")) <= 0) std::abort();
    if (d.size < 1 || d.size > 4294967296ull || d.sha256.size() != 64) std::abort();
    if (d.file_name != installer_file_name("veltrane", *version, ReleasePlatform::LinuxX64)) {
      std::abort();
    }
  }
  if (auto prefs = decode_update_settings(bytes)) {
    auto again = decode_update_settings(encode_update_settings(*prefs));
    if (!again || !(*again == *prefs)) std::abort();
  }
  if (auto version = parse_semver(bytes)) {
    if (semver_text(*version) != bytes) std::abort();
  }
  return 0;
}
