/*
 * Starts design edits as the background authoring job and installs what finished jobs bring back.
 * run_design_edit_job fills state.authoring_job; poll_authoring_job_result empties it once the
 * lane has left an outcome, then has that outcome read into a result kind and applied. Edited
 * designs, library sounds and whole replaced designs meet in commit_sound_to_session, whose order
 * is currency check, playback handoff, commit. Drafts and views are touched after that commit,
 * because they describe the document the session then holds.
 */
#include "app/program_state/authoring.hpp"

#include <mutex>
#include <type_traits>
#include <utility>

#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_editor_state.hpp"
#include "app/program_state/sound_edits.hpp"

namespace veltrane::app {
namespace {

using Result = AuthoringJobResult;

void report_variations_unavailable(AppState& state, std::string_view kind) {
  state.status_message = std::string(kind) + " is not available in this build";
}

void clear_pending_variation_baselines(AppState& state) {
  if (state.variation_results) state.variation_results->clear_pending_baselines(state);
}

// The lane refuses a job it has no worker for by leaving its text in the
// new slot at once; such a job never ran.
std::optional<std::string> take_lane_refusal(std::optional<AuthoringJob>& job) {
  // An empty slot means the job was accepted and is still running. An occupied one is no proof of
  // refusal, since a quick job may already have finished, so the outcome itself is looked at.
  if (!engine::background_slot_is_occupied(job->handle)) return std::nullopt;
  {
    // The guard lives in its own block so that the lock is released before job.reset() below
    // destroys the handle through which the slot is held.
    const std::lock_guard guard(job->handle.slot()->lock);
    const auto* failure =
        std::get_if<engine::LibraryLaneOutcome::Failure>(&job->handle.slot()->state->kind);
    // Just the capacity text counts as a refusal. Another failure, or a real outcome, stays in the
    // slot and the job is kept for the next poll.
    if (failure == nullptr || failure->message != engine::kBackgroundCapacityBusyText) {
      return std::nullopt;
    }
  }
  std::string text = std::string(engine::kBackgroundCapacityBusyText);
  job.reset();
  return text;
}

// Failed and DesignApplied end alike: the drafts go, then the status tells
// the failure or whether the document changed.
void finish_design_result(AppState& state, CommitOutcome outcome) {
  clear_editor_drafts_after_design_change(state);
  if (!outcome) {
    state.status_message = std::move(outcome.error());
    return;
  }
  if (!*outcome) {
    state.status_message = std::string(kDesignUnchangedText);
    return;
  }
  refresh_session_after_design_change(state);
  state.status_message = std::string(sound::sound_history_undo_count(*state.sound) > 0
                                         ? kDesignAppliedText
                                         : kDesignAppliedHistoryFullText);
}

void apply_library_sound(AppState& state, sound::AuthoringResult result) {
  CommitOutcome committed = commit_sound_to_session(state, std::move(result));
  // Returning here, before the drafts are cleared, keeps the user's drafts when a library sound is
  // refused; finish_design_result clears them even then.
  if (!committed) {
    state.status_message = std::move(committed.error());
    return;
  }
  clear_editor_drafts_after_design_change(state);
  // The library sound last loaded is the open sound as it stands now.
  state.views.library.loaded_digest = state.sound->current.identity();
  // The open sound is now the selected entry, shown by its title while its
  // document keeps the name it has now.
  if (const auto& entry = state.library->selected) {
    state.views.library.loaded = LoadedSound{entry->metadata.title, open_sound_document_name(state),
                                             std::nullopt, entry->identity.name};
  }
  state.views.editor_page = SoundEditorPage::Graph;
  if (*committed) {
    // Another sound in place of this one: its modules are placed afresh.
    state.sound_editor->view.body_canvas.place_afresh = true;
    refresh_session_after_design_change(state);
    state.status_message = std::string(kLibrarySoundAppliedText);
  } else {
    state.status_message = std::string(kLibrarySoundMatchesText);
  }
}

// Installs a finished library operation: the scan first, then the selection, then the title shown
// for the open sound, since both later steps look entries up in the state the scan has just
// updated.
void apply_library_update(AppState& state, Result::LibraryUpdated update, bool stored_open_sound) {
  AuthoringLibrary& library = *state.library;
  // A job started at generation 4 that ends when the library is at 5 worked on an outdated library
  // state, so its scan, selection and text are dropped together.
  if (update.generation != library.state.generation) {
    state.status_message = std::string(kLibraryFolderChangedText);
    return;
  }
  if (update.scan) library::accept_library_scan(library.state, update.generation, *update.scan);
  // The entry being edited keeps its unsaved metadata and its selection.
  const bool editing = library.selected && library.metadata_unsaved;
  // A requested entry that the scan lacks clears the selection. While metadata is unsaved, neither
  // branch runs for a request, so the selection stands as it is.
  if (update.select && !editing) {
    auto found = library::find_library_preset(library.state, *update.select);
    if (found) {
      library.selected = std::move(*found);
    } else {
      library.selected.reset();
    }
  } else if (!update.select && library.selected) {
    // The selected entry as the new scan shows it.
    if (auto found = library::find_library_preset(library.state, library.selected->identity)) {
      // Without a match the earlier copy of the entry stays selected, unlike a requested entry
      // that is missing.
      library.selected = std::move(*found);
    }
  }
  // The open sound stored as a new library sound is that entry now; an entry
  // the open sound came from keeps its title as the scan shows it.
  std::optional<LoadedSound>& loaded = state.views.library.loaded;
  if (stored_open_sound && update.select) {
    if (auto found = library::find_library_preset(library.state, *update.select)) {
      loaded = LoadedSound{found->metadata.title, open_sound_document_name(state), std::nullopt,
                           found->identity.name};
    }
  } else if (loaded && loaded->user_entry) {
    if (auto found = library::find_library_preset(library.state, {*loaded->user_entry, false})) {
      loaded->title = found->metadata.title;
    }
  }
  state.status_message = std::move(update.text);
}

// Translates a library outcome by its type, moving its parts out. The job supplies what the
// outcome lacks: the generation that apply_library_update compares and the path written by an
// export.
Result library_result(const AuthoringJob& job, library::LibraryJobResult result) {
  const std::uint64_t generation = job.library_generation.value_or(0);
  return std::visit(
      [&](auto& outcome) -> Result {
        using T = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<T, library::LibraryChanged>) {
          return Result{Result::LibraryUpdated{generation, std::move(outcome.scan),
                                               std::move(outcome.identity),
                                               std::move(outcome.message)}};
        } else if constexpr (std::is_same_v<T, library::SoundPrepared>) {
          // A sound with fresh identities replaces the open one through a commit, while a bound
          // recipe goes to the variation state. std::get throws if the outcome holds neither of
          // the two.
          if (auto* fresh = std::get_if<sound::FreshRenumbering>(&outcome.sound)) {
            return Result{Result::LibrarySoundApplied{std::move(fresh->result)}};
          }
          return Result{Result::RecipeRestored{
              std::get<sound::BoundRecipeRestore>(std::move(outcome.sound))}};
        } else if constexpr (std::is_same_v<T, library::Done>) {
          return Result{Result::Exported{job.written}};
        } else {
          // A library operation that failed changed no sound: the drafts stay.
          return Result{Result::Message{std::move(outcome.text)}};
        }
      },
      result.outcome);
}

}  // namespace

