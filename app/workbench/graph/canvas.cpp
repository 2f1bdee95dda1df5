/*
 * Draws the graph canvas for one frame and turns pointer input on it into changes of the shared
 * GraphCanvasState. graph_canvas_show settles the view first (fit, focus, wheel and drag), then
 * computes the module boxes, and from them paints cables, modulation wires and modules in that
 * order. The passes share a CanvasFrame: the link passes leave their polylines in it and the
 * module pass leaves port hover and click results, which the background click and the connection
 * draft read afterwards. sync_canvas_with_document carries positions and selections from one
 * document to the next and gives unplaced modules a position; graph_canvas_show does not call it
 * itself.
 */
#include "app/workbench/graph/canvas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/state/shell/gui_memory_state.hpp"
#include "app/state/shell/input_queries.hpp"
#include "app/workbench/glyphs/glyphs.hpp"
#include "app/workbench/graph/faces.hpp"
#include "app/workbench/graph/jacks.hpp"
#include "app/workbench/graph/parameter_targets.hpp"
#include "app/workbench/graph/placement.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/base/internal_error.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "kit/data/node_graph/node_graph.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/motion/transition.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/painter.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {
namespace {

using ui::Color32;
using ui::Rect;
using ui::Vec2;

// Exponent applied to the accumulated wheel zoom. One doubling therefore zooms by 2^0.3, about
// 1.23.
constexpr float kWheelZoomDamping = 0.3f;
// Points of wheel travel that double the accumulated zoom.
constexpr float kWheelPointsPerDoubling = 200.0f;

// Adding 0.5 before the truncating cast rounds to the nearest step: 99.6 becomes 100.1 and then
// 100. The clamp keeps the cast within the range of a byte.
std::uint8_t canvas_channel(float value) {
  return static_cast<std::uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

// Alpha is scaled along with the colour channels because colours here are premultiplied; scaling
// alpha alone would leave channels brighter than their alpha allows.
Color32 canvas_scaled(Color32 c, float factor) {
  return {canvas_channel(c.r * factor), canvas_channel(c.g * factor), canvas_channel(c.b * factor),
          canvas_channel(c.a * factor)};
}

// White at a premultiplied alpha is the alpha value itself, so channels move towards c.a and not
// towards 255. With alpha 214 and amount 0.45, a channel of 100 becomes 100 + 114 * 0.45 = 151.3,
// stored as 151.
Color32 towards_white(Color32 c, float amount) {
  const auto mix = [&](std::uint8_t v) { return canvas_channel(v + (c.a - v) * amount); };
  return {mix(c.r), mix(c.g), mix(c.b), c.a};
}

// Linear search by identity, null when the patch has no such module. The pointer leads into
// patch.nodes, so it lasts only as long as that vector is left unchanged.
const synth::NodeSpec* canvas_find_node(const synth::Patch& patch, synth::NodeId id) {
  const auto found = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                  [&](const synth::NodeSpec& n) { return n.id == id; });
  return found == patch.nodes.end() ? nullptr : &*found;
}

// Rectangles that merely touch along an edge count as overlapping.
bool rects_overlap(Rect a, Rect b) {
  return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y;
}

// Rejects zero, negatives, subnormals, infinities and NaN in one test.
bool is_positive_normal(float v) { return std::isnormal(v) && v > 0.0f; }

// Brings module_positions in line with the patch: entries of vanished modules go, and modules
// without an entry get one. If any position survives, the existing arrangement is kept and gaps
// are filled one at a time; if none does, the whole patch is laid out anew.
void place_missing_modules(GraphCanvasState& state, const synth::Patch& patch) {
  // This must come before the empty test below. Positions left over from an unrelated patch would
  // otherwise pass for an existing arrangement.
  std::erase_if(state.module_positions,
                [&](const auto& entry) { return canvas_find_node(patch, entry.first) == nullptr; });
  if (!state.module_positions.empty()) {
    for (const synth::NodeSpec& node : patch.nodes) {
      if (state.module_positions.contains(node.id)) continue;
      // The right side is evaluated before the subscript creates the entry, so the chooser sees
      // the modules placed so far, including those from earlier turns of this loop, but no default
      // position for this one.
      state.module_positions[node.id] =
          choose_new_module_position(patch, state, node.kind, std::nullopt);
    }
    return;
  }
  Vec2 size = state.viewport_size;
  // One short side is enough to reject the viewport, for example before the canvas has been given
  // a real size.
  if (std::min(size.x, size.y) <= kSmallViewportLimit) size = kFallbackViewport;
  state.module_positions = place_graph_modules(patch, size.x, size.y);
  // A patch placed afresh is shown whole: the arrangement is made for the
  // viewport, but at zoom 1 its later columns would lie beyond it.
  if (!state.module_positions.empty()) state.fit_pending = true;
}

// Running length at each point, starting at 0. The points (0,0), (3,4), (3,10) give 0, 5, 11. An
// empty polyline gives an empty result.
std::vector<float> arc_lengths(std::span<const Vec2> points) {
  std::vector<float> lengths(points.size(), 0.0f);
  for (std::size_t i = 1; i < points.size(); ++i) {
    lengths[i] =
        lengths[i - 1] + std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  }
  return lengths;
}

// Walks to the first point whose running length reaches the target and interpolates within the
// segment before it. For lengths 0, 5, 11 and fraction 0.5 the target is 5.5, which lies 0.5 / 6
// of the way along the second segment. Needs at least one point, and `lengths` as arc_lengths
// returns it for the same points.
Vec2 point_at_fraction(std::span<const Vec2> points, const std::vector<float>& lengths,
                       float fraction) {
  const float total = lengths.back();
  // A polyline with practically no length has no direction to follow, so its first point stands
  // for all of it.
  if (total < 0.001f) return points.front();
  const float target = fraction * total;
  for (std::size_t i = 1; i < points.size(); ++i) {
    if (lengths[i] >= target) {
      const float span = lengths[i] - lengths[i - 1];
      // Repeated points make a segment of zero length; the test avoids dividing by it.
      const float t = span > 0.0f ? (target - lengths[i - 1]) / span : 0.0f;
      return {points[i - 1].x + (points[i].x - points[i - 1].x) * t,
              points[i - 1].y + (points[i].y - points[i - 1].y) * t};
    }
  }
  // Reached when rounding puts the target just past the last running length.
  return points.back();
}

// Wraps into one cycle, for negative values too: 1.3 gives 0.3 and -0.2 gives 0.8.
float fraction_of(float v) { return v - std::floor(v); }

// What the passes of one frame share. It holds references to the arguments of graph_canvas_show
// and must not outlive that call. That function initialises it by position, so a member added or
// moved here needs the same change there.
struct CanvasFrame {
  ui::Ui& ui;
  const ConnectionsWindowContext& context;
  GraphCanvasState& state;
  WorkbenchFrameEdits& edits;
  const GraphCanvasHooks& hooks;
  const synth::Patch& patch;
  Rect canvas;
  Rect clip;
  ui::Painter painter;
  kit::DataKitPalette palette;
  kit::KitTheme theme;
  bool dark = true;
  bool live = false;
  float phase = 0.0f;
  bool latched = false;
  // Set from the module's full rectangle, not from its widget response. At zoom 1 and above a card
  // senses on its header only, and this flag keeps a click on the card's body from counting as a
  // click on the background.
  bool over_module = false;
  ModuleRects rects;
  // The same rectangles as `rects`, in a plain list for routing wires and placing markers around
  // the modules.
  std::vector<Rect> boxes;
  // Cables first, then modulations, as painted. A modulation without a drawable end is left out,
  // so a place in this list is not an index into the patch; each entry carries its own.
  std::vector<LinkHit> links;
  PortGestureSummary summary;
};

// Paints each cable, senses its marker and records its path. It runs before the modules, so their
// boxes cover the wires.
void cables_show(CanvasFrame& f) {
  for (std::size_t i = 0; i < f.patch.cables.size(); ++i) {
    const synth::Cable& cable = f.patch.cables[i];
    std::vector<Vec2> points = cable_anchors(cable, f.rects, f.state.zoom);
    const bool selected = f.state.selected_cable && f.state.selected_cable->index == i;
    const Color32 colour = selected ? f.palette.border_accent : cable_colour(f.patch, cable);
    // A wider, faint copy underneath gives the wire a glow on a dark background.
    if (f.dark) {
      kit::node_graph_paint_polyline(
          f.painter, points, ui::Stroke{selected ? 5.0f : 3.6f, canvas_scaled(colour, 0.16f)});
    }
    kit::node_graph_paint_polyline(f.painter, points, ui::Stroke{selected ? 2.4f : 1.5f, colour});
    if (f.live) paint_signal_pulses(f.painter, points, colour, f.phase, i, f.dark);
    const ui::Response response =
        link_hit_area(f.ui, f.clip, f.boxes, points, fmt::format("graph-cable:{}", i), f.edits);
    if (response.clicked) select_link(LinkKind::Cable, i, f.patch, f.state);
    // The polyline is moved into the list, so this has to stay the last use of `points` in the
    // loop.
    f.links.push_back(LinkHit{LinkKind::Cable, i, std::move(points)});
  }
}

// Does for modulation wires what cables_show does for cables, but the path runs from an output
// port to a parameter jack and is routed around the module boxes.
void modulations_show(CanvasFrame& f) {
  const float z = f.state.zoom;
  for (std::size_t k = 0; k < f.patch.modulations.size(); ++k) {
    const synth::ParameterModulation& modulation = f.patch.modulations[k];
    const auto jack = parameter_jack_anchor(f.patch, f.state, f.canvas.min, modulation.target);
    const auto source = f.rects.find(modulation.from.node);
    // Without a jack position or a source box there is no wire to draw, so this modulation gets no
    // marker and no entry in the links either.
    if (!jack || source == f.rects.end()) continue;
    // The wire leaves the right edge of the source box at the middle of its port's row: port 1
    // lies 1.5 rows below the base height. The offset is in graph units and is scaled by the zoom.
    const Vec2 start{source->second.max.x,
                     source->second.min.y +
                         (kModuleBaseHeight + kPortRowHeight * (modulation.from.port + 0.5f)) * z};
    std::vector<Vec2> points = modulation_wire_path(start, *jack, z, f.boxes);
    // A detour's lane, the long leg between its two stubs, painted only:
    // named with an empty interaction rectangle at its corner. The name
    // covers the lane's inner part, clear of the stubs and of a marker at
    // either end.
    if (const std::vector<Vec2> corners = route_modulation_wire(start, *jack, z, f.boxes);
        corners.size() == 6 && std::fabs(corners[3].x - corners[2].x) > 48.0f) {
      ui::Response lane;
      lane.id = ui::Id::make("graph-modulation-lane").with(k);
      // The lane may run either way, hence the smaller and larger x. A lane from 100 to 200 is
      // named from 116 to 184, and the 48 point minimum above leaves more than 16 points after
      // both insets.
      lane.rect = Rect{{std::fmin(corners[2].x, corners[3].x) + 16.0f, corners[2].y - 2.0f},
                       {std::fmax(corners[2].x, corners[3].x) - 16.0f, corners[2].y + 2.0f}};
      lane.interact_rect = Rect{lane.rect.min, lane.rect.min};
      record_named_widget_owned(f.edits, fmt::format("graph-modulation-lane:{}", k), lane);
    }
    const bool selected = f.state.selected_modulation && f.state.selected_modulation->index == k;
    const Color32 colour = selected ? f.palette.border_accent : kModulationWireColour;
    kit::node_graph_paint_dashed_path(f.painter, points, ui::Stroke{selected ? 2.5f : 1.5f, colour},
                                      selected);
    if (f.live) paint_signal_pulses(f.painter, points, colour, f.phase, k + 37, f.dark);
    const ui::Response response = link_hit_area(f.ui, f.clip, f.boxes, points,
                                                fmt::format("graph-modulation:{}", k), f.edits);
    if (response.clicked) select_link(LinkKind::Modulation, k, f.patch, f.state);
    if (f.hooks.port_help && response.hovered) {
      f.hooks.port_help(f.ui, response, modulation_help_text(f.patch, k));
    }
    f.links.push_back(LinkHit{LinkKind::Modulation, k, std::move(points)});
  }
}

// Paints and senses each visible module. Within a module the order matters: box and face first,
// then ports and jacks, and the card's own sense last.
void modules_show(CanvasFrame& f) {
  const float z = f.state.zoom;
  const kit::Catalogue catalogue = workbench_catalogue(f.ui.ctx());
  const std::optional<Vec2> pointer = f.ui.ctx().pointer_position();
  for (const synth::NodeSpec& node : f.patch.nodes) {
    const auto found = f.rects.find(node.id);
    // graph_canvas_show fills the rectangles from the same patch just before, so a gap here is a
    // broken invariant and not an input error.
    if (found == f.rects.end()) base::internal_error("no entry found for key");
    const Rect rect = found->second;
    // A module wholly outside the canvas is skipped completely: no painting, no preview, no ports
    // and no widget in this frame.
    if (!rects_overlap(rect, f.canvas)) continue;
    if (pointer && rect.contains(*pointer)) f.over_module = true;
    const bool selected = f.state.selected_module == node.id;
    kit::node_graph_paint_node_box(f.painter, rect, z, selected, f.palette);
    if (f.dark && rect.width() >= 28.0f && rect.height() >= 22.0f) {
      // The inset is 12% of the width, capped at 6 points: 3.36 for a card 28 wide, and 6 from a
      // width of 50 upwards.
      const float inset = std::min(0.12f * rect.width(), 6.0f);
      f.painter.line_segment({rect.min.x + inset, rect.min.y + 1.0f},
                             {rect.max.x - inset, rect.min.y + 1.0f},
                             ui::Stroke{1.0f, Color32{14, 14, 14, 14}});
    }
    const std::string label = module_display_label(catalogue, node.kind);
    const ModuleFaceColours colours{module_accent_colour(f.theme, node.kind.tag()), f.palette.text,
                                    f.palette.text_weak, f.palette.border};
    // Previews come from the sealed document's program only: a draft patch
    // shows the kind icons.
    std::optional<ModuleResponsePreview> preview;
    const synth::Program* program = f.context.session.current.patch().get();
    if (z >= 1.0f && f.context.preview_patch == nullptr && program != nullptr) {
      preview = cached_module_response_preview(f.state.previews, *program, program, node, f.patch,
                                               f.context.host_rate);
    }
    const ModuleResponsePreview* shown = preview ? &*preview : nullptr;
    paint_module_face(f.ui.ctx(), f.painter, node, label, rect, z, colours, shown);
    // The ports and the jack sense before their card: below zoom 1 the card
    // senses over its whole rectangle, and the first widget under the
    // pointer takes a press.
    const PortRef hovered_before = f.summary.hovered;
    parameter_jacks_show(f.ui, f.painter, f.state,
                         ModuleRecord{f.patch, node, rect, f.canvas, f.context.view_only}, f.edits,
                         f.summary, f.hooks);
    // The summary is shared by all modules, so only a change made by the call above shows that the
    // pointer is on a port of this module. The card's hover text then gives way to the port's own
    // help.
    const bool over_own_port = !f.summary.hovered.is_none() && f.summary.hovered != hovered_before;
    // From zoom 1 up the card senses on its header only. Clipping to the canvas keeps parts that
    // are scrolled out of view from taking the pointer.
    const Rect interact_rect =
        (z >= 1.0f ? Rect{rect.min, {rect.max.x, rect.min.y + kModuleHeaderHeight * z}} : rect)
            .intersect(f.canvas);
    ui::Response response;
    if (interact_rect.is_valid()) {
      response = f.ui.ctx().interact(interact_rect, ui::Id::make("graph-node").with(node.id),
                                     ui::Sense{true, true, true});
      record_named_widget_owned(f.edits, fmt::format("graph-node:{}", node.id), response);
      // A card tells a screen reader its module, as its hover text names it,
      // and whether it is the selected one.
      kit::detail::describe_widget(f.ui.ctx(), response, "group",
                                   fmt::format("#{} {}", node.id, label));
      if (ui::AccessNode* access = f.ui.ctx().accessibility_node(response.id)) {
        // Reports the card's visible area, not just the header that senses the pointer.
        access->rect = rect.intersect(f.canvas);
        access->selected = selected;
      }
    }
    // While the cancel latch holds, a right click neither selects the module nor opens its menu.
    const bool secondary = !f.latched && response.secondary_clicked;
    // The start of a drag selects too, so the module being moved is the selected one. Any of these
    // actions gives up a cable in the making.
    if (response.clicked || response.drag_started || secondary || response.double_clicked) {
      f.state.selected_module = node.id;
      f.state.module_chosen = true;
      end_connection_draft(f.state);
    }
    if (response.dragged) {
      Vec2& position = f.state.module_positions[node.id];
      // Drag distances are screen points and positions are graph units: at zoom 0.5 a drag of 10
      // moves the module by 20. The floor keeps a tiny zoom from blowing up the quotient. This
      // frame's boxes are already computed, so the move shows in the next frame.
      const float divisor = std::max(z, kZoomDivisorFloor);
      position.x += response.drag_delta.x / divisor;
      position.y += response.drag_delta.y / divisor;
    }
    if (!over_own_port) {
      kit::detail::hover_text_show(f.ui.ctx(), response, module_hover_text(catalogue, node, shown));
    }
    if (!f.latched && f.hooks.module_context_menu) {
      f.hooks.module_context_menu(f.ui, response, f.context, f.state, node.id, f.edits);
    }
  }
}

// Applies wheel and middle-button input to the view. It runs before the boxes are computed, so
// this frame is already painted with the new pan and zoom.
void navigate(CanvasFrame& f) {
  ui::Context& ctx = f.ui.ctx();
  const std::optional<Vec2> pointer = ctx.pointer_position();
  if (!pointer || !f.canvas.contains(*pointer)) return;
  app::GraphCanvasInput input = app::graph_canvas_input(ctx, &canvas_zoom_factor);
  // The wheel belongs to a window over the canvas, when the pointer is on one.
  if (!ctx.interact(f.canvas, f.ui.id().with("canvas-wheel"), ui::Sense::hover()).hovered) {
    input.zoom_factor = 1.0f;
    input.scroll_delta = {};
  }
  if (input.zoom_factor != 1.0f) {
    // The pointer is made relative to the canvas corner, the origin that pan is measured from.
    // Zoom takes precedence: a frame that zooms does not scroll as well.
    zoom_canvas_at(f.state, input.zoom_factor,
                   {pointer->x - f.canvas.min.x, pointer->y - f.canvas.min.y});
  } else if (input.scroll_delta.x != 0.0f || input.scroll_delta.y != 0.0f) {
    f.state.pan.x += input.scroll_delta.x;
    f.state.pan.y += input.scroll_delta.y;
    // The scroll has been used for panning; consuming it keeps it from being applied a second time
    // elsewhere.
    app::consume_viewport_scroll(ctx);
  }
  if (input.middle_drag) {
    f.state.pan.x += input.pointer_delta.x;
    f.state.pan.y += input.pointer_delta.y;
  }
}

// Shows the parameter picker asked for through picker_request, as long as its module exists and
// the canvas is editable and large enough. It closes once the hook reports that it is done.
void context_picker_show(CanvasFrame& f) {
  PickerRequest& request = f.state.picker_request;
  if (!request.open || canvas_find_node(f.patch, request.node) == nullptr) return;
  if (f.context.view_only) return;
  const Rect available{{f.canvas.min.x + 4.0f, f.canvas.min.y + 4.0f},
                       {f.canvas.max.x - 4.0f, f.canvas.max.y - 4.0f}};
  // The list inside is 18 points smaller than the window each way, so anything smaller would leave
  // it no room.
  if (!(available.width() > 18.0f && available.height() > 18.0f)) return;
  const Vec2 size{std::min(available.width(), 280.0f), std::min(available.height(), 320.0f)};
  // Shifts the window back inside the canvas. With an available span of 4 to 396 and a width of
  // 280, a request at 300 lands at 116. The size was capped to the available area first, which
  // keeps the upper limit of each clamp from falling below the lower one.
  const Vec2 pos{
      std::clamp(f.canvas.min.x + request.position.x, available.min.x, available.max.x - size.x),
      std::clamp(f.canvas.min.y + request.position.y, available.min.y, available.max.y - size.y)};
  if (!f.hooks.parameter_target_choices) return;
  bool done = false;
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = pos;
  options.fixed_size = size;
  // Copied, because the hook below receives the state that holds the request.
  const synth::NodeId node = request.node;
  ui::area(f.ui.ctx(), fmt::format("graph-context-parameter-picker:{}", node), options,
           [&](ui::Ui& inner) {
             f.ui.ctx().graphics();
             inner.painter().rect(Rect{pos, {pos.x + size.x, pos.y + size.y}},
                                  ui::CornerRadius::same(4.0f), f.palette.background,
                                  ui::Stroke{1.0f, f.palette.border});
             done = f.hooks.parameter_target_choices(inner, f.patch, f.state, node,
                                                     {size.x - 18.0f, size.y - 18.0f}, f.edits);
           });
  if (done) request.open = false;
}

}  // namespace

