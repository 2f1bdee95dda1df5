// The once-a-frame poll of the program's background authoring job, apart
// from the authoring work itself so that the frame's default seams name only
// the state.
#pragma once

namespace veltrane::app {

struct AppState;

// Once a frame before drawing: takes a finished result out of the job slot
// and applies it; a job still running stays where it is.
void poll_authoring_job_result(AppState& state);

}  // namespace veltrane::app
