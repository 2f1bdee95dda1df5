/*
 * Runs the updater's slow work off the UI thread and turns each result into a status in the shared
 * record. The spawn functions move their arguments into detached threads, whose bodies take the
 * lock only for short reads and writes of the record. The check and the install end in the common
 * publisher; the download publishes by itself because it must test for a cancel in the same lock.
 * Inside a job the first step that fails supplies the failure text.
 */
#include "kit/update/jobs/update_jobs.hpp"

#include <chrono>
#include <system_error>
#include <thread>

#include "core/base/internal_error.hpp"
#include "kit/update/download/installer_download.hpp"

namespace veltrane::update {
namespace {

// Nobody joins the thread, so the body must own all it uses: the callers capture the holder's
// shared pointer and the other arguments by value.
template <class Body>
void spawn_job(Body&& body) {
  try {
    std::thread(std::forward<Body>(body)).detach();
  } catch (const std::system_error&) {
    base::internal_error("failed to spawn thread");
  }
}

std::string path_failure(const tl::expected<std::filesystem::path, std::string>& path) {
  return path ? std::string() : path.error();
}

}  // namespace

void start_update_check(const std::shared_ptr<UpdaterHolder>& holder, bool automatic) {
  const std::uint64_t now = update_clock_now();
  // Set before the thread starts, so the dialog can show the check at once. This changes the copy
  // in memory only; the job claims the check in the settings file and then replaces the copy.
  holder->with_state([&](UpdaterState& state) {
    state.status = StatusChecking{};
    state.prefs.last_check = now;
  });
  spawn_job([holder, automatic] { run_update_check_job(holder, automatic); });
}

void spawn_download_thread(const std::shared_ptr<UpdaterHolder>& holder, Download download,
                           std::shared_ptr<TransferCancel> cancel) {
  spawn_job([holder, download = std::move(download), cancel = std::move(cancel)] {
    run_installer_download_job(holder, download, cancel);
  });
}

void spawn_install_thread(const std::shared_ptr<UpdaterHolder>& holder, Download download,
                          std::filesystem::path installer) {
  spawn_job([holder, download = std::move(download), installer = std::move(installer)] {
    run_install_job(holder, download, installer);
  });
}

void run_update_check_job(const std::shared_ptr<UpdaterHolder>& holder, bool automatic) {
  const UpdaterSetup& setup = holder->setup();
  struct Query {
    std::string product;
    std::string version;
    ReleasePlatform platform;
  };
  const Query query = holder->with_state([](UpdaterState& state) {
    return Query{state.product, state.current_version, state.platform};
  });
  const auto outcome = [&]() -> UpdateJobOutcome {
    if (!setup.settings_path) return path_failure(setup.settings_path);
    auto claim = claim_update_check(*setup.settings_path, automatic, update_clock_now());
    if (!claim) return claim.error();
    // Taken over even when the check is not due, so the copy follows what the claim found. The
    // status then goes from checking back to idle.
    holder->with_state([&](UpdaterState& state) { state.prefs = claim->prefs; });
    if (!claim->due) return UpdateStatus{StatusIdle{}};
    if (!setup.endpoints) return setup.endpoints.error();
    const FeedOutcome feed =
        query_release_feed(*setup.endpoints, query.product, query.version, query.platform);
    if (auto* failure = std::get_if<FeedFailure>(&feed)) return failure->text;
    if (auto* offered = std::get_if<Offered>(&feed)) {
      return UpdateStatus{StatusAvailable{offered->download}};
    }
    return UpdateStatus{StatusUpToDate{}};
  }();
  publish_update_outcome(holder, outcome, automatic);
}

void run_installer_download_job(const std::shared_ptr<UpdaterHolder>& holder,
                                const Download& download,
                                const std::shared_ptr<TransferCancel>& cancel) {
  // Needs the matching end call below, since the program's end waits for this count to reach zero.
  holder->download_job_began();
  MonotonicInstant last_publication = std::chrono::steady_clock::now();
  const UpdaterSetup& setup = holder->setup();
  // A cancel is seen under the record's lock, where the dialog makes it:
  // after it, neither progress nor the outcome replaces what it showed.
  const auto cancelled = [&cancel] { return cancel && cancel->cancelled(); };
  const auto outcome = [&]() -> UpdateJobOutcome {
    if (!setup.download_folder) return path_failure(setup.download_folder);
    if (!setup.endpoints) return setup.endpoints.error();
    const ProgressSink sink = [&](const DownloadProgress& progress) {
      holder->with_state([&](UpdaterState& state) {
        if (!cancelled()) state.status = StatusDownloading{progress.received, progress.total};
      });
      holder->request_repaint();
    };
    auto saved = download_release_installer(*setup.endpoints, *setup.download_folder, download,
                                            sink, last_publication, cancel.get());
    if (!saved) return saved.error();
    return UpdateStatus{StatusDownloaded{download, *saved, std::nullopt}};
  }();
  // Published as `publish_update_outcome` publishes a manual outcome, in
  // the one lock that also sees a cancel.
  holder->with_state([&](UpdaterState& state) {
    if (cancelled()) return;
    // The pointer tells whose entry this is: one that belongs to another download stays in place.
    if (state.running_download && state.running_download->cancel == cancel) {
      state.running_download.reset();
    }
    const auto* status = std::get_if<UpdateStatus>(&outcome);
    state.status =
        status != nullptr ? *status : UpdateStatus{StatusFailed{std::get<std::string>(outcome)}};
  });
  holder->request_repaint();
  // Comes last, so a waiter that sees zero knows this job has nothing left to publish.
  holder->download_job_ended();
}

// The pending version is recorded before the hand-off, because the next start of the program reads
// it to find an incomplete update. If 2.1.0 is recorded and the hand-off then fails, the entry is
// cleared again and the status is downloaded with the error, not failed, so the download and its
// file stay at hand.
void run_install_job(const std::shared_ptr<UpdaterHolder>& holder, const Download& download,
                     const std::filesystem::path& installer) {
  const UpdaterSetup& setup = holder->setup();
  std::optional<std::string> error;
  if (!setup.settings_path) {
    error = setup.settings_path.error();
  } else if (auto recorded = record_pending_install(*setup.settings_path, download.version);
             !recorded) {
    error = recorded.error();
  } else {
    holder->with_state([&](UpdaterState& state) { state.prefs = *recorded; });
    // Calling an empty function object would throw, so a setup without one gives a text instead.
    error = setup.hand_off ? setup.hand_off(installer, download)
                           : std::optional<std::string>("no hand-off");
    if (error) {
      auto cleared = clear_pending_install(*setup.settings_path, download.version);
      if (cleared) holder->with_state([&](UpdaterState& state) { state.prefs = *cleared; });
    }
  }
  const UpdateJobOutcome outcome = error
                                       ? UpdateStatus{StatusDownloaded{download, installer, error}}
                                       : UpdateStatus{StatusInstallReady{}};
  publish_update_outcome(holder, outcome, false);
}

void publish_update_outcome(const std::shared_ptr<UpdaterHolder>& holder, UpdateJobOutcome outcome,
                            bool automatic) {
  const UpdaterSetup& setup = holder->setup();
  std::optional<Prefs> remembered;
  const auto* status = std::get_if<UpdateStatus>(&outcome);
  if (status != nullptr && std::holds_alternative<StatusUpToDate>(*status) && setup.settings_path) {
    // The pending version is read under the lock, cleared in the file without it, and the
    // resulting settings are stored under it again below.
    const auto pending =
        holder->with_state([](UpdaterState& state) { return state.prefs.pending; });
    if (pending) {
      auto cleared = clear_pending_install(*setup.settings_path, *pending);
      if (cleared) remembered = std::move(*cleared);
    }
  }
  holder->with_state([&](UpdaterState& state) {
    if (remembered) state.prefs = *remembered;
    UpdateStatus next =
        status != nullptr ? *status : UpdateStatus{StatusFailed{std::get<std::string>(outcome)}};
    // The setting is read again here, as it may have changed during the check. A manual check
    // never opens the dialog from here, and an automatic one does so only for an available
    // release.
    if (automatic && state.prefs.automatic && std::holds_alternative<StatusAvailable>(next)) {
      state.open = true;
    }
    state.status = std::move(next);
  });
  holder->request_repaint();
}

}  // namespace veltrane::update
