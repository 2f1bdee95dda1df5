// The program's one application state: the engine service it talks to, the
// sound being edited and every piece of shell state the frames read and
// write. Built once per process (the window) or once per acceptance run, by
// the same construction, so both start alike. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/program/shell/shell_state.hpp"
#include "app/program/state/authoring_records.hpp"
#include "app/program/state/sound_editor_state.hpp"
#include "app/state/app_records.hpp"
#include "app/state/editor_drafts.hpp"
#include "app/state/shell/view_state.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/service/engine_service.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::engine {
class EngineClient;
}

namespace veltrane::sound {
struct ReplayBindingState;
}

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::app {

// How the current sound is written when saved.
enum class SoundDocumentKind : std::uint8_t { Preset, Patch };

// The synthesis budget every sound of the program is admitted against.
inline constexpr std::uint64_t kAppBudgetBytes = 536870912;
inline constexpr std::uint64_t kAppBudgetItems = 1000000;
// The factory sound the editor starts with ("Modular spectral voice").
inline constexpr std::uint32_t kFirstFactorySound = 4;
inline constexpr std::uint32_t kFirstSoundMinimumSchema = 36;

class AppActionLayer;
class CloseGuards;
class VariationJobResults;

// The engine service and the background lanes are held through their
// handles, the running job through its lane handle: the client, the jobs and
// their outcomes are defined in headers of their own, which only the units
// that use them include.
struct AppState {
  explicit AppState(sound::SoundEditSession first_sound);
  ~AppState();

  std::shared_ptr<storage::SynthesisBudget> budget;
  // Declared before everything that may hold engine resources: released
  // last, it joins the worker after the rest of the state is gone.
  engine::EngineServiceHandles engine;

  // The current sound: its editing session (current and saved documents,
  // revision, history) and how it is saved.
  sound::SoundEditSession sound;
  SoundDocumentKind document_kind = SoundDocumentKind::Preset;
  // The file the sound was opened from or last saved to (none until then),
  // with the preset it was read or written as.
  engine::OpenSoundFile sound_file;
  // Asks where to save: the desktop's dialog, unless a test or the
  // acceptance harness answers in its place.
  desktop::SaveFileDialog save_dialog;
  // Asks which sound file to open, answered the same way.
  desktop::OpenFileDialog open_dialog;

  AppSettings settings;
  // The view windows, preview rate and library dialog the menus edit.
  ShellViewState views;
  PreferencesSlot preferences;
  std::string status_message{kInitialStatusMessage};

  StartupRequest startup_request;
  // A sound-open request waiting for the user's decision about unsaved
  // changes, kept as the request the command line or a view made.
  std::optional<OpenSoundRequest> pending_sound_open;
  bool recording_start_pending = false;
  bool close_confirmed = false;

  // What the editor views typed or dragged but have not applied yet.
  EditorDrafts drafts;
  // The sound editor's views and its preview render.
  SoundEditorState sound_editor;
  // The output-effects pane and pages of the current sound.
  workbench::EffectsEditorState effects_editor;

  // Frames that carried input.
  std::uint64_t input_frame_count = 0;
  ComputerKeyboard keyboard;

  // The sound library's folder, kept here until the library view exists.
  std::optional<std::string> library_folder;

  // The background lanes authoring jobs run on, the one job running there
  // (none most of the time) and the library its results are installed in.
  engine::SharedBackgroundLane lanes;
  std::optional<AuthoringJob> authoring_job;
  AuthoringLibrary library;
  // Takes the variation results of finished jobs; none while no variation
  // state is kept.
  std::shared_ptr<VariationJobResults> variation_results;
  // The replay binding of the restored variation recipe; the variation state
  // sets it when a recipe is restored, and each design edit request captures
  // it. None until then.
  std::shared_ptr<const sound::ReplayBindingState> replay_binding;

  // When set, takes every action the shell does not apply itself in place
  // of the program's own dispatch.
  std::shared_ptr<AppActionLayer> action_layer;
  // What a window close asks of the parts of the program that hold work of
  // their own; none means the default guards.
  std::shared_ptr<CloseGuards> close_guards;

  // The logical frame, the last frame's named widgets and the shell's flags.
  ShellFrameState shell;

  // A client of `engine` (engine/service/engine_client.hpp).
  engine::EngineClient client() noexcept;
};

// The current sound with envelope law 1 on every envelope node and the
// schema raised to at least 36, admitted with the session's history limits.
// A refusal is an internal error: the factory sound is fixed.
sound::SoundEditSession build_first_sound(const std::shared_ptr<storage::SynthesisBudget>& budget);

// Every field at its initial value around the given budget and engine
// handles.
std::unique_ptr<AppState> build_app_state(std::shared_ptr<storage::SynthesisBudget> budget,
                                          engine::EngineServiceHandles handles);

// The only constructor the program and the acceptance harness call: a new
// budget of 512 MiB and 1000000 items, the engine service started on it
// (on the given output, else the system's default host and device) and the
// state built around them. The engine worker runs from here on.
std::unique_ptr<AppState> create_app_with_engine_service(
    std::optional<engine::EngineOutputChoice> output = std::nullopt);

}  // namespace veltrane::app
