/*
 * Draws a patch's cables as rows of a scroll area, with an editor for one more cable as the last
 * row. The patch is only read here: a row edits copies of its cable's scale and offset, compares
 * them with the cable after drawing, and queues design edits for the frame. The editor instead
 * keeps its state between frames, the chosen ends in the list state and the mapping in the window
 * record. While the inputs are busy, rows and editor still draw and record their widgets but queue
 * no edit.
 */
#include "app/views/workspace/connection_list.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>
#include <vector>

#include "app/workbench/graph/canvas.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/text/kit_text.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/painter.hpp"

namespace veltrane::app {
namespace {

// Scale and offset fields are bounded by this value on both sides of zero.
constexpr double kCableMappingLimit = 1000000.0;
constexpr float kConnectionListInset = 10.0f;

using workbench::WorkbenchFrameEdits;

// Linear search by id, null when no node has it. The pointer refers into the caller's span, so it
// must not outlive those nodes.
const synth::NodeSpec* cable_list_node(std::span<const synth::NodeSpec> nodes, synth::NodeId id) {
  for (const synth::NodeSpec& node : nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

std::span<const synth::PortDescriptor> endpoint_ports(const synth::NodeSpec& node,
                                                      sound::PortDirection direction) {
  return direction == sound::PortDirection::Output ? synth::node_output_ports(node.kind)
                                                   : synth::node_input_ports(node.kind);
}

std::string_view endpoint_salt(sound::PortDirection direction) {
  return direction == sound::PortDirection::Output ? "output" : "input";
}

// Compares bit patterns rather than numbers, so 0.0 and -0.0 count as a change while a NaN equals
// itself and does not queue an edit on every frame. Values of different precision differ even when
// they are numerically equal. Narrowing a widened binary32 number gives back the same float, so
// that branch loses nothing.
bool cable_same_bits(const synth::MappingValue& a, const synth::MappingValue& b) {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) {
    return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
  }
  return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
}

void list_text(ui::Ui& ui, std::string_view line, bool muted = false) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const auto galley = ui::layout_text(ui.ctx().fonts(), line, ui::FontId{12.0f, "proportional"},
                                      muted ? theme.text_muted : theme.text);
  const ui::Rect rect = ui.allocate(galley->size);
  // The space is claimed in a sizing pass too, so that the measured layout matches the painted
  // one; only painting and recording are skipped.
  if (!ui.is_sizing_pass()) {
    ui.painter().galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
}

ui::Response list_button(ui::Ui& ui, std::string label) {
  kit::KitButton kit_button;
  kit_button.label = std::move(label);
  return kit::kit_button_show(ui, kit_button);
}

// A horizontal line below what `ui` placed so far, under its own id.
void list_line(ui::Ui& ui, std::string_view salt, const std::function<void(ui::Ui&)>& body) {
  const ui::Rect max = ui.max_rect();
  // The item spacing is added only below earlier content, so a first line starts flush with the
  // top. With content ending at y 20 and a spacing of 4, the next line starts at 24.
  const bool placed = ui.min_rect().max.y > max.min.y || ui.min_rect().width() > 0.0f;
  const float top = placed ? ui.min_rect().max.y + ui.style()->spacing.item_spacing.y : max.min.y;
  ui::Vec2 used{0.0f, 0.0f};
  ui.scope(ui::Id::make(salt), {{max.min.x, top}, {max.max.x, std::max(max.max.y, top)}},
           [&](ui::Ui& row) {
             row.set_horizontal(true);
             body(row);
             used = {row.min_rect().width(), row.min_rect().height()};
           });
  // Claims the line's measured size in the parent, whose min_rect gives the next call its top. An
  // empty line claims nothing and so adds no gap.
  if (used.x > 0.0f || used.y > 0.0f) ui.allocate(used);
}

// An exact field on a mapping value in its own precision; drafts in GUI
// memory for the document revision.
void cable_mapping_field(ui::Ui& ui, const sound::SoundEditSession& session, std::string name,
                         std::uint64_t key, synth::MappingValue& value) {
  workbench::ColdNumberSpec spec = workbench::cold_tagged_spec(
      std::move(name), {key}, !value.is_binary64(), -kCableMappingLimit, kCableMappingLimit);
  double wide = value.widened();
  // Until the field commits, the value stays untouched, so a half-typed number never reaches the
  // caller's comparison.
  if (!workbench::cold_number_field_in_memory_show(ui, ui::Id::make("connection-list-fields"),
                                                   session.revision, spec, wide)
           .committed) {
    return;
  }
  // Stores the number back in the precision the value had, so an edit changes the number and never
  // the type. For binary32 the cast rounds to the nearest float or a neighbouring one.
  value = value.is_binary64() ? synth::MappingValue::binary64(wide)
                              : synth::MappingValue::binary32(static_cast<float>(wide));
}

// Draws one cable and acts on it afterwards. The index must be valid in patch.cables: it picks the
// cable, names the recorded widgets and is the address the queued edits carry.
void cable_row(ui::Ui& ui, const kit::Catalogue& catalogue, const ConnectionListInputs& inputs,
               std::uint64_t index, workbench::GraphCanvasState& canvas,
               WorkbenchFrameEdits& edits) {
  const synth::Patch& patch = inputs.patch;
  const synth::Cable& cable = patch.cables[index];
  // Working copies, since the patch is const. A field that commits changes its copy, and the
  // difference from the cable is what later triggers the edit.
  synth::MappingValue scale = cable.scale;
  synth::MappingValue offset = cable.offset;
  bool show = false;
  bool remove = false;
  list_line(ui, "cable-row", [&](ui::Ui& row) {
    list_text(
        row,
        fmt::format(
            "{} \u2192 {}",
            format_endpoint_label(catalogue, patch.nodes,
                                  {cable.from.node, cable.from.port, sound::PortDirection::Output}),
            format_endpoint_label(catalogue, patch.nodes,
                                  {cable.to.node, cable.to.port, sound::PortDirection::Input})));
    list_text(row, workbench::workbench_text(catalogue, "Scale"));
    cable_mapping_field(row, inputs.session, fmt::format("connection-scale:{}", index), index,
                        scale);
    list_text(row, workbench::workbench_text(catalogue, "Offset"));
    cable_mapping_field(row, inputs.session, fmt::format("connection-offset:{}", index), index,
                        offset);
    const ui::Response graph =
        list_button(row, std::string(workbench::interface_text(catalogue.active, "view.graph")));
    workbench::record_named_widget_owned(edits, fmt::format("connection-graph:{}", index), graph);
    const ui::Response removed =
        list_button(row, std::string(workbench::workbench_text(catalogue, "Remove")));
    workbench::record_named_widget_owned(edits, fmt::format("connection-remove:{}", index),
                                         removed);
    show = graph.clicked;
    remove = removed.clicked;
  });
  // Leaves after the widgets were recorded but before anything acts on them, so a busy frame
  // queues no edit and selects no cable.
  if (inputs.busy) return;
  // One edit carries both numbers, so changing only the scale sends the cable's current offset
  // along with it.
  if (!cable_same_bits(scale, cable.scale) || !cable_same_bits(offset, cable.offset)) {
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Cable mapping",
        sound::DesignEdit{sound::DesignEdit::CableMapping{index, scale, offset}});
  }
  // Selecting changes the canvas state directly and queues no design edit.
  if (show) workbench::select_link(workbench::LinkKind::Cable, index, patch, canvas);
  if (remove) {
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Remove cable",
        sound::DesignEdit{sound::DesignEdit::RemoveCable{index}});
  }
}

// Draws the editor for the next cable. The ends and the mapping are written straight into the
// state and the record, so they survive the frame; the patch is affected only through the edit
// queued by the button.
void new_cable(ui::Ui& ui, const kit::Catalogue& catalogue, const ConnectionListInputs& inputs,
               ConnectionListState& state, workbench::ConnectionsWindowRecord& record,
               WorkbenchFrameEdits& edits) {
  const synth::Patch& patch = inputs.patch;
  // The one-point strip is allocated even in a sizing pass, which keeps the lines below it at the
  // same height in both passes.
  const ui::Rect rule = ui.allocate({std::max(ui.max_rect().width(), 0.0f), 1.0f});
  if (!ui.is_sizing_pass()) {
    ui.painter().line_segment({rule.min.x, rule.center().y}, {rule.max.x, rule.center().y},
                              {1.0f, kit::kit_theme_for_ui(ui).border});
  }
  list_text(ui, workbench::workbench_text(catalogue, "Connect output to input"), true);
  list_line(ui, "connection-new-output", [&](ui::Ui& row) {
    draw_endpoint_picker(row, patch.nodes, state.output_node, state.output_port,
                         sound::PortDirection::Output, edits);
  });
  list_line(ui, "connection-new-input", [&](ui::Ui& row) {
    draw_endpoint_picker(row, patch.nodes, state.input_node, state.input_port,
                         sound::PortDirection::Input, edits);
  });
  list_line(ui, "connection-new-mapping", [&](ui::Ui& row) {
    list_text(row, workbench::workbench_text(catalogue, "Scale"));
    cable_mapping_field(row, inputs.session, "connection-new-scale", 0, record.default_scale);
    list_text(row, workbench::workbench_text(catalogue, "Offset"));
    cable_mapping_field(row, inputs.session, "connection-new-offset", 0, record.default_offset);
    const ui::Response add =
        list_button(row, std::string(workbench::workbench_text(catalogue, "Add connection")));
    workbench::record_named_widget(edits, "connection-add", add);
    // This returns from the line's body only, after the button has been drawn and recorded.
    if (!add.clicked || inputs.busy) return;
    auto cable = sound::connect_ports(
        patch, sound::PortRef{state.output_node, state.output_port, sound::PortDirection::Output},
        sound::PortRef{state.input_node, state.input_port, sound::PortDirection::Input});
    // A pair the patch refuses queues nothing and shows nothing.
    if (!cable) return;
    // The editor's mapping replaces the one the new cable came with, so the values shown in the
    // fields are the ones that get added.
    cable->scale = record.default_scale;
    cable->offset = record.default_offset;
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Connect modules",
        sound::DesignEdit{sound::DesignEdit::AddCable{std::move(*cable)}});
  });
}

}  // namespace

