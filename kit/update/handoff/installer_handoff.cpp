/*
 * Delivers a saved installer in one of two ways: to a separate launcher process, or to the user by
 * opening its folder. The hand-off verifies the file, finds the launcher, starts it and keeps the
 * pipe's write end in a process-wide list under a mutex. For both ways an empty optional means
 * success; failures return as a text or as a typed error that has a text of its own.
 */
#include "kit/update/handoff/installer_handoff.hpp"

#include <mutex>
#include <vector>

#include "kit/update/download/installer_download.hpp"
#include "platform/fs/folder.hpp"
#include "platform/paths/xdg_paths.hpp"
#include "platform/process/detached_start.hpp"
#include "platform/process/hold_pipe.hpp"

namespace veltrane::update {
namespace {

std::string variable(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + std::string(value);
}

// The holds of launchers this program started: never closed, so each
// launcher waits until the program has ended.
std::mutex holds_lock;
std::vector<int> holds;

}  // namespace

std::optional<std::filesystem::path> update_launcher_path() {
  auto folder = paths::executable_folder();
  if (!folder) return std::nullopt;
  return *folder / (std::string(kLauncherName) + std::string(process::program_file_suffix()));
}

// The checks come before the pipe is opened, so their early returns have no descriptor to close.
// On success the caller owns the returned write end.
tl::expected<LauncherStart, std::string> start_update_launcher(
    const std::filesystem::path& launcher, const std::filesystem::path& installer,
    const Download& download) {
  if (!verify_saved_installer(installer, download)) {
    return tl::unexpected(std::string(kHandOffVerificationFailed));
  }
  // Links are followed, so a link to a regular file passes, while a folder or a missing path gives
  // the unavailable text.
  auto kind = platform::read_file_attributes(launcher, platform::LinkRule::Follow);
  if (!kind || kind->kind != platform::FileKind::Regular ||
      !process::is_startable_program(launcher)) {
    return tl::unexpected(std::string(kLauncherUnavailable));
  }
  auto pipe = process::open_hold_pipe();
  if (!pipe) return tl::unexpected(pipe.error());
  process::DetachedStart start;
  start.arguments = {launcher.string()};
  start.environment = process::environment_with(
      process::current_environment(),
      {variable(kParentVariable, std::to_string(process::current_process_id())),
       variable(kInstallerVariable, installer.string()),
       variable(kDigestVariable, download.sha256)});
  start.standard_input = pipe->read;
  auto started = process::start_detached(start);
  // The launcher has its own copy of the read end by now, or never started; either way this one is
  // no longer needed. The write end stays open on success only.
  process::close_descriptor(pipe->read);
  if (!started) {
    process::close_descriptor(pipe->write);
    return tl::unexpected(started.error());
  }
  return LauncherStart{pipe->write, *started};
}

std::optional<std::string> hand_off_to_installer(const std::filesystem::path& installer,
                                                 const Download& download) {
  // Checked before the launcher is looked for, so a bad file is reported as such even where no
  // launcher exists.
  if (!verify_saved_installer(installer, download)) return std::string(kHandOffVerificationFailed);
  auto launcher = update_launcher_path();
  if (!launcher) return std::string(kLauncherUnavailable);
  auto started = start_update_launcher(*launcher, installer, download);
  if (!started) return started.error();
  std::lock_guard guard(holds_lock);
  holds.push_back(started->hold);
  return std::nullopt;
}

// Needs an overload for each alternative of the variant: a new error kind without its text does
// not compile.
std::string delivery_error_text(const DesktopDeliveryError& error) {
  struct Text {
    std::string operator()(const DeliveryMissing& e) const {
      return "desktop delivery path does not exist: " + e.path;
    }
    std::string operator()(const DeliveryNotAFile& e) const {
      return "desktop delivery path is not a file: " + e.path;
    }
    std::string operator()(const DeliveryUnresolved& e) const {
      return "could not resolve desktop delivery path " + e.path + ": " + e.error;
    }
    std::string operator()(const DeliveryRevealFailed& e) const {
      return "could not reveal desktop delivery " + e.resolved + ": " + e.error;
    }
  };
  return std::visit(Text{}, error);
}

std::optional<DesktopDeliveryError> reveal_saved_installer(const std::filesystem::path& path) {
  auto attributes = platform::read_file_attributes(path, platform::LinkRule::Follow);
  if (!attributes) return DeliveryMissing{path.string()};
  if (attributes->kind != platform::FileKind::Regular) return DeliveryNotAFile{path.string()};
  // The folder opened is that of the real file: a link in /a that points to /b/x opens /b.
  auto resolved = platform::canonical_path(path);
  if (!resolved) return DeliveryUnresolved{path.string(), resolved.error().text};
  process::DetachedStart start;
  start.arguments = {"xdg-open", resolved->parent_path().string()};
  start.environment = process::current_environment();
  // The command is a bare name, so it has to be found along the search path.
  start.search_path = true;
  if (auto started = process::start_detached(start); !started) {
    return DeliveryRevealFailed{resolved->string(), started.error()};
  }
  return std::nullopt;
}

}  // namespace veltrane::update
