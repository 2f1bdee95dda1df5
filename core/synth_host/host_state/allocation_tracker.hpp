// Between an allocation history (the watermarks a host state stores) and the
// identity reservations an editing session hands identities out from: the
// history a session's reservations amount to, and the reservations a stored
// history starts a session with.
#pragma once

#include "core/sound/session/reservations.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/state.hpp"

namespace veltrane::synth_host {

// Each maximum is the last identity handed out; macros 0 to 7 are listed,
// and only identities above them set `maximum_macro`.
AllocationHistory allocation_history_derive(const sound::Reservations& tracker);

// A tracker that hands out nothing the history names; the history's own
// error when it is invalid.
HostResult<sound::Reservations> allocation_tracker_from_history(const AllocationHistory& history);

}  // namespace veltrane::synth_host
