// The small operations that change the current sound through its editing
// session and keep the playback session in step: a labelled batch of
// edits, a batch prepared against a known revision, a whole replacement
// patch, and undo and redo. They keep no state of their own. GUI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::app {

struct AppState;

inline constexpr std::string_view kUndoAppliedText = "Undo applied";
inline constexpr std::string_view kRedoAppliedText = "Redo applied";

// Offers `next` to the running audio as the successor of the current
// document; without live audio nothing is prepared. The engine's refusal
// text is returned unchanged.
tl::expected<void, std::string> hand_sound_to_playback_session(
    AppState& state, const sound::SealedSoundDocument& next);

// The reason a design edit is refused when it would turn a sound the
// modular host plays into one it cannot (a rendering it does not hold yet);
// none otherwise, and none for a sound that was already unplayable.
std::optional<std::string> unplayable_design_refusal(const sound::SealedSoundDocument& current,
                                                     const sound::AuthoringResult& result);

// While audio or a recording runs, publishes the current document with the
// session's revision to the playback session; otherwise does nothing.
void resubmit_sound_if_session_active(AppState& state);
// The same operation under the name the design-edit roads use.
inline void refresh_session_after_design_change(AppState& state) {
  resubmit_sound_if_session_active(state);
}

// Replaces the sound's patch (its effects kept) as one labelled step of the
// session alone; the playback session is not told.
sound::Authored<bool> acceptance_apply_labelled_edit(sound::SoundEditSession& session,
                                                     std::string_view label,
                                                     const synth::Patch& patch);

// The edits as one transaction: the first failing edit refuses the whole
// batch and nothing changes. A committed change is republished to running
// audio. True when the document changed; otherwise the text to show.
tl::expected<bool, std::string> apply_labelled_sound_edits(
    AppState& state, std::string_view label, std::span<const sound::DesignEdit> edits);
// As above, for edits prepared against `base_revision`: refused as stale
// once the sound has moved on since.
tl::expected<bool, std::string> apply_sound_edits_at_revision(
    AppState& state, std::string_view label, std::span<const sound::DesignEdit> edits,
    std::uint64_t base_revision);

// Hands the document the step restores to the playback session before the
// history moves; a refusal becomes the status and nothing moves. True when
// the step was taken ("Undo applied" / "Redo applied").
bool undo_sound_edit(AppState& state);
bool redo_sound_edit(AppState& state);

}  // namespace veltrane::app
