// The editing session of one sound: its current and last-saved documents, a
// revision, the identity reservations and the undo history. An edit is begun
// as a transaction (a copy of what it needs), turned into a result by a batch
// of edits or a whole new patch (possibly on a background lane), and
// committed only if the session is still where the transaction started.
// Plain data without a lock: the owner serialises every call.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/reservations.hpp"
#include "core/sound/session/sound_edit_transaction.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/patch/patch.hpp"

namespace veltrane::sound {

// History limits of the open sound's session; short-lived sessions use 0, 0.
inline constexpr std::uint64_t kSessionHistoryEntries = 64;
inline constexpr std::uint64_t kSessionHistoryBytes = 134217728;
inline constexpr std::uint64_t kRevisionExhausted = UINT64_MAX;

// Names one history step for as long as it lives, through undo and redo;
// compared by identity, never by value.
struct SoundHistoryKeyTag {};
using SoundHistoryKey = std::shared_ptr<const SoundHistoryKeyTag>;

struct SoundHistoryEntry {
  std::string label;
  SealedSoundDocument before;
  SealedSoundDocument after;
  // Both documents' byte costs, saturating.
  std::uint64_t cost = 0;
  SoundHistoryKey key = std::make_shared<const SoundHistoryKeyTag>();
};

struct SoundEditHistory {
  // Oldest first; the newest is the next to undo.
  std::deque<SoundHistoryEntry> entries;
  // The entry undone last is at the back.
  std::vector<SoundHistoryEntry> redo;
  std::uint64_t max_entries = 0;
  std::uint64_t max_bytes = 0;
};

// The session's history behind a shared handle. A holder of `share()` (a
// background capture) keeps seeing the history as it was when it took it:
// `edit()` clones the history first while anyone else still holds it, and
// changes it in place otherwise. Entries hold document handles, so a clone
// copies no document.
class SharedSoundHistory {
 public:
  SharedSoundHistory() : SharedSoundHistory(SoundEditHistory{}) {}
  explicit SharedSoundHistory(SoundEditHistory history);

  const SoundEditHistory& operator*() const noexcept { return *history_; }
  const SoundEditHistory* operator->() const noexcept { return history_.get(); }
  std::shared_ptr<const SoundEditHistory> share() const noexcept { return history_; }
  SoundEditHistory& edit();

