// Whether the current sound has an edit not yet applied to its session:
// what the acceptance runs check before they claim the editor untouched.
#pragma once

namespace veltrane::app {

struct AppState;

// True while a transaction opened on the sound's session is still out with
// a background job, or while the inspector, the effect pages or the sound's
// name field hold a typed value not yet applied.
bool acceptance_pending_edits(const AppState& state);

}  // namespace veltrane::app
