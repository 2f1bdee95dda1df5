// The remembered (inactive) voicing and tuning controls of a global-control
// state, read control by control, and their three-way merge: part by part,
// field by field inside the monophonic options and rate by rate inside each
// glide, so a rate the player moved and another one an incoming state moved
// both survive. Values are compared by their bits. Plain values; runs off
// the audio thread but allocates nothing.
#pragma once

#include <optional>

#include "core/synth/patch/control_memory.hpp"
#include "core/synth/performance/global_controls.hpp"

namespace veltrane::synth {

struct RememberedControlValue {
  // The value the memory keeps for the control, raw (choices as their
  // numbers, rates widened from binary32).
  std::optional<double> remembered;
  // Whether the remembered monophonic options drive the control, and the
  // value they give it.
  bool live = false;
  double live_value = 0.0;
};

RememberedControlValue remembered_control_value(
    GlobalControlId id, const std::optional<ControlMemory>& memory) noexcept;

// The four choices equal and the glides equal: both off, or the same law
// with both rates equal by bits.
bool mono_configs_equal(const MonoConfig& a, const MonoConfig& b) noexcept;

// What `theirs` changed from `base` wins; everything else stays as `ours`.
Glide merge_glide(const Glide& base, const Glide& ours, const Glide& theirs) noexcept;
std::optional<ControlMemory> merge_control_memory(
    const std::optional<ControlMemory>& base, const std::optional<ControlMemory>& ours,
    const std::optional<ControlMemory>& theirs) noexcept;

// `theirs` with `memory` in place of its own; the slot of every absent part
// holds the control defaults.
GlobalControlState rebuild_global_control_state(
    const GlobalControlState& theirs, const std::optional<ControlMemory>& memory) noexcept;

}  // namespace veltrane::synth
