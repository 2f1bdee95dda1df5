// The automation lane's target pickers: a voice or performance control, a
// macro, or a parameter of a module, each a filter field above a drop-down
// that lists only what matches. An item matches when its shown label, in
// lower case, contains the lower-cased filter, or else its second name does
// (a control's name, a macro's identity, a parameter's key name). The
// pickers report the pick; they change no document. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/workbench/edits/workbench_edits.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

// Whether an item with this label and second name is listed for the
// lower-cased filter.
bool picker_item_matches(std::string_view lowered_filter, std::string_view label,
                         std::string_view second_name);

// A global control's name as the picker records it ("VelocityAmount").
std::string_view global_control_picker_name(synth::GlobalControlId id) noexcept;

// The controls the lower-cased filter lists, in id order; never Play mode.
std::vector<synth::GlobalControlId> matching_global_controls(std::string_view lowered_filter);

// The drop-down's rows, each "automation-global:{name}"; a click stores the
// control's id in `current`.
void draw_global_control_rows(ui::Ui& ui, std::string_view lowered_filter, std::uint8_t& current,
                              WorkbenchFrameEdits& edits);
// "automation-global-filter" and the drop-down "automation-global".
void draw_automation_global_picker(ui::Ui& ui, const kit::Catalogue& catalogue, std::string& filter,
                                   WorkbenchFrameEdits& edits, std::uint8_t& current);

// The macros the lower-cased filter lists, in list order.
std::vector<const synth::MacroSpec*> matching_macros(std::span<const synth::MacroSpec> macros,
                                                     std::string_view lowered_filter);
// The drop-down's rows, each "automation-macro:{id}".
void draw_automation_macro_rows(ui::Ui& ui, std::span<const synth::MacroSpec> macros,
                                std::string_view lowered_filter, std::uint32_t& chosen,
                                WorkbenchFrameEdits& edits);
// The closed face: the target macro's name, "Choose Macro" when the lane's
// target is no macro (`target_macro` none) or names no macro of the patch.
std::string automation_macro_face(const kit::Catalogue& catalogue, const synth::Patch& patch,
                                  std::optional<synth::MacroId> target_macro);
// "automation-macro-filter" and the drop-down "automation-macro".
void draw_automation_macro_picker(ui::Ui& ui, const kit::Catalogue& catalogue, std::string& filter,
                                  WorkbenchFrameEdits& edits, const synth::Patch& patch,
                                  std::optional<synth::MacroId> target_macro,
                                  std::uint32_t& chosen);

// The module's parameters the lower-cased filter lists, in catalogue order.
std::vector<synth::ParameterDescriptor> automation_parameter_candidates(
    const kit::Catalogue& catalogue, const synth::NodeSpec& node, std::string_view lowered_filter);
// "automation-parameter-filter" and the drop-down "automation-parameter",
// each row "automation-parameter:{key name}"; a pick stores its key.
void draw_automation_parameter_picker(ui::Ui& ui, const kit::Catalogue& catalogue,
                                      std::string& filter, WorkbenchFrameEdits& edits,
                                      const synth::NodeSpec& node, synth::ParameterId& key);

}  // namespace veltrane::workbench
