// The three-way merge of a track's twenty global controls: the values the
// player moved in the live state stay, the values the player left alone
// follow an incoming state. Used when saved controls are replayed onto a
// running modular track. Plain values; nothing allocates.
#pragma once

#include <cstdint>

#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth {

// What a control is bound to in a state: whether it acts in the state's
// mode, the settings it belongs to and its value. Two descriptors differ
// when any of the three differs (the value bit for bit).
struct GlobalControlLiveDescriptor {
  enum class Binding : std::uint8_t { Always, Mono, LinearGlide, ExponentialGlide, Reference };
  bool live = true;
  Binding binding = Binding::Always;
  std::uint64_t value_bits = 0;
  friend bool operator==(const GlobalControlLiveDescriptor&,
                         const GlobalControlLiveDescriptor&) = default;
};

GlobalControlLiveDescriptor global_control_live_descriptor(const GlobalControlState& state,
                                                           GlobalControlId id) noexcept;

// `base` is the state `current` started from, `incoming` the state brought
// in, `current` the live state. The result starts from `current` with the
// remembered (inactive) settings merged three ways, field by field and rate
// by rate (`merge_control_memory`); then every control that
// `current` left as in `base` takes `incoming`'s value where the result's
// mode accepts it. Mode controls (play mode, glide law, reference override)
// go first, and a moved mode control keeps the controls that depend on it.
GlobalControlState diff_global_control_states(const GlobalControlState& base,
                                              const GlobalControlState& incoming,
                                              const GlobalControlState& current) noexcept;

}  // namespace veltrane::synth
