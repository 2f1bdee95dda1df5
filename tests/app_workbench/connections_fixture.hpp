// Draws the connections window for one patch and its edit session through
// the headless driver, keeping the canvas state, the inspector state and the
// last frame's edits for the test to read.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/workbench/graph/window.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/headless/headless_driver.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::workbench::testing {

struct ConnectionsFixture {
  // Admits `patch` into a new session; throws when it is refused.
  explicit ConnectionsFixture(synth::Patch patch);

  sound::SoundEditSession session;
  synth::Patch document_patch;
  std::unique_ptr<synth::Patch> preview;  // shown instead of the document's patch when set
  GraphCanvasState state;
  ConnectionsInspectorState inspector;
  GraphCanvasHooks hooks;
  bool view_only = false;
  bool audio_live = false;
  bool reduced_motion = false;
  ui::Vec2 window_size{1000.0f, 700.0f};
  // Everything the last frame pushed; replaced by each frame.
  WorkbenchFrameEdits last_edits;
  // Every labelled edit of all frames, in push order.
  std::vector<WorkbenchIntent::LabelledEdit> labelled;
  ui::HeadlessUi headless;

  ConnectionsWindowContext window_context() const;
  void frame(std::vector<ui::InputEvent> events = {});
  void settle();
  ui::DriverResult click(std::string_view name);
  // Press on `from`, move over `to` in steps, release there.
  ui::DriverResult drag(std::string_view from, std::string_view to);
  void drag_points(ui::Vec2 from, ui::Vec2 to);
  void press_secondary(ui::Vec2 at);
  ui::Rect rect_of(std::string_view name) const;
  bool has_widget(std::string_view name) const;
  // The last frame's shapes of every layer, bottom first.
  std::vector<ui::ClippedShape> shapes() const;

 private:
  void draw(ui::Context& context);
  void collect();
};

}  // namespace veltrane::workbench::testing