std::string format_endpoint_label(const kit::Catalogue& catalogue,
                                  std::span<const synth::NodeSpec> nodes,
                                  const sound::PortRef& endpoint) {
  std::string name = "?";
  if (const synth::NodeSpec* node = cable_list_node(nodes, endpoint.node)) {
    const auto ports = endpoint_ports(*node, endpoint.direction);
    // The bounds check guards the index below: port 2 of node 3 with only two ports gives "#3.?".
    if (endpoint.port < ports.size()) {
      name = workbench::localize_port_name(catalogue, ports[endpoint.port].name);
    }
  }
  std::string label = fmt::format("#{}.", endpoint.node);
  label.append(name);
  return label;
}

// Repairs the stored choice, draws the node combo, then draws the port combo for whatever node is
// chosen by then. The order matters because each step may change the node or port that the next
// one reads.
void draw_endpoint_picker(ui::Ui& ui, std::span<const synth::NodeSpec> nodes, synth::NodeId& node,
                          std::uint8_t& port, sound::PortDirection direction,
                          WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench::workbench_catalogue(ui.ctx());
  // Part of the ids and recorded names, which keeps the output picker apart from the input picker.
  const std::string_view salt = endpoint_salt(direction);
  const synth::NodeSpec* chosen = cable_list_node(nodes, node);
  // Replaces a missing or unsuitable node before anything is drawn. If no node has ports in this
  // direction, the loop finds nothing and the stored node and port stay as they were.
  if (chosen == nullptr || endpoint_ports(*chosen, direction).empty()) {
    for (const synth::NodeSpec& candidate : nodes) {
      if (endpoint_ports(candidate, direction).empty()) continue;
      node = candidate.id;
      port = 0;
      chosen = &candidate;
      break;
    }
  }
  const ui::Response node_combo = ui::combo_box(
      ui, ui.id().with("endpoint-node").with(salt), fmt::format("#{}", node), 110.0f,
      [&](ui::Ui& list) {
        for (const synth::NodeSpec& candidate : nodes) {
          const ui::Response option = ui::selectable_value(
              list, list.id().with(candidate.id), node, candidate.id,
              fmt::format("#{} {}", candidate.id,
                          workbench::module_display_label(catalogue, candidate.kind)));
          workbench::record_named_widget_owned(
              edits, fmt::format("endpoint-node:{}:{}", salt, candidate.id), option);
        }
      });
  workbench::record_named_widget_owned(edits, fmt::format("endpoint-node:{}", salt), node_combo);
  // Looked up again because the combo above may have just changed the node; the earlier pointer
  // would list the previous node's ports.
  chosen = cable_list_node(nodes, node);
  const std::span<const synth::PortDescriptor> ports =
      chosen != nullptr ? endpoint_ports(*chosen, direction)
                        : std::span<const synth::PortDescriptor>{};
  // Moving from port 3 of one node to a node with two ports lands on port 0.
  if (port >= ports.size()) port = 0;
  // With an empty port list even index 0 is out of range, so the placeholder text is shown instead
  // of reading the span.
  const std::string shown = port < ports.size()
                                ? workbench::localize_port_name(catalogue, ports[port].name)
                                : std::string(workbench::workbench_text(catalogue, "Choose port"));
  const ui::Response port_combo =
      ui::combo_box(ui, ui.id().with("endpoint-port").with(salt), shown, 130.0f, [&](ui::Ui& list) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
          // The stored port is 8 bits wide, so the cast keeps the index exact only for lists of up
          // to 256 ports.
          const auto index = static_cast<std::uint8_t>(i);
          const ui::Response option =
              ui::selectable_value(list, list.id().with(i), port, index,
                                   workbench::localize_port_name(catalogue, ports[i].name));
          workbench::record_named_widget_owned(edits, fmt::format("endpoint-port:{}:{}", salt, i),
                                               option);
        }
      });
  workbench::record_named_widget_owned(edits, fmt::format("endpoint-port:{}", salt), port_combo);
}

