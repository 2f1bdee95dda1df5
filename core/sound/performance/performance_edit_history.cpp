/*
 * Keeps the undo and redo stacks of an edit session and steps the session along them. Each history
 * entry holds both sides of an edit: undo installs `before` and moves the entry to the redo stack,
 * redo installs `after` and moves it back. Both raise the revision, so a transaction begun earlier
 * becomes stale. The prepare functions only look at the step and leave the session unchanged, so
 * they belong ahead of the undo or redo they describe.
 */
#include <utility>

#include "core/sound/performance/performance_edit_session.hpp"

namespace veltrane::sound {
namespace {

// Saturates so that a huge cost can't wrap round to a small one and pass the byte limit.
std::uint64_t performance_history_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The pointer leads into the session's own stacks, so it holds only until the history next
// changes.
const SealedTempoDocument* next_history_entry(const PerformanceEditSession& session, bool redo) {
  if (redo) return session.history.redo.empty() ? nullptr : &session.history.redo.back().after;
  return session.history.entries.empty() ? nullptr : &session.history.entries.back().before;
}

PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>> prepare_while_playing(
    const PerformanceEditSession& session, bool redo) {
  const SealedTempoDocument* next = next_history_entry(session, redo);
  // An empty stack falls through to the general path, which answers it with a null project rather
  // than an error.
  if (next && next->tempo_identity != session.current.tempo_identity) {
    return tl::unexpected(PerformanceAuthoringError{
        PerformanceAuthoringError::Invalid{std::string(kStopAudioForTempoHistory)}});
  }
  return prepare_performance_history_action(session, redo);
}

}  // namespace

PerformanceHistoryEntry make_performance_history_entry(std::string label,
                                                       SealedTempoDocument before,
                                                       SealedTempoDocument after) {
  const std::uint64_t cost = performance_history_add(before.byte_cost, after.byte_cost);
  return PerformanceHistoryEntry{std::move(label), std::move(before), std::move(after), cost};
}

std::uint64_t performance_history_cost(const PerformanceEditHistory& history) noexcept {
  std::uint64_t total = 0;
  for (const auto& entry : history.entries) total = performance_history_add(total, entry.cost);
  for (const auto& entry : history.redo) total = performance_history_add(total, entry.cost);
  return total;
}

void record_performance_history_entry(PerformanceEditHistory& history,
                                      PerformanceHistoryEntry entry) {
  // Redo entries continue from a state the new edit has left behind.
  history.redo.clear();
  history.entries.push_back(std::move(entry));
  // With a limit of 64 entries the 65th drops the oldest. An entry that alone costs more than
  // `max_bytes` is dropped too, which leaves the history empty and the edit in place but not
  // undoable.
  while (!history.entries.empty() && (history.entries.size() > history.max_entries ||
                                      performance_history_cost(history) > history.max_bytes)) {
    history.entries.pop_front();
  }
}

bool performance_history_undo(PerformanceEditSession& session) {
  PerformanceEditHistory& history = session.history;
  // Tested before anything moves: raising a revision of UINT64_MAX would wrap to 0.
  if (session.revision == kPerformanceRevisionExhausted || history.entries.empty()) return false;
  PerformanceHistoryEntry entry = std::move(history.entries.back());
  history.entries.pop_back();
  // Copied rather than moved, because the entry goes on to the redo stack and needs both sides
  // there.
  session.current = entry.before;
  history.redo.push_back(std::move(entry));
  // Compared afresh, so undoing back to the saved state clears the flag.
  session.modified = performance_entries_differ(session.current, session.saved);
  session.revision += 1;
  return true;
}

bool performance_history_redo(PerformanceEditSession& session) {
  PerformanceEditHistory& history = session.history;
  if (session.revision == kPerformanceRevisionExhausted || history.redo.empty()) return false;
  PerformanceHistoryEntry entry = std::move(history.redo.back());
  history.redo.pop_back();
  session.current = entry.after;
  history.entries.push_back(std::move(entry));
  session.modified = performance_entries_differ(session.current, session.saved);
  session.revision += 1;
  return true;
}

PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_history_action(const PerformanceEditSession& session, bool redo) {
  if (session.revision == kPerformanceRevisionExhausted) {
    return tl::unexpected(PerformanceAuthoringError{
        PerformanceAuthoringError::Invalid{std::string(kPerformanceRevisionsExhausted)}});
  }
  const SealedTempoDocument* next = next_history_entry(session, redo);
  if (!next) return std::shared_ptr<const synth::PerformanceProject>{};
  // Pools are compared by address, and two absent pools match.
  if (next->resource_pool.get() != session.resource_pool.get()) {
    return tl::unexpected(PerformanceAuthoringError{
        PerformanceAuthoringError::Storage{storage::UnadmittedPreparation{}}});
  }
  return next->document->performance;
}

PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_undo_while_playing(const PerformanceEditSession& session) {
  return prepare_while_playing(session, false);
}

PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_redo_while_playing(const PerformanceEditSession& session) {
  return prepare_while_playing(session, true);
}

}  // namespace veltrane::sound
