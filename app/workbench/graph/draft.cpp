/*
 * Turns clicks, drags and releases on ports and jacks into queued connection edits, and draws the
 * loose wire while a connection is in progress. The gesture lives in the canvas state's draft,
 * which carries it from frame to frame. finish_port_gesture reads one frame's port summary, starts
 * or drops the draft, and hands a chosen port on to run_connection_draft_gesture, which moves the
 * draft along or queues an edit and ends it. The patch is only read here. Rewire drafts name their
 * cable or modulation by index, so they have meaning only against the patch they were started on.
 */
#include "app/workbench/graph/draft.hpp"

#include <algorithm>

#include "app/workbench/graph/geometry.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

// Every side other than Input becomes Output, so a jack must not be passed in; the callers have
// sorted jacks out before they get here.
sound::PortRef draft_sound_port(const PortRef& port) {
  return {
      port.node, port.port,
      port.side == PortSide::Input ? sound::PortDirection::Input : sound::PortDirection::Output};
}

// A parameter exists when its node is in the patch and that node's kind has a descriptor for it.
// The placeholder kind is turned away before the descriptor is looked up.
bool draft_parameter_exists(const synth::Patch& patch, const synth::ParameterKey& key) {
  const auto node = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                 [&](const synth::NodeSpec& n) { return n.id == key.node; });
  if (node == patch.nodes.end() || key.parameter.kind_number() == kNoParameterKind) return false;
  return synth::parameter_descriptor_for(node->kind, key.parameter) != nullptr;
}

// Ending the draft destroys the variant's current alternative, so a caller's pointer into it is
// dead after this call. Callers copy the start port or index beforehand, and the edit arrives
// already built.
void push_connection_edit(GraphCanvasState& state, WorkbenchFrameEdits& edits,
                          const sound::SoundEditSession* session, sound::DesignEdit edit) {
  end_connection_draft(state);
  if (session != nullptr) {
    queue_labelled_workbench_edit(edits, *session, kGraphConnectionLabel, std::move(edit));
  } else {
    queue_labelled_workbench_edit(edits, kGraphConnectionLabel, std::move(edit));
  }
}

synth::ParameterModulation new_modulation(const PortRef& output, const PortRef& jack) {
  return {{output.node, output.port},
          jack.parameter_key(),
          synth::MappingValue::binary32(1.0f),
          synth::MappingValue::binary32(0.0f)};
}

// Reads the raw input events instead of a widget's response, because a drag may be let go over
// empty canvas, where no port would report it.
bool primary_released_this_frame(const ui::Context& context) {
  for (const ui::InputEvent& event : context.events()) {
    const auto* button = std::get_if<input::PointerButtonEvent>(&event);
    if (button != nullptr && button->button == ui::PointerButton::Primary && !button->pressed) {
      return true;
    }
  }
  return false;
}

void restart_draft(GraphCanvasState& state, const PortRef& at) {
  state.draft.kind = ConnectionDraft::FromEndpoint{at};
}

}  // namespace

// Both fields are reset together. A leftover draft_pressed would make the next draft, started by a
// click, end like a drag on the first release over empty canvas.
void end_connection_draft(GraphCanvasState& state) {
  state.draft.kind = std::monostate{};
  state.draft_pressed = false;
}

// Gives the end that stays in place, the opposite of the moving one. For a cable from node 2 port
// 0 to node 5 port 1, moving Input yields output 2/0 and moving Output yields input 5/1. An index
// past the end of the list yields none, as does having no draft.
PortRef draft_end_of(const GraphCanvasState& state, const synth::Patch& patch) {
  if (const auto* from = std::get_if<ConnectionDraft::FromEndpoint>(&state.draft.kind)) {
    return from->start;
  }
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireCable>(&state.draft.kind)) {
    if (rewire->index >= patch.cables.size()) return PortRef::none();
    const synth::Cable& cable = patch.cables[rewire->index];
    if (rewire->moving == PortSide::Output) return PortRef::input(cable.to.node, cable.to.port);
    return PortRef::output(cable.from.node, cable.from.port);
  }
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireModulation>(&state.draft.kind)) {
    if (rewire->index >= patch.modulations.size()) return PortRef::none();
    const synth::ParameterModulation& modulation = patch.modulations[rewire->index];
    if (rewire->moving == ConnectionDraft::ModulationEnd::Target) {
      return PortRef::output(modulation.from.node, modulation.from.port);
    }
    return PortRef::jack(modulation.target);
  }
  return PortRef::none();
}

