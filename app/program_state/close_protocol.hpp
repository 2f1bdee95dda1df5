// Closing the window without losing work: a close waits while a design is
// being prepared or preset metadata is unsaved, hands itself to the
// performance's confirmation while audio, a recording or a performance task
// is busy, and asks about an unsaved sound ("Save", "Discard and close",
// "Keep editing"). A save from that prompt closes once it succeeded. GUI
// thread.
#pragma once

#include <string_view>

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kWaitBeforeClosingText =
    "Wait for the current preparation before closing";
inline constexpr std::string_view kMetadataBeforeClosingText =
    "Save or discard preset metadata before closing";
inline constexpr std::string_view kUnsavedSoundTitle = "Unsaved sound";
inline constexpr std::string_view kUnsavedSoundMessage =
    "Save your sound before closing, or discard the unsaved changes.";
inline constexpr std::string_view kUnsavedSoundSaveLabel = "Save";
inline constexpr std::string_view kUnsavedSoundDiscardLabel = "Discard and close";
inline constexpr std::string_view kUnsavedSoundKeepLabel = "Keep editing";

// What the close asks of the parts of the program that hold work of their
// own. By default the library's metadata flag tells whether edits are
// unsaved, there is no metadata prompt to show, and the performance's
// confirmation ("Keep your performance") takes the close as its pending
// operation.
class CloseGuards {
 public:
  virtual ~CloseGuards() = default;
  // The preset metadata editor holds edits not saved yet.
  virtual bool metadata_unsaved(const AppState& state) const;
  // Shows the prompt that saves or discards those edits.
  virtual void open_metadata_prompt(AppState& state);
  // The close becomes the pending performance intent, replacing any other;
  // its confirmation closes the window when it runs.
  virtual void hand_close_to_performance(AppState& state);
};

// True while the sound differs from the one last saved or opened.
bool sound_has_unsaved_changes(const AppState& state);

// The close a confirmed performance operation carries out: held back by a
// running preparation or unsaved preset metadata (with their texts), else
// the window closes when the sound is saved and the unsaved-sound prompt
// shows when it is not.
void close_window_unless_guarded(AppState& state, ui::Context& context);

// The system asked the program to end (SIGTERM, SIGINT, the session going):
// the window closes in this frame, whatever a prompt or a guard would wait
// for. An unsaved sound is kept first as the prompt's Save would keep it,
// without a dialog: in the file it was opened from or last saved to; a
// sound without one (or whose file cannot be written) becomes a new sound
// of the library. The status and standard error say where it went.
void close_for_system_quit(AppState& state, ui::Context& context);

inline constexpr std::string_view kKeptInLibraryPrefix = "Unsaved sound kept in the library: ";
inline constexpr std::string_view kNotKeptPrefix = "Unsaved sound could not be kept: ";

// Kinds 2, 32, 33, 46 and 47 (saving through `save_current_sound`), asking
// the state's close guards (the default ones when it has none); any other
// kind is an internal error.
void apply_close_action(AppState& state, AppAction action, ui::Context& context);

}  // namespace veltrane::app