// Turns an opaque colour into the premultiplied form at 84% alpha: 0.84 * 255 rounds to 214, and a
// channel of 200 becomes 168. The input must be opaque, since its own alpha is ignored.
ui::Color32 at_link_alpha(ui::Color32 opaque) {
  return {canvas_channel(opaque.r * 0.84f), canvas_channel(opaque.g * 0.84f),
          canvas_channel(opaque.b * 0.84f), 214};
}

// A cable takes its colour from the signal of its source port. A cable whose source cannot be
// resolved in the patch is an internal error.
ui::Color32 cable_colour(const synth::Patch& patch, const synth::Cable& cable) {
  const auto port = sound::resolve_port_endpoint(
      patch, sound::PortRef{cable.from.node, cable.from.port, sound::PortDirection::Output});
  if (!port) base::internal_error("no entry found for key");
  return at_link_alpha(signal_unit_colour(port->signal));
}

// Wire numbers are shown counting from 1. The index must lie within the patch, and the target must
// name a parameter its module really has; the first is checked by at(), the second ends in an
// internal error.
std::string modulation_help_text(const synth::Patch& patch, std::size_t index) {
  const synth::ParameterModulation& modulation = patch.modulations.at(index);
  const synth::NodeSpec* target = canvas_find_node(patch, modulation.target.node);
  const synth::ParameterDescriptor* descriptor =
      target == nullptr
          ? nullptr
          : synth::parameter_descriptor_for(target->kind, modulation.target.parameter);
  if (descriptor == nullptr) base::internal_error("no entry found for key");
  return fmt::format(
      "Modulation {}: #{} output{} → #{} {} · {}\nDepth {} · offset {} ({})\nClick to inspect the "
      "actual parameter and physical mapping.",
      index + 1, modulation.from.node, modulation.from.port, modulation.target.node,
      descriptor->label.text(), synth::parameter_name(modulation.target.parameter),
      modulation.scale.widened(), modulation.offset.widened(),
      parameter_unit_name(descriptor->unit));
}

