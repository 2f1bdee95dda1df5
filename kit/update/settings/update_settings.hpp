// The update settings file "updates.json": whether automatic checks are on,
// when the last due check was made and which release was handed to its
// installer and not yet seen installed. Every change is a read-modify-write
// under an exclusive lock on "updates.lock" beside it, replacing the file
// through a temporary file and a rename; a file that does not decode is
// never overwritten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "kit/update/release/semver.hpp"

namespace veltrane::update {

struct Prefs {
  bool automatic = true;
  std::uint64_t last_check = 0;  // UTC seconds since 1970; 0 means never
  std::optional<std::string> pending;
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

inline constexpr std::string_view kNoConfigurationFolder = "No user configuration directory";
inline constexpr std::string_view kInvalidSettingsFolder = "Invalid update settings directory";
inline constexpr std::string_view kPersistFailedPrefix = "failed to persist temporary file: ";
inline constexpr std::uint64_t kCheckInterval = 86400;
inline constexpr std::uint64_t kSettingsFileLimit = 65536;

// The folder the product's settings live in: the user's configuration
// folder, "ostrim-software", the product.
tl::expected<std::filesystem::path, std::string> update_settings_folder(std::string_view product);
tl::expected<std::filesystem::path, std::string> update_settings_path(std::string_view product);

// Compact JSON: automatic, last_check, pending (null when none).
std::string encode_update_settings(const Prefs& prefs);

// The file's bytes as a record, or the JSON reader's text.
tl::expected<Prefs, std::string> decode_update_settings(std::string_view bytes);

// The defaults when the file does not exist. Takes no lock.
tl::expected<Prefs, std::string> read_update_settings(const std::filesystem::path& path);

// The current UTC time in whole seconds; a clock before 1970 gives 0.
std::uint64_t update_clock_now();

struct LoadedPrefs {
  Prefs prefs;
  // The pending version removed because the running version has reached it.
  std::optional<SemVer> removed;
};
tl::expected<LoadedPrefs, std::string> load_update_prefs(const std::filesystem::path& path,
                                                         std::string_view current_version);

tl::expected<Prefs, std::string> set_automatic_checks(const std::filesystem::path& path,
                                                      bool automatic);

struct CheckClaim {
  Prefs prefs;
  bool due = false;
};
// `now` is the current time in UTC seconds (update_clock_now()).
tl::expected<CheckClaim, std::string> claim_update_check(const std::filesystem::path& path,
                                                         bool automatic, std::uint64_t now);

tl::expected<Prefs, std::string> record_pending_install(const std::filesystem::path& path,
                                                        std::string_view version);
// Clears `pending` only when it holds exactly `version`; the file is written either way.
tl::expected<Prefs, std::string> clear_pending_install(const std::filesystem::path& path,
                                                       std::string_view version);

// The automatic schedule: due when the clock went back or a full interval passed.
bool automatic_check_due(std::uint64_t last_check, std::uint64_t now);

}  // namespace veltrane::update
