/*
 * Parses version text into `SemVer`, writes it back and orders two versions. `parse_semver` cuts
 * the build part off first, then the pre-release, then reads the three numbers, so each cut leaves
 * a shorter text for the next. Failure at any step gives none, not a partial version.
 * `compare_semver` works through the same fields from major down to build and stops at the first
 * difference.
 */
#include "kit/update/release/semver.hpp"

#include <algorithm>
#include <charconv>

namespace veltrane::update {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// Refuses "" and "01" but takes "0". A value past 64 bits, such as 18446744073709551616, makes
// `from_chars` report an error and so gives none instead of wrapping.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Splits at dots: "beta.1" gives two entries. An empty part fails `is_identifier`, so "", "a..b"
// and a trailing dot are all refused. With `pre_release` set, "01" is refused too, while build
// metadata may hold it.
std::optional<std::vector<std::string>> identifiers(std::string_view text, bool pre_release) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (!is_identifier(part)) return std::nullopt;
    if (pre_release && is_digits(part) && part.size() > 1 && part.front() == '0') {
      return std::nullopt;
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Digits-only identifiers compare as numbers (without overflow: a longer
// digit run is larger) and rank below the others, which compare in ASCII.
int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_digits = is_digits(a);
  const bool b_digits = is_digits(b);
  if (a_digits && b_digits) {
    // "9" is shorter than "10" and so ranks lower; a plain text comparison would put "10" first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_digits != b_digits) return a_digits ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (int order = compare_identifier(a[i], b[i]); order != 0) return order;
  }
  // When the shared identifiers are all equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The plus must be looked for before the dash, since build metadata may contain dashes: in
  // "1.2.3+a-b" the dash starts no pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(text.substr(plus + 1), false);
    if (!build) return std::nullopt;
    version.build = std::move(*build);
    text = text.substr(0, plus);
  }
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto value = number(text.substr(0, dot));
    if (!value) return std::nullopt;
    *parts[i] = *value;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

std::string semver_text(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  for (std::size_t i = 0; i < version.pre_release.size(); ++i) {
    out += (i == 0 ? "-" : ".") + version.pre_release[i];
  }
  for (std::size_t i = 0; i < version.build.size(); ++i) {
    out += (i == 0 ? "+" : ".") + version.build[i];
  }
  return out;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  const std::uint64_t left[] = {a.major, a.minor, a.patch};
  const std::uint64_t right[] = {b.major, b.minor, b.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (left[i] != right[i]) return left[i] < right[i] ? -1 : 1;
  }
  // A release outranks its own pre-releases: 1.0.0-rc.1 is below 1.0.0.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  if (int order = compare_lists(a.pre_release, b.pre_release); order != 0) return order;
  // The opposite direction from pre-releases: 1.0.0 is below 1.0.0+5.
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  return compare_lists(a.build, b.build);
}

}  // namespace veltrane::update