// Identity and name come first, then a caption if there is one: that of the preview when one is
// shown, otherwise that of the kind's glyph.
std::string module_hover_text(const kit::Catalogue& catalogue, const synth::NodeSpec& node,
                              const ModuleResponsePreview* preview) {
  std::string text = fmt::format("#{} {}", node.id, module_display_label(catalogue, node.kind));
  if (const std::optional<std::string> caption =
          preview != nullptr ? std::optional<std::string>(preview->caption)
                             : module_glyph_caption(module_kind_word(node.kind))) {
    text += '\n';
    text += *caption;
  }
  if (catalogue_is_chinese(catalogue)) {
    text += '\n';
    text += workbench_text(
        catalogue, "Diagram of the current settings; actual audio is shown in the output monitor.");
  }
  text += '\n';
  text += workbench_text(catalogue,
                         "Click to edit in the details panel. Right-click for module actions.");
  return text;
}

// Multiplies up the wheel events held with Ctrl or Command, then damps the product. A travel of
// 200 gives 2 and then 2^0.3, about 1.23; -200 gives about 0.81. Without such events the result is
// 1, as it is when the product leaves the normal float range.
float canvas_zoom_factor(const ui::Context& context) {
  float accumulated = 1.0f;
  for (const ui::InputEvent& event : context.events()) {
    const auto* scroll = std::get_if<input::ScrollEvent>(&event);
    if (scroll == nullptr || !(scroll->modifiers.ctrl || scroll->modifiers.command)) continue;
    accumulated *= std::exp2(scroll->delta.y / kWheelPointsPerDoubling);
  }
  // No explicit zoom events reach the canvas, so the damping applies to all.
  const float factor = std::pow(accumulated, kWheelZoomDamping);
  return is_positive_normal(factor) ? factor : 1.0f;
}

