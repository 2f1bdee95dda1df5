// The sound editor's state for the current sound: what its views keep
// between frames and the preview render running in the background. A newly
// opened or created sound starts from a fresh record. GUI thread.
#pragma once

#include <optional>

#include "app/views/workspace/sound_editor_view.hpp"
#include "engine/lanes/lane_jobs.hpp"

namespace veltrane::app {

struct SoundEditorState {
  SoundEditorViewState view;
  // The short preview render; none while none runs.
  std::optional<engine::PreviewExportHandle> preview_job;
};

}  // namespace veltrane::app
