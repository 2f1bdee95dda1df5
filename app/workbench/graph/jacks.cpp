/*
 * Draws the ports of one module and its parameter jack, registers their hit boxes and reports what
 * the pointer does to them. parameter_jacks_show walks inputs, then outputs, then the jack strip,
 * and each point passes through report_point, which fills the frame's shared PortGestureSummary
 * and returns the state that picks the ring and the help. The connection itself is not changed
 * here; the summary is what finish_port_gesture takes once the modules are drawn. The remaining
 * functions supply names, colours, hit boxes and help texts.
 */
#include "app/workbench/graph/jacks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/workbench/graph/geometry.hpp"
#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/graph/wires.hpp"
#include "app/workbench/text/number_text.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/synth/params/parameter_values.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

constexpr ui::Sense kPortSense{true, true, true};

// A port or jack under the pointer. The press gives it the keyboard focus,
// but a finished click or drag hands it back: nothing on a port reads keys,
// and a focused widget would keep the computer keyboard silent.
ui::Response port_interact(ui::Ui& ui, Rect hit, ui::Id id) {
  const ui::Response response = ui.ctx().interact(hit, id, kPortSense);
  if (response.has_focus && (response.clicked || response.drag_stopped)) {
    ui.ctx().surrender_focus(id);
  }
  return response;
}

Rect clipped_box(Rect box, Rect clip) { return box.intersect(clip); }

// A point outside the module's clip can leave an empty or inverted box, and such a point is
// neither registered for input nor recorded as a widget.
bool box_usable(Rect box) { return box.is_valid() && box.width() > 0.0f && box.height() > 0.0f; }

// Width of a hit box on a zoomed-out card: 8 pixels at zoom 0.8, while at zoom 0.5 the product of
// 5 is raised to 6 so that it can still be hit.
float small_box_width(float zoom) { return std::clamp(10.0f * zoom, 6.0f, 12.0f); }

// A stored number is printed at the width it was stored in, whatever the patch's precision; the
// precision decides only how a default is printed. Printing a 32-bit 0.1 as a 64-bit number would
// show 0.10000000149011612.
std::string authored_value_text(const synth::Patch& patch, const synth::NodeSpec& node,
                                const synth::ParameterDescriptor& descriptor) {
  const bool wide = patch.parameter_precision != synth::NumericPrecision::LegacyF32;
  if (auto value = synth::parameter_values_get(node.parameters, descriptor.key)) {
    if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&value->number)) {
      return format_shortest_f32(narrow->value);
    }
    return format_shortest_f64(std::get<synth::ParameterValue::Binary64>(value->number).value);
  }
  return wide ? format_shortest_f64(descriptor.default_value)
              : format_shortest_f32(descriptor.default_value);
}

// Ring, summary and help shared by ports and the jack.
struct PointFeedback {
  // The point is the draft's fixed end, where another click cancels.
  bool own_end = false;
  // The draft could end on this point.
  bool drop = false;
  // Taken from the pointer position and the hit box, not from the response of the widget.
  bool hovered = false;
};

PointFeedback report_point(ui::Ui& ui, const PortRef& ref, const PortRef& fixed,
                           const GraphCanvasState& state, const ui::Response& response, Rect hit,
                           bool view_only, PortGestureSummary& summary) {
  PointFeedback feedback;
  // The side is compared too, because input 0 and output 0 of a node share both node and index. A
  // jack is told apart by its parameter, a port by its index.
  feedback.own_end = !fixed.is_none() && fixed.side == ref.side && fixed.node == ref.node &&
                     (ref.is_jack() ? fixed.parameter == ref.parameter : fixed.port == ref.port);
  feedback.drop = is_compatible_drop(state, ref);
  const std::optional<Vec2> pointer = ui.ctx().pointer_position();
  feedback.hovered = pointer && hit.contains(*pointer);
  // Each hovered point overwrites the last, so where boxes overlap the one reported later wins.
  if (feedback.hovered) summary.hovered = ref;
  // A view-only canvas still gets hovering, rings and help, but no click or drag reaches the
  // summary, so no draft can start or finish from here.
  if (!view_only) {
    if (response.clicked) summary.clicked = ref;
    if (response.drag_started) summary.drag_started = ref;
  }
  if (feedback.hovered && feedback.drop) ui.ctx().set_cursor(ui::CursorIcon::Crosshair);
  return feedback;
}

}  // namespace