// Zooms while keeping the graph point under the pointer in place. With pan 20, pointer 100 and
// zoom going from 1 to 2, pan becomes 100 - 80 * 2 = -60, and the pointer is over graph point 80
// before and after.
void zoom_canvas_at(GraphCanvasState& state, float factor, ui::Vec2 pointer) {
  if (!std::isfinite(state.zoom) || state.zoom < kZoomDivisorFloor) return;
  const float old_zoom = state.zoom;
  // A large patch may have been fitted below the usual minimum; the lower of the two values lets
  // the user zoom back out that far.
  const float floor = std::min(state.target_zoom, kMinCanvasZoomFloor);
  const float new_zoom = std::min(kMaxCanvasZoom, std::max(floor, old_zoom * factor));
  // Taken from the limited zoom and not from `factor`, so pan stays still once a zoom limit is
  // reached.
  const float ratio = new_zoom / old_zoom;
  state.pan.x = pointer.x - (pointer.x - state.pan.x) * ratio;
  state.pan.y = pointer.y - (pointer.y - state.pan.y) * ratio;
  state.zoom = new_zoom;
  // Zooming by hand overrides a fit that is still waiting.
  state.fit_pending = false;
}

// Does its main work only when the identity differs from the last one seen; placing missing
// modules runs on every call. The steps depend on their order: store the old layout, restore or
// clear, apply the pending focus, check the selections, and record the identity last.
void sync_canvas_with_document(GraphCanvasState& state, const synth::Patch& patch,
                               const sound::SoundIdentity& identity) {
  if (!state.document_identity || *state.document_identity != identity) {
    state.picker_request.open = false;
    end_connection_draft(state);
    // The positions the document leaves with are kept for it. A document
    // shown before gets back the places of its modules that have none (undo
    // puts a deleted module where it was, the others stay where they are
    // now), and all of them when either layout was placed afresh (undo or
    // redo of a sound loaded over another). A document that replaces the
    // sound wholesale is placed afresh.
    auto& earlier = state.earlier_layouts;
    const auto shown_before = [&](const sound::SoundIdentity& id) {
      return std::find_if(earlier.begin(), earlier.end(),
                          [&](const RememberedLayout& entry) { return entry.identity == id; });
    };
    if (state.document_identity && !state.module_positions.empty()) {
      // Removing the older entry first keeps one layout per identity and moves this one to the
      // end, so the front of the list is the one stored longest ago.
      if (auto old = shown_before(*state.document_identity); old != earlier.end()) {
        earlier.erase(old);
      }
      earlier.push_back({*state.document_identity, state.module_positions, state.layout_afresh});
      if (earlier.size() > kRememberedLayouts) earlier.erase(earlier.begin());
    }
    if (auto found = shown_before(identity); found != earlier.end()) {
      if (found->afresh || state.layout_afresh) {
        state.module_positions = found->positions;
      } else {
        for (const auto& [node, position] : found->positions) {
          // Adds only what is missing. If module 3 was deleted and module 1 moved since, undo
          // brings 3 back to its old place and leaves 1 where it is now.
          state.module_positions.try_emplace(node, position);
        }
      }
      state.layout_afresh = found->afresh;
    } else if (state.place_afresh) {
      // With no positions left, place_missing_modules takes its other branch, lays out the whole
      // patch and requests a fit.
      state.module_positions.clear();
      state.layout_afresh = true;
    } else if (state.document_identity) {
      state.layout_afresh = false;
    }
    state.place_afresh = false;
    if (state.pending_module_focus) {
      // Written before place_missing_modules runs, so the new module keeps the place chosen for
      // it. If the new document lacks the module, the request is dropped.
      if (canvas_find_node(patch, state.pending_module_focus->node) != nullptr) {
        state.module_positions[state.pending_module_focus->node] =
            state.pending_module_focus->position;
        state.focus_request = state.pending_module_focus->node;
      }
      state.pending_module_focus.reset();
    }
    state.cached_layout.reset();
    if (state.selected_cable) {
      const std::uint64_t i = state.selected_cable->index;
      const synth::Cable& old = state.selected_cable->cable;
      // A selection survives only if the same index still joins the same two ends. Its stored copy
      // is then refreshed, as other values may have changed. If an earlier cable was removed, the
      // indices shift and the selection is cleared instead of jumping to a neighbour.
      if (i < patch.cables.size() && patch.cables[i].from == old.from &&
          patch.cables[i].to == old.to) {
        state.selected_cable->cable = patch.cables[i];
      } else {
        state.selected_cable.reset();
      }
    }
    if (state.selected_modulation) {
      const std::uint64_t k = state.selected_modulation->index;
      const synth::ParameterModulation& old = state.selected_modulation->modulation;
      if (k < patch.modulations.size() && patch.modulations[k].from == old.from &&
          patch.modulations[k].target == old.target) {
        state.selected_modulation->modulation = patch.modulations[k];
      } else {
        state.selected_modulation.reset();
      }
    }
    if (state.focused_target) {
      const synth::NodeSpec* node = canvas_find_node(patch, state.focused_target->node);
      // The module may be gone, or its kind may no longer offer this parameter.
      if (node == nullptr ||
          synth::parameter_descriptor_for(node->kind, state.focused_target->parameter) == nullptr) {
        state.focused_target.reset();
      }
    }
    state.document_identity = identity;
  }
  place_missing_modules(state, patch);
}

