/*
 * Draws the three automation target pickers, each a filter field followed by a drop-down of the
 * items that match it. The filter string belongs to the caller and is edited in place; each picker
 * lower-cases it after the field has run, so a typed letter narrows the list in the same pass.
 * Controls, macros and parameters share one matching test, which expects a filter that is already
 * in lower case. A pick is written through the caller's reference, while the closed face is worked
 * out before the list runs and so still shows the earlier target in that pass.
 */
#include "app/workbench/panels/inspector/filtered_pickers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/workbench/text/picker_filters.hpp"
#include "app/workbench/text/workbench_text.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/theme/theme.hpp"
#include "kit/ui/toolkit/context.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {
namespace {

// Indexed by the numeric value of GlobalControlId, so the entries must keep the order of that
// enum: a control inserted in the middle needs its name at the same place here. The names are not
// translated, because they serve as widget ids, recorded names and search text.
constexpr std::array<std::string_view, synth::kGlobalControlCount> kGlobalControlPickerNames{
    "Attack",
    "Decay",
    "Sustain",
    "Release",
    "Gain",
    "VelocityAmount",
    "PlayMode",
    "Priority",
    "Legato",
    "LegatoVelocity",
    "GlideApplication",
    "GlideMode",
    "LinearGlideRise",
    "LinearGlideFall",
    "ExponentialGlideRise",
    "ExponentialGlideFall",
    "Transpose",
    "Fine",
    "ReferenceEnabled",
    "ReferenceHz",
};

constexpr float kFilterWidth = 180.0f;

// The filter's single-line field with its hint, recorded as `name`.
void filter_field(ui::Ui& ui, const kit::Catalogue& catalogue, std::string& filter,
                  std::string_view name, std::string_view hint, WorkbenchFrameEdits& edits) {
  ui::TextEditOptions options;
  // The recorded name also salts the id, which keeps two filter fields under the same parent
  // apart.
  options.id = ui.id().with(name);
  options.hint = workbench_text(catalogue, hint);
  options.text_color = ui.style()->visuals.text_color();
  options.desired_width = kFilterWidth;
  // Follows the context's enabled state, so the filter cannot be edited while the controls around
  // it are disabled.
  options.interactive = ui.ctx().enabled();
  const ui::Response field = ui::text_edit_singleline(ui, filter, options);
  record_named_widget(edits, name, field);
}

}  // namespace

// A plain substring test on either text. Only the label and the second name are lowered here, so a
// filter that still holds a capital would find nothing. For the filter "vel" the second name
// "VelocityAmount" becomes "velocityamount" and matches at position 0, whatever the label says.
bool picker_item_matches(std::string_view lowered_filter, std::string_view label,
                         std::string_view second_name) {
  if (lowered_filter.empty()) return true;
  if (lower_case_text(label).find(lowered_filter) != std::string::npos) return true;
  return lower_case_text(second_name).find(lowered_filter) != std::string::npos;
}

// A direct table lookup without a range check: the id must be one of the real controls. A raw byte
// has to pass through global_control_id_from_index first, as draw_automation_global_picker does.
std::string_view global_control_picker_name(synth::GlobalControlId id) noexcept {
  return kGlobalControlPickerNames[static_cast<std::size_t>(id)];
}

// Play mode is dropped before the text is tested, so neither an empty filter nor its exact name
// brings it into the list.
std::vector<synth::GlobalControlId> matching_global_controls(std::string_view lowered_filter) {
  std::vector<synth::GlobalControlId> shown;
  for (const synth::ControlDescriptor& descriptor : synth::control_descriptors()) {
    // Play mode changes how voices are allocated: no lane may drive it.
    if (descriptor.id == synth::GlobalControlId::PlayMode) continue;
    if (!picker_item_matches(lowered_filter, descriptor.label,
                             global_control_picker_name(descriptor.id))) {
      continue;
    }
    shown.push_back(descriptor.id);
  }
  return shown;
}

void draw_global_control_rows(ui::Ui& ui, const kit::Catalogue& catalogue,
                              std::string_view lowered_filter, std::uint8_t& current,
                              WorkbenchFrameEdits& edits) {
  for (const synth::GlobalControlId id : matching_global_controls(lowered_filter)) {
    const std::string_view name = global_control_picker_name(id);
    // The selection travels as a byte, so the id is converted to the type of `current` for the
    // comparison and for the store on a click.
    const auto value = static_cast<std::uint8_t>(id);
    const ui::Response row =
        ui::selectable_value(ui, ui.id().with(name), current, value,
                             workbench_text(catalogue, synth::control_descriptor(id).label));
    // The name is put together for this row, so the string itself is handed over instead of a view
    // of a local.
    std::string recorded("automation-global:");
    recorded.append(name);
    record_named_widget_owned(edits, std::move(recorded), row);
  }
}

void draw_automation_global_picker(ui::Ui& ui, const kit::Catalogue& catalogue, std::string& filter,
                                   WorkbenchFrameEdits& edits, std::uint8_t& current) {
  filter_field(ui, catalogue, filter, "automation-global-filter",
               "Find voice or performance control", edits);
  // Must come after the field, which may just have changed `filter`; lowering it earlier would
  // list the matches of the previous text.
  const std::string lowered = lower_case_text(filter);
  // An index that names no control gives an empty face instead of a descriptor lookup with a bad
  // id.
  const auto id = synth::global_control_id_from_index(current);
  const std::string_view face =
      id ? workbench_text(catalogue, synth::control_descriptor(*id).label) : std::string_view();
  const ui::Id combo = ui.id().with("automation-global");
  const ui::Response response = ui::combo_box(ui, combo, face, 0.0f, [&](ui::Ui& list) {
    draw_global_control_rows(list, catalogue, lowered, current, edits);
  });
  record_named_widget(edits, "automation-global", response);
}

