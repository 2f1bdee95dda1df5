// The updater's shared record, one per GUI context: the settings copy, the
// status the jobs publish and the dialog shows, and what the jobs need to
// reach the network and the disk. Always read and written under its one
// lock, which no one holds across a request, a file operation or drawing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "kit/update/release/release_feed.hpp"
#include "kit/update/release/update_client.hpp"
#include "kit/update/settings/update_settings.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::update {

struct StatusIdle {
  friend bool operator==(const StatusIdle&, const StatusIdle&) = default;
};
struct StatusChecking {
  friend bool operator==(const StatusChecking&, const StatusChecking&) = default;
};
struct StatusUpToDate {
  friend bool operator==(const StatusUpToDate&, const StatusUpToDate&) = default;
};
struct StatusAvailable {
  Download download;
  friend bool operator==(const StatusAvailable&, const StatusAvailable&) = default;
};
struct StatusDownloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  friend bool operator==(const StatusDownloading&, const StatusDownloading&) = default;
};
struct StatusDownloaded {
  Download download;
  std::filesystem::path installer;
  std::optional<std::string> error;
  friend bool operator==(const StatusDownloaded&, const StatusDownloaded&) = default;
};
struct StatusPreparing {
  friend bool operator==(const StatusPreparing&, const StatusPreparing&) = default;
};
struct StatusInstallReady {
  friend bool operator==(const StatusInstallReady&, const StatusInstallReady&) = default;
};
struct StatusFailed {
  std::string text;
  friend bool operator==(const StatusFailed&, const StatusFailed&) = default;
};
struct StatusIncomplete {
  friend bool operator==(const StatusIncomplete&, const StatusIncomplete&) = default;
};
// The alternatives' positions are the status numbers the dialog's tables use.
using UpdateStatus = std::variant<StatusIdle, StatusChecking, StatusUpToDate, StatusAvailable,
                                  StatusDownloading, StatusDownloaded, StatusPreparing,
                                  StatusInstallReady, StatusFailed, StatusIncomplete>;

using HandOff = std::function<std::optional<std::string>(const std::filesystem::path& installer,
                                                         const Download& download)>;

// Where the updater's files are and whom it asks, settled once when the
// updater is created; each a failure text when it could not be settled.
struct UpdaterSetup {
  tl::expected<std::filesystem::path, std::string> settings_path;
  tl::expected<std::filesystem::path, std::string> download_folder;
  tl::expected<UpdateEndpoints, std::string> endpoints;
  HandOff hand_off;
};

// The program's: the user's configuration and cache folders, the endpoints
// of "update-source.json" (or the built-in ones), the update launcher.
UpdaterSetup program_updater_setup(std::string_view product);

// The download the dialog started and what cancels it; kept until that
// download's job publishes its outcome or the user cancels it.
struct RunningDownload {
  Download download;
  std::shared_ptr<TransferCancel> cancel;
};

struct UpdaterState {
  Prefs prefs;
  UpdateStatus status;
  std::string product;
  std::string current_version;
  bool open = false;
  ReleasePlatform platform = kProgramPlatform;
  std::optional<RunningDownload> running_download;
};

// The record with its lock, shared by the dialog and the running jobs, and
// the GUI context the jobs ask for repaints while it lives.
class UpdaterHolder {
 public:
  explicit UpdaterHolder(UpdaterState state, UpdaterSetup setup);

  // Runs `edit` on the record under the lock. A lock left by a failed
  // thread would be taken all the same: nothing here throws while holding it.
  template <class Edit>
  decltype(auto) with_state(Edit&& edit) {
    std::lock_guard guard(lock_);
    return edit(state_);
  }
  UpdaterState snapshot();

  const UpdaterSetup& setup() const { return setup_; }

  // Asks the context for a frame, if it is still there. Any thread.
  void request_repaint();
  void attach(ui::Context* context);

  // A download job's bracket, so that the program's end can wait for it.
  void download_job_began();
  void download_job_ended();
  // At the program's end: cancels the running download and waits at most
  // `wait` for every download job to have let go of its files.
  void end_downloads(std::chrono::milliseconds wait);

 private:
  std::condition_variable downloads_ended_;
  int downloads_running_ = 0;  // under lock_
  std::mutex lock_;
  UpdaterState state_;
  const UpdaterSetup setup_;
  std::mutex context_lock_;
  ui::Context* context_ = nullptr;
};

// The updater as the dialog creates it on its first frame: settings
// loaded (a failure leaves automatic checks off and shows it), a reached
// pending version settled and its installer removed, open when an earlier
// hand-off left an incomplete update.
std::shared_ptr<UpdaterHolder> create_updater(std::string_view product,
                                              std::string_view current_version, UpdaterSetup setup);

}  // namespace veltrane::update
