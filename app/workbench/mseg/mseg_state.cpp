/*
 * Ties the editor's drafts to a flat snapshot of the model they were made against. The settle step
 * builds a fresh snapshot, compares it with the stored one and either leaves the drafts alone or
 * cancels them, stores the new snapshot and opens a new transaction. The running drag and its
 * preview live in the same state and are laid over a copy of the model, so the model passed in is
 * never changed here.
 */
#include "app/workbench/mseg/mseg_state.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/workbench/edits/workbench_edits.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::workbench {

namespace {

// Pulls the selection back to the last segment: with 3 segments a selection of 5 becomes 2. With a
// count of 0 it becomes 0, which then names no segment, so the index still needs a bounds test.
void clamp_selection(MsegEditorState& state, std::size_t count) {
  const std::uint64_t last = count == 0 ? 0 : static_cast<std::uint64_t>(count - 1);
  state.selected_segment = std::min(state.selected_segment, last);
}

}  // namespace

SegmentBaseline segment_baseline_from_model(const MsegEditorModel& model, std::uint64_t revision) {
  SegmentBaseline baseline;
  baseline.values.reserve(10 + 3 * model.segments.size());
  for (const DomainValue* value :
       {&model.initial_value, &model.time_scale, &model.gain, &model.offset, &model.loop_mode,
        &model.loop_start, &model.loop_end, &model.sustain_point, &model.release_start,
        &model.retrigger}) {
    baseline.values.push_back(*value);
  }
  // Baselines are compared by position, so this order must stay fixed: segment i starts at index
  // 10 + 3 * i, which puts segment 1 at 13 to 15.
  for (const MsegSegment& segment : model.segments) {
    baseline.values.push_back(segment.duration);
    baseline.values.push_back(segment.target);
    baseline.values.push_back(segment.curve);
  }
  baseline.node_kind = model.node_kind;
  baseline.revision = revision;
  baseline.segment_count = model.segments.size();
  baseline.node_id = model.node_id;
  baseline.function_numerics = model.binary64_curves ? 1 : 0;
  return baseline;
}

bool segment_baselines_equal(const SegmentBaseline& a, const SegmentBaseline& b) noexcept {
  if (a.revision != b.revision || a.node_id != b.node_id || !(a.node_kind == b.node_kind) ||
      a.function_numerics != b.function_numerics || a.segment_count != b.segment_count ||
      a.values.size() != b.values.size()) {
    return false;
  }
  // Equal sizes were tested above, so the index is valid in both lists.
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (!domain_values_bit_equal(a.values[i], b.values[i])) return false;
  }
  return true;
}

// Dropping the baseline and the transaction as well forces the next settle to take a new baseline.
// The selected segment survives.
void cancel_parameter_edit_draft(MsegEditorState& state) {
  state.drag.reset();
  state.preview = MsegPreview{};
  state.baseline.reset();
  state.transaction.reset();
  state.field_drafts.drafts.clear();
  state.field_drafts.revision_valid = false;
  state.dirty = true;
}

void settle_parameter_draft_against_baseline(MsegEditorState& state, const PanelContext& context,
                                             const MsegEditorModel& model) {
  SegmentBaseline candidate = segment_baseline_from_model(model, context.session.revision);
  // Matching values are not enough: without a current transaction the drafts go too. After a
  // read-only reset none is opened, so the next settle resets again.
  const bool current = state.transaction.has_value() &&
                       sound::sound_transaction_is_current(*state.transaction, context.session);
  if (current && state.baseline && segment_baselines_equal(*state.baseline, candidate)) {
    clamp_selection(state, state.baseline->segment_count);
    return;
  }
  cancel_parameter_edit_draft(state);
  const std::size_t count = candidate.segment_count;
  state.baseline = std::move(candidate);
  if (!context.read_only) {
    state.transaction =
        sound::begin_sound_edit_transaction(context.session, kAuthoringBaselineLabel);
  }
  clamp_selection(state, count);
}

MsegEditorModel effective_segment_model(const MsegEditorState& state,
                                        const MsegEditorModel& model) {
  MsegEditorModel effective = model;
  // A drag whose segment index is past the end leaves the copy unchanged.
  if (!state.drag || state.drag_segment >= effective.segments.size()) return effective;
  MsegSegment& segment = effective.segments[static_cast<std::size_t>(state.drag_segment)];
  if (state.preview.duration.present()) segment.duration = state.preview.duration;
  if (state.preview.target.present()) segment.target = state.preview.target;
  if (state.preview.curve.present()) segment.curve = state.preview.curve;
  return effective;
}

}  // namespace veltrane::workbench
