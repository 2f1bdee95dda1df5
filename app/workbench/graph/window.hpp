// The connections window: the canvas toolbar on top, the graph canvas, and
// while a cable or a modulation is selected the connection inspector below.
// The toolbar, the menus, the port help and the target picker are drawn by
// the functions in `GraphCanvasHooks`, so each can live on its own; an empty
// hook draws nothing. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// What the window's owner hands the canvas each frame.
struct ConnectionsWindowContext {
  const sound::SoundEditSession& session;
  // The session document's patch, as `sound::program_patch` gives it.
  const synth::Patch& document_patch;
  // Shown instead of the document's patch when present.
  const synth::Patch* preview_patch = nullptr;
  // Navigation only: set while the application prepares a design edit.
  bool view_only = false;
  // Passed through to the module faces; 0 when unknown.
  float sample_rate = 0.0f;
  // Whether sound flows out of the running output (signal pulses move only
  // then).
  bool audio_live = false;
  bool reduced_motion = false;
  bool dark = true;
  // The rate the module previews assume, in Hz.
  std::uint32_t host_rate = 48000;

  const synth::Patch& shown_patch() const;
};

struct GraphCanvasHooks {
  // The row above the canvas; returns whether Escape was pressed.
  std::function<bool(ui::Ui&, const ConnectionsWindowContext&, GraphCanvasState&,
                     std::optional<synth::NodeId> selected_module, WorkbenchFrameEdits&)>
      toolbar;
  // Immediate hover help beside the pointer.
  std::function<void(ui::Ui&, const ui::Response&, const std::string&)> port_help;
  // The picker button in a module's band (zoom 1 and above) and its popup.
  std::function<void(ui::Ui&, GraphCanvasState&, synth::NodeId node, ui::Rect band, ui::Rect clip,
                     bool view_only, WorkbenchFrameEdits&)>
      parameter_target_picker;
  // The module's target choices inside the canvas's context picker popup;
  // returns true when the popup is done.
  std::function<bool(ui::Ui&, const synth::Patch&, GraphCanvasState&, synth::NodeId node,
                     ui::Vec2 max_size, WorkbenchFrameEdits&)>
      parameter_target_choices;
  // The module's context menu, on the module's response.
  std::function<void(ui::Ui&, const ui::Response&, const ConnectionsWindowContext&,
                     GraphCanvasState&, synth::NodeId node, WorkbenchFrameEdits&)>
      module_context_menu;
  // The background's context menu on the canvas surface; the click point is
  // in `GraphCanvasState::context_menu_request`.
  std::function<void(ui::Ui&, const ui::Response&, const ConnectionsWindowContext&,
                     GraphCanvasState&, WorkbenchFrameEdits&)>
      background_context_menu;
  // The connection inspector inside its scroll area.
  std::function<void(ui::Ui&, const ConnectionsWindowContext&, GraphCanvasState&,
                     WorkbenchFrameEdits&)>
      connection_inspector;
};

// Per-module state of the inspector that must not carry over to another
// module.
struct ConnectionsInspectorState {
  std::string filter_text;
  // The parameter chosen for a new macro route; kind 213 is none.
  synth::ParameterId macro_target_parameter = kNoParameter;
};

struct ConnectionsWindowRecord {
  bool open = true;
  bool fixed = false;
  // Default scale and offset of new connections, in the patch's precision.
  synth::MappingValue default_scale = synth::MappingValue::binary32(1.0f);
  synth::MappingValue default_offset = synth::MappingValue::binary32(0.0f);
};

// Heights of the body's two lower parts.
struct ConnectionsBodySplit {
  float canvas_height = 0.0f;
  float inspector_height = 0.0f;
};
ConnectionsBodySplit split_connections_body(const GraphCanvasState& state, float remaining_height);

void connections_window_body_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                                  GraphCanvasState& state, ConnectionsInspectorState& inspector,
                                  WorkbenchFrameEdits& edits, float available_height,
                                  const GraphCanvasHooks& hooks);

// Brings both default values to `patch`'s mapping precision.
void match_default_values_to_patch(ConnectionsWindowRecord& record, const synth::Patch& patch);

// What the window shows below the body, in a band of the height
// `band_height` gives for the window's body height (0: no band).
struct ConnectionsWindowFooter {
  std::function<float(float body_height)> band_height;
  std::function<void(ui::Ui&, float height, WorkbenchFrameEdits&)> draw;
};

// Shows the window titled "Connections" with the body inside and, when
// given, the footer below it.
void connections_window_show(ConnectionsWindowRecord& record, ui::Context& context,
                             const ConnectionsWindowContext& window, GraphCanvasState& state,
                             ConnectionsInspectorState& inspector, WorkbenchFrameEdits& edits,
                             const GraphCanvasHooks& hooks,
                             const ConnectionsWindowFooter* footer = nullptr);

}  // namespace veltrane::workbench
