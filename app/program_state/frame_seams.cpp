/*
 * Supplies the default behaviour of the seams through which the frame and the actions reach other
 * parts of the program. Most methods forward to a free function or read one field of the state,
 * and the show methods do nothing. The close and audio-start checks rely on work_in_progress and
 * job_pending, so changing those changes when they refuse.
 */
#include "app/program_state/frame_seams.hpp"

#include <utility>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_poll.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/sound_files/sound_requests.hpp"
#include "engine/recording/recording_collection.hpp"

namespace veltrane::app {

void WorkspaceSeam::show(AppState&, ui::Context&, FrameOutput&) {}

std::optional<std::string> PerformanceSeam::take_recording(AppState& state,
                                                           engine::SessionNotice notice) {
  // Any other kind of notice, or a recording that carries no performance, yields no text and
  // adopts nothing.
  const auto* recorded = std::get_if<engine::SessionNotice::Recorded>(&notice.notice);
  if (recorded == nullptr || !recorded->performance) return std::nullopt;
  return adopt_recording(state, recorded->performance->project);
}
std::optional<std::string> PerformanceSeam::poll_jobs(AppState& state) {
  return poll_performance(state);
}
bool PerformanceSeam::work_in_progress(const AppState& state) const {
  return !state.performance->tasks.task.idle();
}

void AuthoringSeam::poll(AppState& state) { poll_authoring_job_result(state); }
// A job counts as pending for as long as the optional holds one, whatever its progress.
bool AuthoringSeam::job_pending(const AppState& state) const {
  return state.authoring_job.has_value();
}

std::optional<std::string> ExportSeam::take_finished(AppState& state) {
  return take_finished_preview(state);
}
bool ExportSeam::running(const AppState& state) const { return preview_render_running(state); }

// Goes through the same intent type as a close handed to the performance, rather than starting the
// recording directly.
void RecordingSeam::start(AppState& state, ui::Context& context) {
  run_performance_intent(state, PerformanceIntent{PerformanceIntent::RecordNew{}}, context);
}

void UpdaterSeam::show(ui::Context&, std::string_view, std::string_view) {}

std::optional<std::string> FileOpeningSeam::request_sound_open(AppState& state,
                                                               OpenSoundRequest request) {
  open_sound_request(state, std::move(request));
  // Empty whatever became of the request; this return value reports no outcome.
  return std::nullopt;
}

std::optional<std::string> FileOpeningSeam::open_performance_file(AppState& state,
                                                                  std::string path) {
  // The app:: is needed: unqualified, the name would find this member and call itself without end.
  return app::open_performance_file(state, std::move(path));
}

// The order is positional and must follow FrameSeams; each call creates fresh objects.
FrameSeams default_frame_seams() {
  return FrameSeams{std::make_shared<WorkspaceSeam>(),  std::make_shared<PerformanceSeam>(),
                    std::make_shared<AuthoringSeam>(),  std::make_shared<ExportSeam>(),
                    std::make_shared<RecordingSeam>(),  std::make_shared<UpdaterSeam>(),
                    std::make_shared<FileOpeningSeam>()};
}

}  // namespace veltrane::app
