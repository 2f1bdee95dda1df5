/*
 * Commits an authored result in three steps that stop at the first refusal, so playback is asked
 * before the session's document moves.
 */
#include "app/program/state/authoring.hpp"

#include <utility>

#include "app/program/state/sound_edits.hpp"

namespace veltrane::app {

CommitOutcome commit_sound_to_session(AppState& state, sound::AuthoringResult result) {
  if (!sound::authoring_result_is_current(state.sound, result)) {
    return tl::unexpected(sound::fmt_authoring_error(
        sound::AuthoringError{sound::AuthoringError::StaleTransaction{}}));
  }
  // A result without a document has no sound to hand over and goes straight to the commit, whose
  // bool says whether the document changed.
  if (result.document) {
    if (auto handed = hand_sound_to_playback_session(state, *result.document); !handed) {
      return tl::unexpected(std::move(handed.error()));
    }
  }
  auto committed = sound::commit_sound_edit_transaction(state.sound, std::move(result));
  if (!committed) return tl::unexpected(sound::fmt_authoring_error(committed.error()));
  return *committed;
}

void clear_editor_drafts_after_design_change(AppState& state) {
  clear_all_editor_drafts(state.drafts);
}

}  // namespace veltrane::app