// Compares sides only. A new connection from an output accepts an input or a jack; one from an
// input or a jack accepts an output. A fitting pair of ports can still be refused later by
// connect_ports.
bool is_compatible_drop(const GraphCanvasState& state, const PortRef& port) {
  if (port.is_none()) return false;
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireCable>(&state.draft.kind)) {
    return !port.is_jack() && port.side == rewire->moving;
  }
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireModulation>(&state.draft.kind)) {
    return rewire->moving == ConnectionDraft::ModulationEnd::Target ? port.is_jack()
                                                                    : port.side == PortSide::Output;
  }
  if (const auto* from = std::get_if<ConnectionDraft::FromEndpoint>(&state.draft.kind)) {
    const PortRef& start = from->start;
    if (start.is_jack()) return port.side == PortSide::Output;
    if (port.is_jack()) return start.side == PortSide::Output;
    return port.is_port() && port.side != start.side;
  }
  return false;
}

void run_connection_draft_gesture(GraphCanvasState& state, const PortRef& chosen,
                                  const synth::Patch& patch, WorkbenchFrameEdits& edits,
                                  const sound::SoundEditSession* session) {
  if (chosen.is_none()) return;
  if (chosen.is_jack()) {
    // A jack the patch does not hold comes from a stale frame: ignore it.
    if (!draft_parameter_exists(patch, chosen.parameter_key())) return;
    // The jack takes the focus even when the draft then refuses it: choosing a jack while a cable
    // is being rewired changes the focus and leaves the draft running.
    state.focused_target = chosen.parameter_key();
  }
  if (state.draft.is_none()) {
    restart_draft(state, chosen);
    return;
  }
  if (const auto* from = std::get_if<ConnectionDraft::FromEndpoint>(&state.draft.kind)) {
    const PortRef start = from->start;
    // Exactly one of the two ends is a jack, so a modulation is meant. An output with a jack makes
    // one; an input with a jack does not fit, and the draft starts over from the newer choice.
    if (start.is_jack() != chosen.is_jack()) {
      const PortRef& port = start.is_jack() ? chosen : start;
      const PortRef& jack = start.is_jack() ? start : chosen;
      if (is_compatible_drop(state, chosen)) {
        push_connection_edit(
            state, edits, session,
            sound::DesignEdit{sound::DesignEdit::AddModulation{new_modulation(port, jack)}});
      } else {
        restart_draft(state, chosen);
      }
      return;
    }
    if (start.is_jack()) {
      // Choosing the same jack twice cancels the draft, while another jack becomes the new start.
      // Two ports on the same side are treated alike below.
      if (start.node == chosen.node && start.parameter == chosen.parameter) {
        end_connection_draft(state);
      } else {
        restart_draft(state, chosen);
      }
      return;
    }
    if (start.side == chosen.side) {
      if (start.node == chosen.node && start.port == chosen.port) {
        end_connection_draft(state);
      } else {
        restart_draft(state, chosen);
      }
      return;
    }
    // The gesture may have begun at either end, so the ports go in as chosen, each with its
    // direction. A refused pair ends the draft without an edit.
    auto cable = sound::connect_ports(patch, draft_sound_port(start), draft_sound_port(chosen));
    if (!cable) {
      end_connection_draft(state);
      return;
    }
    push_connection_edit(state, edits, session,
                         sound::DesignEdit{sound::DesignEdit::AddCable{*cable}});
    return;
  }
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireCable>(&state.draft.kind)) {
    // A port on the wrong side leaves the draft running, so another can still be chosen.
    if (chosen.is_jack() || chosen.side != rewire->moving) return;
    const std::uint64_t index = rewire->index;
    push_connection_edit(
        state, edits, session,
        sound::DesignEdit{sound::DesignEdit::RewireCable{index, draft_sound_port(chosen)}});
    return;
  }
  if (const auto* rewire = std::get_if<ConnectionDraft::RewireModulation>(&state.draft.kind)) {
    if (!is_compatible_drop(state, chosen)) return;
    if (rewire->index >= patch.modulations.size()) {
      end_connection_draft(state);
      return;
    }
    const std::uint64_t index = rewire->index;
    // The whole modulation is copied and one end changed, so its other values survive the
    // replacement.
    synth::ParameterModulation modulation = patch.modulations[index];
    if (rewire->moving == ConnectionDraft::ModulationEnd::Target) {
      modulation.target = chosen.parameter_key();
    } else {
      modulation.from = {chosen.node, chosen.port};
    }
    push_connection_edit(
        state, edits, session,
        sound::DesignEdit{sound::DesignEdit::ReplaceModulation{index, modulation}});
  }
}

