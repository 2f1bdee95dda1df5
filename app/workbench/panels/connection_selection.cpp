/*
 * Shows the canvas selection as a heading, a row of mapping fields and buttons, and help text, for
 * either a cable or a parameter modulation. Control enters through the canvas handler, which shows
 * the draft's prompt, prefers a selected modulation over a cable and draws nothing more when the
 * selection no longer matches the patch. The row functions write mapping changes to their callers'
 * local copies, and the caller queues an edit if the bits differ. The buttons queue removals
 * themselves or start a rewire draft in the shared canvas state; the patch is never changed
 * directly.
 */
#include "app/workbench/panels/connection_selection.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <string>

#include "app/workbench/graph/add_module.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

// Typed scales and offsets beyond this, on either side of zero, are refused by the parser.
constexpr double kMappingLimit = 1000000.0;

// Decides whether an edit is queued, so the precision tag and the sign of zero count as
// differences, while an unchanged NaN counts as equal. The float cast loses nothing, as a binary32
// value was only widened.
bool same_mapping_bits(const synth::MappingValue& a, const synth::MappingValue& b) {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) {
    return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
  }
  return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
}

// Null when no node has this id, which callers take as a stale selection. The pointer leads into
// patch.nodes and holds only while that list is unchanged.
const synth::NodeSpec* selection_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

ui::Response selection_label(ui::Ui& ui, std::string_view text, bool muted = false) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const auto galley = ui::layout_text(ui.ctx().fonts(), text, ui::FontId{12.0f, "proportional"},
                                      muted ? theme.text_muted : theme.text);
  const ui::Rect rect = ui.allocate(galley->size);
  // A sizing pass only needs the space taken above, so nothing is painted or recorded in it.
  if (!ui.is_sizing_pass()) {
    ui.painter().galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
  return ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
}

ui::Response selection_button(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view text) {
  kit::KitButton button;
  button.label = std::string(workbench_text(catalogue, text));
  return kit::kit_button_show(ui, button);
}

// An exact field on a mapping value in its own precision, drafts in GUI
// memory for the document revision.
void mapping_number(ui::Ui& ui, const ConnectionsWindowContext& context, std::string_view name,
                    std::uint64_t index, synth::MappingValue& value) {
  // The index in the key keeps the drafts of two cables apart, and the name those of scale and
  // offset.
  ColdNumberSpec spec = cold_tagged_spec(std::string(name), {index}, !value.is_binary64(),
                                         -kMappingLimit, kMappingLimit);
  double wide = value.widened();
  const ColdNumberResult result = cold_number_field_in_memory_show(
      ui, ui.id().with("selection-fields"), context.session.revision, spec, wide);
  // Until the commit the caller's value keeps its old bits, so a running drag queues no edit.
  if (!result.committed) return;
  // Rebuilt with the tag it had, so editing never changes the precision. For binary32 the commit
  // has already rounded wide to a float, so this cast is exact.
  value = value.is_binary64() ? synth::MappingValue::binary64(wide)
                              : synth::MappingValue::binary32(static_cast<float>(wide));
}

void horizontal(ui::Ui& ui, const std::function<void(ui::Ui&)>& body) {
  ui.scope([&](ui::Ui& row) {
    row.set_horizontal(true);
    body(row);
  });
}

std::string port_name(const kit::Catalogue& catalogue, std::span<const synth::PortDescriptor> ports,
                      std::uint8_t port) {
  // A port number outside the node kind's list shows as "?" in the heading instead of reading past
  // the end.
  if (port >= ports.size()) return "?";
  return localize_port_name(catalogue, ports[port].name);
}

}  // namespace

std::optional<std::string> cable_selection_heading(const kit::Catalogue& catalogue,
                                                   const synth::Patch& patch,
                                                   const SelectedCable& selected) {
  const synth::Cable& cable = selected.cable;
  const synth::NodeSpec* from = selection_node(patch, cable.from.node);
  const synth::NodeSpec* to = selection_node(patch, cable.to.node);
  if (from == nullptr || to == nullptr) return std::nullopt;
  // The format text comes from the catalogue at run time, so it needs fmt::runtime; named
  // arguments let a translation reorder them. A stored index of 0 reads as connection 1.
  return fmt::format(
      fmt::runtime(
          workbench_text(catalogue, "Connection {index}: #{from} {source} \u2192 #{to} {input}")),
      fmt::arg("index", selected.index + 1), fmt::arg("from", cable.from.node),
      fmt::arg("source",
               port_name(catalogue, synth::node_output_ports(from->kind), cable.from.port)),
      fmt::arg("to", cable.to.node),
      fmt::arg("input", port_name(catalogue, synth::node_input_ports(to->kind), cable.to.port)));
}