// The full name, used in help texts. The switch has no default label, so a compiler can warn when
// a new signal kind lacks a case; the return after it covers values outside the enumeration.
std::string_view signal_unit_name(synth::SignalKind unit) {
  using synth::SignalKind;
  switch (unit) {
    case SignalKind::Audio:
      return "Audio";
    case SignalKind::Hertz:
      return "Hertz";
    case SignalKind::Semitones:
      return "Semitones";
    case SignalKind::Cents:
      return "Cents";
    case SignalKind::Decibels:
      return "Decibels";
    case SignalKind::Gate:
      return "Gate";
    case SignalKind::Unipolar:
      return "Unipolar";
    case SignalKind::Bipolar:
      return "Bipolar";
    case SignalKind::Scalar:
      return "Scalar";
    case SignalKind::Milliseconds:
      return "Milliseconds";
    case SignalKind::SignalPerSecond:
      return "SignalPerSecond";
    case SignalKind::DecibelsPerOctave:
      return "DecibelsPerOctave";
    case SignalKind::QualityFactor:
      return "QualityFactor";
  }
  return "Scalar";
}

// The short form, painted after the port name where a card has little room. A new signal kind
// needs an entry here as well as in signal_unit_name.
std::string_view signal_unit_short_text(synth::SignalKind unit) {
  using synth::SignalKind;
  switch (unit) {
    case SignalKind::Audio:
      return "audio";
    case SignalKind::Hertz:
      return "Hz";
    case SignalKind::Semitones:
      return "st";
    case SignalKind::Cents:
      return "cent";
    case SignalKind::Decibels:
      return "dB";
    case SignalKind::Gate:
      return "gate";
    case SignalKind::Unipolar:
      return "0…1";
    case SignalKind::Bipolar:
      return "±1";
    case SignalKind::Scalar:
      return "scalar";
    case SignalKind::Milliseconds:
      return "ms";
    case SignalKind::SignalPerSecond:
      return "/s";
    case SignalKind::DecibelsPerOctave:
      return "dB/oct";
    case SignalKind::QualityFactor:
      return "Q";
  }
  return "scalar";
}

// Parameters have their own unit type, with entries such as Cycles and Count that signals lack, so
// this table can't share signal_unit_name. An unknown value reads as Linear.
std::string_view parameter_unit_name(synth::ParameterUnit unit) {
  using synth::ParameterUnit;
  switch (unit) {
    case ParameterUnit::Hertz:
      return "Hertz";
    case ParameterUnit::Milliseconds:
      return "Milliseconds";
    case ParameterUnit::Semitones:
      return "Semitones";
    case ParameterUnit::Cents:
      return "Cents";
    case ParameterUnit::Linear:
      return "Linear";
    case ParameterUnit::Cycles:
      return "Cycles";
    case ParameterUnit::Radians:
      return "Radians";
    case ParameterUnit::Count:
      return "Count";
    case ParameterUnit::Decibels:
      return "Decibels";
    case ParameterUnit::DecibelsPerOctave:
      return "DecibelsPerOctave";
    case ParameterUnit::QualityFactor:
      return "QualityFactor";
    case ParameterUnit::SignalPerSecond:
      return "SignalPerSecond";
  }
  return "Linear";
}

// One colour per family rather than per unit: the three pitch units share one, and all kinds
// without a case of their own share the last. Two ports of the same colour may therefore carry
// different units.
ui::Color32 signal_unit_colour(synth::SignalKind unit) {
  using synth::SignalKind;
  switch (unit) {
    case SignalKind::Audio:
      return {0x40, 0xC4, 0xFF, 255};
    case SignalKind::Hertz:
    case SignalKind::Semitones:
    case SignalKind::Cents:
      return {0xA7, 0x8B, 0xFA, 255};
    case SignalKind::Gate:
      return {0xF5, 0x9E, 0x0B, 255};
    default:
      return {0x2D, 0xD4, 0xBF, 255};
  }
}

