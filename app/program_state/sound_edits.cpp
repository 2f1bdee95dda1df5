/*
 * Changes the current sound through transactions on its edit session and, except for the
 * whole-patch replacement, brings playback into step. Both kinds of edit batch share one path:
 * apply the edits, refuse a result the modular host cannot play, commit, and republish if the
 * document changed. Undo and redo offer the restored document to the engine first and move the
 * history only when it is accepted.
 */
#include "app/program_state/sound_edits.hpp"

#include <optional>
#include <utility>

#include "app/program_state/app_state.hpp"
#include "app/program_state/authoring.hpp"
#include "core/storage/storage_error.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "engine/service/engine_client.hpp"

namespace veltrane::app {
namespace {

tl::expected<bool, std::string> apply_edits_in(AppState& state,
                                               sound::SoundEditTransaction transaction,
                                               std::span<const sound::DesignEdit> edits) {
  auto result = sound::apply_sound_edits(std::move(transaction), edits);
  if (!result) return tl::unexpected(sound::fmt_authoring_error(result.error()));
  // Checked before the commit, because a refusal must leave the session's document and history as
  // they were.
  if (auto refused = unplayable_design_refusal(state.sound->current, *result)) {
    return tl::unexpected(std::move(*refused));
  }
  CommitOutcome committed = commit_sound_to_session(state, std::move(*result));
  // The outcome being present only says that no error occurred. A commit that yields false changed
  // nothing, so there is nothing to publish.
  if (committed && *committed) resubmit_sound_if_session_active(state);
  return committed;
}

bool move_history(AppState& state, bool undo) {
  // Peeking leaves the history where it is, so the engine can still refuse the document. When the
  // peek is empty the engine is not asked and the history call below decides alone.
  const std::optional<sound::SealedSoundDocument> restored =
      undo ? sound::peek_undo_document(*state.sound) : sound::peek_redo_document(*state.sound);
  if (restored) {
    if (auto handed = hand_sound_to_playback_session(state, *restored); !handed) {
      state.status_message = std::move(handed.error());
      return false;
    }
  }
  const bool moved =
      undo ? sound::sound_history_undo(*state.sound) : sound::sound_history_redo(*state.sound);
  if (!moved) return false;
  resubmit_sound_if_session_active(state);
  state.status_message = std::string(undo ? kUndoAppliedText : kRedoAppliedText);
  return true;
}

}  // namespace

std::optional<std::string> unplayable_design_refusal(const sound::SealedSoundDocument& current,
                                                     const sound::AuthoringResult& result) {
  if (!result.document || !current.patch() || !result.document->patch()) return std::nullopt;
  // Of the four combinations, only "admitted before, not admitted after" reaches the refusal
  // below.
  if (!synth::modular_host_admits(*current.patch()) ||
      synth::modular_host_admits(*result.document->patch())) {
    return std::nullopt;
  }
  return std::string(
      storage::error_text(storage::SynthesisStorageError(storage::UnsupportedInstrument{})));
}

tl::expected<void, std::string> hand_sound_to_playback_session(
    AppState& state, const sound::SealedSoundDocument& next) {
  return state.client().admit_live_sound_edit(state.sound->current, next);
}

void resubmit_sound_if_session_active(AppState& state) {
  engine::EngineClient client = state.client();
  const engine::PlaybackSessionState snapshot = client.snapshot_session_state();
  // Either flag is enough: a recording without running audio still gets the new document.
  if (!snapshot.audio_running && !snapshot.recording) return;
  client.publish_session_state(state.sound->current, state.sound->revision, true);
}

sound::Authored<bool> acceptance_apply_labelled_edit(sound::SoundEditSession& session,
                                                     std::string_view label,
                                                     const synth::Patch& patch) {
  auto result = sound::apply_patch_keeping_effects(
      sound::begin_sound_edit_transaction(session, label), patch);
  if (!result) return tl::unexpected(std::move(result.error()));
  return sound::commit_sound_edit_transaction(session, std::move(*result));
}

tl::expected<bool, std::string> apply_labelled_sound_edits(
    AppState& state, std::string_view label, std::span<const sound::DesignEdit> edits) {
  return apply_edits_in(state, sound::begin_sound_edit_transaction(*state.sound, label), edits);
}

tl::expected<bool, std::string> apply_sound_edits_at_revision(
    AppState& state, std::string_view label, std::span<const sound::DesignEdit> edits,
    std::uint64_t base_revision) {
  sound::SoundEditTransaction transaction =
      sound::begin_sound_edit_transaction(*state.sound, label);
  // A new transaction belongs to the session as it stands now; putting the caller's revision in
  // its place is what lets an outdated batch be noticed. Edits prepared at revision 7 and applied
  // when the session is at 9 carry 7 and are refused.
  transaction.base_revision = base_revision;
  return apply_edits_in(state, std::move(transaction), edits);
}

bool undo_sound_edit(AppState& state) { return move_history(state, true); }
bool redo_sound_edit(AppState& state) { return move_history(state, false); }

}  // namespace veltrane::app
