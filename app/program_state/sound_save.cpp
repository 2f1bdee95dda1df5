/*
 * Writes the current sound to disk and, once that has worked, brings its file record, kind, saved
 * mark and status up to date. save_current_sound settles the target path, from the sound's file or
 * the dialog, and save_sound_document_to_path does the writing.
 */
#include "app/program_state/sound_save.hpp"

#include <string>
#include <utility>

#include "app/program_state/app_state.hpp"
#include "core/sound/preset/metadata.hpp"
#include "core/sound/preset/sound_preset.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "engine/files/sound_file.hpp"

namespace veltrane::app {

desktop::SaveDialogRequest sound_save_dialog_request(SoundDocumentKind kind) {
  desktop::SaveDialogRequest request;
  request.filters.push_back({std::string(kSoundFileFilterName), {"kzpreset", "kzpatch", "json"}});
  request.proposed_name = kind == SoundDocumentKind::Preset ? "sound.kzpreset" : "sound.kzpatch";
  return request;
}

tl::expected<void, engine::PresetFileError> save_sound_document_to_path(
    AppState& state, const std::filesystem::path& path) {
  const sound::SealedSoundDocument document = state.sound->current;
  // Written on a copy, so a failed save leaves the sound's file as it was.
  engine::OpenSoundFile file = *state.sound_file;
  // A sound can be of kind Preset before a preset record exists for it. One is then built with the
  // patch's name in its metadata, and it is kept after a successful save, so the next save reuses
  // it.
  if (state.document_kind == SoundDocumentKind::Preset && !file.preset) {
    const synth::Patch patch = sound::program_patch(*document.patch());
    auto preset = sound::new_sound_preset(sound::Metadata{patch.name, {}, {}, false}, document);
    if (!preset) {
      return tl::unexpected(
          engine::PresetFileError{engine::PresetFileError::SoundDesign{std::move(preset.error())}});
    }
    file.preset = std::move(*preset);
  }
  if (auto saved = engine::save_preset_file(file, path, document); !saved) {
    return tl::unexpected(std::move(saved.error()));
  }
  *state.sound_file = std::move(file);
  // The kind follows the file record after the write, so it can differ from the kind before the
  // save.
  state.document_kind =
      state.sound_file->preset ? SoundDocumentKind::Preset : SoundDocumentKind::Patch;
  sound::mark_sound_document_saved(*state.sound);
  state.status_message = std::string(kSavedStatusPrefix) + path.string();
  return {};
}

bool save_current_sound(AppState& state, bool ask_always) {
  std::filesystem::path target;
  if (!ask_always && state.sound_file->path) {
    target = *state.sound_file->path;
  } else {
    // A missing dialog is turned into the same kind of error a dialog can return, so one branch
    // reports both.
    desktop::SaveDialogAnswer answer =
        state.save_dialog ? state.save_dialog(sound_save_dialog_request(state.document_kind))
                          : desktop::SaveDialogAnswer{tl::unexpect, "none was installed"};
    if (!answer) {
      state.status_message = std::string(kNoSaveDialogPrefix) + answer.error();
      return false;
    }
    if (!*answer) return false;
    target = std::move(**answer);
  }
  if (auto saved = save_sound_document_to_path(state, target); !saved) {
    state.status_message = engine::fmt_preset_file_error(saved.error());
    return false;
  }
  return true;
}

}  // namespace veltrane::app
