// Semantic Versioning 2.0.0 versions: the strict text form, its canonical
// writing and the precedence order the updater compares releases by.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers
  std::vector<std::string> build;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// None unless `text` is exactly a version of Semantic Versioning's grammar:
// numbers without leading zeros, identifiers of [0-9A-Za-z-], numeric
// pre-release identifiers without leading zeros, nothing around it.
std::optional<SemVer> parse_semver(std::string_view text);

// "1.2.3-beta.1+build.5".
std::string semver_text(const SemVer& version);

// Negative, zero or positive: major, minor and patch as numbers, then the
// pre-release precedence (none ranks above any), then build metadata (none
// ranks below any; identifiers compare as pre-release identifiers do).
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace veltrane::update
