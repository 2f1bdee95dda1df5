// The editor operations that run on the retained owner: each takes it out of
// its slot, runs one coordinator operation and puts it back (owner_run).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/plugin/editor/coordinator.hpp"
#include "app/plugin/editor/owner.hpp"
#include "app/plugin/editor/queue.hpp"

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

// One pass at the host's time; a failure becomes the status text.
editor::SessionResult<void> history_pump(EditorHost& host, CoordinatorServices& services);
// A refusal becomes the status text.
editor::SessionResult<void> history_reload_from_host(EditorHost& host,
                                                     CoordinatorServices& services);
editor::SessionResult<void> history_apply_document_edit(EditorHost& host, DocumentEdit edit);
// The unfinished private gesture of `token` goes first.
editor::SessionResult<void> history_cancel_gesture_and_apply_edit(EditorHost& host,
                                                                  std::uint64_t token,
                                                                  DocumentEdit edit);
editor::SessionResult<void> history_cancel_private_gesture(EditorHost& host, std::uint64_t token);
editor::SessionResult<void> history_begin_private_gesture(EditorHost& host, std::uint64_t token,
                                                          const synth_host::Target& target);
editor::SessionResult<void> history_end_private_gesture(EditorHost& host, std::uint64_t token,
                                                        const synth_host::Target& target);
// Modes 0 and 1 change the value inside the live private gesture; higher
// modes queue it as a live control value.
editor::SessionResult<void> history_private_edit(EditorHost& host, std::uint8_t mode,
                                                 std::uint64_t token,
                                                 const editor::PhysicalControl& value);
editor::SessionResult<std::uint64_t> history_state_fingerprint(
    EditorHost& host, std::span<const std::uint8_t> frame_inputs);
// The error's text becomes the status text, and the open import's notice.
editor::SessionResult<void> history_report_error(EditorHost& host,
                                                 const editor::EditorSessionError& error);

// A Watch pane's request: the shared selection handed to the controller.
editor::SessionResult<void> history_watch(EditorHost& host, CoordinatorServices& services,
                                          const WatchRequest& request);
// A view went: its private gesture and Watch pane go with it.
editor::SessionResult<void> history_sync_views(EditorHost& host, CoordinatorServices& services);
// One action of the import dialog.
editor::SessionResult<void> history_import_preview(EditorHost& host, CoordinatorServices& services,
                                                   const ImportAction& action);

// Runs the view's frame operation on the owner; its result.
template <class Frame>
auto history_run_frame(EditorHost& host, Frame&& frame)
    -> decltype(frame(std::declval<EditorCoordinator&>())) {
  return owner_run(host, std::forward<Frame>(frame));
}

// Clears the answered marks; when one was set, no poll starts for 33 ms and
// the answered poll's time is stamped `now`.
void coordinator_acknowledge_polls(EditorCoordinator& coordinator, Instant now);

// An edit in flight or queued, an import open or preparing, controls
// queued, a render awaited, or a Live signals request outstanding.
bool coordinator_busy(const EditorCoordinator& coordinator) noexcept;

}  // namespace veltrane::plugin
