/*
 * Turns a widget's state into the fields of its accessibility node. The describe functions differ
 * only in the role, label and value they choose, and all pass through one filler that looks up the
 * node by widget id and reports whether there was one. Labels given as keys are translated on the
 * way.
 */
#include "app/workbench/effects/effect_access.hpp"

#include <string>

#include "app/state/shell/gui_memory_state.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "kit/ui/i18n/catalogue.hpp"

namespace veltrane::workbench {
namespace {

// The workbench's text of `key` in the interface language, else the
// application catalogue's; read each frame, so a change of language shows
// on the next one.
std::string_view access_text(const ui::Context& context, std::string_view key) {
  // A result equal to the key counts as untranslated, so a workbench text that is spelled exactly
  // like its key also goes on to the application catalogue.
  const std::string_view text = workbench_text(workbench_catalogue(context), key);
  if (text != key) return text;
  return workbench::interface_text(
      app::interface_language(app::interface_language_from_memory(context)), key);
}

}  // namespace

bool fill_access_description(ui::Context& context, ui::Id id,
                             const AccessDescription& description) {
  ui::AccessNode* node = context.accessibility_node(id);
  if (node == nullptr) return false;
  node->role = std::string(description.type);
  // The node stores the opposite sense, so enabled is inverted here.
  node->disabled = !description.enabled;
  node->label = std::string(description.label);
  // Value and selection are assigned even when empty, so a widget without them leaves neither set
  // on its node.
  node->numeric_value = description.value;
  node->selected = description.selected;
  return true;
}

bool describe_combo_box(ui::Context& context, ui::Id id, bool enabled, std::string_view text) {
  return fill_access_description(context, id, {kAccessComboBox, enabled, text, {}, {}});
}

bool describe_drag_value(ui::Context& context, ui::Id id, bool enabled, std::string_view text,
                         double value) {
  return fill_access_description(context, id, {kAccessDragValue, enabled, text, value, {}});
}

bool describe_effect_parameter_slider(ui::Context& context, ui::Id id, bool enabled,
                                      std::string_view key, double value) {
  const std::string_view label = access_text(context, key);
  return fill_access_description(context, id, {kAccessSlider, enabled, label, value, {}});
}

bool describe_rotor_speed(ui::Context& context, ui::Id id, bool enabled) {
  const std::string_view label = access_text(context, kRotorSpeedKey);
  return fill_access_description(context, id, {kAccessOther, enabled, label, {}, {}});
}

}  // namespace veltrane::workbench
