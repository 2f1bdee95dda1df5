// Which controls the host may automate, changed as an admission of the
// current document with new bindings, with an undo history of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "engine/editor/session.hpp"

namespace veltrane::editor {

bool exposure_can_undo(const EditorSession& session) noexcept;
bool exposure_can_redo(const EditorSession& session) noexcept;

// 56 bytes per entry and 12 per target slot its two lists hold, saturating.
std::uint64_t exposure_history_bytes(const ExposureHistory& history) noexcept;

SessionResult<std::optional<PreparedTicket>> prepare_exposure_change(
    EditorSession& session, const HostSnapshot& snapshot, std::vector<Target> selection,
    std::optional<NewTargetPolicy> policy);
SessionResult<std::optional<PreparedTicket>> prepare_exposure_undo(EditorSession& session,
                                                                   const HostSnapshot& snapshot);
SessionResult<std::optional<PreparedTicket>> prepare_exposure_redo(EditorSession& session,
                                                                   const HostSnapshot& snapshot);
// The shared body; a payload of none becomes a new entry.
SessionResult<std::optional<PreparedTicket>> prepare_exposure_edit(
    EditorSession& session, const HostSnapshot& snapshot, std::vector<Target> selection,
    std::optional<NewTargetPolicy> policy, std::optional<ExposureMarker> marker);

// On acceptance: the marker moves one entry, a new entry is recorded and
// the ring trimmed to its limits.
void exposure_history_apply(ExposureHistory& history,
                            std::variant<ExposureHistoryEntry, ExposureMarker> payload);

}  // namespace veltrane::editor
