/*
 * Holds the step editor's pending edits for one frame and hands them over as a single commit.
 * sync_sequencer_baseline runs before the controls are drawn and ties the state to one module,
 * session revision and transaction; stage_sequencer_step_value then collects checked values, and
 * take_sequencer_commit moves them out with that baseline. Cancelling and committing only flag the
 * typed texts, and clear_sequencer_field_memory erases them once a GUI context is at hand. Staged
 * values are not handed out without a current baseline.
 */
#include "app/workbench/sequencer/sequencer_edit_state.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "app/workbench/panels/inspector/detail_controls.hpp"
#include "core/synth/kinds/parameter_catalogue.hpp"
#include "kit/ui/toolkit/controls.hpp"
#include "kit/ui/toolkit/text_edit.hpp"

namespace veltrane::workbench {

inline constexpr std::string_view kSequencerBaselineLabel = "Authoring baseline";

void cancel_sequencer_edit(SequencerEditState& state) {
  state.preview.reset();
  state.identity.reset();
  state.baseline.reset();
  state.staged.clear();
  state.layout.valid = false;
  state.drafts.drafts.clear();
  state.drafts.revision_valid = false;
  // The typed texts live in the GUI context, which is not at hand here, so only a flag is left for
  // clear_sequencer_field_memory.
  state.discard_fields = true;
}

void clear_sequencer_field_memory(SequencerEditState& state, ui::Context& context) {
  if (!state.discard_fields) return;
  for (const ui::Id id : state.registered_fields) {
    ui::store_text_edit_state(context, id, ui::TextEditState{});
    ui::drag_value_stop_typing(context, id);
  }
  // The list starts empty again because each field registers itself whenever it is drawn; clearing
  // the flag keeps later frames from wiping new typing.
  state.registered_fields.clear();
  state.discard_fields = false;
}

void register_sequencer_field(SequencerEditState& state, ui::Id id) {
  if (std::find(state.registered_fields.begin(), state.registered_fields.end(), id) ==
      state.registered_fields.end()) {
    state.registered_fields.push_back(id);
  }
}

void sync_sequencer_baseline(SequencerEditState& state, const synth::NodeSpec& module,
                             const sound::SoundEditSession& session) {
  // The preview is tested against the module's present value, so a drag ends when the step it
  // started from changes underneath it.
  const bool keeps =
      state.identity && state.identity->revision == session.revision &&
      state.identity->module == module.id && state.identity->kind == module.kind &&
      state.baseline && sound::sound_transaction_is_current(*state.baseline, session) &&
      (!state.preview ||
       same_parameter_bits(sequencer_step_value(module, state.preview->key), state.preview->start));
  if (keeps) return;
  cancel_sequencer_edit(state);
  state.identity = SequencerBaselineIdentity{module.kind, session.revision, module.id};
  state.baseline = sound::begin_sound_edit_transaction(session, kSequencerBaselineLabel);
}

void stage_sequencer_step_value(SequencerEditState& state, const synth::NodeSpec& module,
                                synth::ParameterId key, const synth::ParameterValue& value) {
  const synth::ParameterDescriptor* descriptor = synth::parameter_descriptor_for(module.kind, key);
  if (descriptor == nullptr) return;
  const double widened = value.widened();
  // NaN has to be refused here, because both range comparisons below are false for it. The domain
  // test keeps sequencer_commit_edits to edits of the module's own number width.
  if (!std::isfinite(widened) || value.domain() != module.parameters.domain()) return;
  if (widened < static_cast<double>(descriptor->minimum) ||
      widened > static_cast<double>(descriptor->maximum)) {
    return;
  }
  if (same_parameter_bits(value, sequencer_step_value(module, key))) return;
  // A repeated key is overwritten, so a commit holds one value per parameter: staging 3 and then 5
  // for one step leaves only 5.
  const auto staged = std::find_if(
      state.staged.begin(), state.staged.end(), [&](const SequencerStagedValue& entry) {
        return entry.key.kind == key.kind && entry.key.index == key.index;
      });
  if (staged != state.staged.end()) {
    staged->value = value;
  } else {
    state.staged.push_back(SequencerStagedValue{key, value});
  }
}

synth::ParameterValue sequencer_display_value(const SequencerEditState& state,
                                              const synth::NodeSpec& module,
                                              synth::ParameterId key) {
  if (state.preview && state.preview->key.kind == key.kind &&
      state.preview->key.index == key.index) {
    return state.preview->value;
  }
  return sequencer_step_value(module, key);
}

std::optional<SequencerCommit> take_sequencer_commit(SequencerEditState& state,
                                                     const synth::NodeSpec& module,
                                                     const sound::SoundEditSession& session) {
  if (state.staged.empty() || !state.baseline ||
      !sound::sound_transaction_is_current(*state.baseline, session)) {
    return std::nullopt;
  }
  // The baseline is copied because the state keeps its own until the next sync. The values are
  // moved, and the clear that follows gives the moved-from vector a definite empty state.
  SequencerCommit commit{*state.baseline, std::move(state.staged), session.revision, module.id};
  state.staged.clear();
  state.drafts.drafts.clear();
  state.drafts.revision_valid = false;
  state.discard_fields = true;
  return commit;
}

std::string sequencer_commit_label(const SequencerCommit& commit) {
  if (commit.values.size() == 1) {
    return sequencer_edit_label(synth::ParameterKey{commit.module, commit.values.front().key});
  }
  return sequencer_edit_label(std::nullopt);
}

std::vector<sound::DesignEdit> sequencer_commit_edits(const SequencerCommit& commit) {
  std::vector<sound::DesignEdit> edits;
  edits.reserve(commit.values.size());
  for (const SequencerStagedValue& staged : commit.values) {
    if (const auto* narrow = std::get_if<synth::ParameterValue::Binary32>(&staged.value.number)) {
      edits.push_back(sound::DesignEdit{
          sound::DesignEdit::Parameter32{commit.module, staged.key, narrow->value}});
    } else {
      edits.push_back(sound::DesignEdit{sound::DesignEdit::Parameter64{
          commit.module, staged.key,
          std::get<synth::ParameterValue::Binary64>(staged.value.number).value}});
    }
  }
  return edits;
}

}  // namespace veltrane::workbench
