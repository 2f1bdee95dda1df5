// The step-sequencer editor's own state: it never changes the sound while
// it draws. Released bars, committed numbers, clicked modes and chosen
// options are staged here during the frame and taken out at its end with
// the editor's authoring baseline, as one commit the inspector turns into
// one guarded design edit. Also the bar drag's preview and the per-module
// view memory (page, lane view ranges, the advanced view). One state lives
// in the sound editor's view state; UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/workbench/panels/cold_number.hpp"
#include "app/workbench/sequencer/sequencer_model.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/toolkit/context.hpp"

namespace veltrane::workbench {

struct SequencerStagedValue {
  synth::ParameterId key;
  synth::ParameterValue value;
};

struct SequencerPreview {
  synth::ParameterValue value;
  synth::ParameterValue start;  // the step's value when the drag began
  SequencerViewRange range;     // the view range at the drag's start
  ui::Rect bar;                 // the bar's rectangle at the drag's start
  synth::ParameterId key;
};

struct SequencerLayoutMemory {
  bool valid = false;
  std::uint32_t steps_per_view = 0;
  synth::NodeId module = 0;
  std::uint32_t page = 0;
};

struct SequencerBaselineIdentity {
  synth::NodeKind kind;
  std::uint64_t revision = 0;
  synth::NodeId module = 0;
};

struct SequencerEditState {
  ColdNumberDrafts drafts;
  SequencerLayoutMemory layout;
  std::optional<sound::SoundEditTransaction> baseline;
  // The exact fields drawn so far, by GUI id, without duplicates.
  std::vector<ui::Id> registered_fields;
  std::vector<SequencerStagedValue> staged;
  std::optional<SequencerPreview> preview;
  // None: no baseline identity recorded.
  std::optional<SequencerBaselineIdentity> identity;
  std::map<synth::NodeId, std::uint32_t> pages;
  std::map<std::pair<synth::NodeId, std::uint32_t>, SequencerViewRange> view_ranges;
  std::set<synth::NodeId> advanced;
  bool shown = false;
  bool discard_fields = false;
};

struct SequencerCommit {
  sound::SoundEditTransaction baseline;
  std::vector<SequencerStagedValue> values;
  std::uint64_t revision = 0;
  synth::NodeId module = 0;
};

// Drops the preview, the baseline and its identity, the staged values, the
// layout memory and the drafts, and marks the typed texts for discarding.
// Pages, view ranges and the advanced set stay.
void cancel_sequencer_edit(SequencerEditState& state);
// Forgets the typed text of every registered field once a cancel or a
// commit asked for it.
void clear_sequencer_field_memory(SequencerEditState& state, ui::Context& context);
// Registers a drawn exact field for `clear_sequencer_field_memory`.
void register_sequencer_field(SequencerEditState& state, ui::Id id);
// Keeps the baseline while it still describes the sound, the module and a
// preview's start value; otherwise cancels and opens a new one.
void sync_sequencer_baseline(SequencerEditState& state, const synth::NodeSpec& module,
                             const sound::SoundEditSession& session);
// Stages `value` for `key` unless it is not finite, in another domain than
// the module's, outside the catalogue range or bit-equal to the current
// value; a key staged before takes the new value in its old place.
void stage_sequencer_step_value(SequencerEditState& state, const synth::NodeSpec& module,
                                synth::ParameterId key, const synth::ParameterValue& value);
// The preview's value while `key` is previewed, else the module's.
synth::ParameterValue sequencer_display_value(const SequencerEditState& state,
                                              const synth::NodeSpec& module,
                                              synth::ParameterId key);
// The staged values with the baseline, or none (nothing staged, no baseline
// or one the session no longer accepts).
std::optional<SequencerCommit> take_sequencer_commit(SequencerEditState& state,
                                                     const synth::NodeSpec& module,
                                                     const sound::SoundEditSession& session);

// "Edit sequencer " and the parameter's name for one value, else "Edit
// sequencer controls".
std::string sequencer_commit_label(const SequencerCommit& commit);
// One parameter edit per staged value, in staging order.
std::vector<sound::DesignEdit> sequencer_commit_edits(const SequencerCommit& commit);

}  // namespace veltrane::workbench