// The result points into the caller's macros and copies nothing, so it holds only while that
// storage stays in place. The rows use it at once and do not keep it.
std::vector<const synth::MacroSpec*> matching_macros(std::span<const synth::MacroSpec> macros,
                                                     std::string_view lowered_filter) {
  std::vector<const synth::MacroSpec*> shown;
  for (const synth::MacroSpec& macro : macros) {
    // The identity is matched as decimal text, in part as well as in full: the filter "1" lists
    // macros 1, 10 and 21.
    if (picker_item_matches(lowered_filter, macro.name, std::to_string(macro.id))) {
      shown.push_back(&macro);
    }
  }
  return shown;
}

void draw_automation_macro_rows(ui::Ui& ui, std::span<const synth::MacroSpec> macros,
                                std::string_view lowered_filter, std::uint32_t& chosen,
                                WorkbenchFrameEdits& edits) {
  for (const synth::MacroSpec* macro : matching_macros(macros, lowered_filter)) {
    // Built from the identity and not from the macro's name, so two macros with the same name
    // still get separate rows.
    const std::string name = fmt::format("automation-macro:{}", macro->id);
    const ui::Response row =
        ui::selectable_value(ui, ui.id().with(name), chosen, macro->id, macro->name);
    record_named_widget_text(edits, name, row);
  }
}

// Returns a string by value because one branch yields a macro's own name and the other a catalogue
// text. The face follows the target passed in, not the byte or number a row click has just stored.
std::string automation_macro_face(const kit::Catalogue& catalogue, const synth::Patch& patch,
                                  std::optional<synth::MacroId> target_macro) {
  if (target_macro) {
    for (const synth::MacroSpec& spec : patch.macros) {
      if (spec.id == *target_macro) return spec.name;
    }
  }
  return std::string(workbench_text(catalogue, "Choose Macro"));
}

void draw_automation_macro_picker(ui::Ui& ui, const kit::Catalogue& catalogue, std::string& filter,
                                  WorkbenchFrameEdits& edits, const synth::Patch& patch,
                                  std::optional<synth::MacroId> target_macro,
                                  std::uint32_t& chosen) {
  filter_field(ui, catalogue, filter, "automation-macro-filter", "Find Macro", edits);
  const std::string lowered = lower_case_text(filter);
  const ui::Id combo = ui.id().with("automation-macro");
  const ui::Response response = ui::combo_box(
      ui, combo, automation_macro_face(catalogue, patch, target_macro), 0.0f, [&](ui::Ui& list) {
        draw_automation_macro_rows(list, patch.macros, lowered, chosen, edits);
      });
  record_named_widget(edits, "automation-macro", response);
}

// Returns copies of the descriptors, so the list does not depend on the node or the filter once it
// is built.
std::vector<synth::ParameterDescriptor> automation_parameter_candidates(
    const kit::Catalogue& catalogue, const synth::NodeSpec& node, std::string_view lowered_filter) {
  std::vector<synth::ParameterDescriptor> shown;
  for (const synth::ParameterDescriptor& descriptor :
       synth::parameter_catalog_for_node(node.kind)) {
    // Labels are matched in the catalogue's language, as the user reads them, while the key name
    // gives a second match that is the same in every language.
    if (picker_item_matches(lowered_filter, workbench_text(catalogue, descriptor.label.text()),
                            synth::parameter_name(descriptor.key))) {
      shown.push_back(descriptor);
    }
  }
  return shown;
}

void draw_automation_parameter_picker(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      std::string& filter, WorkbenchFrameEdits& edits,
                                      const synth::NodeSpec& node, synth::ParameterId& key) {
  filter_field(ui, catalogue, filter, "automation-parameter-filter", "Find parameter or index",
               edits);
  const std::string lowered = lower_case_text(filter);
  const std::vector<synth::ParameterDescriptor> candidates =
      automation_parameter_candidates(catalogue, node, lowered);
  // Looked up in the whole catalogue of the node's kind and not among the candidates, so the
  // current parameter stays on the face even when the filter hides its row. A key this kind does
  // not have gives "Choose parameter".
  const synth::ParameterDescriptor* current = synth::parameter_descriptor_for(node.kind, key);
  const std::string_view face = current != nullptr
                                    ? workbench_text(catalogue, current->label.text())
                                    : workbench_text(catalogue, "Choose parameter");
  const ui::Id combo = ui.id().with("automation-parameter");
  const ui::Response response = ui::combo_box(ui, combo, face, 0.0f, [&](ui::Ui& list) {
    for (const synth::ParameterDescriptor& descriptor : candidates) {
      std::string name("automation-parameter:");
      name.append(synth::parameter_name(descriptor.key));
      const ui::Response row =
          ui::selectable_value(list, list.id().with(name), key, descriptor.key,
                               workbench_text(catalogue, descriptor.label.text()));
      // The name is moved away only here, after the row's id has been made from it.
      record_named_widget_owned(edits, std::move(name), row);
    }
  });
  record_named_widget(edits, "automation-parameter", response);
}

}  // namespace veltrane::workbench
