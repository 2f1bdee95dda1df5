// The graph canvas: a pannable, zoomable surface with a card per module,
// cables from outputs to inputs and dashed modulation wires from outputs to
// parameter jacks. It changes only its own state and pushes labelled edits;
// the application applies them after the frame. UI thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/draft.hpp"
#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/graph/wires.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench {

inline constexpr float kMaxCanvasZoom = 2.0f;
inline constexpr float kMinCanvasZoomFloor = 0.15f;
inline constexpr float kZoomDivisorFloor = 0.001f;
inline constexpr float kLinkPickLimit = 8.0f;
inline constexpr ui::Color32 kModulationWireColour{173, 132, 201, 209};

// Each channel × 0.84, rounded, with alpha 214.
ui::Color32 at_link_alpha(ui::Color32 opaque);
// The colour of a cable by its source output's unit, at link alpha.
ui::Color32 cable_colour(const synth::Patch& patch, const synth::Cable& cable);
// The hover help of modulation `index`.
std::string modulation_help_text(const synth::Patch& patch, std::size_t index);

// A module card's hover text: "#{id} {label}", the kind's description when
// it has one, in Chinese a note that the face is a diagram, and the hint to
// click or right-click.
// The preview's caption, when one is given, stands where the kind's glyph
// caption stands otherwise.
std::string module_hover_text(const kit::Catalogue& catalogue, const synth::NodeSpec& node,
                              const ModuleResponsePreview* preview = nullptr);

// The frame's zoom factor: the control key with the wheel zooms (damped);
// 1 when the frame does not zoom.
float canvas_zoom_factor(const ui::Context& context);
// Applies a wheel or pinch factor around `pointer` (canvas-relative).
void zoom_canvas_at(GraphCanvasState& state, float factor, ui::Vec2 pointer);

void sync_canvas_with_document(GraphCanvasState& state, const synth::Patch& patch,
                               const sound::SoundIdentity& identity);
void select_link(LinkKind kind, std::uint64_t index, const synth::Patch& patch,
                 GraphCanvasState& state);
ui::Response link_hit_area(ui::Ui& ui, ui::Rect clip, std::span<const ui::Rect> modules,
                           std::span<const ui::Vec2> polyline, const std::string& id,
                           WorkbenchFrameEdits& edits);
void paint_signal_pulses(ui::Painter& painter, std::span<const ui::Vec2> polyline,
                         ui::Color32 colour, float phase, std::uint64_t index, bool dark);

void graph_canvas_show(ui::Ui& ui, const ConnectionsWindowContext& context, GraphCanvasState& state,
                       WorkbenchFrameEdits& edits, float width, float height,
                       const GraphCanvasHooks& hooks);

}  // namespace veltrane::workbench
