/*
 * Lists the modulation routes of a patch and edits a draft for a new one, turning each change into
 * a queued edit and leaving the patch itself untouched. The window function sets the size and
 * frame; the body draws the scrolled list, one route_row per visible route, and then the new_route
 * editor. Both collect edits and named widgets in one WorkbenchFrameEdits, which goes to the frame
 * output at the end of the body. The draft is written directly while drawing, so it carries its
 * source, scale and offset from one frame to the next. Existing routes are addressed by their
 * index in patch.modulations, which holds only for the patch they were drawn from.
 */
#include "app/views/modulation/parameter_modulation_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

#include "app/views/common/view_window.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/text/list_rules.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/controls/button.hpp"
#include "kit/ui/i18n/format.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/controls.hpp"

namespace veltrane::app {
namespace {

// The bound on either side of zero for scale and offset fields, of existing routes and of the new
// one alike.
constexpr double kLimit = 1000000.0;

// The visible part of an open choice list, recorded so that a driver
// scrolls its entries into view inside it.
void record_list_viewport(ui::Ui& list, std::string_view name,
                          workbench::WorkbenchFrameEdits& edits) {
  // No widget stands for the viewport, so its response is put together by hand. It takes the clip
  // rectangle because that is the part of the list that shows, however long the list is.
  ui::Response viewport;
  viewport.id = list.id().with(name);
  viewport.rect = list.clip_rect();
  viewport.interact_rect = list.clip_rect();
  viewport.enabled = true;
  workbench::record_named_widget(edits, name, viewport);
}
// Height of one route's cell: the title line and the mapping row that route_row draws. The list
// height and the scroll step both use this plus the item spacing, so a taller row needs a larger
// value here.
constexpr float kRouteRowHeight = 64.0f;

using workbench::WorkbenchFrameEdits;

// Equality by precision and bits, not by number: 0.0 and -0.0 differ, and a NaN equals itself when
// its bits match. With == a NaN would look changed on every frame.
bool same_bits(const synth::MappingValue& a, const synth::MappingValue& b) {
  if (a.is_binary64() != b.is_binary64()) return false;
  if (a.is_binary64()) {
    return std::bit_cast<std::uint64_t>(a.widened()) == std::bit_cast<std::uint64_t>(b.widened());
  }
  // Widening a binary32 value to double is exact, so narrowing it back restores the number that is
  // stored.
  return std::bit_cast<std::uint32_t>(static_cast<float>(a.widened())) ==
         std::bit_cast<std::uint32_t>(static_cast<float>(b.widened()));
}

// Going to binary32 rounds, and going back does not undo it: 0.1 narrowed and widened again is
// about 0.100000001.
synth::MappingValue in_precision(const synth::MappingValue& value, bool binary64) {
  if (binary64) return synth::MappingValue::binary64(value.widened());
  return synth::MappingValue::binary32(static_cast<float>(value.widened()));
}

// A linear search by id. The pointer refers into patch.nodes, so it is good only while that list
// is unchanged; null means the patch has no such node, which callers must expect of a route or a
// kept draft.
const synth::NodeSpec* modulation_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

// Space is allocated in a sizing pass too, so that the measured layout matches the painted one;
// only the painting and the label record are left out.
ui::Response text(ui::Ui& ui, std::string_view line, bool muted = false) {
  const kit::KitTheme theme = kit::kit_theme_for_ui(ui);
  const auto galley = ui::layout_text(ui.ctx().fonts(), line, ui::FontId{12.0f, "proportional"},
                                      muted ? theme.text_muted : theme.text);
  const ui::Rect rect = ui.allocate(galley->size);
  if (!ui.is_sizing_pass()) {
    ui.painter().galley(rect.min, galley);
    ui::record_painted_label(ui, *galley, rect);
  }
  return ui.ctx().interact(rect, ui.next_auto_id(), ui::Sense::hover());
}

// The label is a catalogue key and is translated here, so callers pass the untranslated text.
ui::Response button(ui::Ui& ui, const kit::Catalogue& catalogue, std::string_view label) {
  kit::KitButton kit_button;
  kit_button.label = std::string(workbench::workbench_text(catalogue, label));
  return kit::kit_button_show(ui, kit_button);
}

// A horizontal line below what `ui` placed so far, under its own id.
void row(ui::Ui& ui, std::string_view salt, const std::function<void(ui::Ui&)>& body) {
  // The row starts at the top of `ui` when nothing is placed yet, otherwise one item spacing below
  // the content: with content ending at y 130 and a spacing of 4 it starts at 134. The max on the
  // bottom edge keeps the rectangle from turning over when the content already runs past the end.
  const ui::Rect max = ui.max_rect();
  const bool placed = ui.min_rect().max.y > max.min.y || ui.min_rect().width() > 0.0f;
  const float top = placed ? ui.min_rect().max.y + ui.style()->spacing.item_spacing.y : max.min.y;
  ui::Vec2 used{0.0f, 0.0f};
  ui.scope(ui::Id::make(salt), {{max.min.x, top}, {max.max.x, std::max(max.max.y, top)}},
           [&](ui::Ui& line) {
             line.set_horizontal(true);
             body(line);
             used = {line.min_rect().width(), line.min_rect().height()};
           });
  // The size measured inside the line is taken from the parent, so that what follows is placed
  // below this row.
  if (used.x > 0.0f || used.y > 0.0f) ui.allocate(used);
}

// An exact field on a mapping value in its precision; drafts in GUI memory.
void mapping_field(ui::Ui& ui, const sound::SoundEditSession& session, std::string name,
                   std::uint64_t key, synth::MappingValue& value) {
  // The name and key tell one field from another under the shared id. `value` keeps its bits until
  // the field commits, so a half-typed number causes no edit in route_row.
  workbench::ColdNumberSpec spec =
      workbench::cold_tagged_spec(std::move(name), {key}, !value.is_binary64(), -kLimit, kLimit);
  double wide = value.widened();
  if (!workbench::cold_number_field_in_memory_show(ui, ui::Id::make("parameter-modulation-fields"),
                                                   session.revision, spec, wide)
           .committed) {
    return;
  }
  value = value.is_binary64() ? synth::MappingValue::binary64(wide)
                              : synth::MappingValue::binary32(static_cast<float>(wide));
}

// The target is a node of the patch whose catalogue has it as an eligible
// parameter.
const synth::ParameterDescriptor* target_descriptor(const synth::Patch& patch,
                                                    const ModulationRouteDraft& draft) {
  // The draft is kept apart from the patch, so its target may have gone stale. Null covers no
  // target chosen, a node no longer in the patch, a parameter the node's kind lacks, and one that
  // is not eligible.
  if (!draft.target) return nullptr;
  const synth::NodeSpec* node = modulation_node(patch, draft.target->node);
  if (node == nullptr) return nullptr;
  const synth::ParameterDescriptor* descriptor =
      synth::parameter_descriptor_for(node->kind, draft.target->parameter);
  if (descriptor == nullptr || !workbench::parameter_is_target_eligible(*descriptor)) {
    return nullptr;
  }
  return descriptor;
}

// Draws one route as a title and a mapping line, then queues at most a replacement and a removal
// for `index`, which must be below the number of modulations.
void route_row(ui::Ui& ui, const kit::Catalogue& catalogue,
               const ParameterModulationWindowInputs& inputs, std::size_t index,
               WorkbenchFrameEdits& edits) {
  const synth::Patch& patch = inputs.patch;
  const synth::ParameterModulation& route = patch.modulations[index];
  // The question mark stays when the source node is not found or has no such port. The parameter
  // likewise falls back to its plain name when the target node or its descriptor is not found.
  std::string source_port = "?";
  if (const synth::NodeSpec* source = modulation_node(patch, route.from.node)) {
    const auto outputs = synth::node_output_ports(source->kind);
    if (route.from.port < outputs.size()) {
      source_port = workbench::localize_port_name(catalogue, outputs[route.from.port].name);
    }
  }
  std::string parameter = synth::parameter_name(route.target.parameter);
  if (const synth::NodeSpec* target = modulation_node(patch, route.target.node)) {
    if (const auto* descriptor =
            synth::parameter_descriptor_for(target->kind, route.target.parameter)) {
      parameter =
          fmt::format("{} ({})", workbench::workbench_text(catalogue, descriptor->label.text()),
                      synth::parameter_name(route.target.parameter));
    }
  }
  text(ui, fmt::format("#{} {} \u2192 #{} {}", route.from.node, source_port, route.target.node,
                       parameter));
  // The fields write to a copy because the patch is read-only here. It is a copy of the whole
  // route, since ReplaceModulation takes one, with source and target unchanged.
  synth::ParameterModulation copy = route;
  bool remove = false;
  row(ui, "route-mapping", [&](ui::Ui& line) {
    text(line, workbench::workbench_text(catalogue, "Scale"));
    mapping_field(line, inputs.session, fmt::format("modulation-scale:{}", index), index,
                  copy.scale);
    text(line, workbench::workbench_text(catalogue, "Offset"));
    mapping_field(line, inputs.session, fmt::format("modulation-offset:{}", index), index,
                  copy.offset);
    const ui::Response removed = button(line, catalogue, "Remove");
    workbench::record_named_widget_owned(edits, fmt::format("modulation-remove:{}", index),
                                         removed);
    // Carried out of the row so that the removal is queued after the mapping check.
    remove = removed.clicked;
  });
  // Committing the number a field already had queues nothing.
  if (!same_bits(copy.scale, route.scale) || !same_bits(copy.offset, route.offset)) {
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Parameter modulation mapping",
        sound::DesignEdit{sound::DesignEdit::ReplaceModulation{index, copy}});
  }
  // Checked independently of the mapping, and after it: should both happen in one frame, the
  // replacement is queued while the index still names this route. After a removal the same index
  // would name its successor.
  if (remove) {
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Remove parameter modulation",
        sound::DesignEdit{sound::DesignEdit::RemoveModulation{index}});
  }
}

