// The workspace root, its column and monitor splits, the splitter over the
// kit's split-pane drag, and the pixel-aligned pane area.
#include "app/workbench/panels/workspace.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/ui/inputs/inputs.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

using ui::Rect;

constexpr std::string_view kCircuitPane = "workspace-circuit-pane";
constexpr std::string_view kMonitorPane = "workspace-monitor-pane";
constexpr std::string_view kInspectorPane = "workspace-inspector-pane";
constexpr float kInspectorMargin = 10.0f;

bool splits_width(SplitterSide side) {
  return side == SplitterSide::Left || side == SplitterSide::Right;
}

// The strip `size` long at `from` along the axis, from the sized side.
Rect pane_strip(Rect area, SplitterSide side, float from, float size) {
  // Distances count from the sized side, so Right and Bottom measure backwards. For an area from x
  // 0 to 1000, side Right, `from` 200 and `size` 8 give x 792 to 800. Nothing is clamped here.
  switch (side) {
    case SplitterSide::Left:
      return {{area.min.x + from, area.min.y}, {area.min.x + from + size, area.max.y}};
    case SplitterSide::Right:
      return {{area.max.x - from - size, area.min.y}, {area.max.x - from, area.max.y}};
    case SplitterSide::Top:
      return {{area.min.x, area.min.y + from}, {area.max.x, area.min.y + from + size}};
    case SplitterSide::Bottom:
      return {{area.min.x, area.max.y - from - size}, {area.max.x, area.max.y - from}};
  }
  return area;
}

// What is left of the area once `taken` is removed from the sized side. It is limited to the far
// edge, so the rectangle shrinks to nothing instead of turning inside out: x 0 to 100 with 120
// taken from the left gives 100 to 100.
Rect pane_rest(Rect area, SplitterSide side, float taken) {
  Rect r = area;
  switch (side) {
    case SplitterSide::Left:
      r.min.x = std::min(area.min.x + taken, area.max.x);
      break;
    case SplitterSide::Right:
      r.max.x = std::max(area.max.x - taken, area.min.x);
      break;
    case SplitterSide::Top:
      r.min.y = std::min(area.min.y + taken, area.max.y);
      break;
    case SplitterSide::Bottom:
      r.max.y = std::max(area.max.y - taken, area.min.y);
      break;
  }
  return r;
}

// The cast passes the side by number, so SplitterSide must keep the same values as kit::SplitSide.
kit::KitSplitPane kit_pane(const SplitterConfig& config) {
  return kit::KitSplitPane{0, config.default_size, config.min_size, config.other_min_size,
                           static_cast<kit::SplitSide>(config.side)};
}

// A missing, NaN or infinite value gives the fallback. Finite values pass unchanged, even negative
// ones, so limiting them to a range is left to later steps.
float stored_or(std::optional<float> value, float fallback) {
  return value && std::isfinite(*value) ? *value : fallback;
}

// A workspace pane: its surface filled, then its pane area.
void workspace_pane(ui::Ui& ui, Rect rect, std::string_view pane_id, const PaneDraw& content) {
  ui.scope(ui::Id::make(pane_id), rect, [&](ui::Ui& pane) {
    if (!pane.is_sizing_pass()) {
      pane.painter().rect_filled(rect, {}, kit::kit_theme_for_ui(pane).surface);
    }
    pane_area_show(pane, pane_id, rect, content);
  });
}

// The drawing function refers to the local `scope`, so it has to run before this function returns.
// Without a snapshot `draw` stays empty, which pane_area_show checks for, and only the surface is
// painted.
void monitor_pane(ui::Ui& ui, Rect rect, WorkspacePaneContents& contents,
                  app::FrameOutput& output) {
  std::optional<OutputScopeInput> scope = std::exchange(contents.monitor, std::nullopt);
  PaneDraw draw;
  if (scope) {
    draw = [&](ui::Ui& area, Rect bounds) {
      const ui::Response response =
          output_oscilloscope_show(area, *scope, bounds.width(), bounds.height());
      app::record_named_widget(output, "output-oscilloscope", response);
    };
  }
  workspace_pane(ui, rect, kMonitorPane, draw);
}

// The inspector's content, shown inside the region of the selection's
// details.
void show_selected_details_region(ui::Ui& ui, Rect inner, const PaneDraw& content) {
  ui.scope(ui::Id::make("selected-details"), inner, [&](ui::Ui& frame) { content(frame, inner); });
}