// Takes the module's screen rectangle and returns an unclipped box. At zoom 1, with the module at
// the origin, input row 0 covers x -4 to 142 and y 42 to 65, and output row 0 covers x 158 to 304,
// so the two sides don't meet.
ui::Rect port_hit_box(ui::Rect module, bool input, std::uint8_t row, float zoom) {
  const float edge = input ? module.min.x : module.max.x;
  const float y = module.min.y + (kModuleBaseHeight + kPortRowHeight * (row + 0.5f)) * zoom;
  const float half_h = kPortRowHeight * zoom * 0.5f;
  if (zoom >= 1.0f) {
    const float inward = 142.0f * zoom;
    // The part outside the card stays 4 pixels wide however far the view is zoomed in, while the
    // part inside grows with the label.
    const float outward = std::min(4.0f * zoom, 4.0f);
    return input ? Rect{{edge - outward, y - half_h}, {edge + inward, y + half_h}}
                 : Rect{{edge - inward, y - half_h}, {edge + outward, y + half_h}};
  }
  // Port labels aren't painted at this zoom, so the box shrinks to a narrow strip centred on the
  // marker and leaves the rest of the card free.
  const float half_w = small_box_width(zoom) * 0.5f;
  return Rect{{edge - half_w, y - half_h}, {edge + half_w, y + half_h}};
}

std::string port_help_text(std::string_view name, const synth::PortDescriptor& port, bool input,
                           std::string_view prompt) {
  // An input shows its descriptor's own text for the unwired case; outputs share one fixed
  // sentence. The prompt is appended as it is, so it has to bring its own leading line break.
  const std::string line =
      input ? fmt::format("Unwired: {}. Connected cables sum source × scale + offset.", port.text)
            : std::string("Audio-rate scalar output; cross-unit mapping is explicit.");
  return fmt::format("{} · {}\n{}{}", name, signal_unit_name(port.signal), line, prompt);
}

// The key must name a node of this patch and a parameter of that node's kind; anything else is an
// internal error, not an empty text.
std::string jack_help_text(const synth::Patch& patch, const synth::ParameterKey& key,
                           bool own_end) {
  const auto node = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                 [&](const synth::NodeSpec& n) { return n.id == key.node; });
  if (node == patch.nodes.end()) base::internal_error("no entry found for key");
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(node->kind, key.parameter);
  if (descriptor == nullptr) base::internal_error("no entry found for key");
  return fmt::format(
      "#{} {} · {} · {}\nAuthored base: {}. Adds source × depth + offset before shared range "
      "and smoothing.\n{}",
      key.node, descriptor->label.text(), synth::parameter_name(key.parameter),
      parameter_unit_name(descriptor->unit), authored_value_text(patch, *node, *descriptor),
      own_end ? "Click again to cancel."
              : "Connect an output here; physical depth and offset remain editable.");
}

