#include "app/views/access/accessible_descriptions.hpp"

#include "app/state/shell/gui_memory_state.hpp"
#include "app/views/common/view_text.hpp"

namespace veltrane::app {
namespace {

struct AccessDescription {
  std::string_view type;
  bool enabled = true;
  std::string_view label;
  std::optional<double> value;
  std::optional<bool> selected;
};

bool fill_access_description(ui::Context& context, ui::Id id,
                             const AccessDescription& description) {
  ui::AccessNode* node = context.accessibility_node(id);
  if (node == nullptr) return false;
  node->role = std::string(description.type);
  node->disabled = !description.enabled;
  node->label = std::string(description.label);
  node->numeric_value = description.value;
  node->selected = description.selected;
  return true;
}

// Read each frame, so a change of language shows on the next one.
kit::Language access_language(const ui::Context& context) {
  return interface_language(interface_language_from_memory(context));
}

}  // namespace

std::string piano_key_note_text(std::uint8_t key) {
  const int octave = key / 12 - 1;
  return std::string(kNoteNameTable[key % 12]) + std::to_string(octave);
}

std::string piano_key_label(std::string_view caption, std::uint8_t key,
                            std::string_view state_text) {
  std::string label(caption);
  label += ' ';
  label += piano_key_note_text(key);
  label += " \u00b7 ";
  label += state_text;
  return label;
}

bool describe_brand_mark(ui::Context& context, ui::Id id) {
  return fill_access_description(context, id, {kAccessOther, true, kBrandMarkLabel, {}, {}});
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
  const std::string_view label = view_text(access_language(context), key);
  return fill_access_description(context, id, {kAccessSlider, enabled, label, value, {}});
}

bool describe_rotor_speed(ui::Context& context, ui::Id id, bool enabled) {
  const std::string_view label = view_text(access_language(context), kRotorSpeedKey);
  return fill_access_description(context, id, {kAccessOther, enabled, label, {}, {}});
}

bool describe_panel_slider(ui::Context& context, ui::Id id, bool panel_enabled,
                           bool control_enabled, std::string_view text, double value) {
  return fill_access_description(
      context, id, {kAccessSlider, panel_enabled && control_enabled, text, value, {}});
}

bool describe_selectable_button(ui::Context& context, ui::Id id, bool available, bool area_enabled,
                                std::string_view text, std::optional<std::uint32_t> selection,
                                std::uint32_t item) {
  const bool selected = selection.has_value() && *selection == item;
  return fill_access_description(context, id,
                                 {kAccessButton, available && area_enabled, text, {}, selected});
}

bool describe_piano_key(ui::Context& context, ui::Id id, bool area_enabled,
                        std::string_view caption, std::uint8_t key, std::string_view state_text) {
  const std::string label = piano_key_label(caption, key, state_text);
  return fill_access_description(context, id, {kAccessOther, area_enabled, label, {}, {}});
}

}  // namespace veltrane::app
