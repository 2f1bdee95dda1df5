// The stored names of the global controls, in `GlobalControlId` order: the
// patch's control records and the plug-in state read and write these.
#pragma once

#include <array>
#include <string_view>

namespace veltrane::synth {

inline constexpr std::array<std::string_view, 20> kGlobalControlNames{
    "attack",
    "decay",
    "sustain",
    "release",
    "gain",
    "velocity_amount",
    "play_mode",
    "priority",
    "legato",
    "legato_velocity",
    "glide_application",
    "glide_mode",
    "linear_glide_rise",
    "linear_glide_fall",
    "exponential_glide_rise",
    "exponential_glide_fall",
    "transpose",
    "fine",
    "reference_enabled",
    "reference_hz",
};

}  // namespace veltrane::synth
