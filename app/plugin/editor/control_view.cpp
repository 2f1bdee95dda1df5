/*
 * Builds the plain data that the hosted panels draw. A host state goes through the binding
 * preview, each preview entry becomes a labelled row, and the rows join the bound targets and the
 * policy in one view. That view is later copied, together with the slot counts, into the exposure
 * panel's record.
 */
#include "app/plugin/editor/control_view.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "app/plugin/editor/coordinator.hpp"
#include "core/synth_host/host_state/exposure_summary.hpp"
#include "core/synth_host/host_state/live_control.hpp"

namespace veltrane::plugin {

editor::SessionResult<std::vector<ExposureRow>> exposure_rows(
    const std::vector<synth_host::SlotPreviewEntry>& preview, const synth::Patch& patch,
    const fx::EffectDocument& effects) {
  std::vector<ExposureRow> rows;
  rows.reserve(preview.size());
  for (const synth_host::SlotPreviewEntry& entry : preview) {
    // One entry that fails validation refuses the whole list, so a caller gets either a row for
    // each entry or an error.
    auto control = synth_host::control_target_validate(patch, effects, 0, entry.target);
    if (!control) return editor::refuse(editor::EditorSessionError::host(control.error()));
    ExposureRow row;
    // A module parameter is named as the inspector names it ("1 · Fine
    // tune"), not by its key as the host's title does ("1 · fine").
    const auto* parameter = std::get_if<synth_host::Target::Parameter>(&entry.target.kind);
    // Both pointers are checked because the target may be of another kind or validation may yield
    // no parameter; the validated control's own label then serves.
    row.label =
        parameter != nullptr && control->parameter != nullptr
            ? fmt::format("{} \u00b7 {}", parameter->key.node, control->parameter->label.text())
            : std::move(control->label);
    if (entry.exposed) row.exposed_slot = entry.exposed_slot;
    // A row gets at most one of the two slots, and an unexposed entry without a slot gets neither.
    if (entry.has_slot && !entry.exposed) row.reserved_slot = entry.slot;
    row.target = entry.target;
    rows.push_back(std::move(row));
  }
  return rows;
}

editor::SessionResult<HostControlView> host_state_control_view(const synth_host::State& state) {
  auto preview = synth_host::host_state_self_binding_preview(state);
  if (!preview) return editor::refuse(editor::EditorSessionError::host(preview.error()));
  const fx::EffectDocument effects = state.output_effects.value_or(fx::EffectDocument{});
  auto rows = exposure_rows(*preview, state.patch, effects);
  if (!rows) return editor::refuse(std::move(rows.error()));
  HostControlView view;
  view.rows = std::move(*rows);
  // Empty bindings are skipped, so an index here is not a slot index: A, empty, B gives A, B, with
  // B at 1 instead of 2.
  for (const auto& binding : state.bindings) {
    if (binding) view.exposed.push_back(*binding);
  }
  view.policy = state.new_target_policy;
  return view;
}

std::optional<HostAutomationView> host_automation_view(const EditorCoordinator& coordinator) {
  // Both parts are needed, and host_change clears them together.
  if (!coordinator.control_view || !coordinator.slot_inventory) return std::nullopt;
  const SlotInventory& inventory = *coordinator.slot_inventory;
  HostAutomationView view;
  view.exposed = inventory.used;
  view.retired = inventory.retired;
  view.hidden = inventory.dormant;
  view.available = inventory.free;
  view.identity = inventory.authoring;
  view.rows = coordinator.control_view->rows;
  view.policy = coordinator.control_view->policy;
  if (coordinator.session) {
    view.can_undo = !coordinator.session->exposure.undo.empty();
    view.can_redo = !coordinator.session->exposure.redo.empty();
  }
  return view;
}

}  // namespace veltrane::plugin