// Selects one link and clears the other kind, so a cable and a modulation are not selected
// together. The link is stored by value beside its index, which lets sync_canvas_with_document
// recognise it later. A modulation also brings its target parameter into focus.
void select_link(LinkKind kind, std::uint64_t index, const synth::Patch& patch,
                 GraphCanvasState& state) {
  if (kind == LinkKind::Modulation) {
    if (index >= patch.modulations.size()) base::internal_error("index out of bounds");
    state.selected_modulation = SelectedModulation{index, patch.modulations[index]};
    state.selected_cable.reset();
    state.focused_target = patch.modulations[index].target;
  } else {
    if (index >= patch.cables.size()) base::internal_error("index out of bounds");
    state.selected_cable = SelectedCable{index, patch.cables[index]};
    state.selected_modulation.reset();
  }
  end_connection_draft(state);
}

// Senses clicks on a small marker on the wire, not along its length; graph_canvas_show handles
// clicks elsewhere on the wire. Without a free spot for the marker it returns an empty response
// and records no name.
ui::Response link_hit_area(ui::Ui& ui, ui::Rect clip, std::span<const ui::Rect> modules,
                           std::span<const ui::Vec2> polyline, const std::string& id,
                           WorkbenchFrameEdits& edits) {
  const std::optional<Rect> anchor = wire_marker_anchor(clip, modules, polyline);
  if (!anchor) return {};
  const ui::Response response =
      ui.ctx().interact(*anchor, ui::Id::make(id), ui::Sense::click_only());
  record_named_widget_text(edits, id, response);
  return response;
}