// Each cable row brings one gap, the last being the gap before the editor. Three cables at spacing
// 4 take 3 * 32 + 132 = 228 points, and an empty list takes 132.
float connection_list_content_height(std::size_t cables, float spacing) {
  return static_cast<float>(cables) * (kConnectionRowHeight + spacing) + kConnectionEditorHeight;
}

float connection_list_height(float body_height, float content_height) {
  // Written as negated comparisons so that NaN also gives 0, as zero and negative heights do.
  if (!(body_height > 0.0f) || !(content_height > 0.0f)) return 0.0f;
  // For 228 points of content, a body of 500 gives 200 and the list scrolls, while a body of 600
  // gives the full 228.
  return std::min(kConnectionListShare * body_height, content_height);
}

void connection_list_show(ui::Ui& ui, float height, const ConnectionListInputs& inputs,
                          ConnectionListState& state, workbench::ConnectionsWindowRecord& record,
                          workbench::GraphCanvasState& canvas, WorkbenchFrameEdits& edits) {
  if (!(height > 0.0f)) return;
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  // Must run before the rows are drawn, as the editor row reads and edits the record's default
  // scale and offset.
  workbench::match_default_values_to_patch(record, inputs.patch);
  const std::size_t count = inputs.patch.cables.size();
  const float spacing = ui.style()->spacing.item_spacing.y;
  // The cables, then the new-cable editor as the last row.
  std::vector<float> heights(count, kConnectionRowHeight);
  heights.push_back(kConnectionEditorHeight);
  const ui::Rect area = ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  workbench::record_named_widget(
      edits, "connection-list",
      context.interact(area, ui.id().with("connection-list-bounds"), ui::Sense::hover()));
  // Paired with end_disabled at the end of the function; a return added in between would leave the
  // context disabled for later widgets.
  context.begin_disabled(inputs.busy);
  // Inset from the window's edges like the toolbar above the graph.
  const ui::Rect inner{
      {area.min.x + kConnectionListInset, area.min.y},
      {std::max(area.min.x + kConnectionListInset, area.max.x - kConnectionListInset), area.max.y}};
  // The inner width cannot go negative: in an area 15 points wide the right edge is held at the
  // left one, 10 points in.
  ui.scope(ui::Id::make("connection-list"), inner, [&](ui::Ui& inside) {
    ui::scroll_rows(inside, "connection-list", {inner.width(), inner.height()}, heights, spacing,
                    [&](ui::Ui& rows, std::size_t first, std::size_t end) {
                      for (std::size_t row = first; row < end; ++row) {
                        const float row_height = heights[row];
                        const ui::Rect cell =
                            rows.allocate({std::max(rows.max_rect().width(), 0.0f), row_height});
                        // With three cables, rows 0 to 2 are cables and row 3 is the editor, so
                        // patch.cables is never indexed at count.
                        if (row < count) {
                          // The row number goes into the scope's id because every cable row uses
                          // the same "cable-row" salt inside.
                          rows.scope(ui::Id::make("cable").with(row), cell, [&](ui::Ui& inner) {
                            cable_row(inner, catalogue, inputs, row, canvas, edits);
                          });
                        } else {
                          rows.scope(ui::Id::make("connection-new"), cell, [&](ui::Ui& inner) {
                            new_cable(inner, catalogue, inputs, state, record, edits);
                          });
                        }
                      }
                    });
  });
  context.end_disabled();
}

}  // namespace veltrane::app
