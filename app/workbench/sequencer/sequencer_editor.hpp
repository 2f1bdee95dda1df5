// The step-sequencer editor in the module inspector: the "Step editor" and
// "Advanced & exact controls" switch, the controls row, the clock status,
// the pager and the step grid (step numbers, value bars with exact fields,
// and for the control sequencer the gate, time and mode rows). Every change
// is staged in the `SequencerEditState` and leaves at the end of the frame
// as one commit. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/sequencer/sequencer_edit_state.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/patch/patch.hpp"
#include "kit/ui/i18n/catalogue.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

inline constexpr float kSequencerBarWidth = 54.0f;
inline constexpr float kSequencerBarHeight = 44.0f;
inline constexpr float kSequencerLabelWidth = 108.0f;
inline constexpr float kSequencerSpacing = 6.0f;

// What the panel edits this frame.
struct SequencerPanelContext {
  const synth::NodeSpec& module;
  // The patch the module belongs to (its cables tell the clock and routing).
  const synth::Patch& patch;
  const sound::SoundEditSession& session;
  // Set while the inspector takes no design edits.
  bool read_only = false;
};

struct SequencerPanelResult {
  std::optional<SequencerCommit> commit;
  // The module shows its ordinary parameter list instead.
  bool advanced = false;
};

// The panel in the width and height offered.
SequencerPanelResult show_sequencer_editor(ui::Ui& ui, const SequencerPanelContext& context,
                                           SequencerEditState& state, WorkbenchFrameEdits& edits,
                                           float offered_height);

// Runs `body` in a child scope whose spacing is only ever lowered: item
// spacing at most 5 by 4, button padding at most 2.5 by 3, interaction
// height at most 24.
void sequencer_editor_compact_scope(ui::Ui& ui, const std::function<void(ui::Ui&)>& body);

// 8, 4, 2 or 1: the most steps of 54 points (with the 108-point label column
// and 6 points between columns) that fit in `width`.
std::uint32_t sequencer_steps_per_view(float width) noexcept;
// "{first}–{last}" of page `page`, one-based.
std::string sequencer_page_label(std::uint32_t page, std::uint32_t steps_per_view,
                                 std::uint32_t step_count);
// "→ " and where the lane's output goes (cables, then modulation routes),
// or "Unpatched CV".
std::string sequencer_lane_routing_text(const kit::Catalogue& catalogue, const synth::Patch& patch,
                                        const synth::NodeSpec& module, std::uint32_t lane);
// The hover text of a step bar.
std::string sequencer_bar_hover_text(const kit::Catalogue& catalogue, std::uint32_t step,
                                     double value, double view_min, double view_max);
// The mode shown for a stored value: 0 Play, 1 Skip, 2 Stop (values above 2
// show Stop).
std::uint32_t sequencer_mode_index(double value) noexcept;
// The mode a click moves to: (current + 1) modulo 3.
double sequencer_next_mode(double value) noexcept;

// The bar of one step in one lane: drag to preview, release to stage.
void draw_sequencer_step_bar(ui::Ui& ui, const synth::NodeSpec& module, SequencerEditState& state,
                             WorkbenchFrameEdits& edits, std::uint32_t lane, std::uint32_t step,
                             double view_min, double view_max, bool inside_length, bool editable,
                             float bar_height);
// The exact number field of one parameter; a committed value is staged.
ui::Response draw_sequencer_exact_value_field(ui::Ui& ui, const synth::NodeSpec& module,
                                              synth::ParameterId key, std::string widget_name,
                                              SequencerEditState& state,
                                              const sound::SoundEditSession& session,
                                              bool editable);
// A 90-point drop-down over `options` (catalogue texts; the value is the
// option's index).
void draw_sequencer_choice(ui::Ui& ui, const kit::Catalogue& catalogue,
                           const synth::NodeSpec& module, synth::ParameterId key,
                           std::span<const std::string_view> options, SequencerEditState& state,
                           WorkbenchFrameEdits& edits, bool editable);
// "Step editor" and "Advanced & exact controls"; true when the module's
// membership in the advanced set changed.
bool draw_sequencer_editor_tabs(ui::Ui& ui, const kit::Catalogue& catalogue, synth::NodeId module,
                                SequencerEditState& state, WorkbenchFrameEdits& edits);

}  // namespace veltrane::workbench
