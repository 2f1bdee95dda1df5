// The function segment editor's state across frames and its drafts against
// the authoring baseline: the segment values the drafts were made against,
// the cancel that drops every draft, the settle that keeps the drafts only
// while the document still matches, and the model with the running drag's
// preview applied. UI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/workbench/mseg/mseg_model.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "kit/ui/toolkit/id.hpp"

namespace veltrane::workbench {

struct PanelContext;

// What the editor's drafts were made against.
struct SegmentBaseline {
  // The initial level, the nine global values (time scale, gain, offset,
  // loop mode, loop start, loop end, sustain point, release start,
  // retrigger), then each segment's duration, target and curve.
  std::vector<DomainValue> values;
  synth::NodeKind node_kind;
  std::uint64_t revision = 0;
  std::size_t segment_count = 0;
  synth::NodeId node_id = 0;
  std::uint8_t function_numerics = 0;
};

SegmentBaseline segment_baseline_from_model(const MsegEditorModel& model, std::uint64_t revision);
// Values compare tag and bits.
bool segment_baselines_equal(const SegmentBaseline& a, const SegmentBaseline& b) noexcept;

struct MsegEditorState {
  ColdNumberDrafts field_drafts;
  std::optional<sound::SoundEditTransaction> transaction;
  std::optional<MsegDragState> drag;
  MsegPreview preview;
  std::uint64_t drag_segment = 0;
  PlotViewport drag_viewport;
  std::optional<SegmentBaseline> baseline;
  std::uint64_t selected_segment = 0;
  // The duration, target and curve fields last drawn.
  std::array<ui::Id, 3> field_ids{};
  bool all_parameters = false;
  bool seen = false;
  bool dirty = false;
};

// What a finished drag or a committed field becomes.
struct MsegSegmentEdit {
  std::optional<sound::SoundEditTransaction> transaction;
  std::vector<ParameterChange> changes;  // one to three
  std::uint64_t base_revision = 0;
  synth::NodeId node_id = 0;
};

void cancel_parameter_edit_draft(MsegEditorState& state);
void settle_parameter_draft_against_baseline(MsegEditorState& state, const PanelContext& context,
                                             const MsegEditorModel& model);
// The model with the running drag's present preview values in the dragged
// segment; the model itself while no drag runs.
MsegEditorModel effective_segment_model(const MsegEditorState& state, const MsegEditorModel& model);

}  // namespace veltrane::workbench