// Call it once per module with the same summary, so that the points of all modules end up in one
// place. Returning early is normal: a module without a jack target ends after its ports, and one
// without further modulated parameters ends after its jack.
void parameter_jacks_show(ui::Ui& ui, ui::Painter& painter, GraphCanvasState& state,
                          const ModuleRecord& module, WorkbenchFrameEdits& edits,
                          PortGestureSummary& summary, const GraphCanvasHooks& hooks) {
  const float z = state.zoom;
  const Rect rect = module.rect;
  const synth::NodeSpec& node = module.node;
  const kit::DataKitPalette palette = kit::data_kit_palette_from_ctx(ui.ctx());
  const Color32 selection = palette.border_accent;
  // Found once for the whole module, and none without a draft, in which case no point counts as
  // its own end.
  const PortRef fixed = draft_end_of(state, module.patch);
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  // Painting and hit boxes are both limited to the module's clip, so a marker that is hidden can't
  // be pressed either.
  ui::Painter clipped = painter.with_clip_rect(painter.clip_rect().intersect(module.clip));

  const auto inputs = synth::node_input_ports(node.kind);
  const auto outputs = synth::node_output_ports(node.kind);
  // Pass 0 handles the inputs on the left edge, pass 1 the outputs on the right.
  for (int pass = 0; pass < 2; ++pass) {
    const bool input = pass == 0;
    const auto ports = input ? inputs : outputs;
    for (std::size_t r = 0; r < ports.size(); ++r) {
      const auto row = static_cast<std::uint8_t>(r);
      const synth::PortDescriptor& descriptor = ports[r];
      const float x = input ? rect.min.x : rect.max.x;
      // The same row formula as in port_hit_box and port_anchor; if they drift apart, markers, hit
      // boxes and cable ends no longer line up.
      const float y = rect.min.y + (kModuleBaseHeight + kPortRowHeight * (r + 0.5f)) * z;
      const Rect hit = clipped_box(port_hit_box(rect, input, row, z), module.clip);
      const PortRef ref = input ? PortRef::input(node.id, row) : PortRef::output(node.id, row);
      ui::Response response;
      if (box_usable(hit)) {
        // Node, side and row all go into the identity. Without the side, input 0 and output 0 of a
        // module would be the same widget.
        const ui::Id id = ui::Id::make("graph-port").with(node.id).with(input ? 1u : 0u).with(r);
        response = port_interact(ui, hit, id);
        record_named_widget_owned(
            edits, fmt::format("graph-{}:{}:{}", input ? "in" : "out", node.id, r), response);
      }
      // Runs even for a port that was clipped away, then with a default response, because the
      // marker code below needs the feedback in any case.
      const PointFeedback feedback =
          report_point(ui, ref, fixed, state, response, hit, module.view_only, summary);
      const Color32 colour = signal_unit_colour(descriptor.signal);
      if (hooks.port_help && response.hovered) {
        // The fixed end is tested first, so its prompt offers to cancel and not to connect. A
        // point that is neither gets no prompt.
        const std::string_view prompt =
            feedback.own_end ? "\nClick again to cancel the connection."
            : feedback.drop  ? "\nClick or release here to connect. Scale and offset remain "
                               "editable."
                             : "";
        hooks.port_help(ui, response,
                        port_help_text(localize_port_name(catalogue, descriptor.name), descriptor,
                                       input, prompt));
      }
      // The marker goes down first, so the ring that follows lies on top of it.
      draw_port_marker(clipped, x, y, z, colour, palette.background);
      if (feedback.own_end || feedback.drop || feedback.hovered) {
        // Hovering widens the ring from 1.8 to 3 pixels beyond the marker, so a possible drop
        // under the pointer stands out from the others.
        const float radius = port_marker_radius(z) + (feedback.hovered ? 3.0f : 1.8f);
        const float width = feedback.own_end || feedback.hovered ? 2.0f : 1.2f;
        // The fixed end outranks a possible drop, and a drop outranks plain hovering, which keeps
        // the colour of the signal.
        const Color32 ring = feedback.own_end ? selection
                             : feedback.drop  ? kDropRingColour
                                              : colour;
        clipped.circle({x, y}, radius, Color32{}, ui::Stroke{width, ring});
      }
      // Names need the room of a full-size card. Input labels start 10 units inside the left edge
      // and output labels end 10 units inside the right one, so they grow towards each other.
      if (z >= 1.0f) {
        const std::string label =
            fmt::format("{} · {}", localize_port_name(catalogue, descriptor.name),
                        signal_unit_short_text(descriptor.signal));
        kit::kit_paint_centered_text(
            clipped, {input ? x + 10.0f * z : x - 10.0f * z, y},
            {input ? kit::KitAlign::Min : kit::KitAlign::Max, kit::KitAlign::Center}, label,
            ui::FontId{11.0f * z, "proportional"}, kPortLabelColour);
      }
    }
  }

  // A module shows a single jack at a time, for the parameter chosen here. Without one, the picker
  // and the summary of other targets are skipped too.
  const std::optional<synth::ParameterKey> target =
      jack_target_of_module(module.patch, node, state);
  if (!target) return;
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(node.kind, target->parameter);
  if (descriptor == nullptr) base::internal_error("no entry found for key");
  const float ports = static_cast<float>(std::max(inputs.size(), outputs.size()));
  // The strip starts below the longer port column, at the port_area_height of module_size times
  // the zoom: two rows put it 42 + 46 = 88 units down.
  const float band_top = rect.min.y + (kModuleBaseHeight + kPortRowHeight * ports) * z;
  // The strip has three rows of 23 units, together kJackStripHeight. The picker takes the first,
  // but only on a full-size card and when the hook is set.
  if (z >= 1.0f && hooks.parameter_target_picker) {
    const Rect band{{rect.min.x + 8.0f, band_top},
                    {rect.max.x - 8.0f, band_top + kPortRowHeight * z}};
    hooks.parameter_target_picker(ui, state, node.id, band, module.clip, module.view_only, edits);
  }
  // The middle of the second row, 23 × 1.5 = 34.5 units below the start of the strip, on the same
  // left edge as the inputs.
  const Vec2 centre{rect.min.x, band_top + 34.5f * z};
  const float half_h = kPortRowHeight * z * 0.5f;
  // No output shares this row, so on a full-size card the box can run across nearly the whole
  // width and take in the label. Zoomed out, it is the same narrow strip as a port's.
  const Rect jack_box =
      z >= 1.0f
          ? Rect{{rect.min.x - 4.0f, centre.y - half_h}, {rect.max.x - 8.0f, centre.y + half_h}}
          : Rect{{rect.min.x - small_box_width(z) * 0.5f, centre.y - half_h},
                 {rect.min.x + small_box_width(z) * 0.5f, centre.y + half_h}};
  const Rect jack_hit = clipped_box(jack_box, module.clip);
  const PortRef jack = PortRef::jack(*target);
  ui::Response jack_response;
  if (box_usable(jack_hit)) {
    // The identity holds the node but not the parameter, so the widget stays the same when another
    // parameter is chosen for the jack. The recorded name below does include the parameter.
    jack_response = port_interact(ui, jack_hit, ui::Id::make("graph-parameter-jack").with(node.id));
    record_named_widget_owned(
        edits,
        fmt::format("graph-parameter:{}:{}", node.id, synth::parameter_name(target->parameter)),
        jack_response);
  }
  // The jack goes through the same reporting as the ports, so clicks, drags and hovering reach the
  // summary in the same form.
  const PointFeedback jack_feedback =
      report_point(ui, jack, fixed, state, jack_response, jack_hit, module.view_only, summary);
  if (hooks.port_help && jack_response.hovered) {
    hooks.port_help(ui, jack_response,
                    jack_help_text(module.patch, *target, jack_feedback.own_end));
  }
  draw_port_marker(clipped, centre.x, centre.y, z, kJackColour, palette.background);
  if (jack_feedback.own_end || jack_feedback.drop || jack_feedback.hovered) {
    // The same precedence as for ports, with the jack's own colour for plain hovering.
    const Color32 ring = jack_feedback.own_end ? selection
                         : jack_feedback.drop  ? kDropRingColour
                                               : kJackColour;
    clipped.circle(centre, port_marker_radius(z) + 2.0f, Color32{}, ui::Stroke{2.0f, ring});
  }
  if (z >= 1.0f) {
    kit::kit_paint_centered_text(clipped, {rect.min.x + 10.0f * z, centre.y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center},
                                 fmt::format("CV · {} · {}", descriptor->label.text(),
                                             synth::parameter_name(target->parameter)),
                                 ui::FontId{12.0f * z, "proportional"}, kJackColour);
  }

  // Only one parameter has a jack, so the modulated ones without it are counted and shown as one
  // line. With none there is nothing to add.
  const std::size_t others = other_modulated_parameter_count(module.patch, node.id, *target);
  if (others == 0) return;
  // The middle of the strip's third row, 23 × 2.5 = 57.5 units down.
  const Vec2 marker{rect.min.x, band_top + 57.5f * z};
  const Rect marker_hit =
      clipped_box(Rect{{marker.x - 6.0f, marker.y - half_h}, {marker.x + 6.0f, marker.y + half_h}},
                  module.clip);
  if (box_usable(marker_hit)) {
    // Senses hovering only and never calls report_point, so this marker can't start a connection
    // or receive one; it only explains itself.
    const ui::Response response = ui.ctx().interact(
        marker_hit, ui::Id::make("graph-modulation-collapsed").with(node.id), ui::Sense::hover());
    record_named_widget_owned(edits, fmt::format("graph-modulation-collapsed:{}", node.id),
                              response);
    if (hooks.port_help && response.hovered) {
      hooks.port_help(ui, response,
                      fmt::format("{} other parameter targets on #{}. Select a dashed modulation "
                                  "route to expand its exact target; this summary is not a "
                                  "connection target.",
                                  others, node.id));
    }
  }
  // Drawn as a thin circle of its own and not through draw_port_marker, which tells it apart from
  // a jack that takes connections.
  clipped.circle(marker, port_marker_radius(z), Color32{}, ui::Stroke{1.1f, kJackColour});
  // Zoomed out, the circle stands alone, and the count can still be read from the help when that
  // hook is set.
  if (z >= 1.0f) {
    kit::kit_paint_centered_text(clipped, {rect.min.x + 10.0f * z, marker.y},
                                 {kit::KitAlign::Min, kit::KitAlign::Center},
                                 fmt::format("Other modulation targets · {}", others),
                                 ui::FontId{12.0f * z, "proportional"}, kJackColour);
  }
}

}  // namespace veltrane::workbench
