// The actions menu of a module parameter row: watch or unwatch the
// parameter as a live signal, modulate it with a module, reset it to its
// default. The menu keeps no state; the watch takes effect at once, the
// modulation pick stays armed on the graph, the reset is queued. UI thread.
#pragma once

#include <optional>
#include <string>

#include "app/state/shell/frame_output.hpp"
#include "app/state/shell/view_state.hpp"
#include "app/state/signals/modulation_route_draft.hpp"
#include "app/state/signals/signal_selection.hpp"
#include "app/workbench/graph/canvas_state.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::app {

inline constexpr std::string_view kResetParameterLabel = "Use parameter default";

struct ParameterActionsCaptures {
  synth::ParameterKey key;
  // Null: the modulation entry is not offered.
  const synth::ParameterDescriptor* descriptor = nullptr;
  // The module keeps binary64 values: the reset names the binary64 edit.
  bool binary64 = false;
  LiveSignalsState& signals;
  ShellViewState& views;
  ModulationRouteDraft& route;
  // The graph body, whose jack draft the modulation entry starts.
  workbench::GraphCanvasState& canvas;
  // A saved replay runs in the live signals view.
  bool replay = false;
  kit::Language language = kit::Language::English;
  FrameOutput& output;
  // The popup the menu lives in; every entry closes it.
  ui::Id popup;
};

// Whether the row offers "Modulate with a module…": a target-eligible
// parameter of none of the phase-like kinds.
bool parameter_offers_modulation(const synth::ParameterDescriptor& descriptor);

// Draws the entries; the last entry's response.
ui::Response draw_parameter_actions_menu(ui::Ui& ui, const ParameterActionsCaptures& captures);
// The menu as the body of a popup of its own: a click on the popup's frame,
// or the primary button held on it, first raises the popup above every other
// layer.
ui::Response parameter_actions_popup_body(const ui::Response& frame, ui::Ui& ui,
                                          const ParameterActionsCaptures& captures);
// The menu in a plain popup: the entries alone.
ui::Response parameter_actions_plain_popup_body(ui::Ui& ui,
                                                const ParameterActionsCaptures& captures);

}  // namespace veltrane::app
