/*
 * Turns one library action into checks, perhaps a dialog, and at most one background job.
 * apply_library_dialog_action picks the handler; the handler refuses through a status text or
 * gathers what the operation needs, and start_library_job places the job in state.authoring_job,
 * the single slot that the busy checks test. The selection, the metadata draft and the
 * metadata_unsaved flag belong together: code that replaces the draft with other metadata also
 * settles the flag. An operation on a stored preset carries its identity and digest, taken from a
 * selection that was just compared with the current scan.
 */
#include "app/program_state/library/library_actions.hpp"

#include <optional>
#include <system_error>
#include <utility>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring.hpp"
#include "app/program_state/library/library_variations.hpp"
#include "app/state/app_action.hpp"
#include "core/base/internal_error.hpp"
#include "engine/lanes/lane_jobs.hpp"
#include "engine/preview/render_project.hpp"

namespace veltrane::app {
namespace {

using Kind = AppActionKind;

// The open sound as the user meets it: the title of its rail entry while
// it keeps its loaded name.
std::string open_sound_name(const AppState& state) { return open_sound_shown_name(state); }

// Busy: any authoring job holds the slot.
bool refuse_when_busy(AppState& state) {
  // The slot is shared with jobs that are not the library's, so those block too. A true result
  // means the status text is already set and the caller has only to return.
  if (!state.authoring_job) return false;
  state.status_message = std::string(kWaitForDesignText);
  return true;
}

// Unsaved metadata holds the operation back and brings the window up, where
// the edits can be saved or discarded.
bool refuse_when_metadata_unsaved(AppState& state) {
  if (!state.library->metadata_unsaved) return false;
  state.status_message = std::string(kMetadataEditsFirstText);
  state.views.library.window_open = true;
  return true;
}

// The selection as the current scan still shows it, with the same stamp.
std::optional<library::LibraryEntry> selected_preset_or_message(AppState& state) {
  const std::optional<library::LibraryEntry>& selected = state.library->selected;
  if (!selected) {
    state.status_message = std::string(kChoosePresetFirstText);
    return std::nullopt;
  }
  // A default-built digest is refused before the lookup. Otherwise a scan entry holding the same
  // default value would pass the comparison below as unchanged.
  if (selected->digest == digest::Sha256Digest{}) {
    state.status_message = std::string(kSelectAgainText);
    return std::nullopt;
  }
  // The lookup goes by identity, so a preset that left the scan or changed its place gives the
  // lookup's own error text.
  auto found = library::find_library_preset(state.library->state, selected->identity);
  if (!found) {
    state.status_message = std::move(found.error());
    return std::nullopt;
  }
  // Same identity but another digest means the stored preset is no longer the one the draft was
  // filled from, so an edit or export must not go on with it.
  if (found->digest != selected->digest) {
    state.status_message = std::string(kPresetChangedText);
    return std::nullopt;
  }
  // Returned as a copy, so the caller's entry stays valid when state.library->selected is reset or
  // replaced later.
  return *selected;
}

std::string start_folder(const AppState& state) {
  const auto& folder = state.library->state.folder;
  return folder ? folder->path.string() : std::string{};
}

// The dialog's path; none when cancelled or when no dialog could be shown
// (its reason is the status then).
template <class Dialog, class Request>
std::optional<std::filesystem::path> ask(AppState& state, const Dialog& dialog,
                                         const Request& request, std::string_view unavailable) {
  if (!dialog) {
    // Built in place: GCC 12 misreads a moved short string's copy here.
    state.status_message.assign(unavailable);
    state.status_message.append("no dialog is installed");
    return std::nullopt;
  }
  // The answer has two layers: an error means that no dialog could be shown and becomes the
  // status, while a cancelled dialog is a successful answer without a path and leaves the status
  // as it was.
  auto answer = dialog(request);
  if (!answer) {
    state.status_message = std::string(unavailable) + answer.error();
    return std::nullopt;
  }
  return *answer;
}

std::optional<std::filesystem::path> ask_save_path(AppState& state, std::string filter,
                                                   std::string extension, std::string name,
                                                   std::string title) {
  desktop::SaveDialogRequest request;
  request.filters.push_back({std::move(filter), {std::move(extension)}});
  request.proposed_name = std::move(name);
  request.title = std::move(title);
  request.start_folder = start_folder(state);
  return ask(state, state.save_dialog, request, kNoFileDialogPrefix);
}

// A candidate is stored with the recipe that made it, when it has one.
void store_sound(AppState& state, sound::SealedSoundDocument document,
                 std::optional<sound::BuiltVariationRecipe> recipe = std::nullopt) {
  // Whatever can refuse here (a busy slot, no folder, an invalid draft) is tested before the flag
  // and the selection change, so a refusal leaves the user's edits marked as unsaved.
  if (refuse_when_busy(state)) return;
  if (auto folder = library::library_folder_or_error(state.library->state); !folder) {
    state.status_message = std::move(folder.error());
    return;
  }
  auto metadata = metadata_from_draft(state.views.library.draft);
  if (!metadata) {
    // The text is copied to the panel first and moved into the status second; in the other order
    // the panel would receive a moved-from string.
    state.views.library.error_text = metadata.error();
    state.status_message = std::move(metadata.error());
    return;
  }
  state.views.library.error_text.reset();
  // The draft now describes the sound being stored.
  state.library->metadata_unsaved = false;
  // The draft no longer belongs to the preset that was selected. Keeping the selection would let a
  // later metadata save write this draft over that preset.
  state.library->selected.reset();
  // The recipe decides the operation: with one, the recipe and its replay are stored along with
  // the sound; without one, only the sound and its metadata are.
  if (recipe) {
    start_library_job(state, library::SaveSoundWithVariationRecipe{
                                 std::move(document), std::move(*metadata),
                                 std::move(recipe->recipe), std::move(recipe->replay)});
    return;
  }
  start_library_job(state, library::SaveSound{std::move(document), std::move(*metadata)});
}

void choose_folder(AppState& state, bool then_save) {
  if (refuse_when_busy(state) || refuse_when_metadata_unsaved(state)) return;
  desktop::FolderDialogRequest request;
  request.title = std::string(kChooseFolderTitle);
  request.start_folder = start_folder(state);
  const auto chosen = ask(state, state.folder_dialog, request, kNoFolderDialogPrefix);
  if (!chosen) return;
  // point_library_at_chosen_folder returns nothing, so a changed generation is the sign that the
  // folder was set. If it is 4 before and still 4 after, the choice was refused and the save
  // dialog stays closed.
  const std::uint64_t generation = state.library->state.generation;
  point_library_at_chosen_folder(state, *chosen);
  if (then_save && state.library->state.generation != generation) {
    state.views.library.save_dialog_open = true;
    state.views.library.draft.title = open_sound_name(state);
  }
}

void select_preset(AppState& state, const LibraryIdentityPayload& identity) {
  // Selecting replaces the whole draft, so unsaved edits must hold it back or they would be lost.
  if (refuse_when_busy(state) || refuse_when_metadata_unsaved(state)) return;
  auto found = library::find_library_preset(
      state.library->state, library::PresetIdentity{identity.name, identity.in_trash});
  if (!found) {
    state.status_message = std::move(found.error());
    return;
  }
  LibraryPanelState& panel = state.views.library;
  panel.draft = draft_from_metadata(found->metadata);
  panel.error_text.reset();
  state.library->metadata_unsaved = false;
  // Moved last, because the draft above is built from this entry's metadata.
  state.library->selected = std::move(*found);
}

void save_metadata(AppState& state) {
  // There is no test for unsaved metadata here, unlike in the other preset operations: the unsaved
  // edits are exactly what this one stores.
  auto selected = selected_preset_or_message(state);
  if (!selected) return;
  auto metadata = metadata_from_draft(state.views.library.draft);
  if (!metadata) {
    state.views.library.error_text = metadata.error();
    state.status_message = std::move(metadata.error());
    return;
  }
  state.views.library.error_text.reset();
  // Tested after validation, so a bad draft is reported even while a job runs, and before the flag
  // is cleared, so edits refused for a busy slot still count as unsaved.
  if (state.authoring_job) {
    state.status_message = std::string(kWaitForDesignText);
    return;
  }
  state.library->metadata_unsaved = false;
  start_library_job(state, library::EditPresetMetadata{selected->identity, selected->digest,
                                                       std::move(*metadata)});
}

void apply_preset(AppState& state) {
  if (refuse_when_metadata_unsaved(state)) return;
  auto selected = selected_preset_or_message(state);
  if (!selected) return;
  if (selected->identity.in_trash) {
    state.status_message = std::string(kRestoreBeforeApplyingText);
    return;
  }
  // The transaction is begun from the open sound as it is at the click. The busy check is left to
  // start_library_job, which runs once the operation has been built.
  start_library_job(
      state, library::ApplyLibrarySound{selected->identity, selected->digest,
                                        sound::begin_sound_edit_transaction(
                                            *state.sound, std::string(kApplyLibrarySoundLabel))});
}

// Kinds 10 and 13: the dialog first, then the selection it writes.
void export_selected(AppState& state, bool preview) {
  if (refuse_when_busy(state) || refuse_when_metadata_unsaved(state)) return;
  const auto path = preview ? ask_save_path(state, "WAV", "wav", std::string(kPresetPreviewName),
                                            "Export preset preview")
                            : ask_save_path(state, "Ostrim preset", "kzpreset",
                                            std::string(kExportedPresetName), "Export preset");
  if (!path) return;
  // The dialog came in between, so earlier answers are not relied on: unsaved edits are tested
  // again, the selection is compared with the scan only now, and start_library_job repeats the
  // busy check.
  if (refuse_when_metadata_unsaved(state)) return;
  auto selected = selected_preset_or_message(state);
  if (!selected) return;
  if (preview) {
    start_library_job(state, library::RenderPresetPreview{selected->identity, selected->digest,
                                                          *path, state.views.preview_export_rate});
  } else {
    start_library_job(state, library::ExportPreset{selected->identity, selected->digest, *path});
  }
  // An empty slot means the job was refused. Otherwise the output path is kept with the job, since
  // the operation itself has been moved away.
  if (state.authoring_job) state.authoring_job->written = *path;
}

void restore_recipe(AppState& state, const AppAction& action) {
  if (refuse_when_metadata_unsaved(state) || refuse_when_busy(state)) return;
  auto selected = selected_preset_or_message(state);
  if (!selected) return;
  if (selected->identity.in_trash) {
    state.status_message = std::string(kRestoreBeforeRecipeText);
    return;
  }
  const auto& folder = state.library->state.folder;
  auto path = library::resolve_preset_path(folder->path, selected->identity);
  std::error_code error;
  // The error_code overload does not throw; a file system error counts as a missing file. The next
  // line then tells the two cases apart: a resolved path without a file, or a path that could not
  // be resolved.
  if (!path || !std::filesystem::is_regular_file(*path, error)) {
    state.status_message = path ? std::string(library::kChooseExistingPreset) : path.error();
    return;
  }
  // The variation form it rebuilds belongs to the variations window.
  const std::shared_ptr<LibraryVariationSource> variations = state.library->variations;
  if (!variations) {
    report_unavailable_action(state, action);
    return;
  }
  // The order matters: the form is rebuilt before the job starts, and its snapshot becomes the
  // pending one only if a job really holds the slot. A refused start therefore leaves no pending
  // form behind.
  variations->rebuild_form(state);
  start_library_job(state,
                    library::RestoreVariation{selected->identity, selected->digest,
                                              sound::begin_sound_edit_transaction(
                                                  *state.sound, std::string(kRestoreRecipeLabel))});
  if (state.authoring_job) variations->keep_pending_form(state);
}

void save_candidate(AppState& state) {
  if (refuse_when_busy(state)) return;
  // store_sound repeats this check and the busy one. Doing both here as well avoids materialising
  // a candidate that could not be stored anyway.
  if (auto folder = library::library_folder_or_error(state.library->state); !folder) {
    state.status_message = std::move(folder.error());
    return;
  }
  const std::shared_ptr<LibraryVariationSource> variations = state.library->variations;
  // Three outcomes: empty when there is no source or no candidate, an error when the candidate
  // could not be materialised, or the sound itself.
  auto candidate = variations ? variations->chosen_candidate(state) : std::nullopt;
  if (!candidate) {
    state.status_message = std::string(kGenerateCandidatesFirstText);
    return;
  }
  if (!*candidate) {
    state.status_message = std::move(candidate->error());
    return;
  }
  // Here an empty result is no failure: the candidate simply carries no recipe and is stored as a
  // plain sound. Only a recipe that exists but could not be built stops the save.
  auto recipe = variations->chosen_candidate_recipe(state);
  if (recipe && !*recipe) {
    state.status_message = std::move(recipe->error());
    return;
  }
  store_sound(
      state, std::move(**candidate),
      recipe ? std::optional<sound::BuiltVariationRecipe>(std::move(**recipe)) : std::nullopt);
}

void import_preset(AppState& state) {
  if (refuse_when_busy(state) || refuse_when_metadata_unsaved(state)) return;
  desktop::OpenDialogRequest request;
  request.filters.push_back({"Ostrim preset", {"kzpreset"}});
  request.title = "Import preset";
  const auto path = ask(state, state.open_dialog, request, kNoFileDialogPrefix);
  if (!path) return;
  start_library_job(state, library::ImportPortablePreset{*path});
}

void move_selected(AppState& state) {
  if (refuse_when_metadata_unsaved(state)) return;
  auto selected = selected_preset_or_message(state);
  if (!selected) return;
  // No direction is passed: the identity carries its in_trash flag into the operation, and a
  // preset in the trash is not refused here as it is in apply_preset.
  start_library_job(state, library::MovePreset{selected->identity, selected->digest});
}

void revert_metadata(AppState& state) {
  if (refuse_when_busy(state)) return;
  const auto& selected = state.library->selected;
  if (selected) {
    // The draft is refilled from the scan's entry, not from the selected copy. When the preset has
    // left the scan, or nothing is selected, control falls through and the editor describes the
    // open sound instead.
    if (auto found = library::find_library_preset(state.library->state, selected->identity)) {
      state.views.library.draft = draft_from_metadata(found->metadata);
      state.views.library.error_text.reset();
      state.library->metadata_unsaved = false;
      return;
    }
  }
  reset_metadata_editor(state);
}

library::LibraryJobServices library_services() {
  library::LibraryJobServices services;
  // The callback captures nothing, so the job gets no reference to the application state through
  // it.
  services.write_preview = [](const sound::SealedSoundDocument& document, std::uint32_t sample_rate,
                              const std::filesystem::path& output) -> library::LibraryResult<void> {
    return engine::write_preview_wav_file(document, sample_rate, output);
  };
  return services;
}

}  // namespace

MetadataDraft draft_from_metadata(const sound::Metadata& metadata) {
  MetadataDraft draft;
  draft.title = metadata.title;
  draft.description = metadata.description;
  for (std::size_t i = 0; i < metadata.tags.size(); ++i) {
    // The break goes between tags, not after the last: "bass" and "warm" become "bass\nwarm",
    // which metadata_from_draft splits back into the same two.
    if (i > 0) draft.tags_text.push_back('\n');
    draft.tags_text += metadata.tags[i];
  }
  draft.favorite = metadata.favorite;
  return draft;
}

tl::expected<sound::Metadata, std::string> metadata_from_draft(const MetadataDraft& draft) {
  sound::Metadata metadata;
  metadata.title = draft.title;
  metadata.description = draft.description;
  metadata.favorite = draft.favorite;
  std::string_view rest = draft.tags_text;
  // Example: "bass\r\n\nwarm" gives "bass" once its carriage return is cut, then an empty line
  // that is skipped, then "warm", which has no break and ends the loop.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line needs its own case: npos + 1 wraps to 0, so substr would return the same text
    // again and the loop would not end.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) metadata.tags.emplace_back(line);
  }
  if (auto valid = sound::validate_metadata(metadata); !valid) {
    return tl::unexpected(sound::fmt_sound_design_error(valid.error()));
  }
  return metadata;
}

