// The connection draft: two clicks, or a press, drag and release, join an
// output to an input (a cable) or to a parameter jack (a modulation), or move
// one end of an existing cable or modulation. A finished draft leaves as one
// labelled edit "Graph connection"; the document is never touched here.
#pragma once

#include <optional>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/geometry.hpp"

namespace veltrane::ui {
class Painter;
class Ui;
}  // namespace veltrane::ui

namespace veltrane::workbench {

inline constexpr std::string_view kGraphConnectionLabel = "Graph connection";

// What the module layers saw this frame; each entry is none at the start.
struct PortGestureSummary {
  PortRef clicked;
  PortRef drag_started;
  PortRef hovered;
};

// The end of the draft that stays put; none without a draft or for an index
// out of range.
PortRef draft_end_of(const GraphCanvasState& state, const synth::Patch& patch);
bool is_compatible_drop(const GraphCanvasState& state, const PortRef& port);
void end_connection_draft(GraphCanvasState& state);

// `session`, when given, guards edits that address links by index.
void run_connection_draft_gesture(GraphCanvasState& state, const PortRef& chosen,
                                  const synth::Patch& patch, WorkbenchFrameEdits& edits,
                                  const sound::SoundEditSession* session = nullptr);
// Once per frame after every module is drawn.
void finish_port_gesture(ui::Ui& ui, GraphCanvasState& state, const synth::Patch& patch,
                         WorkbenchFrameEdits& edits, const PortGestureSummary& summary,
                         bool latched, bool view_only,
                         const sound::SoundEditSession* session = nullptr);
// The rubber band from the fixed end to the pointer (or to the hovered drop).
void paint_connection_draft(ui::Painter& painter, const GraphCanvasState& state,
                            const synth::Patch& patch, ui::Rect canvas,
                            std::optional<ui::Vec2> pointer, const PortRef& hovered);

}  // namespace veltrane::workbench
