/*
 * Replaces the current sound with a new or opened one, moves its patch to and from JSON text, and
 * runs the preview render. User actions enter through apply_sound_file_action. Requests to open or
 * create pass through open_sound_request, which carries them out or parks them in
 * `pending_sound_open`; the answer to the prompt resumes or drops a parked one. Opening a file
 * prepares a complete session before install_opened_sound swaps it in, so its failures come before
 * the current sound is touched. A started preview stays in the sound editor's state until
 * take_finished_preview collects it.
 */
#include "app/program_state/sound_files/sound_files.hpp"

#include <utility>

#include "app/program_state/authoring.hpp"
#include "app/program_state/close_protocol.hpp"
#include "app/program_state/library/library_actions.hpp"
#include "app/program_state/shell_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "app/program_state/variations/variation_actions.hpp"
#include "app/state/app_action.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/sound/variation/replay_binding.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/files/sound_file.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::app {
namespace {

// The undo entry of a sound created while audio plays.
constexpr std::string_view kCreateSoundLabel = "Create sound";

tl::expected<sound::SoundEditSession, std::string> new_sound_session(AppState& state) {
  // The factory patch is only renamed. Admission then builds a session with the same history
  // limits, reservations and budget that an opened file gets.
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.name = std::string(kNewSoundName);
  auto session = sound::admit_patch_as_sound_document(patch, sound::kSessionHistoryEntries,
                                                      sound::kSessionHistoryBytes,
                                                      sound::default_reservations(), state.budget);
  if (!session) return tl::unexpected(sound::fmt_authoring_error(session.error()));
  return std::move(*session);
}

// Every per-document view state goes back to its start.
void reset_document_views(AppState& state) {
  // Only `view` is replaced; `preview_job` stays, so a render started before the switch can still
  // be collected and reported.
  state.sound_editor->view = SoundEditorViewState{};
  *state.effects_editor = workbench::EffectsEditorState{};
  state.views.graph_fit_requested = false;
  // A new or opened sound's inspector starts on its modules; it came from no
  // entry of the rail.
  state.views.editor_page = SoundEditorPage::Graph;
  // A caller that wants a name shown for the new sound must set `loaded` after this reset, as
  // open_sound_file does.
  state.views.library.loaded.reset();
  reset_variation_state(state);
  clear_editor_drafts_after_design_change(state);
}

// While live audio plays, the new sound takes the current one's place the
// way a factory or library sound does: renumbered into the session, handed
// to the running engine, committed. It is then a document of its own (no
// file, every view at its start) counted as saved. False, and nothing
// changed, when the engine cannot follow it.
bool create_sound_keeping_audio(AppState& state, const sound::SoundEditSession& created) {
  const engine::PlaybackSessionState playing = state.client().snapshot_session_state();
  // A recording or an active replay sends the caller to install_opened_sound, even while audio
  // plays.
  if (!playing.audio_running || playing.recording || playing.replay_active) return false;
  // The transaction belongs to the current session, so the created sound arrives as one more step
  // of the existing history; `created` supplies only the document.
  auto fresh = sound::renumber_sound_fresh_identities(
      sound::begin_sound_edit_transaction(*state.sound, std::string(kCreateSoundLabel)),
      created.current);
  if (!fresh) return false;
  CommitOutcome committed = commit_sound_to_session(state, std::move(fresh->result));
  // Only an error counts as failure; the bool inside the outcome is not looked at. File, kind and
  // views change after this point, because the caller takes the other road on false.
  if (!committed) return false;
  // Must follow the commit: before it, `current` is still the sound being replaced.
  state.sound->saved = state.sound->current;
  *state.sound_file = engine::OpenSoundFile{};
  state.document_kind = SoundDocumentKind::Patch;
  reset_document_views(state);
  refresh_session_after_design_change(state);
  return true;
}

// Audio that plays goes on with the new sound, as it does when a factory
// sound is loaded; only when the running engine cannot follow does the
// audio session end, as it does for an opened file.
void create_sound(AppState& state) {
  auto session = new_sound_session(state);
  if (!session) {
    state.status_message = std::move(session.error());
    return;
  }
  // The fallback swaps in the whole session, history included, and also serves when no audio
  // plays. The first call takes `session` by const reference, so it is still intact for the move.
  if (!create_sound_keeping_audio(state, *session)) {
    install_opened_sound(state, std::move(*session), engine::OpenSoundFile{},
                         SoundDocumentKind::Patch);
  }
  state.status_message = std::string(kNewSoundCreatedText);
}

void refresh_patch_json(AppState& state) {
  const synth::Patch patch = sound::program_patch(*state.sound->current.patch());
  // When encoding fails, the editor keeps the text it had.
  auto text = synth::encode_patch_json(patch);
  if (!text) {
    state.status_message = synth::fmt_patch_document_error(text.error());
    return;
  }
  state.sound_editor->view.patch_json = std::move(*text);
}

void apply_patch_json(AppState& state) {
  // Text that does not decode stays in the editor, so the user can correct it, and the sound is
  // not touched.
  auto patch = synth::decode_patch_json(state.sound_editor->view.patch_json);
  if (!patch) {
    state.status_message = synth::fmt_patch_document_error(patch.error());
    return;
  }
  install_authored_design(
      state,
      sound::apply_patch_keeping_effects(
          sound::begin_sound_edit_transaction(*state.sound, std::string(kApplyPatchLabel)), *patch),
      std::string(kPatchAppliedText));
}

void export_preview(AppState& state) {
  // One render at a time: while a preview is held or the export slot reports a running job, the
  // request is dropped without a message.
  if (state.sound_editor->preview_job || state.shell->seams.export_slot->running(state)) return;
  desktop::SaveDialogRequest request;
  request.filters.push_back({"WAV", {"wav"}});
  request.proposed_name = "preview.wav";
  // The answer has three outcomes: an error, an empty value for a cancelled dialog, which ends
  // silently, or a path. With no dialog installed the status reads "No save dialog is available:
  // none was installed".
  desktop::SaveDialogAnswer answer =
      state.save_dialog ? state.save_dialog(request)
                        : desktop::SaveDialogAnswer{tl::unexpect, "none was installed"};
  if (!answer) {
    state.status_message = std::string(kNoSaveDialogPrefix) + answer.error();
    return;
  }
  if (!*answer) return;
  // Holding the handle makes preview_render_running true and blocks another export until the
  // result is taken.
  state.sound_editor->preview_job = engine::spawn_preview_export_lane_job(
      state.lanes, kPreviewLane,
      engine::PreviewExportJob{std::move(**answer), state.sound->current,
                               state.views.preview_export_rate});
  state.status_message = std::string(kPreviewRenderingText);
}

void open_from_dialog(AppState& state) {
  desktop::OpenDialogAnswer answer =
      state.open_dialog ? state.open_dialog(sound_open_dialog_request())
                        : desktop::OpenDialogAnswer{tl::unexpect, "none was installed"};
  if (!answer) {
    state.status_message = std::string(kNoOpenDialogPrefix) + answer.error();
    return;
  }
  if (!*answer) return;
  // The dialog comes before the check for unsaved changes, so the user picks the file first and
  // the chosen path is what gets parked.
  open_sound_request(state, OpenSoundRequest{(*answer)->string(), std::nullopt});
}

void carry_out_pending_open(AppState& state) {
  // The request is cleared before it is carried out, so an open that fails does not leave it
  // waiting. It bypasses open_sound_request on purpose: after a discard the sound still has its
  // unsaved changes and would be parked again.
  std::optional<OpenSoundRequest> request = std::exchange(state.pending_sound_open, std::nullopt);
  if (request) open_or_create_sound(state, *request);
}

}  // namespace