std::optional<std::string> modulation_selection_heading(const kit::Catalogue& catalogue,
                                                        const synth::Patch& patch,
                                                        const SelectedModulation& selected) {
  const synth::ParameterModulation& route = selected.modulation;
  const synth::NodeSpec* source = selection_node(patch, route.from.node);
  const synth::NodeSpec* target = selection_node(patch, route.target.node);
  if (source == nullptr || target == nullptr) return std::nullopt;
  // The parameter is looked up in the target's node kind, so that node must be found first; an
  // unknown parameter gives no heading.
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(target->kind, route.target.parameter);
  if (descriptor == nullptr) return std::nullopt;
  return fmt::format(
      fmt::runtime(workbench_text(catalogue,
                                  "Modulation {index}: #{from} {source} \u2192 #{to} {parameter}")),
      fmt::arg("index", selected.index + 1), fmt::arg("from", route.from.node),
      fmt::arg("source",
               port_name(catalogue, synth::node_output_ports(source->kind), route.from.port)),
      fmt::arg("to", route.target.node),
      fmt::arg("parameter", workbench_text(catalogue, descriptor->label.text())));
}

// The prompt depends on what is still to be picked. From an output the user may pick an input or a
// parameter, from an input only an output; in a rewire, moving names the end being replaced. Any
// other draft kind gives no prompt.
std::optional<std::string_view> canvas_selection_prompt(const ConnectionDraft& draft) {
  using D = ConnectionDraft;
  if (const auto* from = std::get_if<D::FromEndpoint>(&draft.kind)) {
    if (from->start.side == PortSide::Output) {
      return "Choose an input port or parameter target. Right-click or Esc cancels.";
    }
    return "Choose an output port. Right-click or Esc cancels.";
  }
  if (const auto* cable = std::get_if<D::RewireCable>(&draft.kind)) {
    if (cable->moving == PortSide::Output) {
      return "Choose a new output. Right-click or Esc cancels; the existing cable stays until the "
             "edit succeeds.";
    }
    return "Choose a new input. Right-click or Esc cancels; the existing cable stays until the "
           "edit succeeds.";
  }
  if (const auto* route = std::get_if<D::RewireModulation>(&draft.kind)) {
    if (route->moving == D::ModulationEnd::Source) {
      return "Choose a new output. Right-click or Esc cancels; the existing modulation stays until "
             "the edit succeeds.";
    }
    return "Choose a new parameter. Right-click or Esc cancels; the existing modulation stays "
           "until the edit succeeds.";
  }
  return std::nullopt;
}