// Brings the draft in line with the patch, then offers source, mapping and the Add button. Without
// a valid target only the hint is shown.
void new_route(ui::Ui& ui, const kit::Catalogue& catalogue,
               const ParameterModulationWindowInputs& inputs, ModulationRouteDraft& draft,
               WorkbenchFrameEdits& edits) {
  const synth::Patch& patch = inputs.patch;
  // Any precision other than LegacyF32 counts as binary64. The conversion runs on every frame, so
  // the draft follows the patch; a value already in the right precision keeps its number.
  const bool binary64 = patch.mapping_precision != synth::NumericPrecision::LegacyF32;
  draft.scale = in_precision(draft.scale, binary64);
  draft.offset = in_precision(draft.offset, binary64);
  const synth::ParameterDescriptor* descriptor = target_descriptor(patch, draft);
  if (descriptor == nullptr) {
    text(ui, workbench::workbench_text(catalogue, "Choose CV beside a parameter to add a route."),
         true);
    return;
  }
  // A descriptor was found, so draft.target is known to be set.
  const synth::ParameterKey target = *draft.target;
  text(ui, fmt::format("{} #{} {}", workbench::workbench_text(catalogue, "Target:"), target.node,
                       workbench::workbench_text(catalogue, descriptor->label.text())));
  // The source: the first other module with outputs when the kept one has none.
  const auto has_outputs = [](const synth::NodeSpec& node) {
    return !synth::node_output_ports(node.kind).empty();
  };
  // A kept source stays as long as it exists and has outputs. Otherwise, with target 1 and nodes
  // 1, 2 and 3 of which 2 has no outputs, node 3 is taken with port 0. The target is passed over
  // only for this default; the list below still offers it if it has outputs.
  const synth::NodeSpec* source = modulation_node(patch, draft.source_node);
  if (source == nullptr || !has_outputs(*source)) {
    for (const synth::NodeSpec& node : patch.nodes) {
      if (node.id != target.node && has_outputs(node)) {
        draft.source_node = node.id;
        draft.source_port = 0;
        source = &node;
        break;
      }
    }
  }
  row(ui, "new-route-source", [&](ui::Ui& line) {
    text(line, workbench::workbench_text(catalogue, "Source"));
    const ui::Response node_combo =
        ui::combo_box(line, line.id().with("parameter-modulation-source-node"),
                      fmt::format("#{}", draft.source_node), 90.0f, [&](ui::Ui& list) {
                        record_list_viewport(list, "modulation-source-node-viewport", edits);
                        for (const synth::NodeSpec& node : patch.nodes) {
                          if (!has_outputs(node)) continue;
                          const ui::Response option = ui::selectable_value(
                              list, list.id().with(node.id), draft.source_node, node.id,
                              fmt::format("#{} {}", node.id,
                                          workbench::module_display_label(catalogue, node.kind)));
                          // A port number means something only for the node it was chosen on, so
                          // another node starts at its first port.
                          if (option.changed) draft.source_port = 0;
                          workbench::record_named_widget_owned(
                              edits, fmt::format("modulation-source-node:{}", node.id), option);
                        }
                      });
    workbench::record_named_widget(edits, "modulation-source-node", node_combo);
    // The list above may just have changed the node, so the pointer is looked up again. The port
    // list below and the check on Add would otherwise go by the former source.
    source = modulation_node(patch, draft.source_node);
    if (source == nullptr) return;
    const auto outputs = synth::node_output_ports(source->kind);
    // A port kept from before may not exist on this node: port 3 on a node with two outputs
    // becomes 0. With no outputs at all, 0 is still out of range and the general word "Output" is
    // shown.
    if (draft.source_port >= outputs.size()) draft.source_port = 0;
    const std::string shown =
        draft.source_port < outputs.size()
            ? workbench::localize_port_name(catalogue, outputs[draft.source_port].name)
            : std::string(workbench::workbench_text(catalogue, "Output"));
    const ui::Response port_combo = ui::combo_box(
        line, line.id().with("parameter-modulation-source-port"), shown, 120.0f, [&](ui::Ui& list) {
          record_list_viewport(list, "modulation-source-port-viewport", edits);
          for (std::size_t i = 0; i < outputs.size(); ++i) {
            const auto port = static_cast<std::uint8_t>(i);
            const ui::Response option =
                ui::selectable_value(list, list.id().with(i), draft.source_port, port,
                                     workbench::localize_port_name(catalogue, outputs[i].name));
            workbench::record_named_widget_owned(edits, fmt::format("modulation-source-port:{}", i),
                                                 option);
          }
        });
    workbench::record_named_widget(edits, "modulation-source-port", port_combo);
  });
  row(ui, "new-route-mapping", [&](ui::Ui& line) {
    text(line, workbench::workbench_text(catalogue, "Scale"));
    // These names differ from the "modulation-scale:0" style of the list, so key 0 does not mix
    // this field up with that of route 0.
    mapping_field(line, inputs.session, "modulation-new-scale", 0, draft.scale);
    text(line, workbench::workbench_text(catalogue, "Offset"));
    mapping_field(line, inputs.session, "modulation-new-offset", 0, draft.offset);
    const ui::Response add = button(line, catalogue, "Add route");
    workbench::record_named_widget(edits, "modulation-add", add);
    if (!add.clicked || source == nullptr) return;
    // The draft is copied into the edit and stays filled, so a further route starts from the same
    // source, scale and offset.
    workbench::queue_labelled_workbench_edit(
        edits, inputs.session, "Connect parameter modulation",
        sound::DesignEdit{sound::DesignEdit::AddModulation{synth::ParameterModulation{
            {draft.source_node, draft.source_port}, target, draft.scale, draft.offset}}});
  });
}

}  // namespace