desktop::OpenDialogRequest sound_open_dialog_request() {
  desktop::OpenDialogRequest request;
  request.filters.push_back({std::string(kSoundFileFilterName), {"kzpreset", "kzpatch", "json"}});
  return request;
}

void open_sound_request(AppState& state, OpenSoundRequest request) {
  if (sound_has_unsaved_changes(state)) {
    state.pending_sound_open = std::move(request);
    return;
  }
  open_or_create_sound(state, request);
}

void open_or_create_sound(AppState& state, const OpenSoundRequest& request) {
  if (request.path.empty()) {
    create_sound(state);
    return;
  }
  if (auto opened = open_sound_file(state, request.path); !opened) {
    state.status_message = std::move(opened.error());
    return;
  }
  // Reached only after a successful open, so a file that fails leaves the library's folder alone.
  if (request.library_folder) point_library_at_chosen_folder(state, *request.library_folder);
}

// Does not look for unsaved changes; the caller must have settled them, or use
// open_sound_file_if_clean.
tl::expected<void, std::string> open_sound_file(AppState& state,
                                                const std::filesystem::path& path) {
  auto opened = engine::open_preset_file(path, state.budget);
  if (!opened) return tl::unexpected(engine::fmt_preset_file_error(opened.error()));
  auto session = sound::open_sound_edit_session_in_pool(
      std::move(opened->sound.document), sound::kSessionHistoryEntries, sound::kSessionHistoryBytes,
      sound::default_reservations(), state.budget);
  if (!session) return tl::unexpected(sound::fmt_authoring_error(session.error()));
  // Kind and title are read before the preset is moved into the OpenSoundFile below; afterwards
  // `opened->sound.preset` is in a moved-from state.
  const SoundDocumentKind kind =
      opened->sound.preset ? SoundDocumentKind::Preset : SoundDocumentKind::Patch;
  // A preset is shown by the title it was saved under.
  std::string title = opened->sound.preset ? opened->sound.preset->metadata.title : std::string{};
  install_opened_sound(state, std::move(*session),
                       engine::OpenSoundFile{opened->path, std::move(opened->sound.preset)}, kind);
  // Comes after the install, which clears `library.loaded`. A plain patch, or a preset with an
  // empty title, leaves it cleared.
  if (!title.empty()) {
    state.views.library.loaded =
        LoadedSound{std::move(title), open_sound_document_name(state), std::nullopt, std::nullopt};
  }
  state.status_message = std::string(kOpenedStatusPrefix) + path.string();
  return {};
}

