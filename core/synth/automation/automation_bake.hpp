// Automation curves and baking: evaluating a segment or a lane, checking lanes
// against the format's and the engine's limits, and baking lanes into their
// performance: every lane becomes scheduled control changes of the take, one
// per quantum of host frames on interpolated segments, recorded changes that
// an automated interval covers are silenced, and the global projection
// (automation_global.hpp) runs last. Control side only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "core/synth/automation/automation_model.hpp"

namespace veltrane::synth {

// The curve value at `frame` between two points; nothing outside the
// segment, for non-finite ends, mixed precisions, or an exponential segment
// with an end at or below 0.
std::optional<AutomationValue> evaluate_automation_segment(const AutomationPoint& start,
                                                           const AutomationPoint& end,
                                                           std::uint64_t frame);
// The value the baked lane holds at `frame` (the last value scheduled at or
// before it); nothing before the first point or after the last.
std::optional<AutomationValue> evaluate_automation_lane(std::span<const AutomationPoint> points,
                                                        std::uint32_t quantum, std::uint64_t frame);
// How many (frame, value) pairs `bake_automation_lane` emits; saturating.
std::uint64_t baked_entry_count(std::span<const AutomationPoint> points, std::uint32_t quantum);

// Returns false to stop the bake.
using BakedValueSink = std::function<bool(std::uint64_t frame, const AutomationValue& value)>;
// Emits the pairs in increasing frame order; returns whether the sink took
// them all. The lane must be valid.
bool bake_automation_lane(std::span<const AutomationPoint> points, std::uint32_t quantum,
                          const BakedValueSink& sink);

AutomationResult<void> validate_global_automation_lanes(std::span<const AutomationLane> lanes);
AutomationResult<void> validate_automation_lanes(std::span<const AutomationLane> lanes,
                                                 std::uint32_t quantum);

// The project with the lanes baked in (the project itself for no lanes).
AutomationResult<PerformanceProject> bake_automation_lanes(const PerformanceProject& project,
                                                           std::span<const AutomationLane> lanes,
                                                           std::uint32_t quantum);

struct AutomatedPerformance {
  PerformanceProject project;
  PerformanceProject baked;
  std::vector<AutomationLane> lanes;
  std::uint32_t quantum = 1;
};

// Both validations, then the bake.
AutomationResult<AutomatedPerformance> build_automated_performance(
    const PerformanceProject& project, std::vector<AutomationLane> lanes, std::uint32_t quantum);

}  // namespace veltrane::synth
