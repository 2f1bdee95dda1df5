// The global controls' ids and their one name table, in id order: the
// patch's control records, the plug-in state and the editor bridge store
// these names, and the engine text form writes them capitalised
// ("velocity_amount" as VelocityAmount).
#pragma once

#include <cstdint>

#include "core/base/enum_names.hpp"

namespace veltrane::synth {

enum class GlobalControlId : std::uint8_t {
  Attack,
  Decay,
  Sustain,
  Release,
  Gain,
  VelocityAmount,
  PlayMode,
  Priority,
  Legato,
  LegatoVelocity,
  GlideApplication,
  GlideMode,
  LinearGlideRise,
  LinearGlideFall,
  ExponentialGlideRise,
  ExponentialGlideFall,
  Transpose,
  Fine,
  ReferenceEnabled,
  ReferenceHz,
};

inline constexpr std::size_t kGlobalControlCount = base::kEnumCount<GlobalControlId>;

inline constexpr base::EnumNames<GlobalControlId> kGlobalControlNames =
    base::enum_names<GlobalControlId>(
        "attack", "decay", "sustain", "release", "gain", "velocity_amount", "play_mode", "priority",
        "legato", "legato_velocity", "glide_application", "glide_mode", "linear_glide_rise",
        "linear_glide_fall", "exponential_glide_rise", "exponential_glide_fall", "transpose",
        "fine", "reference_enabled", "reference_hz");

}  // namespace veltrane::synth
