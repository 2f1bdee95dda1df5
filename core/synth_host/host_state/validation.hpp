// The checks every state passes before anything uses it: its version says
// exactly which features it uses, its tables have their sizes and ranges,
// its patch meets the precision rules, its bindings resolve against its
// document, and it can be written within the size limit. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/live_control.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

// The version the state's features require (1 when it has none). A state
// that says 9 or 10 requires at least that, so it keeps it.
std::uint32_t host_state_required_version(const State& state);
// Whether the state compares laws when it rebinds (the features of 9, 10).
bool host_state_law_sensitive(const State& state);

// Stage 1: version and control count, precision gates, value ranges.
HostStatus host_state_validate_features(const State& state);
// Stage 2: the control bank (output effect document, binding count,
// distinct targets, every target resolved), the retired and dormant
// bindings and omissions, the stored allocation history.
HostResult<ControlRegistry> host_state_validate_registry(const State& state);
// Stage 3: the compact text fits `limit`.
HostStatus host_state_validate_size(const State& state, std::size_t limit);
// All three stages in order; the first failure is the error.
HostStatus host_state_validate(const State& state);
// The same, keeping the control bank of stage 2.
HostResult<ControlRegistry> host_state_validate_with_bank(const State& state);

}  // namespace veltrane::synth_host
