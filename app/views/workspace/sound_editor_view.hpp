// The sound workspace in the program's window: the transport toolbar with
// the sound's name, unsaved mark, Save and "Choose sound"; the library rail
// beside the workspace (circuit pane with the sound header, graph and
// effects strip; the output monitor above the inspector); the floating
// Connections and Patch JSON windows; and the prompts about unsaved work.
// The view draws and queues actions; it changes no document. UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "app/views/workspace/connection_list.hpp"
#include "app/workbench/effects/effects_state.hpp"
#include "app/workbench/graph/window.hpp"
#include "app/workbench/mseg/mseg_editor.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/panels/macros.hpp"
#include "app/workbench/panels/oscilloscope.hpp"
#include "app/workbench/panels/parameter_list.hpp"
#include "app/workbench/sequencer/sequencer_edit_state.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr float kWideWorkspace = 1320.0f;
inline constexpr float kKeyboardStripPane = 730.0f;
inline constexpr float kKeyboardStripHeight = 108.0f;
inline constexpr std::string_view kBrowserWidthKey = "vt-left-browser-width";
inline constexpr std::string_view kRenameLabel = "Rename design";

// What the sound editor's views keep between frames for the current sound;
// a newly opened sound starts from a fresh one.
struct SoundEditorViewState {
  // The graph body's view and the floating Connections window's own view
  // over the same module positions.
  workbench::GraphCanvasState body_canvas;
  workbench::GraphCanvasState window_canvas;
  workbench::ConnectionsWindowRecord connections_window;
  workbench::ConnectionsInspectorState inspector;
  // The Connections window's cable list below its graph.
  ConnectionListState connection_list;
  // Follows the body's selected module.
  std::optional<synth::NodeId> inspected_module;
  // The module whose topology shows in its own window instead of the
  // inspector.
  std::optional<synth::NodeId> topology_window;
  // The inspector's exact number fields.
  workbench::ColdNumberDrafts parameter_drafts;
  // The filter toggle's mark, cleared when the toggle closes the filter.
  bool parameter_filter_marked = false;
  // Text fields that held keyboard focus in the last frame.
  std::uint32_t text_focus_count = 0;
  // The name field's text while it has focus.
  std::optional<std::string> name_draft;
  // The Patch JSON window's text.
  std::string patch_json;
  // Consecutive control adjustments with the same key fold into one step.
  std::uint64_t control_merge_key = 1;
  // The patch the canvases show, kept while the sealed program is the same.
  const void* shown_program = nullptr;
  std::shared_ptr<const synth::Patch> document_patch;
  // The performance bar's faders and the Macros window.
  workbench::MacroPanelState macros;
  // The inspector's step-sequencer editor.
  workbench::SequencerEditState sequencer;
  // The inspector's function segment editor.
  workbench::MsegEditorState mseg_editor;
  workbench::EnvelopeEditorTextures mseg_textures;
};

// A floating window of another view, drawn in the pane's fixed order.
using FloatingWindowHook = std::function<void(ui::Context&, FrameOutput&)>;
// The library rail, drawn into the left column of a wide workspace.
using LibraryRailHook = std::function<void(ui::Ui&, FrameOutput&)>;

// The body of a parameter row's actions menu, queuing into the frame's lists.
using ParameterActionsHook =
    std::function<void(ui::Ui&, const workbench::ParameterActionsRow&, FrameOutput&)>;

// What the module inspector's own view draws for the inspector: the card
// shown while the module's heading is hovered, from the compiled program,
// and the module's topology window while `open` (its rectangle as a
// response), around the inspector's topology controls.
struct ModuleInspectorHooks {
  std::function<void(ui::Ui& tip, const synth::Program& program, synth::NodeId node)>
      boundaries_card;
  std::function<ui::Response(ui::Context& context, synth::NodeId node, bool& open,
                             const std::function<void(ui::Ui&)>& content)>
      topology_window;
};

