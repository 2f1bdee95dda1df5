/*
 * Builds the note names and labels of the piano keys and packs type, enablement, label, value and
 * selection of self-painted widgets into one record per call. Each describe function hands its
 * record to the workbench's fill function and returns that function's result.
 */
#include "app/views/access/accessible_descriptions.hpp"

#include <optional>
#include <string>

namespace veltrane::app {

using workbench::fill_access_description;

std::string piano_key_note_text(std::uint8_t key) {
  // Integer division counts octaves from -1: key 127 gives 127 / 12 - 1 = 9 and 127 % 12 = 7, so
  // "G9". The remainder stays below 12, within the name table.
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

bool describe_panel_slider(ui::Context& context, ui::Id id, bool panel_enabled,
                           bool control_enabled, std::string_view text, double value) {
  // Text and value are passed on even when the slider is disabled; just the enabled flag changes.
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