void parameter_modulation_body_show(ui::Ui& ui, bool& open,
                                    const ParameterModulationWindowInputs& inputs,
                                    ModulationRouteDraft& draft, FrameOutput& output) {
  ui::Context& context = ui.ctx();
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  WorkbenchFrameEdits edits;
  text(ui,
       workbench::workbench_text(
           catalogue, "Module outputs add offsets in the target parameter's physical unit."),
       true);
  // Spans the route list and the new-route editor, and must be matched by end_disabled on every
  // path. Close is drawn after it, so the window can be closed while an edit is being prepared.
  context.begin_disabled(inputs.busy);
  const std::size_t count = inputs.patch.modulations.size();
  const std::string routes_key = kit::catalog_counted_key(
      catalogue.active, "{count} routes \u00B7 newest first", {{"{count} routes", count}});
  const std::string number = std::to_string(count);
  const std::array<kit::CatalogueValue, 1> routes_values{{{"count", number}}};
  text(ui,
       kit::catalog_format_text(workbench::workbench_text(catalogue, routes_key), routes_values));
  const float spacing = ui.style()->spacing.item_spacing.y;
  // With a spacing of 4, two routes take 136; three would take 204 and are held to 190, where the
  // list scrolls.
  const float height = std::min(190.0f, static_cast<float>(count) * (kRouteRowHeight + spacing));
  // An empty list takes no room (a scroll area of no height would fill the rest).
  const ui::Rect list =
      count == 0 ? ui::Rect{} : ui.allocate({std::max(ui.max_rect().width(), 0.0f), height});
  if (count > 0)
    ui.scope(ui::Id::make("parameter-modulation-routes"), list, [&](ui::Ui& area) {
      ui::scroll_rows(
          area, "parameter-modulation-routes", {list.width(), list.height()},
          kRouteRowHeight + spacing, count, [&](ui::Ui& rows, std::size_t first, std::size_t end) {
            // Only the rows from `first` up to `end` are laid out. With five routes, row 0 shows
            // index 4 and row 4 shows index 0.
            for (std::size_t shown = first; shown < end; ++shown) {
              // Newest first.
              const std::size_t index = count - 1 - shown;
              const ui::Rect cell =
                  rows.allocate({std::max(rows.max_rect().width(), 0.0f), kRouteRowHeight});
              // The id comes from the route's index and not from its row, so appending a route
              // leaves the ids of the older ones as they were, though they all move down.
              rows.scope(ui::Id::make("parameter-modulation").with(index), cell,
                         [&](ui::Ui& inner) { route_row(inner, catalogue, inputs, index, edits); });
            }
          });
    });
  new_route(ui, catalogue, inputs, draft, edits);
  context.end_disabled();
  const ui::Response close = button(ui, catalogue, "Close");
  workbench::record_named_widget(edits, "modulation-close", close);
  if (close.clicked) {
    open = false;
    // Drawn once more without the window, though no input follows.
    context.request_repaint();
  }
  // Comes last, so that everything recorded above, Close included, reaches the output in one go.
  workbench::apply_workbench_intents(output, std::move(edits), std::nullopt);
}

void parameter_modulation_window_show(ui::Context& context, bool& open,
                                      const ParameterModulationWindowInputs& inputs,
                                      ModulationRouteDraft& draft, FrameOutput& output) {
  if (!open) return;
  // A margin of 64 is left, within 180 to 600: a screen 1000 wide gives 600, one of 500 gives 436,
  // and one of 200 gives 180.
  const float width = std::min(600.0f, std::max(context.screen_rect().width() - 64.0f, 180.0f));
  const kit::Catalogue catalogue = workbench::workbench_catalogue(context);
  const ui::Response response = view_window_show(
      context, "parameter-modulation-window",
      workbench::workbench_text(catalogue, "Parameter modulation"), {width, 460.0f}, open,
      [&](ui::Ui& body) { parameter_modulation_body_show(body, open, inputs, draft, output); });
  // `open` is read again because the call above may have cleared it; a window closed in this frame
  // is not recorded.
  if (open) record_named_widget(output, "parameter-modulation-window", response);
}

}  // namespace veltrane::app