bool install_authored_design(AppState& state, sound::Authored<sound::AuthoringResult> authored,
                             std::string done) {
  // Both refusals return before the drafts are cleared, so a design that was not installed costs
  // the user no draft.
  if (!authored) {
    state.status_message = sound::fmt_authoring_error(authored.error());
    return false;
  }
  CommitOutcome committed = commit_sound_to_session(state, std::move(*authored));
  if (!committed) {
    state.status_message = std::move(committed.error());
    return false;
  }
  clear_editor_drafts_after_design_change(state);
  refresh_session_after_design_change(state);
  state.status_message = std::move(done);
  return true;
}

CommitOutcome commit_sound_to_session(AppState& state, sound::AuthoringResult result) {
  // This check comes before the handoff so that playback is not given a sound which the session
  // would then refuse as stale.
  if (!sound::authoring_result_is_current(*state.sound, result)) {
    return tl::unexpected(sound::fmt_authoring_error(
        sound::AuthoringError{sound::AuthoringError::StaleTransaction{}}));
  }
  // A result without a document has nothing for playback and goes straight to the commit. The
  // handoff reads the document before the commit below moves the result away.
  if (result.document) {
    if (auto handed = hand_sound_to_playback_session(state, *result.document); !handed) {
      return tl::unexpected(std::move(handed.error()));
    }
  }
  auto committed = sound::commit_sound_edit_transaction(*state.sound, std::move(result));
  if (!committed) return tl::unexpected(sound::fmt_authoring_error(committed.error()));
  return *committed;
}

void clear_document_draft_maps(AppState& state) { clear_all_editor_drafts(state.drafts); }

void clear_editor_drafts_after_design_change(AppState& state) { clear_document_draft_maps(state); }

DesignEditRequest capture_design_edit_request(const AppState& state, std::string_view label,
                                              std::vector<sound::DesignEdit> edits) {
  const sound::SoundEditSession& session = *state.sound;
  return DesignEditRequest{
      sound::begin_sound_edit_transaction(session, label),
      session.history.share(),
      HistoryPosition{session.history->entries.size(), session.history->redo.size()},
      state.replay_binding,
      std::move(edits),
      {}};
}

