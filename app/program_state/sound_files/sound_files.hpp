// Creating, opening and saving the current sound, the patch JSON view and
// the short preview render: app actions 20, 34 to 36 and 48 to 51. Opening
// or creating never silently drops unsaved work: the request waits in
// `pending_sound_open` until the user answers the prompt. A failed open
// changes nothing and shows why. GUI thread; the dialogs block it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_files/sound_requests.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

inline constexpr std::string_view kNewSoundName = "Untitled";
inline constexpr std::string_view kNewSoundCreatedText = "New sound created";
inline constexpr std::string_view kOpenedStatusPrefix = "Opened ";
inline constexpr std::string_view kNoOpenDialogPrefix = "No open dialog is available: ";
inline constexpr std::string_view kApplyPatchLabel = "Apply source circuit";
inline constexpr std::string_view kPatchAppliedText = "Source circuit validated and applied";
inline constexpr std::string_view kPreviewRenderingText = "Rendering preview in the background";
inline constexpr std::string_view kPreviewLane = "preview-export";
inline constexpr std::string_view kOpenWhileUnsavedText =
    "save or discard the current design before opening another file";

// The "Ostrim sound" filter the open dialog offers.
desktop::OpenDialogRequest sound_open_dialog_request();

// Carries the request out; a failure's text becomes the status.
void open_or_create_sound(AppState& state, const OpenSoundRequest& request);
// Reads, admits and installs the file; "Opened " and the path on success.
tl::expected<void, std::string> open_sound_file(AppState& state, const std::filesystem::path& path);
// The same only while the sound has no unsaved changes.
tl::expected<void, std::string> open_sound_file_if_clean(AppState& state,
                                                         const std::filesystem::path& path);
// Makes `session` the current sound with `file` and its document kind: the
// sound editor's views start afresh, the drafts go, and the running audio
// session ends so that audio started next plays the new sound.
void install_opened_sound(AppState& state, sound::SoundEditSession session,
                          engine::OpenSoundFile file, SoundDocumentKind kind);

// Kinds 20, 34, 35, 36, 48, 49, 50 and 51; any other is an internal error.
void apply_sound_file_action(AppState& state, const AppAction& action, ui::Context& context);

}  // namespace veltrane::app