// References into the application state for one frame, filled by the shell.
struct SoundEditorFrame {
  kit::Language language = kit::Language::English;
  FrameOutput& output;
  const sound::SoundEditSession& session;
  SoundEditorViewState& editor;
  ShellViewState& views;
  // View › Patch JSON.
  bool& json_open;
  // A window close waits for the user's answer about the unsaved sound.
  bool close_prompt_open = false;
  // An open request waits for the user's answer.
  bool open_pending = false;
  bool unsaved = false;
  bool view_only = false;
  // Sound flows out of the running output (the canvas pulses move).
  bool audio_live = false;
  float sample_rate = 0.0f;
  workbench::OutputScopeInput scope;
  const workbench::GraphCanvasHooks& hooks;
  // Voice performance, modulation, performances, automation, sources,
  // tuning, variations, the library's save dialog, MIDI, tempo and clock,
  // in this order, as their views arrive.
  const std::vector<FloatingWindowHook>* floating_windows = nullptr;
  // The docked keyboard below the pane on tall windows.
  const std::function<void(ui::Ui&)>* docked_keyboard = nullptr;
  // The inspector rows' actions menu; none opens no menu.
  const ParameterActionsHook* parameter_actions = nullptr;
  // Unset: the rail's column shows its background only.
  const LibraryRailHook* library_rail = nullptr;
  // Save opens the library's "Save sound" dialog when a folder is chosen.
  bool has_library_folder = false;
  // The output-effects pane's state; none shows the effects area empty.
  workbench::EffectsEditorState* effects = nullptr;
  // The rail's entry the sound was loaded from: the name field shows its
  // title while the document keeps its loaded name. None: the document's name.
  const std::optional<LoadedSound>* loaded = nullptr;
  // None: the heading shows no card and the topology stays in the inspector.
  const ModuleInspectorHooks* module_inspector = nullptr;
};

// Routes a panel's intents with the control-merge key, then advances the
// key when they end a gesture: one gesture, one history step.
void route_gesture_intents(SoundEditorFrame& frame, workbench::WorkbenchFrameEdits edits);

// The patch the canvases show for the session's current document.
const synth::Patch& sound_editor_patch(SoundEditorViewState& editor,
                                       const sound::SoundEditSession& session);

// The central panel's workbench, over the context's available rectangle.
void sound_editor_workspace_show(ui::Context& context, SoundEditorFrame& frame);
// The pane in its order: inspected module, toolbar, windows, body, prompts.
void draw_sound_editor_pane(ui::Ui& ui, SoundEditorFrame& frame);
// The rail beside the workspace on wide areas, the workspace alone on
// narrow ones; `max_height` NaN means no limit.
void draw_sound_workspace(ui::Ui& ui, SoundEditorFrame& frame, float max_height);
// The inspector pane: the module's heading "#id kind" ("module-numerics"),
// the frame of the choices its kind saves, then the parameter section in
// the height left.
void draw_module_inspector(ui::Ui& ui, SoundEditorFrame& frame, float height);
// The inspected module's parameter section in the inspector pane: the
// filter toggle, the filter field and the list in
// "module-parameters-viewport".
void draw_inspector_parameter_section(ui::Ui& ui, SoundEditorFrame& frame, float height);
// The header, graph and effects strip of the circuit pane.
void draw_sound_editor_body(ui::Ui& ui, SoundEditorFrame& frame, float height_budget);

// The output-effects pane in the "sound-effects-body" area; a slot
// selection turns the inspector to the effect's page.
void draw_sound_effects_body(ui::Ui& ui, SoundEditorFrame& frame);
// Whether the inspector shows the effect page: the output effects are the
// page (the last choice was an effect slot, not a module in the graph) and
// the effect shown is still in the sound.
bool inspector_shows_effect(SoundEditorFrame& frame);
// The inspector pane's content while the page is the output effects.
void effect_inspector_show(ui::Ui& ui, SoundEditorFrame& frame);

// The height of the effects strip and the graph's bottom for a body from
// `top` to `bottom`; `serial` when the effects form one chain.
struct EditorBodySplit {
  float effects_height = 0.0f;
  float graph_bottom = 0.0f;
};
EditorBodySplit editor_body_split(float top, float bottom, bool serial);

// The rail width for a wide workspace `width` wide and a stored value.
float browser_rail_width(float width, std::optional<float> stored);

}  // namespace veltrane::app
