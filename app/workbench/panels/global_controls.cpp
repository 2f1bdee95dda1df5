/*
 * Guards edits to the global controls with a transaction that serves as their baseline. Settling
 * the baseline comes first: it opens the transaction and drops typed drafts when the ground under
 * them has moved. The number fields then report committed values, and the caller's before and
 * after states become one intent, queued only while that transaction is still current.
 */
#include "app/workbench/panels/global_controls.hpp"

#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {
namespace {

// Play mode, glide law, reference override.
constexpr std::array<std::uint8_t, 3> kSnapshotControls{6, 11, 18};

// May return a reference to holder, so holder must outlive the result. A patch supplied by the
// context takes precedence; without one the session must have a current patch.
const synth::Patch& shown_patch(const PanelContext& context, synth::Patch& holder) {
  if (context.shown_patch != nullptr) return *context.shown_patch;
  holder = sound::program_patch(*context.session.current.patch());
  return holder;
}

std::array<double, 3> snapshot_of(const synth::GlobalControlState& controls) {
  std::array<double, 3> values{};
  for (std::size_t i = 0; i < kSnapshotControls.size(); ++i) {
    values[i] = synth::global_control_value(
        controls, *synth::global_control_id_from_index(kSnapshotControls[i]));
  }
  return values;
}

// Compares bits, so 0.0 and -0.0 differ while an unchanged NaN matches itself and does not force a
// reset on every call.
bool same_bits(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

// Read-only is enforced twice: the field is disabled, and a commit it still reports is not passed
// on.
bool control_field_show(GlobalControlsPanelState& state, ui::Ui& ui, const PanelContext& context,
                        const ColdNumberSpec& spec, double& value, WorkbenchFrameEdits& edits) {
  ui.ctx().begin_disabled(context.read_only);
  const ColdNumberResult result =
      cold_number_field_show(ui, state.cold_numbers, context.session.revision, spec, value);
  ui.ctx().end_disabled();
  record_named_widget(edits, spec.name, result.response);
  return result.committed && !context.read_only;
}

}  // namespace

// True only if an earlier baseline still stands; false means one was just opened. The first call
// resets because no snapshot exists yet.
bool settle_global_controls_baseline(GlobalControlsPanelState& state, const PanelContext& context) {
  synth::Patch holder;
  const std::array<double, 3> values =
      snapshot_of(synth::project_global_controls(shown_patch(context, holder)));
  bool reset = state.transaction &&
               !sound::sound_transaction_is_current(*state.transaction, context.session);
  if (!reset) {
    // Entering read-only resets, leaving it does not. A change in any of the three watched
    // controls also resets, even with a current transaction.
    reset = (context.read_only && !state.was_read_only) || !state.snapshot ||
            !same_bits(*state.snapshot, values);
  }
  // Stored before the early return, so the next call compares with this one and a single change
  // resets only once.
  state.was_read_only = context.read_only;
  state.snapshot = values;
  if (!reset && state.transaction) return true;
  // A merely absent transaction is reopened below without discarding the drafts.
  if (reset) {
    state.cold_numbers = ColdNumberDrafts{};
    ++state.generation;
    state.transaction.reset();
  }
  // Opened in a read-only view too, so the baseline is there once it ends.
  state.transaction = sound::begin_sound_edit_transaction(context.session, kAuthoringBaselineLabel);
  return false;
}

bool draw_global_control_number(GlobalControlsPanelState& state, ui::Ui& ui,
                                const PanelContext& context, std::string_view id, float& value,
                                float min, float max, WorkbenchFrameEdits& edits) {
  const ColdNumberSpec spec =
      cold_control_spec(std::string(id), {state.scope}, true, min, max, false, {});
  // Edits a widened copy, so the caller's float stays untouched unless a value is committed.
  double wide = value;
  if (!control_field_show(state, ui, context, spec, wide, edits)) return false;
  value = static_cast<float>(wide);
  return true;
}

bool draw_global_control_number(GlobalControlsPanelState& state, ui::Ui& ui,
                                const PanelContext& context, std::string_view id, double& value,
                                const synth::ControlDescriptor& descriptor,
                                WorkbenchFrameEdits& edits) {
  // The range and the acceptance test come from the descriptor. The test holds a reference to it,
  // which is sound because the spec is used only within this call.
  const ColdNumberSpec spec = cold_control_spec(
      std::string(id), {state.scope}, !descriptor.binary64, descriptor.minimum, descriptor.maximum,
      descriptor.scale == synth::ControlScale::Choice,
      [&descriptor](double typed) { return synth::control_descriptor_accepts(descriptor, typed); });
  return control_field_show(state, ui, context, spec, value, edits);
}

// Carries over only the controls that differ between before and after, onto the session's current
// patch. If just control 11 was edited, the others keep their current session values, even where
// after holds something else.
void queue_global_controls_change(const GlobalControlsPanelState& state,
                                  const PanelContext& context, WorkbenchFrameEdits& edits,
                                  std::string_view label, const synth::GlobalControlState& before,
                                  const synth::GlobalControlState& after) {
  std::vector<synth::GlobalControlId> changed;
  for (std::uint8_t index = 0; index < synth::kGlobalControlCount; ++index) {
    const synth::GlobalControlId id = *synth::global_control_id_from_index(index);
    if (std::bit_cast<std::uint64_t>(synth::global_control_value(before, id)) !=
        std::bit_cast<std::uint64_t>(synth::global_control_value(after, id))) {
      changed.push_back(id);
    }
  }
  if (changed.empty()) return;
  synth::GlobalControlState next =
      synth::project_global_controls(sound::program_patch(*context.session.current.patch()));
  for (const synth::GlobalControlId id : changed) {
    // One refused value drops the whole change; next is a local copy, so nothing is left half
    // applied.
    if (!synth::accept_global_control_update(next, id, synth::global_control_value(after, id))) {
      return;
    }
  }
  // A stale or missing baseline, or a read-only view, discards the edit silently. Settling opens a
  // fresh baseline for later edits.
  if (!state.transaction || context.read_only ||
      !sound::sound_transaction_is_current(*state.transaction, context.session)) {
    return;
  }
  edits.intents.push_back(WorkbenchIntent{WorkbenchIntent::GlobalControls{
      sound::DesignEdit{sound::DesignEdit::GlobalControls{next}}, *state.transaction,
      std::string(label), std::string{}, context.session.revision}});
}

}  // namespace veltrane::workbench
