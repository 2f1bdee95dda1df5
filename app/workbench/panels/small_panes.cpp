/*
 * Builds the line that tells where one module output is routed, and draws the body text of the
 * prompt about an unsaved sound. The routing text comes from two passes over the patch, cables
 * first and modulations second, which fill one list of entries that is joined at the end. Nothing
 * is kept between calls.
 */
#include "app/workbench/panels/small_panes.hpp"

#include <algorithm>
#include <vector>

#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/kinds/parameter_id.hpp"
#include "core/synth/kinds/port_catalogue.hpp"
#include "kit/ui/controls/control_support.hpp"
#include "kit/ui/theme/theme.hpp"

namespace veltrane::workbench {
namespace {

// Linear search by id. The pointer aims into patch.nodes, so it holds only while that list is
// unchanged; an id that no node carries gives null, and both passes below then skip the entry.
const synth::NodeSpec* destination_node(const synth::Patch& patch, synth::NodeId id) {
  for (const synth::NodeSpec& node : patch.nodes) {
    if (node.id == id) return &node;
  }
  return nullptr;
}

}  // namespace

std::string module_output_destinations_text(const synth::Patch& patch, synth::NodeId module,
                                            std::uint8_t port) {
  std::vector<std::string> entries;
  const synth::Endpoint from{module, port};
  for (const synth::Cable& cable : patch.cables) {
    if (!(cable.from == from)) continue;
    const synth::NodeSpec* target = destination_node(patch, cable.to.node);
    if (target == nullptr) continue;
    const auto inputs = synth::node_input_ports(target->kind);
    // The port number indexes the target kind's input list, so it is checked before the lookup
    // below. With two inputs, ports 0 and 1 pass and 2 is skipped.
    if (cable.to.port >= inputs.size()) continue;
    // Appended piece by piece: GCC 12 at -O3 reports "literal" + std::string as
    // an overlapping copy (a false positive inside the standard string).
    std::string entry = "#";
    entry += std::to_string(target->id);
    entry += ' ';
    entry += inputs[cable.to.port].name;
    entries.push_back(std::move(entry));
  }
  for (const synth::ParameterModulation& route : patch.modulations) {
    if (!(route.from == from)) continue;
    const synth::NodeSpec* target = destination_node(patch, route.target.node);
    if (target == nullptr) continue;
    const synth::ParameterDescriptor* descriptor =
        synth::parameter_descriptor_for(target->kind, route.target.parameter);
    if (descriptor == nullptr) continue;
    std::string entry = "#";
    entry += std::to_string(target->id);
    entry += ' ';
    entry += descriptor->label.text();
    entry += " \u00B7 ";
    entry += synth::parameter_name(route.target.parameter);
    entries.push_back(std::move(entry));
  }
  // Also taken when cables or routes leave this output but each one was skipped above.
  if (entries.empty()) return "Unpatched CV";
  std::string text = "\u2192 ";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ", ";
    text += entries[i];
  }
  return text;
}

void unsaved_sound_body_show(ui::Ui& ui, float spacing) {
  const float width = std::max(ui.max_rect().width(), 0.0f);
  ui.set_min_width(width);
  const ui::FontId font{13.0f, "proportional"};
  ui::Painter painter = ui.painter();
  const kit::GalleyRef galley =
      kit::detail::wrapped_galley(painter, kUnsavedSoundBody, font, width);
  // Space is taken in the sizing pass too, so the measured height includes the text; without a
  // galley only the spacing is used.
  const ui::Rect rect = ui.allocate({width, galley ? galley->size.y + spacing : spacing});
  if (!ui.is_sizing_pass() && galley) {
    kit::kit_paint_text_galley(painter, rect.min, galley, kit::kit_theme_for_ui(ui).text);
    ui::record_drawn_text(ui, kUnsavedSoundBody, galley->size.x, false, rect);
  }
}

}  // namespace veltrane::workbench
