// The library's operations and dialogs (app actions 3 to 16): the checks that
// keep a running job and unsaved metadata safe, the file and folder dialogs
// some operations ask, and the one library job they start on the "library"
// lane, whose result the authoring poll installs. Also where the library is
// pointed at its folder: once at start, and after a folder is chosen. GUI
// thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/state/shell/library_panel_state.hpp"
#include "engine/library/library_jobs.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kMetadataEditsFirstText = "Save or discard metadata edits first";
inline constexpr std::string_view kChoosePresetFirstText = "Choose a preset first";
inline constexpr std::string_view kSelectAgainText = "Refresh and select this preset again";
inline constexpr std::string_view kPresetChangedText =
    "Preset changed; discard edits and select it again";
inline constexpr std::string_view kGenerateCandidatesFirstText = "Generate candidates first";
inline constexpr std::string_view kRestoreBeforeApplyingText =
    "Restore this preset before applying it";
inline constexpr std::string_view kRestoreBeforeRecipeText =
    "Restore this preset before using its recipe";
inline constexpr std::string_view kPreparingLibraryText =
    "Preparing library operation in the background";
inline constexpr std::string_view kChooseFolderTitle = "Choose sound library folder";
inline constexpr std::string_view kNoFolderDialogPrefix = "No folder dialog is available: ";
inline constexpr std::string_view kNoFileDialogPrefix = "No file dialog is available: ";
inline constexpr std::string_view kApplyLibrarySoundLabel = "Apply library sound";
inline constexpr std::string_view kRestoreRecipeLabel = "Restore preset recipe baseline";
inline constexpr std::string_view kPresetPreviewName = "preset-preview.wav";
inline constexpr std::string_view kExportedPresetName = "sound.kzpreset";

// A library job holds the authoring slot: the library's views take no
// clicks that would start another.
bool library_job_running(const AppState& state);

// Kinds 3 to 16; any other kind is an internal error.
void apply_library_dialog_action(AppState& state, AppAction action);

// Starts `operation` on the library lane for the current folder, unless a
// job runs or no folder is chosen; the status tells which.
void start_library_job(AppState& state, library::LibraryOperation operation);

// At start, when no folder is set yet: creates `folder` when missing, sets
// it and scans it at once under the library lock. A scan that fails leaves
// the folder set with no entries and its text in the status line, so that
// Refresh can retry.
void point_library_at_folder_on_start(AppState& state, const std::filesystem::path& folder);

// Sets a chosen folder (it must exist), resets the metadata editor to the
// open sound and starts a rescan: kind 3 after its dialog, and the command
// line's "--library".
void point_library_at_chosen_folder(AppState& state, const std::filesystem::path& folder);

// The metadata editor describes the open sound again: nothing selected, the
// draft titled with the sound's name, no unsaved edits. The identity of the
// library sound last loaded stays only while the open sound still is it.
void reset_metadata_editor(AppState& state);

// Whether the open sound is, unchanged, the library sound last loaded: its
// identity digest is the one kept when that sound was applied.
bool open_sound_is_loaded_library_sound(const AppState& state);

// The draft of a stored preset: tags one per line.
MetadataDraft draft_from_metadata(const sound::Metadata& metadata);

// Metadata from the draft, tags split at line breaks (blank lines are no
// tags), validated; the validation's text otherwise.
tl::expected<sound::Metadata, std::string> metadata_from_draft(const MetadataDraft& draft);

}  // namespace veltrane::app
