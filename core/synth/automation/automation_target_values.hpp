// Values of automation targets treated alike: their unit name, clamping, the
// mapping to and from a 0..1 position and the upper bound at a sample rate.
// A target is seen through its descriptor: a node parameter (the catalogue
// entry), a macro (a normalised control over 0..1 whose default is its
// stored value) or a global control (its range, default, scale, precision and
// unit). Also the opening of a project with lanes as an automated
// performance. Control side only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_model.hpp"

namespace veltrane::synth {

// A parameter's unit ("Hz", "ms", ...), a global control's own unit, and
// "linear" for a macro.
std::string_view automation_target_unit_name(const AutomationTargetDescriptor& target) noexcept;

// Parameter: the catalogue clamp at the rate, in the value's precision.
// Macro: a non-finite value becomes the macro's default, then 0..1 in the
// value's precision. Global control: the value in the control's precision.
AutomationValue clamp_automation_target_value(const AutomationTargetDescriptor& target,
                                              const AutomationValue& value, float sample_rate);

// The value's position in 0..1 (a global control's in its own precision).
AutomationValue automation_target_to_position(const AutomationTargetDescriptor& target,
                                              const AutomationValue& value, float sample_rate);

// The value at a position; a non-finite position stands for the default's.
AutomationValue automation_target_from_position(const AutomationTargetDescriptor& target,
                                                const AutomationValue& position, float sample_rate);

// The upper bound: for a parameter in hertz the smaller of its maximum and
// 0.45 of the rate (taken within 8000..384000 Hz, and 48000 Hz when not
// finite); 1 for a macro; a global control's maximum.
double control_maximum_at_sample_rate(const AutomationTargetDescriptor& target,
                                      float sample_rate) noexcept;

// Builds the automated performance on a copy of the project that owns a
// clone of its cold scene and shares its take and replacement timeline.
AutomationResult<AutomatedPerformance> open_project_automation_performance(
    const PerformanceProject& project, std::vector<AutomationLane> lanes, std::uint32_t quantum);

}  // namespace veltrane::synth