bool library_job_running(const AppState& state) {
  // library_generation is what tells a library job from other jobs in the same slot;
  // start_library_job fills it.
  return state.authoring_job && state.authoring_job->library_generation.has_value();
}

void reset_metadata_editor(AppState& state) {
  LibraryPanelState& panel = state.views.library;
  panel.draft = MetadataDraft{};
  panel.draft.title = open_sound_name(state);
  // Runs on each reset, so a digest that no longer matches the open sound is dropped, and the
  // sound would have to be loaded again to count as a library sound.
  if (!open_sound_is_loaded_library_sound(state)) panel.loaded_digest.reset();
  panel.error_text.reset();
  state.library->selected.reset();
  state.library->metadata_unsaved = false;
}

bool open_sound_is_loaded_library_sound(const AppState& state) {
  const auto& loaded = state.views.library.loaded_digest;
  return loaded && *loaded == state.sound->current.identity();
}

void start_library_job(AppState& state, library::LibraryOperation operation) {
  // Handlers may have made this check already; it is repeated because some leave it to this
  // function, and filling the slot would replace a running job.
  if (refuse_when_busy(state)) return;
  auto folder = library::library_folder_or_error(state.library->state);
  if (!folder) {
    state.status_message = std::move(folder.error());
    return;
  }
  library::LibraryJobRequest request{std::move(operation), folder->path, state.budget, 0};
  // The generation is recorded as it stands at the start, so the job stays tied to the folder
  // setting it was made for.
  state.authoring_job.emplace(
      AuthoringJob{engine::spawn_library_lane_job(
                       state.lanes, kLibraryLane,
                       engine::LibraryLaneJob{std::move(request), library_services()}),
                   state.library->state.generation,
                   {}});
  if (engine::background_slot_is_occupied(state.authoring_job->handle)) {
    // A lane without room answers at once; such a job never ran.
    const std::lock_guard guard(state.authoring_job->handle.slot()->lock);
    // The pointer reaches into the slot's shared state, so it is read only while the lock is held.
    const auto* failure = std::get_if<engine::LibraryLaneOutcome::Failure>(
        &state.authoring_job->handle.slot()->state->kind);
    // Only the capacity text frees the slot at once. Any other early outcome stays there to be
    // collected like that of a job that ran.
    if (failure != nullptr && failure->message == engine::kBackgroundCapacityBusyText) {
      state.status_message = failure->message;
      state.authoring_job.reset();
      return;
    }
  }
  state.status_message = std::string(kPreparingLibraryText);
}