void handle_canvas_selection(ui::Ui& ui, const ConnectionsWindowContext& context,
                             GraphCanvasState& state, WorkbenchFrameEdits& edits) {
  ui::Context& toolkit = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(toolkit);
  // Each return below must call end_disabled first, or the disabled state would outlast this
  // function.
  toolkit.begin_disabled(context.view_only);
  if (const auto prompt = canvas_selection_prompt(state.draft)) {
    selection_label(ui, workbench_text(catalogue, *prompt));
  }
  // A selected modulation wins: even a stale one, for which nothing is drawn, keeps the cable part
  // from running.
  if (state.selected_modulation) {
    show_modulation_selection(ui, context, state, edits);
    toolkit.end_disabled();
    return;
  }
  const synth::Patch& patch = context.shown_patch();
  const std::optional<SelectedCable> selected = state.selected_cable;
  // The index alone is not enough: after an edit it may lie past the end or hold another cable.
  // The entry must equal the stored copy, or the fields and Disconnect would act on the wrong
  // cable.
  if (!selected || selected->index >= patch.cables.size() ||
      !(patch.cables[selected->index] == selected->cable)) {
    toolkit.end_disabled();
    return;
  }
  const synth::Cable& cable = selected->cable;
  const std::optional<std::string> heading = cable_selection_heading(catalogue, patch, *selected);
  const synth::NodeSpec* to = selection_node(patch, cable.to.node);
  if (!heading || to == nullptr) {
    toolkit.end_disabled();
    return;
  }
  const auto inputs = synth::node_input_ports(to->kind);
  selection_label(ui, *heading);
  // Working copies: the row writes committed fields here, and the comparison below finds out
  // whether anything changed.
  synth::MappingValue scale = cable.scale;
  synth::MappingValue offset = cable.offset;
  cable_route_row_show(ui, context, state, selected->index, scale, offset, edits);
  if (!same_mapping_bits(scale, cable.scale) || !same_mapping_bits(offset, cable.offset)) {
    queue_labelled_workbench_edit(
        edits, context.session, "Connection mapping",
        sound::DesignEdit{sound::DesignEdit::CableMapping{selected->index, scale, offset}});
  }
  const ui::Response contribution = selection_label(
      ui,
      workbench_text(catalogue,
                     "Contribution: source \u00D7 scale + offset. All cables at this input are "
                     "added together."),
      true);
  // The heading can exist for a port outside the list, shown as "?"; there is then no text to
  // hover.
  if (cable.to.port < inputs.size()) {
    kit::detail::hover_text_show(
        toolkit, contribution,
        fmt::format(fmt::runtime(workbench_text(catalogue, "When disconnected: {behavior}")),
                    fmt::arg("behavior", workbench_text(catalogue, inputs[cable.to.port].text))));
  }
  toolkit.end_disabled();
}

// Draws nothing unless the index and the stored route still agree with the patch. It opens no
// disabled scope of its own; the canvas handler calls it inside one.
void show_modulation_selection(ui::Ui& ui, const ConnectionsWindowContext& context,
                               GraphCanvasState& state, WorkbenchFrameEdits& edits) {
  if (!state.selected_modulation) return;
  const SelectedModulation selected = *state.selected_modulation;
  const synth::Patch& patch = context.shown_patch();
  if (selected.index >= patch.modulations.size() ||
      !(patch.modulations[selected.index] == selected.modulation)) {
    return;
  }
  const synth::ParameterModulation& route = selected.modulation;
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  const std::optional<std::string> heading =
      modulation_selection_heading(catalogue, patch, selected);
  // A heading implies that the target node and its descriptor were found, so the pointers below
  // are used without a test.
  if (!heading) return;
  const synth::NodeSpec* target = selection_node(patch, route.target.node);
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(target->kind, route.target.parameter);
  const std::string help =
      std::string(workbench_text(
          catalogue,
          "Adds source \u00D7 depth + offset to the parameter value. Routes sum before the "
          "parameter range and smoothing are applied; units are not converted automatically.")) +
      "\n" + parameter_range_tooltip(catalogue, *descriptor);
  const ui::Response heading_response = selection_label(ui, *heading);
  port_help_show(ui, heading_response, help);
  synth::MappingValue scale = route.scale;
  synth::MappingValue offset = route.offset;
  modulation_route_row_show(ui, context, state, selected.index,
                            parameter_unit_label(catalogue, *descriptor), help, scale, offset,
                            edits);
  if (!same_mapping_bits(scale, route.scale) || !same_mapping_bits(offset, route.offset)) {
    // Starts from the stored route so that source and target stay as they are; the edit replaces
    // the whole modulation.
    synth::ParameterModulation changed = route;
    changed.scale = scale;
    changed.offset = offset;
    queue_labelled_workbench_edit(
        edits, context.session, "Parameter modulation mapping",
        sound::DesignEdit{sound::DesignEdit::ReplaceModulation{selected.index, changed}});
  }
}

