// The update jobs: the check, the download and the install, each on a
// thread of its own, each ending by publishing one outcome into the shared
// record and asking for a repaint. No queue; only a download can be
// cancelled, and a cancelled download publishes nothing (the dialog already
// shows the release it offers again).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "kit/update/jobs/updater_state.hpp"

namespace veltrane::update {

// A status of the outcome kinds, or a failure text (which becomes `Failed`).
using UpdateJobOutcome = std::variant<UpdateStatus, std::string>;

// UI thread: the status becomes `Checking`, the copy's last check now.
void start_update_check(const std::shared_ptr<UpdaterHolder>& holder, bool automatic);
void spawn_download_thread(const std::shared_ptr<UpdaterHolder>& holder, Download download,
                           std::shared_ptr<TransferCancel> cancel);
void spawn_install_thread(const std::shared_ptr<UpdaterHolder>& holder, Download download,
                          std::filesystem::path installer);

// The thread bodies, which tests run directly.
void run_update_check_job(const std::shared_ptr<UpdaterHolder>& holder, bool automatic);
// `cancel`: what ends the download; none, nothing does.
void run_installer_download_job(const std::shared_ptr<UpdaterHolder>& holder,
                                const Download& download,
                                const std::shared_ptr<TransferCancel>& cancel = nullptr);
void run_install_job(const std::shared_ptr<UpdaterHolder>& holder, const Download& download,
                     const std::filesystem::path& installer);

void publish_update_outcome(const std::shared_ptr<UpdaterHolder>& holder, UpdateJobOutcome outcome,
                            bool automatic);

}  // namespace veltrane::update
