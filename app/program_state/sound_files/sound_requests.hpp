// What the frame's default seams ask of the sound files: a sound-open
// request and the short preview render. Names only the state, so the seams
// do not see the files' code.
#pragma once

#include <optional>
#include <string>

#include "app/state/app_records.hpp"

namespace veltrane::app {

struct AppState;

// An empty path asks for a new sound. Carried out now when the sound has no
// unsaved changes, otherwise kept (replacing one kept before), which shows
// the unsaved-sound prompt.
void open_sound_request(AppState& state, OpenSoundRequest request);

// "Exported " and the path, or the failure's text, once the preview render
// ended; the job is taken then.
std::optional<std::string> take_finished_preview(AppState& state);
// Whether the preview render is still running.
bool preview_render_running(const AppState& state);

}  // namespace veltrane::app