// The buttons act on the cable by index alone, so the caller must have matched that index to the
// patch first. scale and offset change only when a field commits.
void cable_route_row_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                          GraphCanvasState& state, std::uint64_t index, synth::MappingValue& scale,
                          synth::MappingValue& offset, WorkbenchFrameEdits& edits) {
  const kit::Catalogue catalogue = workbench_catalogue(ui.ctx());
  horizontal(ui, [&](ui::Ui& row) {
    selection_label(row, workbench_text(catalogue, "Scale"));
    mapping_number(row, context, "graph-scale", index, scale);
    selection_label(row, workbench_text(catalogue, "Offset"));
    mapping_number(row, context, "graph-offset", index, offset);
    const ui::Response source = selection_button(row, catalogue, "Move source");
    record_named_widget(edits, "graph-move-source", source);
    const ui::Response input = selection_button(row, catalogue, "Move input");
    record_named_widget(edits, "graph-move-input", input);
    const ui::Response disconnect = selection_button(row, catalogue, "Disconnect");
    record_named_widget(edits, "graph-disconnect", disconnect);
    // Leaves only the row's lambda. It comes after the widgets are drawn and recorded, so a
    // view-only frame still shows and names them but acts on no click.
    if (context.view_only) return;
    // Only a draft starts here and the cable stays in place. The canvas handler draws its prompt
    // before this row, so the prompt for the new draft appears in the next frame.
    if (source.clicked || input.clicked) {
      state.draft.kind =
          ConnectionDraft::RewireCable{index, source.clicked ? PortSide::Output : PortSide::Input};
      state.draft_pressed = false;
    }
    if (disconnect.clicked) {
      queue_labelled_workbench_edit(edits, context.session, "Disconnect modules",
                                    sound::DesignEdit{sound::DesignEdit::RemoveCable{index}});
      // A rewire draft could still hold the index of the cable being removed, so it is dropped
      // along with it.
      state.draft = {};
      state.draft_pressed = false;
    }
  });
}

void modulation_route_row_show(ui::Ui& ui, const ConnectionsWindowContext& context,
                               GraphCanvasState& state, std::uint64_t index, std::string_view unit,
                               std::string_view help, synth::MappingValue& scale,
                               synth::MappingValue& offset, WorkbenchFrameEdits& edits) {
  ui::Context& toolkit = ui.ctx();
  const kit::Catalogue catalogue = workbench_catalogue(toolkit);
  // With a unit of "Hz" the label reads "Modulation depth (Hz)"; an empty unit takes the bare
  // text, which avoids empty brackets.
  const auto with_unit = [&](std::string_view bare, std::string_view templated) {
    if (unit.empty()) return std::string(workbench_text(catalogue, bare));
    return fmt::format(fmt::runtime(workbench_text(catalogue, templated)), fmt::arg("unit", unit));
  };
  horizontal(ui, [&](ui::Ui& row) {
    const ui::Response depth_label =
        selection_label(row, with_unit("Modulation depth", "Modulation depth ({unit})"));
    kit::detail::hover_text_show(toolkit, depth_label, help);
    mapping_number(row, context, "graph-modulation-scale", index, scale);
    const ui::Response offset_label = selection_label(row, with_unit("Offset", "Offset ({unit})"));
    kit::detail::hover_text_show(toolkit, offset_label, help);
    mapping_number(row, context, "graph-modulation-offset", index, offset);
    const ui::Response source = selection_button(row, catalogue, "Move source");
    record_named_widget(edits, "graph-modulation-move-source", source);
    const ui::Response target = selection_button(row, catalogue, "Move target");
    record_named_widget(edits, "graph-modulation-move-target", target);
    const ui::Response disconnect = selection_button(row, catalogue, "Disconnect");
    record_named_widget(edits, "graph-modulation-disconnect", disconnect);
    if (context.view_only) return;
    // The source button is tested first, so it would win if both counted as clicked. As in the
    // cable row, only the draft changes here.
    if (source.clicked || target.clicked) {
      state.draft.kind = ConnectionDraft::RewireModulation{
          index, source.clicked ? ConnectionDraft::ModulationEnd::Source
                                : ConnectionDraft::ModulationEnd::Target};
      state.draft_pressed = false;
    }
    if (disconnect.clicked) {
      queue_labelled_workbench_edit(edits, context.session, "Disconnect parameter modulation",
                                    sound::DesignEdit{sound::DesignEdit::RemoveModulation{index}});
      // Clears any draft that may still point at the removed route.
      state.draft = {};
      state.draft_pressed = false;
    }
  });
}

}  // namespace veltrane::workbench
