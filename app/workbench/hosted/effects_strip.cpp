// The hosted circuit area: the circuit above, the output effects strip
// below, one vertical split whose strip size lives in GUI memory.
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/workbench/hosted/hosted_panels.hpp"
#include "app/workbench/hosted/hosted_support.hpp"
#include "kit/ui/inputs/inputs.hpp"

namespace veltrane::workbench {

float effects_strip_size(std::optional<float> stored, float height) noexcept {
  const float wanted = stored && std::isfinite(*stored) ? *stored : kEffectsStripDefault;
  const float room = std::max(height - kEffectsStripDivider, 0.0f);
  if (room >= kEffectsStripMinimum + kEffectsStripOtherMinimum) {
    return std::clamp(wanted, kEffectsStripMinimum, room - kEffectsStripOtherMinimum);
  }
  // Too small for both minimums: the panes share it in their ratio.
  return room * kEffectsStripMinimum / (kEffectsStripMinimum + kEffectsStripOtherMinimum);
}

void circuit_effects_split_show(ui::Ui& ui, float height, WorkbenchFrameEdits& edits,
                                const ui::UiBody& circuit, const ui::UiBody& effects) {
  ui::Context& context = ui.ctx();
  const ui::Id key = ui::Id::make("workbench-effects-height");
  float size = effects_strip_size(context.memory().get_temp<float>(key), height);
  kit::KitSplitPane pane;
  pane.id_salt = key.value();
  pane.default_size = kEffectsStripDefault;
  pane.min_primary = kEffectsStripMinimum;
  pane.min_secondary = kEffectsStripOtherMinimum;
  pane.side = kit::SplitSide::Bottom;
  const float width = std::max(ui.max_rect().width(), 0.0f);
  const ui::Rect area = ui.allocate({width, std::max(height, 0.0f)});
  ui::Id split_id;
  ui.scope(ui::Id::make("workbench-circuit-split"), area, [&](ui::Ui& inner) {
    split_id = inner.id().with(pane.id_salt);
    kit::kit_split_pane_show(inner, pane, size, effects, circuit);
  });
  size = effects_strip_size(size, height);
  context.memory().insert_temp(key, size);
  // The divider the split drew, at the strip's top edge.
  const float divider = std::min(area.height(), kEffectsStripDivider);
  ui::Response handle;
  handle.id = split_id.with("handle");
  handle.rect = {{area.min.x, area.max.y - size - divider}, {area.max.x, area.max.y - size}};
  handle.interact_rect = handle.rect.intersect(ui.clip_rect());
  record_named_widget(edits, "workbench-output-effects-resize", handle);
}

}  // namespace veltrane::workbench
