/*
 * Changes which targets the host binds and keeps an undo and redo history of those changes, with
 * the current sound left as it is. A direct change, an undo and a redo all pass through
 * prepare_exposure_edit, which plans the new bindings, returns an empty result if nothing would
 * differ and otherwise begins a pending edit. Preparing does not touch the history. The step
 * carries a new entry or a marker, the payload from which exposure_history_apply updates the two
 * stacks.
 */
#include "engine/editor/exposure.hpp"

#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "engine/editor/prepare.hpp"

namespace veltrane::editor {
namespace {

// Counts vector capacity rather than size, so reserved but unused room weighs against the byte
// limit: capacities of 3 and 5 give 56 + 12 * 8 = 152. The arithmetic saturates, so an extreme
// size stays at the maximum instead of wrapping to a small number.
std::uint64_t entry_bytes(const ExposureHistoryEntry& entry) noexcept {
  const std::uint64_t slots = base::saturating_add<std::uint64_t>(entry.targets_before.capacity(),
                                                                  entry.targets_after.capacity());
  return base::saturating_add<std::uint64_t>(56, base::saturating_mul<std::uint64_t>(12, slots));
}

}  // namespace

bool exposure_can_undo(const EditorSession& session) noexcept {
  return !session.exposure.undo.empty();
}

bool exposure_can_redo(const EditorSession& session) noexcept {
  return !session.exposure.redo.empty();
}

std::uint64_t exposure_history_bytes(const ExposureHistory& history) noexcept {
  std::uint64_t total = 0;
  for (const auto& entry : history.undo) {
    total = base::saturating_add<std::uint64_t>(total, entry_bytes(entry));
  }
  for (const auto& entry : history.redo) {
    total = base::saturating_add<std::uint64_t>(total, entry_bytes(entry));
  }
  return total;
}

SessionResult<std::optional<PreparedTicket>> prepare_exposure_change(
    EditorSession& session, const HostSnapshot& snapshot, std::vector<Target> selection,
    std::optional<NewTargetPolicy> policy) {
  return prepare_exposure_edit(session, snapshot, std::move(selection), policy, std::nullopt);
}

SessionResult<std::optional<PreparedTicket>> prepare_exposure_undo(EditorSession& session,
                                                                   const HostSnapshot& snapshot) {
  if (session.pending) return refuse({EditorSessionError::Kind::AdmissionPending, {}});
  // Having nothing to undo is a success without a ticket, not an error.
  if (session.exposure.undo.empty()) return std::optional<PreparedTicket>{};
  // The entry stays on the undo stack here. Only the marker travels with the edit, and
  // exposure_history_apply moves the entry.
  const ExposureHistoryEntry& entry = session.exposure.undo.back();
  return prepare_exposure_edit(session, snapshot, entry.targets_before, entry.policy_before,
                               ExposureMarker::Undo);
}

SessionResult<std::optional<PreparedTicket>> prepare_exposure_redo(EditorSession& session,
                                                                   const HostSnapshot& snapshot) {
  if (session.pending) return refuse({EditorSessionError::Kind::AdmissionPending, {}});
  if (session.exposure.redo.empty()) return std::optional<PreparedTicket>{};
  const ExposureHistoryEntry& entry = session.exposure.redo.back();
  return prepare_exposure_edit(session, snapshot, entry.targets_after, entry.policy_after,
                               ExposureMarker::Redo);
}

SessionResult<std::optional<PreparedTicket>> prepare_exposure_edit(
    EditorSession& session, const HostSnapshot& snapshot, std::vector<Target> selection,
    std::optional<NewTargetPolicy> policy, std::optional<ExposureMarker> marker) {
  if (session.pending) return refuse({EditorSessionError::Kind::AdmissionPending, {}});
  auto image = host_snapshot_check_current(session, snapshot);
  if (!image) return refuse(std::move(image.error()));
  BindingsRequest bindings;
  if (policy) {
    bindings.mode = BindingsRequest::ReplaceWithPolicy{std::move(selection), *policy};
  } else {
    bindings.mode = BindingsRequest::Replace{std::move(selection)};
  }
  const sound::SealedSoundDocument& current = session.sound.current;
  auto planned = candidate_replacement_plan(session, *image, current, bindings);
  if (!planned) return refuse(std::move(planned.error()));
  // Refers into image, so each use of before has to come ahead of the move of image below.
  const synth_host::State& before = image->validated.state;
  const synth_host::State& after = planned->state;
  if (before.bindings == after.bindings && before.new_target_policy == after.new_target_policy) {
    return std::optional<PreparedTicket>{};
  }
  PreparedHistoryStep::Exposure payload;
  if (marker) {
    payload.payload = *marker;
  } else {
    // Records the targets of the planned state rather than the requested selection, so a redo asks
    // for what the plan produced.
    payload.payload = ExposureHistoryEntry{exposed_targets(before), exposed_targets(after),
                                           before.new_target_policy, after.new_target_policy};
  }
  // The current sound fills both the place of the host's sound and that of the candidate, so the
  // admission is about bindings alone.
  EditorRequest request{EditorRequest::Admit{std::move(bindings), current, current,
                                             session.host.authoring, session_allocations(session)}};
  auto ticket = pending_edit_begin(session, std::move(*image), snapshot.status, snapshot.fence,
                                   std::move(request), PreparedHistoryStep{std::move(payload)});
  if (!ticket) return refuse(std::move(ticket.error()));
  return std::optional<PreparedTicket>{std::move(*ticket)};
}

void exposure_history_apply(ExposureHistory& history,
                            std::variant<ExposureHistoryEntry, ExposureMarker> payload) {
  if (const auto* marker = std::get_if<ExposureMarker>(&payload)) {
    if (*marker == ExposureMarker::Undo) {
      base::ensure(!history.undo.empty(), "preflighted exposure undo");
      history.redo.push_back(std::move(history.undo.back()));
      history.undo.pop_back();
    } else {
      base::ensure(!history.redo.empty(), "preflighted exposure redo");
      history.undo.push_back(std::move(history.redo.back()));
      history.redo.pop_back();
    }
    return;
  }
  // Undone changes no longer follow from the new state, so they are dropped. This comes before the
  // trimming, because the byte count includes redo entries.
  history.redo.clear();
  history.undo.push_back(std::move(std::get<ExposureHistoryEntry>(payload)));
  // The oldest entries go first. The new entry is dropped as well when it alone exceeds max_bytes,
  // which is why the loop tests for an empty stack.
  while (!history.undo.empty() && (history.undo.size() > history.max_entries ||
                                   exposure_history_bytes(history) > history.max_bytes)) {
    history.undo.pop_front();
  }
}

}  // namespace veltrane::editor