void point_library_at_folder_on_start(AppState& state, const std::filesystem::path& folder) {
  library::LibraryState& library = state.library->state;
  if (library.folder) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!library::set_library_folder(library, {folder, true})) return;
  // Scanned directly on the calling thread, without the job slot, so the entries are there when
  // this function returns.
  auto scan = library::scan_library_locked(folder);
  if (!scan) {
    state.status_message = std::move(scan.error());
    return;
  }
  // The generation is read after the folder was set, so the scan is accepted for the new folder
  // and not for the state before it.
  library::accept_library_scan(library, library.generation, std::move(*scan));
}

void point_library_at_chosen_folder(AppState& state, const std::filesystem::path& folder) {
  std::error_code error;
  // A path that cannot be examined counts as missing, and the folder in use stays set.
  if (!std::filesystem::is_directory(folder, error)) {
    state.status_message = std::string(library::kFolderMissing);
    return;
  }
  if (auto set = library::set_library_folder(state.library->state, {folder, false}); !set) {
    state.status_message = std::move(set.error());
    return;
  }
  // Only after the folder is set: the old selection named a preset of the previous folder. Unsaved
  // edits are dropped without asking, and a busy slot would refuse the rescan, so choose_folder
  // checks both before it calls.
  reset_metadata_editor(state);
  start_library_job(state, library::RefreshLibrary{});
}

