// The identities one instance has ever handed out for exposure, so that an
// identity that once named one thing is never given to another: the part
// that can be read off the state (inferred) and what only the stored
// history remembers (deleted nodes, reservations made while editing).
#pragma once

#include <cstdint>

#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

// Macro identities below this are tracked one by one, the others by their
// maximum only.
inline constexpr std::uint32_t kTrackedMacroCount = 8;

HostStatus allocation_history_validate(const AllocationHistory& history);
void allocation_history_record_macro(AllocationHistory& history, std::uint32_t macro);
// Raises `self` to cover `other`; whether anything changed. On an error
// nothing changes.
HostResult<bool> allocation_history_merge(AllocationHistory& self, const AllocationHistory& other);
AllocationHistory allocation_history_infer(const State& state);
// The inferred history merged with the stored one; the state must be valid.
AllocationHistory allocation_history_effective(const State& state);
// Stores `history` as the explicit history, keeping only what the inferred
// history lacks, and recomputes the version.
void allocation_history_store(State& state, const AllocationHistory& history);
HostStatus allocation_history_check_explicit(const State& state);
// Folds a requested history into the state; the state is revalidated.
HostResult<State> host_state_with_allocation_history(State state,
                                                     const AllocationHistory& requested);

}  // namespace veltrane::synth_host
