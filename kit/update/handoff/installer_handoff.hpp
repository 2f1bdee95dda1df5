// Handing the verified installer over to the update launcher, which starts
// it once this program has exited: the launcher beside the program starts
// detached, with the installer's path and digest in its environment and a
// pipe as standard input whose write end this program holds until it ends,
// so the launcher learns of the exit by reading that pipe to its end. Also
// the other way to deliver a saved installer: showing its folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "kit/update/release/release_feed.hpp"

namespace veltrane::update {

inline constexpr std::string_view kHandOffVerificationFailed =
    "The saved installer failed verification.";
inline constexpr std::string_view kLauncherUnavailable = "The update launcher is unavailable.";
inline constexpr std::string_view kLauncherName = "veltrane-update-launcher";
inline constexpr std::string_view kParentVariable = "OSTRIM_UPDATE_PARENT";
inline constexpr std::string_view kInstallerVariable = "OSTRIM_UPDATE_INSTALLER";
inline constexpr std::string_view kDigestVariable = "OSTRIM_UPDATE_SHA";

// The launcher beside the running program; none when the system cannot tell.
std::optional<std::filesystem::path> update_launcher_path();

// The started launcher's side of the pipe: while this descriptor is open
// the launcher waits. Closing it (or this program ending) lets it go on.
struct LauncherStart {
  int hold = -1;
  int pid = -1;
};

// Verifies the saved installer again, then starts `launcher` as described
// above. A failure starts nothing and leaves no descriptor open.
tl::expected<LauncherStart, std::string> start_update_launcher(
    const std::filesystem::path& launcher, const std::filesystem::path& installer,
    const Download& download);

// The program's hand-off: the launcher beside the program, its hold kept
// open until the program ends. Nothing on success, else the failure text.
std::optional<std::string> hand_off_to_installer(const std::filesystem::path& installer,
                                                 const Download& download);

struct DeliveryMissing {
  std::string path;
};
struct DeliveryNotAFile {
  std::string path;
};
struct DeliveryUnresolved {
  std::string path;
  std::string error;
};
struct DeliveryRevealFailed {
  std::string resolved;
  std::string error;
};
using DesktopDeliveryError =
    std::variant<DeliveryMissing, DeliveryNotAFile, DeliveryUnresolved, DeliveryRevealFailed>;

std::string delivery_error_text(const DesktopDeliveryError& error);

// Opens the file manager on the saved installer's folder (`xdg-open`,
// started by argument vector). UI thread; waits only for the start.
std::optional<DesktopDeliveryError> reveal_saved_installer(const std::filesystem::path& path);

}  // namespace veltrane::update
