// The connection points of one module card: input ports on the left edge,
// output ports on the right, and below them the parameter jack and the
// marker of the module's other modulated parameters. Each reports what the
// pointer did to it into the frame's gesture summary; the draft consumes it
// once every module is drawn.
#pragma once

#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "app/workbench/graph/draft.hpp"
#include "app/workbench/graph/window.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/toolkit/color.hpp"

namespace veltrane::workbench {

inline constexpr ui::Color32 kDropRingColour{123, 225, 188, 255};
inline constexpr ui::Color32 kJackColour{211, 161, 245, 255};
inline constexpr ui::Color32 kPortLabelColour{210, 210, 210, 255};

std::string_view signal_unit_name(synth::SignalKind unit);
std::string_view signal_unit_short_text(synth::SignalKind unit);
std::string_view parameter_unit_name(synth::ParameterUnit unit);
// The opaque colour of a port and of the cables leaving it.
ui::Color32 signal_unit_colour(synth::SignalKind unit);

// A port's hit box before clipping.
ui::Rect port_hit_box(ui::Rect module, bool input, std::uint8_t row, float zoom);

// Hover help texts; `prompt` is the draft's line for this port.
std::string port_help_text(std::string_view name, const synth::PortDescriptor& port, bool input,
                           std::string_view prompt);
std::string jack_help_text(const synth::Patch& patch, const synth::ParameterKey& key, bool own_end);

struct ModuleRecord {
  const synth::Patch& patch;
  const synth::NodeSpec& node;
  ui::Rect rect;
  ui::Rect clip;
  bool view_only = false;
};

void parameter_jacks_show(ui::Ui& ui, ui::Painter& painter, GraphCanvasState& state,
                          const ModuleRecord& module, WorkbenchFrameEdits& edits,
                          PortGestureSummary& summary, const GraphCanvasHooks& hooks);

}  // namespace veltrane::workbench
