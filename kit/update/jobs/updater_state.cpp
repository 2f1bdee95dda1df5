/*
 * Builds the updater's shared record and guards it for the threads that use it. Creation loads the
 * settings, picks the first status and removes old download files before any job can see the
 * record. One mutex covers the record and the count of running downloads; a second covers the
 * context pointer, so asking for a repaint does not need the record's lock.
 */
#include "kit/update/jobs/updater_state.hpp"

#include "kit/ui/toolkit/context.hpp"
#include "kit/update/download/installer_download.hpp"
#include "kit/update/handoff/installer_handoff.hpp"

namespace veltrane::update {

UpdaterSetup program_updater_setup(std::string_view product) {
  UpdaterSetup setup;
  setup.settings_path = update_settings_path(product);
  setup.download_folder = update_download_folder(product);
  auto folder = update_settings_folder(product);
  setup.endpoints =
      folder ? read_update_endpoints(*folder)
             : tl::expected<UpdateEndpoints, std::string>(tl::unexpected(folder.error()));
  setup.hand_off = &hand_off_to_installer;
  return setup;
}

UpdaterHolder::UpdaterHolder(UpdaterState state, UpdaterSetup setup)
    : state_(std::move(state)), setup_(std::move(setup)) {}

UpdaterState UpdaterHolder::snapshot() {
  std::lock_guard guard(lock_);
  return state_;
}

void UpdaterHolder::request_repaint() {
  // Held through the call, so once `attach(nullptr)` has returned, no job is still using the old
  // context.
  std::lock_guard guard(context_lock_);
  if (context_ != nullptr) context_->request_repaint();
}

void UpdaterHolder::attach(ui::Context* context) {
  std::lock_guard guard(context_lock_);
  context_ = context;
}

void UpdaterHolder::download_job_began() {
  std::lock_guard guard(lock_);
  ++downloads_running_;
}

void UpdaterHolder::download_job_ended() {
  {
    // The count falls under the lock, so a waiter cannot miss the change between its test and its
    // sleep. Notifying after the release lets the woken thread take the lock without waiting for
    // this one.
    std::lock_guard guard(lock_);
    --downloads_running_;
  }
  downloads_ended_.notify_all();
}

void UpdaterHolder::end_downloads(std::chrono::milliseconds wait) {
  std::unique_lock guard(lock_);
  if (state_.running_download) state_.running_download->cancel->cancel();
  // Waiting releases the lock, which the jobs need to publish and to lower the count. With no job
  // counted it returns at once.
  downloads_ended_.wait_for(guard, wait, [this] { return downloads_running_ == 0; });
}

std::shared_ptr<UpdaterHolder> create_updater(std::string_view product,
                                              std::string_view current_version,
                                              UpdaterSetup setup) {
  UpdaterState state;
  state.product = std::string(product);
  state.current_version = std::string(current_version);
  state.platform = kProgramPlatform;
  auto loaded =
      setup.settings_path
          ? load_update_prefs(*setup.settings_path, current_version)
          : tl::expected<LoadedPrefs, std::string>(tl::unexpected(setup.settings_path.error()));
  if (!loaded) {
    state.prefs = Prefs{false, 0, std::nullopt};
    state.status = StatusFailed{loaded.error()};
  } else {
    state.prefs = loaded->prefs;
    if (loaded->removed && setup.download_folder) {
      remove_stale_installer(*setup.download_folder, product, *loaded->removed, state.platform);
    }
    // A pending version outranks an endpoint failure: with both, the status is the incomplete
    // update.
    if (state.prefs.pending) {
      state.status = StatusIncomplete{};
    } else if (!setup.endpoints) {
      // A malformed update source asks nothing and says why.
      state.status = StatusFailed{setup.endpoints.error()};
    } else {
      state.status = StatusIdle{};
    }
  }
  state.open = std::holds_alternative<StatusIncomplete>(state.status);
  // What a download that was cut off by the end of an earlier run left.
  if (setup.download_folder) remove_download_temporaries(*setup.download_folder);
  return std::make_shared<UpdaterHolder>(std::move(state), std::move(setup));
}

}  // namespace veltrane::update
