/*
 * Decides whether the window may go, and either closes it or leaves a prompt, a status text or a
 * pending intent behind. A close request passes through the guards, the authoring job, playback
 * and the unsaved-sound check in that order, and the first that objects ends it. Discard, a
 * successful save from the prompt and a system quit reach close_window by shorter routes. The
 * state's close_prompt_open carries the question from one action to the next.
 */
#include "app/program_state/close_protocol.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring_library.hpp"
#include "app/program_state/performance/performance_state.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/files/preset_file_error.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/library/library_jobs.hpp"
#include "engine/library/library_state.hpp"
#include "engine/service/engine_client.hpp"
#include "kit/ui/dialogs/dialogs.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::app {

bool CloseGuards::metadata_unsaved(const AppState& state) const {
  return state.library->metadata_unsaved;
}
void CloseGuards::open_metadata_prompt(AppState&) {}
// Only records the intent and closes nothing; request_close has already cancelled the window's own
// close by then.
void CloseGuards::hand_close_to_performance(AppState& state) {
  state.performance->pending = PerformanceIntent{PerformanceIntent::Close{}};
}

// Compares identities, not contents: two sounds count as equal here exactly when their identity()
// values match.
bool sound_has_unsaved_changes(const AppState& state) {
  return state.sound->saved.identity() != state.sound->current.identity();
}

namespace {

// Audio, a recording, an untaken session notice or a performance task
// (a saved-replay update or a performance edit) that closing would cut off,
// or a performance (or curve draft) that closing would lose unsaved.
bool playback_busy(AppState& state) {
  const engine::EngineClient client = state.client();
  return client.session_is_busy() || client.snapshot_session_state().recording.has_value() ||
         state.shell->seams.performance->work_in_progress(state) ||
         performance_holds_unsaved_work(state);
}

// The window goes, and the unsaved-sound prompt with it.
void close_window(AppState& state, ui::Context& context) {
  // Checks nothing itself, so every caller must have settled guards and unsaved work beforehand.
  state.close_confirmed = true;
  state.shell->close_prompt_open = false;
  context.send_viewport_command(ui::ViewportCommand::Close);
}

// A running preparation or unsaved metadata holds the window open.
bool close_waits(const AppState& state, const CloseGuards& guards) {
  // Asked again after a save from the prompt, since a preparation may have begun while the prompt
  // stood open.
  return state.shell->seams.authoring->job_pending(state) || guards.metadata_unsaved(state);
}

// Each refusing branch must send CancelClose, or the close the window has already asked for would
// go ahead.
void request_close(AppState& state, CloseGuards& guards, ui::Context& context) {
  if (guards.metadata_unsaved(state)) {
    context.send_viewport_command(ui::ViewportCommand::CancelClose);
    state.status_message = std::string(kMetadataBeforeClosingText);
    guards.open_metadata_prompt(state);
    return;
  }
  if (state.shell->seams.authoring->job_pending(state)) {
    // A job cannot be cancelled; the user closes again once it finished.
    context.send_viewport_command(ui::ViewportCommand::CancelClose);
    state.status_message = std::string(kWaitBeforeClosingText);
    return;
  }
  // Tested before the unsaved sound: with audio running and the sound changed, the performance's
  // confirmation comes first, and close_window_unless_guarded asks about the sound later.
  if (playback_busy(state)) {
    context.send_viewport_command(ui::ViewportCommand::CancelClose);
    guards.hand_close_to_performance(state);
    return;
  }
  if (!sound_has_unsaved_changes(state)) {
    close_window(state, context);
    return;
  }
  state.shell->close_prompt_open = true;
  context.send_viewport_command(ui::ViewportCommand::CancelClose);
}

// A sound without a program gives an empty title; otherwise the name is copied out of its span.
std::string sound_title(const AppState& state) {
  const synth::Program* program = state.sound->current.patch().get();
  if (program == nullptr) return {};
  const auto name = program->document.name.span();
  return std::string(name.begin(), name.end());
}

// Into the library folder as a new sound; the text says where, or why not.
tl::expected<std::string, std::string> keep_in_library(AppState& state) {
  auto folder = library::library_folder_or_error(state.library->state);
  if (!folder) return tl::unexpected(std::move(folder.error()));
  auto preset = sound::new_sound_preset(sound::Metadata{sound_title(state), "", {}, false},
                                        state.sound->current);
  // This error is a typed value and needs formatting; the folder and save errors are already text.
  if (!preset) return tl::unexpected(sound::fmt_sound_design_error(preset.error()));
  auto saved = library::save_new_library_preset(folder->path, *preset);
  if (!saved) return tl::unexpected(std::move(saved.error()));
  return std::string(kKeptInLibraryPrefix) + folder->path.string();
}

// Tries the sound's own file first and the library second. If the file fails with "A" and the
// library with "B", the status reads "Unsaved sound could not be kept: A; B"; if the library
// succeeds, "A" is dropped.
void keep_unsaved_sound(AppState& state) {
  std::string failures;
  if (const auto& path = state.sound_file->path) {
    auto saved = save_sound_document_to_path(state, *path);
    if (saved) {
      std::fprintf(stderr, "%s\n", state.status_message.c_str());
      return;
    }
    failures = engine::fmt_preset_file_error(saved.error()) + "; ";
  }
  auto kept = keep_in_library(state);
  state.status_message =
      kept ? std::move(*kept) : std::string(kNotKeptPrefix) + failures + kept.error();
  std::fprintf(stderr, "%s\n", state.status_message.c_str());
}

}  // namespace

// The result of keeping the sound is not consulted: the window closes even when both places
// failed.
void close_for_system_quit(AppState& state, ui::Context& context) {
  if (sound_has_unsaved_changes(state)) keep_unsaved_sound(state);
  close_window(state, context);
}

// Sends no CancelClose, because here refusing simply means not sending Close. Playback is not
// tested either; handing the close back to the performance would send it round in a circle.
void close_window_unless_guarded(AppState& state, ui::Context& context) {
  CloseGuards fallback;
  const CloseGuards& guards = state.close_guards ? *state.close_guards : fallback;
  if (guards.metadata_unsaved(state)) {
    state.status_message = std::string(kMetadataBeforeClosingText);
    return;
  }
  if (state.shell->seams.authoring->job_pending(state)) {
    state.status_message = std::string(kWaitBeforeClosingText);
    return;
  }
  if (!sound_has_unsaved_changes(state)) {
    close_window(state, context);
    return;
  }
  state.shell->close_prompt_open = true;
}

void apply_close_action(AppState& state, AppAction action, ui::Context& context) {
  // Declared in this scope because guards may refer to it until the function returns.
  CloseGuards fallback;
  CloseGuards& guards = state.close_guards ? *state.close_guards : fallback;
  switch (action.kind()) {
    case AppActionKind::RequestWindowClose:
      request_close(state, guards, context);
      return;
    case AppActionKind::SaveSound:
    case AppActionKind::SaveSoundAs:
      // When the save reports false, the prompt stays as it was and the window remains.
      if (!save_current_sound(state, action.kind() == AppActionKind::SaveSoundAs)) return;
      // An ordinary save, with no prompt open, must not close the window. If something still
      // waits, the prompt stays open.
      if (state.shell->close_prompt_open && !close_waits(state, guards)) {
        close_window(state, context);
      }
      return;
    case AppActionKind::DiscardAndClose:
      close_window(state, context);
      return;
    case AppActionKind::KeepEditing:
      state.shell->close_prompt_open = false;
      return;
    default:
      throw base::InternalError("not a close action: kind " + std::to_string(action.kind_byte()));
  }
}

}  // namespace veltrane::app