 private:
  std::shared_ptr<SoundEditHistory> history_;
};

struct SoundEditSession {
  SharedSoundHistory history;
  SealedSoundDocument current;
  // Unsaved while its identity differs from `current`'s.
  SealedSoundDocument saved;
  SessionToken session_token;
  std::uint64_t revision = 0;
  Reservations reservations;
  ResourcePool resource_pool;
};

struct AuthoringResult {
  std::string label;
  // Absent: the edit left the document unchanged.
  std::optional<SealedSoundDocument> document;
  SessionToken session_token;
  Reservations allocations;
  Reservations base_reservations;
  std::uint64_t base_revision = 0;
};

template <class T>
using Authored = tl::expected<T, AuthoringError>;

// --- Opening ---------------------------------------------------------------

SoundEditSession new_sound_edit_session(SealedSoundDocument document, std::uint64_t max_entries,
                                        std::uint64_t max_bytes, const Reservations& reservations,
                                        ResourcePool resource_pool);
SoundEditSession open_sound_edit_session(SealedSoundDocument document, std::uint64_t max_entries,
                                         std::uint64_t max_bytes);
Authored<SoundEditSession> open_sound_edit_session_in_pool(SealedSoundDocument document,
                                                           std::uint64_t max_entries,
                                                           std::uint64_t max_bytes,
                                                           const Reservations& reservations,
                                                           ResourcePool resource_pool);
Authored<SoundEditSession> open_sound_edit_session_from_program(synth::SharedProgram program,
                                                                std::uint64_t max_entries,
                                                                std::uint64_t max_bytes,
                                                                const Reservations& reservations,
                                                                ResourcePool resource_pool);
Authored<SoundEditSession> admit_patch_as_sound_document(const synth::Patch& patch,
                                                         std::uint64_t max_entries,
                                                         std::uint64_t max_bytes,
                                                         const Reservations& reservations,
                                                         ResourcePool resource_pool);
Authored<SoundEditSession> admit_patch_with_default_reservations(const synth::Patch& patch,
                                                                 std::uint64_t max_entries,
                                                                 std::uint64_t max_bytes);

// The program sealed with the passthrough effect document.
Authored<SealedSoundDocument> seal_with_passthrough_effects(synth::SharedProgram program);

// --- Editing ---------------------------------------------------------------

SoundEditTransaction begin_sound_edit_transaction(const SoundEditSession& session,
                                                  std::string_view label);
bool sound_transaction_is_current(const SoundEditTransaction& transaction,
                                  const SoundEditSession& session) noexcept;
bool authoring_result_is_current(const SoundEditSession& session,
                                 const AuthoringResult& result) noexcept;
bool transactions_share_allocation_state(const SoundEditTransaction& a,
                                         const SoundEditTransaction& b) noexcept;

// Each consumes the transaction. A batch copies the patch and the effect
// document at most once and compiles and seals once; its first failing edit
// drops it whole.
Authored<AuthoringResult> apply_sound_edits(SoundEditTransaction transaction,
                                            std::span<const DesignEdit> edits);
Authored<AuthoringResult> apply_patch_keeping_effects(SoundEditTransaction transaction,
                                                      const synth::Patch& patch);
Authored<AuthoringResult> apply_patch_with_passthrough_effects(SoundEditTransaction transaction,
                                                               const synth::Patch& patch);
Authored<AuthoringResult> replace_transaction_document(SoundEditTransaction transaction,
                                                       SealedSoundDocument document);

// The transaction a caller would hold after `result` had been committed on
// the state `transaction` started from; chains steps without a session.
Authored<SoundEditTransaction> advance_transaction(const SoundEditTransaction& transaction,
                                                   const AuthoringResult& result);
std::optional<SealedSoundDocument> authoring_result_document(const AuthoringResult& result);

// Whether committing `result` now would succeed, and whether it would change
// the document (its sealed identity differs from the current one); changes
// nothing. Stale when the result no longer matches the session's document,
// revision and reservations; "revision identities exhausted" at the last
// revision.
Authored<bool> sound_edit_commit_preflight(const SoundEditSession& session,
                                           const AuthoringResult& result);

// True when the document changed. A refused result leaves the session as it
// was.
Authored<bool> commit_sound_edit_transaction(SoundEditSession& session, AuthoringResult result);
void mark_sound_document_saved(SoundEditSession& session);

// --- Compiling for the session ---------------------------------------------

Authored<synth::SharedProgram> compile_sound_patch(const synth::Patch& patch,
                                                   const ResourcePool& resource_pool);
Authored<synth::SharedProgram> recompile_sound_patch(const synth::Patch& patch,
                                                     const synth::SharedProgram& previous,
                                                     const ResourcePool& resource_pool);

// --- History ---------------------------------------------------------------

// Discards the redo branch, appends the entry and trims the oldest entries
// while the history is over either limit (the new entry included).
void record_sound_history_entry(SoundEditHistory& history, SoundHistoryEntry entry);
SoundHistoryEntry make_sound_history_entry(std::string label, SealedSoundDocument before,
                                           SealedSoundDocument after);
// False, and nothing changes, on an empty stack or an exhausted revision.
bool sound_history_undo(SoundEditSession& session);
bool sound_history_redo(SoundEditSession& session);
std::optional<SealedSoundDocument> peek_undo_document(const SoundEditSession& session);
std::optional<SealedSoundDocument> peek_redo_document(const SoundEditSession& session);
std::size_t sound_history_undo_count(const SoundEditSession& session) noexcept;
enum class HistoryDirection : std::uint8_t { Undo, Redo };
// The key of the entry undo (redo) would restore; none on an empty stack.
SoundHistoryKey sound_history_key(const SoundEditSession& session, HistoryDirection direction);
// Whether any entry of the undo or redo stack carries `key`.
bool sound_history_holds_key(const SoundEditSession& session, const SoundHistoryKey& key) noexcept;
// What the history keeps alive: the saturating sum of its entries' costs.
std::uint64_t sound_history_cost(const SoundEditHistory& history) noexcept;

}  // namespace veltrane::sound
