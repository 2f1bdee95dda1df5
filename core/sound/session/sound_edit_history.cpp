/*
 * Keeps a sound's undo and redo steps as two stacks of before and after documents and moves the
 * session along them. Recording a step empties the redo stack and trims the oldest steps to the
 * entry and byte limits. Undo and redo each move one entry from the back of one stack to the back
 * of the other and make its before or after document current. Session history is changed through
 * SharedSoundHistory::edit, which may swap in a clone, so a reference taken before that call may
 * show the older history.
 */
#include <atomic>
#include <memory>
#include <utility>

#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::sound {
namespace {

// Compares by subtraction because a + b could wrap: with b = 10, any a above UINT64_MAX - 10
// yields UINT64_MAX.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

SharedSoundHistory::SharedSoundHistory(SoundEditHistory history)
    : history_(std::make_shared<SoundEditHistory>(std::move(history))) {}

// Copies of the handle count as holders just as share() results do, so a copied session splits
// from its source at the first edit. Use the returned reference before the history is shared
// again, or the new holder will see the changes.
SoundEditHistory& SharedSoundHistory::edit() {
  if (history_.use_count() != 1) {
    history_ = std::make_shared<SoundEditHistory>(*history_);
  } else {
    // Pairs with the release of the last other holder's drop, which may have
    // happened on another thread after it read the history.
    std::atomic_thread_fence(std::memory_order_acquire);
  }
  return *history_;
}

SoundHistoryEntry make_sound_history_entry(std::string label, SealedSoundDocument before,
                                           SealedSoundDocument after) {
  // Each entry is charged for both its documents, so one that is the after of one step and the
  // before of the next counts twice in the total.
  const std::uint64_t cost = saturating_add(before.byte_cost(), after.byte_cost());
  return SoundHistoryEntry{std::move(label), std::move(before), std::move(after), cost,
                           std::make_shared<const SoundHistoryKeyTag>()};
}

std::uint64_t sound_history_cost(const SoundEditHistory& history) noexcept {
  std::uint64_t total = 0;
  for (const SoundHistoryEntry& entry : history.entries) total = saturating_add(total, entry.cost);
  for (const SoundHistoryEntry& entry : history.redo) total = saturating_add(total, entry.cost);
  return total;
}

void record_sound_history_entry(SoundEditHistory& history, SoundHistoryEntry entry) {
  while (!history.redo.empty()) history.redo.pop_back();
  history.entries.push_back(std::move(entry));
  // The redo stack is already empty, so the cost covers undo entries only. With max_entries 2 a
  // third entry pushes out the oldest; with 0 the new entry goes too, leaving nothing to undo.
  while (!history.entries.empty()) {
    if (history.entries.size() > history.max_entries ||
        sound_history_cost(history) > history.max_bytes) {
      history.entries.pop_front();
      continue;
    }
    break;
  }
}

bool sound_history_undo(SoundEditSession& session) {
  // Both tests read through the const handle, so a refused undo does not clone a shared history.
  if (session.revision == kRevisionExhausted || session.history->entries.empty()) return false;
  SoundEditHistory& history = session.history.edit();
  SoundHistoryEntry entry = std::move(history.entries.back());
  history.entries.pop_back();
  session.current = entry.before;
  history.redo.push_back(std::move(entry));
  // Undo raises the revision too, so results prepared before it become stale. The reservations
  // stay as they are, which keeps the undone step's identities used.
  session.revision += 1;
  return true;
}

bool sound_history_redo(SoundEditSession& session) {
  if (session.revision == kRevisionExhausted || session.history->redo.empty()) return false;
  SoundEditHistory& history = session.history.edit();
  SoundHistoryEntry entry = std::move(history.redo.back());
  history.redo.pop_back();
  session.current = entry.after;
  // Pushed directly, because record_sound_history_entry would discard the remaining redo steps.
  // The move keeps the entry's key, and the total cost stays the same.
  history.entries.push_back(std::move(entry));
  session.revision += 1;
  return true;
}

std::optional<SealedSoundDocument> peek_undo_document(const SoundEditSession& session) {
  if (session.history->entries.empty()) return std::nullopt;
  return session.history->entries.back().before;
}

std::optional<SealedSoundDocument> peek_redo_document(const SoundEditSession& session) {
  if (session.history->redo.empty()) return std::nullopt;
  return session.history->redo.back().after;
}

std::size_t sound_history_undo_count(const SoundEditSession& session) noexcept {
  return session.history->entries.size();
}

SoundHistoryKey sound_history_key(const SoundEditSession& session, HistoryDirection direction) {
  const SoundEditHistory& history = *session.history;
  if (direction == HistoryDirection::Undo) {
    return history.entries.empty() ? nullptr : history.entries.back().key;
  }
  return history.redo.empty() ? nullptr : history.redo.back().key;
}

bool sound_history_holds_key(const SoundEditSession& session, const SoundHistoryKey& key) noexcept {
  // sound_history_key returns null for an empty stack, and that must not count as a match.
  if (!key) return false;
  for (const SoundHistoryEntry& entry : session.history->entries) {
    if (entry.key == key) return true;
  }
  for (const SoundHistoryEntry& entry : session.history->redo) {
    if (entry.key == key) return true;
  }
  return false;
}

}  // namespace veltrane::sound
