// Where the per-frame update reaches the parts of the program that are
// built elsewhere: the workspace, the performance and authoring jobs, the
// export slot, starting a recording, the updater and opening sound and
// performance files. One interface each; the defaults are the program's
// own (the workspace and the updater draw nothing): the authoring default
// polls the program's authoring job, the export default reports the sound's
// preview render, the performance defaults keep recordings and poll the
// performance's tasks, a recording starts a new recording session, and the
// opens are the program's own requests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

struct AppState;
struct FrameOutput;
struct SourcesWindowState;
struct TuningWindowState;

class WorkspaceSeam {
 public:
  virtual ~WorkspaceSeam() = default;
  // Draws the central workspace; its actions and names go to `output`.
  virtual void show(AppState& state, ui::Context& context, FrameOutput& output);
  // What the Sources and tuning windows keep between frames, where the
  // acceptance drivers select a bank, frame, point or key; none without
  // those windows.
  virtual SourcesWindowState* sources_window_state() { return nullptr; }
  virtual TuningWindowState* tuning_window_state() { return nullptr; }
};

class PerformanceSeam {
 public:
  virtual ~PerformanceSeam() = default;
  // Hands a finished recording to the performance state; an error text when
  // it could not be kept.
  virtual std::optional<std::string> take_recording(AppState& state, engine::SessionNotice notice);
  // The status text of a finished performance job, if any.
  virtual std::optional<std::string> poll_jobs(AppState& state);
  // A saved-replay update, the performance panel or a job still working.
  virtual bool work_in_progress(const AppState& state) const;
};

class AuthoringSeam {
 public:
  virtual ~AuthoringSeam() = default;
  virtual void poll(AppState& state);
  virtual bool job_pending(const AppState& state) const;
};

class ExportSeam {
 public:
  virtual ~ExportSeam() = default;
  // "Exported " and the path, or the job's error text, once the export ended.
  virtual std::optional<std::string> take_finished(AppState& state);
  virtual bool running(const AppState& state) const;
};

class RecordingSeam {
 public:
  virtual ~RecordingSeam() = default;
  virtual void start(AppState& state, ui::Context& context);
};

class UpdaterSeam {
 public:
  virtual ~UpdaterSeam() = default;
  virtual void show(ui::Context& context, std::string_view product, std::string_view version);
};

class FileOpeningSeam {
 public:
  virtual ~FileOpeningSeam() = default;
  // The status text the request leaves, if any; by default the request
  // waits for the user's answer while the sound has unsaved changes.
  virtual std::optional<std::string> request_sound_open(AppState& state, OpenSoundRequest request);
  // The open's refusal text, if any.
  virtual std::optional<std::string> open_performance_file(AppState& state, std::string path);
};

struct FrameSeams {
  std::shared_ptr<WorkspaceSeam> workspace;
  std::shared_ptr<PerformanceSeam> performance;
  std::shared_ptr<AuthoringSeam> authoring;
  std::shared_ptr<ExportSeam> export_slot;
  std::shared_ptr<RecordingSeam> recording;
  std::shared_ptr<UpdaterSeam> updater;
  std::shared_ptr<FileOpeningSeam> files;
};

FrameSeams default_frame_seams();

}  // namespace veltrane::app
