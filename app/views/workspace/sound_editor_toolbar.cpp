/*
 * Runs a caller's strip content, telling it whether the width is below 1320 points, then records a
 * hover-only widget over the area used.
 */
#include "app/views/workspace/sound_editor_toolbar.hpp"

namespace veltrane::app {

bool sound_editor_toolbar_narrow(float available) { return available < 1320.0f; }

void sound_editor_toolbar_show(ui::Ui& ui, FrameOutput& output,
                               const std::function<void(ui::Ui&, bool)>& content) {
  const bool narrow = sound_editor_toolbar_narrow(ui.max_rect().width());
  ui::Rect used;
  ui.scope([&](ui::Ui& strip) {
    content(strip, narrow);
    // Read after the content has run, when the rect covers what was placed.
    used = strip.min_rect();
  });
  const ui::Response response =
      ui.ctx().interact(used, ui.id().with("transport-toolbar"), ui::Sense::hover());
  record_named_widget(output, "transport-toolbar", response);
}

}  // namespace veltrane::app
