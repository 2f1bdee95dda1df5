/*
 * Keeps the updater's preferences in one small JSON file per product. Plain reads take no lock,
 * while every change goes through `change_under_lock`, which reads the file again, applies a
 * callback and replaces the file. Decisions that depend on the stored state, such as claiming a
 * check or clearing a pending install, are made inside that callback, so that several running
 * processes cannot act on the same old state.
 */
#include "kit/update/settings/update_settings.hpp"

#include <chrono>
#include <functional>

#include "core/json/binding.hpp"
#include "kit/update/release/small_file.hpp"
#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder.hpp"
#include "platform/paths/xdg_paths.hpp"

namespace veltrane::json {
template <>
struct Record<update::Prefs> {
  static constexpr std::string_view kName = "Prefs";
  static constexpr bool kObjectOnly = true;
  static constexpr bool kIgnoreUnknownFields = true;
  // These names are the keys in the stored file; renaming one breaks the reading of files already
  // written.
  static constexpr auto kFields =
      json::fields(json::field("automatic", &update::Prefs::automatic),
                   json::field("last_check", &update::Prefs::last_check),
                   json::field("pending", &update::Prefs::pending, json::Presence::Optional));
};
}  // namespace veltrane::json

namespace veltrane::update {
namespace {

// A file of its own, because `updates.json` is replaced on each write and a lock on the old file
// would not hold back someone opening the new one.
constexpr std::string_view kSettingsLockName = "updates.lock";
// Only "updates.json" is written under this lock; a temporary file of
// another writer of the folder this old is no longer being written.
constexpr std::chrono::seconds kStaleTemporaryAge{600};

using Change = std::function<void(Prefs&)>;

// Read afresh under the lock, change, write through a temporary file.
tl::expected<Prefs, std::string> change_under_lock(const std::filesystem::path& path,
                                                   const Change& change) {
  const std::filesystem::path folder = path.parent_path();
  // Refuses a bare "updates.json", which has no folder part, and a path ending in a slash, which
  // has no file name.
  if (folder.empty() || !path.has_filename())
    return tl::unexpected(std::string(kInvalidSettingsFolder));
  if (auto made = platform::create_folders(folder); !made) return tl::unexpected(made.error().text);
  auto lock = platform::ExclusiveFileLock::acquire_waiting(folder / kSettingsLockName);
  if (!lock) return tl::unexpected(lock.error().error.text);
  // What the caller read earlier may be out of date by now. A missing file gives defaults, but an
  // unreadable or damaged one ends the change here and is not overwritten.
  auto prefs = read_update_settings(path);
  if (!prefs) return prefs;
  change(*prefs);
  // A temporary file of this folder old enough was left by a killed writer.
  fs::remove_stale_temporary_files(folder, kStaleTemporaryAge);
  auto writer = fs::AtomicFileWriter::create(path, fs::ErrorWording::SystemOnly);
  if (!writer) return tl::unexpected(std::move(writer.error()));
  if (auto written = writer->write(encode_update_settings(*prefs)); !written) {
    return tl::unexpected(std::move(written.error()));
  }
  // Until the commit succeeds the change has not taken effect. `lock` is still in scope here, so
  // the next writer starts from the committed file.
  if (auto committed = writer->commit(); !committed) {
    return tl::unexpected(std::string(kPersistFailedPrefix) + committed.error());
  }
  return prefs;
}

}  // namespace

tl::expected<std::filesystem::path, std::string> update_settings_folder(std::string_view product) {
  const std::filesystem::path base = paths::config_home();
  // A relative base would make the settings depend on the current working folder.
  if (base.empty() || !base.is_absolute())
    return tl::unexpected(std::string(kNoConfigurationFolder));
  return base / "ostrim-software" / std::string(product);
}

tl::expected<std::filesystem::path, std::string> update_settings_path(std::string_view product) {
  return update_settings_folder(product).map(
      [](const std::filesystem::path& folder) { return folder / "updates.json"; });
}

std::string encode_update_settings(const Prefs& prefs) {
  json::WriterOptions options;
  options.compact = true;
  auto text = json::write_document(prefs, options);
  if (!text) base::internal_error("the update settings did not encode");
  return std::move(*text);
}

tl::expected<Prefs, std::string> decode_update_settings(std::string_view bytes) {
  auto prefs = json::read_document<Prefs>(bytes);
  if (!prefs) return tl::unexpected(prefs.error().text());
  return std::move(*prefs);
}

tl::expected<Prefs, std::string> read_update_settings(const std::filesystem::path& path) {
  auto bytes = read_small_file(path, kSettingsFileLimit);
  if (!bytes) {
    // No file yet is the normal first state and gives defaults; other failures are passed on so
    // they are not mistaken for it.
    if (bytes.error().not_found) return Prefs{};
    return tl::unexpected(bytes.error().text);
  }
  return decode_update_settings(*bytes);
}

std::uint64_t update_clock_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives 0 instead of wrapping to a huge number.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

tl::expected<LoadedPrefs, std::string> load_update_prefs(const std::filesystem::path& path,
                                                         std::string_view current_version) {
  auto prefs = read_update_settings(path);
  if (!prefs) return tl::unexpected(prefs.error());
  if (prefs->pending) {
    auto pending = parse_semver(*prefs->pending);
    auto current = parse_semver(current_version);
    if (pending && current && compare_semver(*current, *pending) >= 0) {
      const std::string first_read = *prefs->pending;
      bool cleared = false;
      auto changed = change_under_lock(path, [&](Prefs& fresh) {
        // Another process may have recorded a different version between the read and the lock;
        // that entry must survive.
        if (fresh.pending == first_read) {
          fresh.pending.reset();
          cleared = true;
        }
      });
      if (!changed) return tl::unexpected(changed.error());
      LoadedPrefs loaded{std::move(*changed), std::nullopt};
      // Set only by the call that did the clearing, so two processes starting together do not both
      // report it.
      if (cleared) loaded.removed = std::move(*pending);
      return loaded;
    }
  }
  return LoadedPrefs{std::move(*prefs), std::nullopt};
}

tl::expected<Prefs, std::string> set_automatic_checks(const std::filesystem::path& path,
                                                      bool automatic) {
  return change_under_lock(path, [&](Prefs& prefs) { prefs.automatic = automatic; });
}

// A last check in the future means the clock was set back. With `last_check` 1000 and `now` 400 a
// check is due at once; the test also keeps the unsigned subtraction from wrapping.
bool automatic_check_due(std::uint64_t last_check, std::uint64_t now) {
  return now < last_check || now - last_check >= kCheckInterval;
}

// Deciding and stamping the time under one lock lets only one of several processes claim an
// automatic check. A manual check is always due and moves the stamp too. The time is stored before
// the outcome is known, so a failed check also waits out the interval.
tl::expected<CheckClaim, std::string> claim_update_check(const std::filesystem::path& path,
                                                         bool automatic, std::uint64_t now) {
  bool due = false;
  auto prefs = change_under_lock(path, [&](Prefs& fresh) {
    due = !automatic || (fresh.automatic && automatic_check_due(fresh.last_check, now));
    if (due) fresh.last_check = now;
  });
  if (!prefs) return tl::unexpected(prefs.error());
  return CheckClaim{std::move(*prefs), due};
}

// The text is stored unparsed and replaces any earlier entry.
tl::expected<Prefs, std::string> record_pending_install(const std::filesystem::path& path,
                                                        std::string_view version) {
  return change_under_lock(path, [&](Prefs& prefs) { prefs.pending = std::string(version); });
}

tl::expected<Prefs, std::string> clear_pending_install(const std::filesystem::path& path,
                                                       std::string_view version) {
  return change_under_lock(path, [&](Prefs& prefs) {
    // Compares the exact text, so an entry recorded since for another version stays.
    if (prefs.pending && *prefs.pending == version) prefs.pending.reset();
  });
}

}  // namespace veltrane::update
