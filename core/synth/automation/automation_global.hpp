// The global projection and tracker. A recorded bulk change of the global
// controls (voice, tuning, monophonic options or the whole state) inside an
// automated stretch would overwrite the automated values; the projection
// replays each track's global-control state along the baked take and rewrites
// such a change so that it carries the lanes' values. The tracker carries the
// per-track states across saved replacements; stopped at a generation's
// start it gives the values from which new lanes are seeded.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/synth/automation/automation_model.hpp"

namespace veltrane::synth {

// Per track: its global-control state (absent while a built-in model plays)
// and how many saved replacements have replaced it.
struct GlobalControlTracker {
  std::vector<std::optional<GlobalControlState>> states;
  std::vector<std::uint64_t> generations;
};

// The states of the cold scene's instruments, every generation 0.
GlobalControlTracker start_global_control_tracker(const PerformanceProject& project);

// A track's state after a replacement installs the instrument at `position`
// of its scene: a replacement source's own controls; a patch replacement's
// saved applied state, else the old state (the new patch's own when there is
// none); nothing for a built-in model.
std::optional<GlobalControlState> track_global_controls_after_replacement(
    const std::optional<GlobalControlState>& old_state, const ReplacementSnapshot& snapshot,
    std::size_t position);

// Moves the named tracks' states across one saved replacement. A replacement
// whose instrument count differs from its track count gives
// TargetUnavailable; nothing changes on failure.
AutomationResult<void> advance_global_control_tracker(
    std::vector<std::optional<GlobalControlState>>& states, const ReplacementSnapshot& snapshot);
// The same, and every named track's generation moves on.
AutomationResult<void> global_tracker_enter_boundary(GlobalControlTracker& tracker,
                                                     const ReplacementSnapshot& snapshot);

// How many lanes of one key's list (sorted by first frame) start at or
// before `frame`.
std::size_t count_lanes_started_by(std::span<const AutomationLane* const> lanes,
                                   std::uint64_t frame) noexcept;

// Runs on the project the bake composed; the project unchanged when no lane
// is a global control's.
AutomationResult<PerformanceProject> project_global_automation(
    const PerformanceProject& project, std::span<const AutomationLane> lanes,
    std::uint32_t quantum);

AutomationResult<GlobalControlState> global_controls_at_generation_start(
    const IndexedTimeline& index, const LaneAddress& address);
// The value the target has when its generation starts, before automation.
AutomationResult<AutomationValue> automation_target_start_value(const IndexedTimeline& index,
                                                                const LaneAddress& address);

}  // namespace veltrane::synth