void apply_library_dialog_action(AppState& state, AppAction action) {
  switch (action.kind()) {
    case Kind::ChooseLibraryFolder:
      choose_folder(state, app_action_payload<Kind::ChooseLibraryFolder>(action).then_save);
      return;
    case Kind::RefreshLibrary:
      if (refuse_when_metadata_unsaved(state)) return;
      start_library_job(state, library::RefreshLibrary{});
      return;
    case Kind::SelectLibraryPreset:
      select_preset(state, app_action_payload<Kind::SelectLibraryPreset>(action));
      return;
    case Kind::SaveSoundToLibrary: {
      // store_sound returns nothing, so the slot is compared before and after. Empty and then
      // filled means this action started the job; without the first test, a job already running
      // would be taken for it.
      const bool idle = !state.authoring_job.has_value();
      store_sound(state, state.sound->current);
      if (idle && state.authoring_job) state.views.library.storing_open_sound = true;
      return;
    }
    case Kind::SaveCandidateToLibrary:
      save_candidate(state);
      return;
    case Kind::SavePresetMetadata:
      save_metadata(state);
      return;
    case Kind::ApplyLibraryPreset:
      apply_preset(state);
      return;
    case Kind::ExportPresetPreview:
      export_selected(state, true);
      return;
    case Kind::RestorePresetRecipe:
      restore_recipe(state, action);
      return;
    case Kind::ImportPresetFile:
      import_preset(state);
      return;
    case Kind::ExportPresetFile:
      export_selected(state, false);
      return;
    case Kind::TrashLibraryPreset:
      move_selected(state);
      return;
    case Kind::RevertPresetMetadata:
      revert_metadata(state);
      return;
    case Kind::LeavePresetMetadata:
      if (refuse_when_busy(state) || refuse_when_metadata_unsaved(state)) return;
      reset_metadata_editor(state);
      return;
    default:
      // Reached when a caller routes a kind that is not listed above, which is a programming error
      // and not a user's mistake.
      throw base::InternalError("internal error: entered unreachable code: library action owner");
  }
}

}  // namespace veltrane::app
