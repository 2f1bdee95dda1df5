// What the panels of the patch-wide global controls (master pitch, voice
// mode) keep between frames: their exact-number drafts, the baseline
// transaction their edits are made against and a snapshot of the play mode,
// glide law and reference override, whose change elsewhere resets them. A
// change leaves as one guarded global-controls intent. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/edits/workbench_edits.hpp"
#include "app/workbench/panels/cold_number.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/performance/global_controls.hpp"
#include "kit/ui/toolkit/ui.hpp"

namespace veltrane::workbench {

struct GlobalControlsPanelState {
  ColdNumberDrafts cold_numbers;
  // Advances at every reset.
  std::uint64_t generation = 0;
  // Play mode, glide law and reference override when the baseline was
  // taken, compared bit for bit.
  std::optional<std::array<double, 3>> snapshot;
  bool was_read_only = false;
  std::optional<sound::SoundEditTransaction> transaction;
  // Joins the identity of the panel's fields.
  std::uint64_t scope = 0;
};

// Run each frame before the panel draws. Resets the drafts when the
// baseline went stale, the view turned read-only or the three controls
// changed, and opens a new baseline when there is none. Whether the
// existing baseline was kept.
bool settle_global_controls_baseline(GlobalControlsPanelState& state, const PanelContext& context);

// The exact field "{id}" on a binary32 value within [min, max] (the master
// transpose and the other ranged binary32 values); whether it committed.
bool draw_global_control_number(GlobalControlsPanelState& state, ui::Ui& ui,
                                const PanelContext& context, std::string_view id, float& value,
                                float min, float max, WorkbenchFrameEdits& edits);
// The same on a control's value, in its descriptor's precision and rules.
bool draw_global_control_number(GlobalControlsPanelState& state, ui::Ui& ui,
                                const PanelContext& context, std::string_view id, double& value,
                                const synth::ControlDescriptor& descriptor,
                                WorkbenchFrameEdits& edits);

// Pushes the controls that differ bit for bit between `before` and `after`
// as one intent against the panel's baseline; nothing when none differ, one
// is refused, the view is read-only or the baseline is stale.
void queue_global_controls_change(const GlobalControlsPanelState& state,
                                  const PanelContext& context, WorkbenchFrameEdits& edits,
                                  std::string_view label, const synth::GlobalControlState& before,
                                  const synth::GlobalControlState& after);

}  // namespace veltrane::workbench