void paint_signal_pulses(ui::Painter& painter, std::span<const ui::Vec2> polyline,
                         ui::Color32 colour, float phase, std::uint64_t index, bool dark) {
  // point_at_fraction reads the first and last elements and needs at least one point.
  if (polyline.empty()) return;
  const std::vector<float> lengths = arc_lengths(polyline);
  const float base = phase + static_cast<float>(index) * 0.19f;
  const Color32 halo = canvas_scaled(colour, dark ? 0.3f : 0.22f);
  const Color32 core = dark ? towards_white(colour, 0.45f) : colour;
  for (const float offset : {0.0f, 0.5f}) {
    const Vec2 at = point_at_fraction(polyline, lengths, fraction_of(base + offset));
    painter.circle(at, 4.4f, halo, ui::Stroke{});
    painter.circle(at, 2.0f, core, ui::Stroke{});
  }
}

void graph_canvas_show(ui::Ui& ui, const ConnectionsWindowContext& context, GraphCanvasState& state,
                       WorkbenchFrameEdits& edits, float width, float height,
                       const GraphCanvasHooks& hooks) {
  ui::Context& ctx = ui.ctx();
  const Rect canvas = ui.allocate({width, height});
  state.viewport_size = {canvas.width(), canvas.height()};
  const Rect clip = canvas.intersect(ui.clip_rect());
  const synth::Patch& patch = context.shown_patch();

  const kit::KitTheme theme = kit::kit_theme_for_ctx(ctx);
  CanvasFrame f{ui,
                context,
                state,
                edits,
                hooks,
                patch,
                canvas,
                clip,
                ui.painter().with_clip_rect(clip),
                kit::data_kit_palette_from_ctx(ctx),
                theme,
                true,
                false,
                0.0f,
                false,
                false,
                {},
                {},
                {},
                {}};
  f.dark = context.dark && theme.dark;
  // The latch has to see draft_pressed from the previous frame, so the flag is cleared only
  // further down.
  f.latched = latch_toggle_on_click(state.cancel_latch, ui, canvas,
                                    !state.draft.is_none() || state.draft_pressed);
  if (f.latched) end_connection_draft(state);

  f.painter.rect(canvas, ui::CornerRadius::same(4.0f), f.palette.background,
                 ui::Stroke{1.0f, theme.border});
  if (state.draft.is_none()) state.draft_pressed = false;

  // A resized canvas is fitted again only if pan and zoom are exactly what the last fit left. Once
  // the user has moved the view, a resize leaves it alone.
  if (state.fit.fitted &&
      (state.fit.viewport_width != canvas.width() ||
       state.fit.viewport_height != canvas.height()) &&
      state.fit.pan == state.pan && state.fit.zoom == state.zoom) {
    state.fit_pending = true;
  }
  // A fit that does not succeed stays pending and is tried again in the next frame.
  if (state.fit_pending && fit_view_to_modules(state, patch, canvas)) state.fit_pending = false;

  // Comes after the fit, so revealing the module acts on the final view, and before the boxes are
  // computed, so it takes effect in this frame.
  if (state.focus_request) {
    const synth::NodeId node = *state.focus_request;
    state.focus_request.reset();
    state.selected_module = node;
    state.module_chosen = true;
    if (const synth::NodeSpec* spec = canvas_find_node(patch, node)) reveal_module(state, *spec);
  }
  navigate(f);

  for (const auto& [node, rect] : graph_node_rect_entries(patch.nodes, state, canvas.min)) {
    f.rects[node] = rect;
    f.boxes.push_back(rect);
  }
  // Pulses show while sound flows out of the running output; they hold still
  // with reduced motion.
  f.live = context.audio_live || app::audio_live_from_memory(ctx);
  const bool still = !f.live || context.reduced_motion || theme.reduced_motion;
  f.phase = kit::kit_animation_cycle_phase(2.2, ctx, ui::Id::make("vt-cable-signal-phase"), still,
                                           !still);
  // Wires go first so that modules cover them. It also lets a wire's marker sense the pointer
  // ahead of the cards.
  cables_show(f);
  modulations_show(f);
  modules_show(f);

  // Needs the summary of all modules, since a cable may start on one module and end on another.
  finish_port_gesture(ui, state, patch, edits, f.summary, f.latched, context.view_only,
                      &context.session);

  // The toolkit hands a press to the first widget under the pointer, so the
  // surface senses after the links, modules and ports that lie on top of it.
  const ui::Response surface =
      ctx.interact(canvas, ui.id().with("graph-canvas-surface"), ui::Sense{true, true, false});
  ctx.record_named_widget("graph-canvas", surface);
  record_named_widget(edits, "graph-canvas", surface);

  const std::optional<Vec2> pointer = ctx.pointer_position();
  // Handles a click that hit neither a module nor a port. The nearest wire within the pick limit
  // is selected; on empty ground the link selections and the draft are cleared, while the selected
  // module stays.
  if (surface.clicked && !f.over_module && f.summary.clicked.is_none() && pointer) {
    if (const auto picked = pick_wire_under_pointer(*pointer, f.links, kLinkPickLimit)) {
      select_link(f.links[*picked].kind, f.links[*picked].index, patch, state);
    } else {
      state.selected_cable.reset();
      state.selected_modulation.reset();
      end_connection_draft(state);
    }
  }
  // Pan is in screen points, so the drag is added without dividing by zoom. During a connection
  // draft the same drag belongs to the cable and must not move the view.
  if (surface.dragged && state.draft.is_none()) {
    state.pan.x += surface.drag_delta.x;
    state.pan.y += surface.drag_delta.y;
  }
  if (!f.latched) {
    if (surface.secondary_clicked && !f.over_module && pointer) {
      // Inverts the view to get a graph point: pointer 260, canvas edge 100, pan 40 and zoom 2
      // give (260 - 100 - 40) / 2 = 60.
      const float divisor = std::max(state.zoom, kZoomDivisorFloor);
      state.context_menu_request = {true,
                                    {(pointer->x - canvas.min.x - state.pan.x) / divisor,
                                     (pointer->y - canvas.min.y - state.pan.y) / divisor}};
      end_connection_draft(state);
    }
    // Called in each frame without a latch, clicked or not, and after the request is stored, so
    // the hook can act on it at once.
    if (hooks.background_context_menu) {
      hooks.background_context_menu(ui, surface, context, state, edits);
    }
  }
  // Painted after the modules so the loose cable lies on top, and after the module pass has found
  // the hovered port.
  paint_connection_draft(f.painter, state, patch, canvas, pointer, f.summary.hovered);
  context_picker_show(f);
}

}  // namespace veltrane::workbench