tl::expected<void, std::string> open_sound_file_if_clean(AppState& state,
                                                         const std::filesystem::path& path) {
  if (sound_has_unsaved_changes(state)) return tl::unexpected(std::string(kOpenWhileUnsavedText));
  return open_sound_file(state, path);
}

void install_opened_sound(AppState& state, sound::SoundEditSession session,
                          engine::OpenSoundFile file, SoundDocumentKind kind) {
  *state.sound = std::move(session);
  *state.sound_file = std::move(file);
  state.document_kind = kind;
  reset_document_views(state);
  // Runs after the swap above, so the engine receives the new document and revision, not those of
  // the replaced sound.
  state.client().finish_audio_session(state.sound->current, state.sound->revision);
}

void apply_sound_file_action(AppState& state, const AppAction& action, ui::Context&) {
  switch (action.kind()) {
    case AppActionKind::NewSound:
      open_sound_request(state, OpenSoundRequest{});
      return;
    case AppActionKind::OpenSound:
      open_from_dialog(state);
      return;
    case AppActionKind::RefreshPatchJson:
      refresh_patch_json(state);
      return;
    case AppActionKind::ApplyPatchJson:
      apply_patch_json(state);
      return;
    case AppActionKind::DiscardAndOpen:
      carry_out_pending_open(state);
      return;
    case AppActionKind::SaveAndOpen:
      // A failed or cancelled save leaves the request pending, so the user can still answer the
      // prompt another way.
      if (save_current_sound(state, false)) carry_out_pending_open(state);
      return;
    case AppActionKind::CancelOpen:
      state.pending_sound_open.reset();
      return;
    case AppActionKind::ExportPreviewWav:
      export_preview(state);
      return;
    default:
      throw base::InternalError("not a sound file action: kind " +
                                std::to_string(action.kind_byte()));
  }
}

bool preview_render_running(const AppState& state) {
  // Also true for a render that has ended but was not collected, because the job stays until
  // take_finished_preview empties it.
  return state.sound_editor->preview_job.has_value();
}

std::optional<std::string> take_finished_preview(AppState& state) {
  std::optional<engine::PreviewExportHandle>& job = state.sound_editor->preview_job;
  if (!job || !engine::background_slot_is_occupied(*job)) return std::nullopt;
  engine::PreviewExportOutcome outcome = engine::wait_background_slot_result(std::move(*job));
  // A moved-from optional still has a value. Without the reset, preview_render_running would stay
  // true and export_preview would drop later requests.
  job.reset();
  if (const auto* written = std::get_if<engine::PreviewExportOutcome::Written>(&outcome.kind)) {
    return std::string(kExportedPrefix) + written->path.string();
  }
  // Any alternative other than Written must be Failure here; std::get throws
  // std::bad_variant_access otherwise.
  return std::get<engine::PreviewExportOutcome::Failure>(outcome.kind).message;
}

}  // namespace veltrane::app