void finish_port_gesture(ui::Ui& ui, GraphCanvasState& state, const synth::Patch& patch,
                         WorkbenchFrameEdits& edits, const PortGestureSummary& summary,
                         bool latched, bool view_only, const sound::SoundEditSession* session) {
  // A view-only canvas starts nothing.
  if (!summary.drag_started.is_none() && !latched && !view_only) {
    // A rewire already in progress keeps its draft when a drag starts; replacing it would turn the
    // move into a new connection.
    const bool rewiring =
        std::holds_alternative<ConnectionDraft::RewireCable>(state.draft.kind) ||
        std::holds_alternative<ConnectionDraft::RewireModulation>(state.draft.kind);
    if (!rewiring) restart_draft(state, summary.drag_started);
    state.draft_pressed = true;
  }
  if (latched || view_only) return;
  if (!summary.clicked.is_none()) {
    run_connection_draft_gesture(state, summary.clicked, patch, edits, session);
    // A click also comes with a button release. Falling through would run the gesture a second
    // time on the same port and cancel the draft the click has just started.
    return;
  }
  if (!primary_released_this_frame(ui.ctx())) return;
  // A drag ends at its release, whether or not it lands on a fitting port. A draft begun by a
  // click survives a release over empty canvas and waits for a port.
  if (state.draft_pressed) {
    if (summary.hovered.is_none() || !is_compatible_drop(state, summary.hovered)) {
      end_connection_draft(state);
    } else {
      run_connection_draft_gesture(state, summary.hovered, patch, edits, session);
    }
  } else if (!summary.hovered.is_none() && !state.draft.is_none()) {
    run_connection_draft_gesture(state, summary.hovered, patch, edits, session);
  }
}

void paint_connection_draft(ui::Painter& painter, const GraphCanvasState& state,
                            const synth::Patch& patch, ui::Rect canvas,
                            std::optional<ui::Vec2> pointer, const PortRef& hovered) {
  if (state.draft.is_none() || !pointer) return;
  const PortRef fixed = draft_end_of(state, patch);
  if (fixed.is_none()) return;
  const std::optional<Vec2> anchor = port_anchor(patch, state, canvas.min, fixed);
  if (!anchor) return;
  Vec2 free_end = *pointer;
  // The free end snaps to a hovered port that would be accepted, and otherwise follows the
  // pointer.
  if (is_compatible_drop(state, hovered)) {
    if (const auto drop = port_anchor(patch, state, canvas.min, hovered)) free_end = *drop;
  }
  // The curve is built from output to input, so when the fixed end is an input or a jack the
  // points are swapped and the free end acts as the source.
  const bool from_output = fixed.side == PortSide::Output;
  const std::vector<Vec2> curve = from_output ? kit::node_graph_cable_curve(*anchor, free_end)
                                              : kit::node_graph_cable_curve(free_end, *anchor);
  // The dark line goes first and is wider: 6 against 2.5 leaves a rim of 1.75 on each side of the
  // white one.
  painter.line(curve, ui::Stroke{6.0f, ui::Color32{0, 0, 0, 170}});
  painter.line(curve, ui::Stroke{2.5f, ui::Color32{255, 255, 255, 255}});
  painter.circle(free_end, 2.0f, ui::Color32{255, 255, 255, 255}, ui::Stroke{});
}

}  // namespace veltrane::workbench
