// The sound workspace's panes: the circuit pane beside a column that holds
// the output monitor above the module inspector, with a draggable handle
// between each pair. The column width and the monitor height are kept in
// persisted GUI memory, so they survive restarts. The same splitter and
// pane area serve the library rail and the other pane hosts. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/state/shell/frame_output.hpp"
#include "app/workbench/panels/oscilloscope.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kWorkspaceRootId = "workspace-split-root";
inline constexpr std::string_view kObservationWidthKey = "workspace-observation-width-v2";
inline constexpr std::string_view kMonitorHeightKey = "workspace-monitor-height-v3";
inline constexpr float kSplitterHandle = 8.0f;

enum class SplitterSide : std::uint8_t { Left = 0, Right = 1, Top = 2, Bottom = 3 };

struct SplitterConfig {
  // Combined with the enclosing area's id into the splitter's id.
  std::string_view id;
  // The sized pane's size while none is known, and what a reset restores.
  float default_size = 240.0f;
  float min_size = 0.0f;
  float other_min_size = 0.0f;
  SplitterSide side = SplitterSide::Left;
};

// A pane draws into its area; it is given the area's rectangle.
using PaneDraw = std::function<void(ui::Ui&, ui::Rect)>;

// What the sound view hands the workspace each frame. Each content is taken
// out when its pane draws it, so it is drawn at most once; an absent one
// leaves its pane showing only its background.
struct WorkspacePaneContents {
  // The sound header and graph body.
  std::optional<PaneDraw> circuit;
  // The latest output scope snapshot of the host state.
  std::optional<OutputScopeInput> monitor;
  // The module inspector.
  std::optional<PaneDraw> inspector;
};

// What one splitter laid out this frame.
struct SplitterLayout {
  ui::Rect primary;
  ui::Rect handle;
  ui::Rect secondary;
  ui::Response handle_response;
  // The sized pane's drag range.
  float minimum = 0.0f;
  float maximum = 0.0f;
};

// One splitter over all the available size of `ui`. `size` is the sized
// pane's size as the user last chose it; it is written only by a drag or a
// reset (a double click) of the handle.
SplitterLayout workspace_splitter_show(ui::Ui& ui, const SplitterConfig& config, float& size,
                                       const PaneDraw& primary, const PaneDraw& secondary);

// `rect` snapped inward to whole physical pixels at `pixels_per_point`.
ui::Rect snap_pane_rect(ui::Rect rect, float pixels_per_point);

// Draws `content` (when given) in a child area over `rect` snapped to
// physical pixels, named by `pane_id`; returns the hover response of the
// snapped rectangle, registered as `pane_id` + "bounds".
ui::Response pane_area_show(ui::Ui& ui, std::string_view pane_id, ui::Rect rect,
                            const PaneDraw& content);

// Lays the workspace out in `rect` and draws the three panes; the handles
// and panes record their names into `output`.
void workspace_split_show(ui::Ui& ui, ui::Rect rect, WorkspacePaneContents& contents,
                          app::FrameOutput& output);

}  // namespace veltrane::workbench
