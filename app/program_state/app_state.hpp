// The program's one application state: the engine service it talks to, the
// sound being edited and every piece of shell state the frames read and
// write. Built once per process (the window) or once per acceptance run, by
// the same construction, so both start alike. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/program_state/authoring_records.hpp"
#include "app/program_state/held.hpp"
#include "app/state/app_records.hpp"
#include "app/state/editor_drafts.hpp"
#include "app/state/shell/view_state.hpp"
#include "app/state/signals/modulation_route_draft.hpp"
#include "app/state/signals/signal_selection.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::engine {
class BackgroundLane;
class EngineClient;
class EngineServiceHandles;
struct OpenSoundFile;
}  // namespace veltrane::engine

namespace veltrane::sound {
struct ReplayBindingState;
struct SoundEditSession;
}  // namespace veltrane::sound

namespace veltrane::storage {
class SynthesisBudget;
}

namespace veltrane::workbench {
struct EffectsEditorState;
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
struct BundleExportHooks;
class CloseGuards;
class VariationJobResults;
struct AuthoringLibrary;
struct PerformanceAppState;
struct ShellFrameState;
struct SoundEditorState;
struct VariationState;

// The engine service and the background lanes are held through their
// handles, the running job through its lane handle, and the members whose
// types pull in whole subsystems (the sound's session and file, the sound
// editor, the library, the shell's frame state) through `Held`: each is
// defined in a header of its own, which only the units that use it include
// (the engine client in engine/service/engine_client.hpp, the service's
// handles in engine/service/engine_service.hpp).
struct AppState {
  explicit AppState(sound::SoundEditSession first_sound);
  ~AppState();

  std::shared_ptr<storage::SynthesisBudget> budget;
  // Declared before everything that may hold engine resources: released
  // last, it joins the worker after the rest of the state is gone.
  Held<engine::EngineServiceHandles> engine;

  // The current sound: its editing session (current and saved documents,
  // revision, history; core/sound/session/sound_edit_session.hpp) and how it
  // is saved.
  Held<sound::SoundEditSession> sound;
  SoundDocumentKind document_kind = SoundDocumentKind::Preset;
  // The file the sound was opened from or last saved to (none until then),
  // with the preset it was read or written as (engine/files/sound_file.hpp).
  Held<engine::OpenSoundFile> sound_file;
  // Asks where to save: the desktop's dialog, unless a test or the
  // acceptance harness answers in its place.
  desktop::SaveFileDialog save_dialog;
  // Asks which sound file to open, answered the same way.
  desktop::OpenFileDialog open_dialog;
  // Asks which folder the library lives in, answered the same way.
  desktop::FolderDialog folder_dialog;

  AppSettings settings;
  // The view windows, preview rate and library dialog the menus edit.
  ShellViewState views;
  // The live signals window's watch lists and the modulation window's draft.
  LiveSignalsState signals;
  ModulationRouteDraft modulation_route;
  // The merge key of the control adjustment that made the newest history
  // entry, the revision it left and that entry: a later adjustment with the
  // same key folds into the entry while the sound is still at that revision
  // and the entry is still the newest.
  struct ControlMerge {
    std::uint64_t key = 0;
    std::uint64_t revision = 0;
    std::weak_ptr<const void> entry;
  };
  std::optional<ControlMerge> control_merge;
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
  // The sound editor's views and its preview render
  // (app/program_state/sound_editor_state.hpp).
  Held<SoundEditorState> sound_editor;
  // The output-effects pane and pages of the current sound
  // (app/workbench/effects/effects_state.hpp).
  Held<workbench::EffectsEditorState> effects_editor;

  // Frames that carried input.
  std::uint64_t input_frame_count = 0;
  ComputerKeyboard keyboard;

  // The background lanes authoring jobs run on, the one job running there
  // (none most of the time) and the library its results are installed in.
  std::shared_ptr<engine::BackgroundLane> lanes;
  std::optional<AuthoringJob> authoring_job;
  // app/program_state/authoring_library.hpp.
  Held<AuthoringLibrary> library;
  // Takes the variation results of finished jobs; none while no variation
  // state is kept.
  std::shared_ptr<VariationJobResults> variation_results;
  // The variation form, the held candidate batch, the snapshots of the
  // running generation or restore and the sound's stored recipe
  // (app/program_state/variations/variation_actions.hpp).
  Held<VariationState> variations;
  // The replay binding of the restored variation recipe; the variation state
  // sets it when a recipe is restored, and each design edit request captures
  // it. None until then.
  std::shared_ptr<const sound::ReplayBindingState> replay_binding;

  // The open performance, its file tasks and the operation waiting for the
  // user (app/program_state/performance/performance_state.hpp).
  Held<PerformanceAppState> performance;

  // When set, takes every action the shell does not apply itself in place
  // of the program's own dispatch.
  std::shared_ptr<AppActionLayer> action_layer;
  // What the plug-in bundle export reads of its surroundings; none means
  // the system's own.
  std::shared_ptr<BundleExportHooks> bundle_export_hooks;
  // What a window close asks of the parts of the program that hold work of
  // their own; none means the default guards.
  std::shared_ptr<CloseGuards> close_guards;

  // The logical frame, the last frame's named widgets and the shell's flags
  // (app/program_state/shell_state.hpp).
  Held<ShellFrameState> shell;

  // A client of `engine` (engine/service/engine_client.hpp).
  engine::EngineClient client() noexcept;
};

// The current sound with envelope law 1 on every envelope node and the
// schema raised to at least 36, admitted with the session's history limits.
// A refusal is an internal error: the factory sound is fixed.
sound::SoundEditSession build_first_sound(const std::shared_ptr<storage::SynthesisBudget>& budget);

// The open document's own name; and the name the program shows for the
// open sound: the title of the rail's entry it was loaded from while the
// document keeps the name it was loaded with, else the document's name.
std::string open_sound_document_name(const AppState& state);
std::string open_sound_shown_name(const AppState& state);
// The open sound came from factory sound `index` as it is now.
void mark_factory_sound_loaded(AppState& state, std::uint32_t index);

}  // namespace veltrane::app
