// Where the updater's requests go and whom it trusts: the update service
// and download server base addresses, the root certificates (PEM) and the
// time limits of the client. Built in, unless "update-source.json" beside
// the settings file names others.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::update {

struct ClientLimits {
  std::chrono::milliseconds connect{10000};
  // The whole feed request, body included.
  std::chrono::milliseconds feed{20000};
  // A download ends when less than one byte per second arrives for this long.
  std::chrono::milliseconds stall{45000};
  // A download's whole time: this allowance and the time its published size
  // takes at the floor rate, so a trickle that never stalls still ends.
  std::chrono::milliseconds download_allowance{45000};
  std::uint64_t download_floor_rate = 32768;  // bytes per second, at least 1
};

struct UpdateEndpoints {
  std::string service;    // "https://host", no trailing slash
  std::string downloads;  // "https://host", no trailing slash
  std::string roots;      // PEM certificates, the only ones trusted
  ClientLimits limits;
};

inline constexpr std::string_view kUpdateSourceFileName = "update-source.json";

// The built-in endpoints: the maker's hosts and the root authorities that
// were built into the program.
UpdateEndpoints built_in_update_endpoints();

// The endpoints that "update-source.json" in `settings_folder` names
// (`service`, `downloads`: https base addresses without a trailing slash;
// `roots`: a PEM file, relative to that folder unless absolute), or the
// built-in ones when it does not exist. A malformed file gives its reader's
// text.
tl::expected<UpdateEndpoints, std::string> read_update_endpoints(
    const std::filesystem::path& settings_folder);

// An address the client may be given as a base: "https://" and a host part,
// no trailing slash, no white space.
bool is_https_base_address(std::string_view address);

}  // namespace veltrane::update
