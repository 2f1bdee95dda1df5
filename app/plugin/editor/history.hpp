// The editor operations that run on the retained owner: each takes it out of
// its slot, runs one coordinator operation and puts it back (owner_run).
#pragma once

#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/owner.hpp"

namespace veltrane::plugin {

enum class HistoryStep : std::uint8_t { kUndo, kRedo };

// Idle (nothing in flight, queued or being reloaded, the import dialog
// closed, no ended gesture awaiting delivery, a session loaded) with an
// entry to undo or redo.
editor::SessionResult<bool> history_can_step_history(EditorHost& host, HistoryStep step);
editor::SessionResult<void> history_set_status(EditorHost& host, std::string_view text);
// Background polling starts again (an attachment).
editor::SessionResult<void> history_resume(EditorHost& host);
// The answered polls acknowledged at the host's time.
editor::SessionResult<void> history_acknowledge_polls(EditorHost& host);

// One pass at `now` for the pump; a failure becomes the status text. Then
// the acknowledgement of answered polls, as a frame gives it. Whether the
// coordinator is still busy.
editor::SessionResult<bool> history_pump_at(EditorHost& host, CoordinatorServices& services,
                                            Instant now);

// Clears the answered marks; when one was set, no poll starts for 33 ms and
// the answered poll's time is stamped `now`.
void coordinator_acknowledge_polls(EditorCoordinator& coordinator, Instant now);

// An edit in flight or queued, an import pending, controls queued, a render
// awaited, or a Live signals request outstanding.
bool coordinator_busy(const EditorCoordinator& coordinator) noexcept;

}  // namespace veltrane::plugin
