/*
 * Gives the shell's seams their default behaviour. Workspace, recording and updater do nothing and
 * performance reports no work, while authoring, export and sound opening forward to functions over
 * the application state. default_frame_seams bundles one shared object of each, and a single
 * member can be replaced later, as install_sound_workspace does.
 */
#include "app/program/shell/frame_seams.hpp"

#include <utility>

#include "app/program/state/app_state.hpp"
#include "app/program/state/authoring_poll.hpp"
#include "app/program/state/sound_files/sound_requests.hpp"

namespace veltrane::app {

void WorkspaceSeam::show(AppState&, ui::Context&, FrameOutput&) {}

std::optional<std::string> PerformanceSeam::take_recording(AppState&, engine::SessionNotice) {
  return std::nullopt;
}
std::optional<std::string> PerformanceSeam::poll_jobs(AppState&) { return std::nullopt; }
bool PerformanceSeam::work_in_progress(const AppState&) const { return false; }

void AuthoringSeam::poll(AppState& state) { poll_authoring_job_result(state); }
// Pending means that the optional still holds a job, so this stays true until the job is taken out
// of the state.
bool AuthoringSeam::job_pending(const AppState& state) const {
  return state.authoring_job.has_value();
}

std::optional<std::string> ExportSeam::take_finished(AppState& state) {
  return take_finished_preview(state);
}
bool ExportSeam::running(const AppState& state) const { return preview_render_running(state); }

void RecordingSeam::start(AppState&, ui::Context&) {}

void UpdaterSeam::show(ui::Context&, std::string_view, std::string_view) {}

// The empty result says only that the request was handed on; how the opening went is not reported
// through it.
std::optional<std::string> FileOpeningSeam::request_sound_open(AppState& state,
                                                               OpenSoundRequest request) {
  open_sound_request(state, std::move(request));
  return std::nullopt;
}

std::optional<std::string> FileOpeningSeam::open_performance_file(AppState&, std::string path) {
  return std::string(kOpeningUnavailablePrefix) + path;
}

FrameSeams default_frame_seams() {
  // The objects are matched to the members of FrameSeams by position.
  return FrameSeams{std::make_shared<WorkspaceSeam>(),  std::make_shared<PerformanceSeam>(),
                    std::make_shared<AuthoringSeam>(),  std::make_shared<ExportSeam>(),
                    std::make_shared<RecordingSeam>(),  std::make_shared<UpdaterSeam>(),
                    std::make_shared<FileOpeningSeam>()};
}

}  // namespace veltrane::app
