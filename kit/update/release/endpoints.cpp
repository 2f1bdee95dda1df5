/*
 * Decides which hosts the updater asks and which root certificates it uses. A file in the settings
 * folder replaces the built-in set as a whole: its two addresses are checked, then its roots file
 * is read, and the first problem ends the reading with a text. The time limits keep their defaults
 * either way.
 */
#include "kit/update/release/endpoints.hpp"

#include "core/json/binding.hpp"
#include "kit/update/release/small_file.hpp"

extern "C" {
// Two marks around the embedded PEM text: the bytes run from the first up to, not including, the
// second, so no terminating zero is needed.
extern const char veltrane_update_roots_pem_begin[];
extern const char veltrane_update_roots_pem_end[];
}

namespace veltrane::update {
namespace {

// Filled in by the maker; until then the hosts are reserved names that no
// resolver answers, so no real host is ever asked.
constexpr std::string_view kServiceAddress = "https://updates.ostrim-software.invalid";
constexpr std::string_view kDownloadAddress = "https://downloads.ostrim-software.invalid";

constexpr std::uint64_t kSourceFileLimit = 65536;
constexpr std::uint64_t kRootsFileLimit = 4 * 1024 * 1024;

struct UpdateSource {
  std::string service;
  std::string downloads;
  std::string roots;
};

}  // namespace
}  // namespace veltrane::update

namespace veltrane::json {
template <>
struct Record<update::UpdateSource> {
  static constexpr std::string_view kName = "UpdateSource";
  static constexpr bool kObjectOnly = true;
  static constexpr auto kFields =
      json::fields(json::field("service", &update::UpdateSource::service),
                   json::field("downloads", &update::UpdateSource::downloads),
                   json::field("roots", &update::UpdateSource::roots));
};
}  // namespace veltrane::json

namespace veltrane::update {

// Paths are appended to the address as text, so a closing slash would be doubled, and a question
// mark or hash would turn the path into a query or fragment. The scheme alone fails because no
// host follows it.
bool is_https_base_address(std::string_view address) {
  constexpr std::string_view kScheme = "https://";
  if (!address.starts_with(kScheme) || address.size() == kScheme.size()) return false;
  if (address.back() == '/') return false;
  for (char c : address) {
    // Without the cast a byte such as 0xC3 is negative where char is signed, and would count as a
    // control character.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '?' || c == '#') return false;
  }
  return true;
}

UpdateEndpoints built_in_update_endpoints() {
  UpdateEndpoints endpoints;
  endpoints.service = std::string(kServiceAddress);
  endpoints.downloads = std::string(kDownloadAddress);
  endpoints.roots.assign(veltrane_update_roots_pem_begin, veltrane_update_roots_pem_end);
  return endpoints;
}

tl::expected<UpdateEndpoints, std::string> read_update_endpoints(
    const std::filesystem::path& settings_folder) {
  const std::filesystem::path path = settings_folder / kUpdateSourceFileName;
  auto text = read_small_file(path, kSourceFileLimit);
  if (!text) {
    // Only a missing file means the built-in set. Any other read failure is returned, so a broken
    // file does not quietly switch hosts.
    if (text.error().not_found) return built_in_update_endpoints();
    return tl::unexpected(text.error().text);
  }
  auto source = json::read_document<UpdateSource>(*text);
  if (!source) return tl::unexpected(source.error().text());
  for (const std::string* address : {&source->service, &source->downloads}) {
    if (!is_https_base_address(*address)) {
      return tl::unexpected("not an https base address without a trailing slash: " + *address);
    }
  }
  std::filesystem::path roots_path = source->roots;
  // With the settings in /cfg, "ca.pem" becomes /cfg/ca.pem, while /etc/ca.pem stays as it is.
  if (roots_path.is_relative()) roots_path = settings_folder / roots_path;
  auto roots = read_small_file(roots_path, kRootsFileLimit);
  if (!roots) return tl::unexpected(roots.error().text);
  if (roots->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return tl::unexpected("no PEM certificate in " + roots_path.string());
  }
  UpdateEndpoints endpoints;
  endpoints.service = std::move(source->service);
  endpoints.downloads = std::move(source->downloads);
  endpoints.roots = std::move(*roots);
  return endpoints;
}

}  // namespace veltrane::update
