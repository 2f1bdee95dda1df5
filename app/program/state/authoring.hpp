// The road every authored change of the current sound takes into the
// application: the result is checked against the session, its sound handed
// to the playback session, then committed; and the editor drafts that a
// changed document makes meaningless are emptied. GUI thread only.
#pragma once

#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/program/state/app_state.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::app {

// True when the document changed; otherwise the text to show.
using CommitOutcome = tl::expected<bool, std::string>;

// Refuses a result the session no longer accepts (the editing model's stale
// text), hands a changed sound to the playback session first (its refusal
// is the outcome and nothing is committed), then commits it: the document,
// revision and history move together.
CommitOutcome commit_sound_to_session(AppState& state, sound::AuthoringResult result);

// Empties every editor draft store, resets the draft selection and advances
// the draft generation.
void clear_editor_drafts_after_design_change(AppState& state);

}  // namespace veltrane::app