void run_design_edit_job(AppState& state, std::string label, std::vector<sound::DesignEdit> edits) {
  // The slot stays engaged until the poll empties it, so a job that has finished but has not been
  // polled still blocks a new one.
  if (state.authoring_job) {
    state.status_message = std::string(kWaitForDesignText);
    return;
  }
  DesignEditRequest request = capture_design_edit_request(state, label, std::move(edits));
  // No library generation is set, which makes authoring_job_result read a failure of this job as
  // Failed, and that clears the drafts.
  state.authoring_job.emplace(AuthoringJob{
      engine::spawn_design_lane_job(
          state.lanes, kDesignLane,
          engine::DesignLaneJob{std::move(request.transaction), std::move(request.edits),
                                std::move(request.history_handle),
                                std::move(request.replay_binding)}),
      std::nullopt,
      {}});
  // Asked at once, because a refusal left in the slot would reach the poll as Failed and clear the
  // drafts for an edit that never ran.
  if (auto refused = take_lane_refusal(state.authoring_job)) {
    state.status_message = std::move(*refused);
    return;
  }
  state.status_message = std::string(kPreparingDesignText);
}

AuthoringJobResult authoring_job_result(const AuthoringJob& job,
                                        engine::LibraryLaneOutcome outcome) {
  using Outcome = engine::LibraryLaneOutcome;
  return std::visit(
      [&](auto& kind) -> Result {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, Outcome::Library>) {
          return library_result(job, std::move(kind.result));
        } else if constexpr (std::is_same_v<T, Outcome::DesignResult>) {
          return Result{Result::DesignApplied{std::move(kind.result)}};
        } else if constexpr (std::is_same_v<T, Outcome::VariationCandidates>) {
          return Result{Result::VariationsGenerated{std::move(kind.batch)}};
        } else if (job.library_generation) {
          return Result{Result::Message{std::move(kind.message)}};
        } else {
          return Result{Result::Failed{std::move(kind.message)}};
        }
      },
      outcome.kind);
}

void apply_authoring_job_result(AppState& state, AuthoringJobResult result) {
  // Taken and lowered for whatever result arrives, so a flag raised for one store that failed
  // cannot mark a later library update as the stored open sound.
  const bool stored_open_sound = std::exchange(state.views.library.storing_open_sound, false);
  std::visit(
      [&](auto& kind) {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, Result::Failed>) {
          clear_pending_variation_baselines(state);
          finish_design_result(state, tl::unexpected(std::move(kind.text)));
        } else if constexpr (std::is_same_v<T, Result::Message>) {
          clear_pending_variation_baselines(state);
          state.status_message = std::move(kind.text);
        } else if constexpr (std::is_same_v<T, Result::DesignApplied>) {
          // Asked before the commit, while state.sound->current is still the design the result
          // would replace. A refusal commits nothing and ends as a failed edit does.
          if (auto refused = unplayable_design_refusal(state.sound->current, kind.result)) {
            finish_design_result(state, tl::unexpected(std::move(*refused)));
          } else {
            finish_design_result(state, commit_sound_to_session(state, std::move(kind.result)));
          }
        } else if constexpr (std::is_same_v<T, Result::VariationsGenerated>) {
          if (state.variation_results) {
            state.variation_results->generated(state, std::move(kind));
          } else {
            report_variations_unavailable(state, "VariationsGenerated");
          }
        } else if constexpr (std::is_same_v<T, Result::RecipeRestored>) {
          if (state.variation_results) {
            state.variation_results->restored(state, std::move(kind));
          } else {
            report_variations_unavailable(state, "RecipeRestored");
          }
        } else if constexpr (std::is_same_v<T, Result::LibrarySoundApplied>) {
          apply_library_sound(state, std::move(kind.result));
        } else if constexpr (std::is_same_v<T, Result::LibraryUpdated>) {
          apply_library_update(state, std::move(kind), stored_open_sound);
        } else {
          state.status_message = std::string(kExportedPrefix) + kind.path.string();
        }
      },
      result.kind);
}

void poll_authoring_job_result(AppState& state) {
  if (!state.authoring_job || !engine::background_slot_is_occupied(state.authoring_job->handle)) {
    return;
  }
  // The job is moved out and the optional reset before the result is applied, so code reached from
  // there finds no job running. The local job must outlive the handle moved below, as its
  // generation and path are still read.
  AuthoringJob job = std::move(*state.authoring_job);
  state.authoring_job.reset();
  engine::LibraryLaneOutcome outcome = engine::wait_background_slot_result(std::move(job.handle));
  apply_authoring_job_result(state, authoring_job_result(job, std::move(outcome)));
}

}  // namespace veltrane::app