void inspector_pane(ui::Ui& ui, Rect rect, WorkspacePaneContents& contents,
                    app::FrameOutput& output) {
  std::optional<PaneDraw> inspector = std::exchange(contents.inspector, std::nullopt);
  PaneDraw draw;
  if (inspector) {
    draw = [&](ui::Ui& area, Rect bounds) {
      Rect inner{{bounds.min.x + kInspectorMargin, bounds.min.y + kInspectorMargin},
                 {bounds.max.x - kInspectorMargin, bounds.max.y - kInspectorMargin}};
      // A pane narrower than both margins would give a reversed rectangle. At 12 wide the left
      // edge lands on 10 and the right on 2, so the right is raised to 10 and the width becomes 0.
      inner.max.x = std::max(inner.max.x, inner.min.x);
      inner.max.y = std::max(inner.max.y, inner.min.y);
      show_selected_details_region(area, inner, *inspector);
      // Registers the whole pane area, margins included, so the recorded panel is larger than the
      // region the content draws in.
      const ui::Response bounds_response = area.ctx().interact(
          bounds, ui::Id::make("sound-module-inspector-bounds"), ui::Sense::hover());
      app::record_named_widget(output, "sound-module-inspector-panel", bounds_response);
    };
  }
  workspace_pane(ui, rect, kInspectorPane, draw);
}

// The monitor above the inspector, inside the column's own area.
void column_split(ui::Ui& ui, Rect rect, WorkspacePaneContents& contents,
                  app::FrameOutput& output) {
  ui.scope(ui::Id::make("workspace-column"), rect, [&](ui::Ui& column) {
    const float height = std::max(rect.height(), 0.0f);
    // A 700 high column gives 189; at 1000 the share would be 270 and is held at 210.
    const float fallback = std::round(std::clamp(0.27f * height, 170.0f, 210.0f));
    const ui::Id key = column.id().with(kMonitorHeightKey);
    float monitor = stored_or(column.ctx().memory().get_persisted<float>(key), fallback);
    // The finite check matters for a NaN height, which passes through the max, clamp and round
    // above; the default is then 240.
    const SplitterConfig config{kMonitorHeightKey,
                                std::isfinite(fallback) ? std::max(fallback, 48.0f) : 240.0f,
                                120.0f, 100.0f, SplitterSide::Top};
    const SplitterLayout layout = workspace_splitter_show(
        column, config, monitor,
        [&](ui::Ui& pane, Rect r) { monitor_pane(pane, r, contents, output); },
        [&](ui::Ui& pane, Rect r) { inspector_pane(pane, r, contents, output); });
    // Kept unclamped, so a height chosen in a tall window comes back.
    column.ctx().memory().insert_persisted(key, monitor);
    app::record_named_widget(output, "workspace-monitor-resize", layout.handle_response);
  });
}

}  // namespace

SplitterLayout workspace_splitter_show(ui::Ui& ui, const SplitterConfig& config, float& size,
                                       const PaneDraw& primary, const PaneDraw& secondary) {
  ui::Context& context = ui.ctx();
  const Rect max = ui.max_rect();
  // Takes the full width but only the height still free below what `ui` has already placed.
  const Rect area =
      ui.allocate({std::max(max.width(), 0.0f), std::max(max.max.y - ui.min_rect().max.y, 0.0f)});
  const ui::Id id = ui.id().with(config.id);
  const float length = splits_width(config.side) ? area.width() : area.height();
  // In an area shorter than the handle, the handle shrinks to the area's length.
  const float t = std::min(length, kSplitterHandle);
  const kit::KitSplitPane pane = kit_pane(config);
  const kit::SplitRange range = kit::split_pane_range(pane, length);
  const float wanted = std::isfinite(size) ? size : config.default_size;
  // Only this frame's layout is clamped; `size` keeps the user's choice. A size of 300 in a range
  // ending at 200 is laid out at 200, and returns to 300 when the range allows it.
  const float current = std::clamp(wanted, range.lo, range.hi);
  SplitterLayout layout;
  layout.minimum = range.lo;
  layout.maximum = range.hi;
  // The handle is tested where it stands before the drag is applied. The resize below then yields
  // the new size, so the panes follow the pointer within the same frame.
  layout.handle_response = context.interact(pane_strip(area, config.side, current, t),
                                            id.with("handle"), ui::Sense{true, true, false});
  const float chosen =
      kit::split_pane_resize(pane, ui, layout.handle_response, size, current, range);
  layout.primary = pane_strip(area, config.side, 0.0f, chosen);
  layout.handle = pane_strip(area, config.side, chosen, t);
  layout.secondary = pane_rest(area, config.side, chosen + t);
  ui.scope(id.with("primary"), layout.primary, [&](ui::Ui& pane_ui) {
    if (primary) primary(pane_ui, layout.primary);
  });
  ui.scope(id.with("secondary"), layout.secondary, [&](ui::Ui& pane_ui) {
    if (secondary) secondary(pane_ui, layout.secondary);
  });
  // Drawn after both panes and at the final handle strip, which can differ from the strip that was
  // tested for the drag.
  kit::kit_split_pane_divider(pane, ui, layout.handle_response, layout.handle,
                              kit::kit_theme_for_ui(ui));
  return layout;
}

