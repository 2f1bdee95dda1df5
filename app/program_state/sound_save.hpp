// Saving the current sound: to the file it was opened from or last saved
// to, or to one the user chooses in the save dialog. GUI thread; the dialog
// blocks the frame loop while it is open.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "engine/files/preset_file_error.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::app {

struct AppState;
enum class SoundDocumentKind : std::uint8_t;

inline constexpr std::string_view kSoundFileFilterName = "Ostrim sound";
inline constexpr std::string_view kSavedStatusPrefix = "Saved ";
inline constexpr std::string_view kNoSaveDialogPrefix = "No save dialog is available: ";

// The one "Ostrim sound" filter (kzpreset, kzpatch, json) proposing
// "sound.kzpreset" for a preset document and "sound.kzpatch" for a patch.
desktop::SaveDialogRequest sound_save_dialog_request(SoundDocumentKind kind);

// Writes the current sound to `path` atomically, as a preset or a patch by
// its document kind (a patch with effects becomes a preset). On success the
// session is marked saved, the path becomes the sound's file and the status
// "Saved " and the path. On failure nothing of the state changes.
tl::expected<void, engine::PresetFileError> save_sound_document_to_path(
    AppState& state, const std::filesystem::path& path);

// Save (`ask_always` false) reuses the sound's file when it has one; save
// as, or a sound without a file, asks in the save dialog. True only when
// the file was written. A cancelled dialog returns false without a message;
// a failed write or a missing dialog sets the status to the reason.
bool save_current_sound(AppState& state, bool ask_always);

}  // namespace veltrane::app