Rect snap_pane_rect(Rect rect, float pixels_per_point) {
  const float p = pixels_per_point > 0.0f ? pixels_per_point : 1.0f;
  Rect snapped{{std::ceil(rect.min.x * p) / p, std::ceil(rect.min.y * p) / p},
               {std::floor(rect.max.x * p) / p, std::floor(rect.max.y * p) / p}};
  // A rectangle that covers no whole pixel comes out reversed: at scale 1, 3.2 to 3.8 gives 4 to
  // 3. It is made empty at 4.
  snapped.max.x = std::max(snapped.max.x, snapped.min.x);
  snapped.max.y = std::max(snapped.max.y, snapped.min.y);
  return snapped;
}

ui::Response pane_area_show(ui::Ui& ui, std::string_view pane_id, Rect rect,
                            const PaneDraw& content) {
  const Rect aligned = snap_pane_rect(rect, ui.ctx().viewport().pixels_per_point);
  ui.scope(ui::Id::make(pane_id), aligned, [&](ui::Ui& area) {
    if (content) content(area, aligned);
  });
  return ui.ctx().interact(aligned, ui.id().with(pane_id).with("bounds"), ui::Sense::hover());
}

void workspace_split_show(ui::Ui& ui, Rect rect, WorkspacePaneContents& contents,
                          app::FrameOutput& output) {
  const float width = std::max(rect.width(), 0.0f);
  const float column_default = std::round(std::clamp(0.23f * width, 256.0f, 304.0f));
  const float circuit_min = std::clamp(0.54f * width, 160.0f, 360.0f);
  ui.scope(ui::Id::make(kWorkspaceRootId), rect, [&](ui::Ui& root) {
    // The splitter sizes the circuit pane, while the kept value is the column's width, so the two
    // are converted through the length they share. A 1200 wide workspace shares 1192; a column of
    // 276 leaves 916 for the circuit. When the window grows, the column keeps its width and the
    // circuit gains the rest.
    const float shared = std::max(width - kSplitterHandle, 2.0f);
    // The floor of 240 keeps the bounds of the clamp below in order, as std::clamp requires. At
    // width 400 the circuit minimum is 216 and only 176 would remain, so the maximum becomes 240.
    const float column_max = std::max(width - circuit_min - kSplitterHandle, 240.0f);
    // The key depends on the root scope's id as well as the name; changing either one would lose
    // the widths already kept.
    const ui::Id key = root.id().with(kObservationWidthKey);
    const float stored = stored_or(root.ctx().memory().get_persisted<float>(key), column_default);
    const float column = std::clamp(stored, 240.0f, column_max);
    const float difference = shared - column;
    float circuit = std::isnan(difference) ? circuit_min : std::max(circuit_min, difference);
    // A reset of the handle restores this circuit size, chosen so that the column gets its default
    // width where the minimums allow it.
    const float fallback = std::max(std::max(circuit_min, shared - column_default), 48.0f);
    const SplitterConfig config{kObservationWidthKey, std::isfinite(fallback) ? fallback : 240.0f,
                                std::isfinite(circuit_min) ? std::max(circuit_min, 40.0f) : 140.0f,
                                240.0f, SplitterSide::Left};
    const SplitterLayout layout = workspace_splitter_show(
        root, config, circuit,
        [&](ui::Ui& pane, Rect r) {
          workspace_pane(pane, r, kCircuitPane,
                         std::exchange(contents.circuit, std::nullopt).value_or(PaneDraw{}));
        },
        [&](ui::Ui& pane, Rect r) { column_split(pane, r, contents, output); });
    // Stored every frame, also after a narrower window clamped it.
    const float chosen_circuit = layout.primary.width();
    // Uses the width laid out, not `circuit`, because the splitter leaves that variable alone when
    // it only clamps. The column thus keeps what was shown, unlike the monitor height, which keeps
    // what was chosen.
    root.ctx().memory().insert_persisted(key, std::max(shared - chosen_circuit, 240.0f));
    // One handle is recorded under two names, so both lookups lead to the same response.
    app::record_named_widget(output, "workspace-sidebar-resize", layout.handle_response);
    app::record_named_widget(output, "workbench-inspector-resize", layout.handle_response);
  });
}

}  // namespace veltrane::workbench
