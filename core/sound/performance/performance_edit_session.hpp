// The editing session of a recorded performance: automation lanes drawn over
// it, its automation quantum and its tempo map. The session keeps the current
// entry, the entry as last saved, a revision and a bounded undo history. A
// transaction taken from the session holds only shared immutable entries, so
// a batch of edits can run on a background lane; its result is committed on
// the session's own thread only while the session is still where the
// transaction started. Plain data without a lock: the owner serialises every
// call.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/storage/storage_error.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/automation/automation_model.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"
#include "core/synth/tempo_map/tempo_automation.hpp"
#include "core/synth/tempo_map/tempo_file.hpp"

namespace veltrane::sound {

inline constexpr std::uint64_t kPerformanceHistoryEntries = 64;
inline constexpr std::uint64_t kPerformanceHistoryBytes = 134217728;
inline constexpr std::uint64_t kPerformanceRevisionExhausted = UINT64_MAX;
// The quantum a project opened for editing is baked with.
inline constexpr std::uint32_t kPerformanceOpeningQuantum = 64;

inline constexpr std::string_view kLaneNoLongerExists = "lane no longer exists";
inline constexpr std::string_view kStalePerformanceResult =
    "performance result belongs to another document or an older revision";
inline constexpr std::string_view kPerformanceRevisionsExhausted = "revision identities exhausted";
inline constexpr std::string_view kStopAudioForTempoHistory =
    "Stop audio before changing tempo history";

struct PerformanceAuthoringError {
  // Shown as it is.
  struct Invalid {
    std::string message;
  };
  struct StaleResult {};
  struct Automation {
    synth::AutomationError error;
  };
  struct MusicalTime {
    synth::MusicalTimeError error;
  };
  struct Storage {
    storage::SynthesisStorageError error;
  };
  std::variant<Invalid, StaleResult, Automation, MusicalTime, Storage> kind;

  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

std::string fmt_performance_authoring_error(const PerformanceAuthoringError& error);

template <class T>
using PerformanceAuthored = tl::expected<T, PerformanceAuthoringError>;

using PerformancePool = std::shared_ptr<storage::SynthesisBudget>;
// Identifies one session; compared by identity, never by value.
struct PerformanceSessionTag {};
using PerformanceSessionToken = std::shared_ptr<const PerformanceSessionTag>;
using SharedTempoDocument = std::shared_ptr<const synth::TempoDocument>;

// An entry frozen with what the session needs to judge it: an estimate of
// the bytes it keeps alive, the pool its scenes were admitted to and the
// identity of its tempo map.
struct SealedTempoDocument {
  SharedTempoDocument document;
  std::uint64_t byte_cost = 0;
  PerformancePool resource_pool;
  // SHA-256 of 0x01 and the map's canonical JSON, or of the single byte 0x00
  // when there is no map.
  digest::Sha256Digest tempo_identity{};
};

struct PerformanceHistoryEntry {
  std::string label;
  SealedTempoDocument before;
  SealedTempoDocument after;
  // Both entries' byte costs, saturating.
  std::uint64_t cost = 0;
};

struct PerformanceEditHistory {
  // Oldest first; the newest is the next to undo.
  std::deque<PerformanceHistoryEntry> entries;
  // The entry undone last is at the back.
  std::vector<PerformanceHistoryEntry> redo;
  std::uint64_t max_entries = 0;
  std::uint64_t max_bytes = 0;
};

struct PerformanceEditSession {
  PerformanceEditHistory history;
  SealedTempoDocument current;
  SealedTempoDocument saved;
  // The opening entry's project, indexed once for the automation editor.
  synth::IndexedTimeline timeline;
  PerformanceSessionToken session_token;
  std::uint64_t revision = 0;
  PerformancePool resource_pool;
  bool modified = false;
};

struct PerformanceEditTransaction {
  std::string label;
  SealedTempoDocument current;
  PerformanceSessionToken session_token;
  std::uint64_t base_revision = 0;
  PerformancePool resource_pool;
};

struct PerformanceAuthoringResult {
  std::string label;
  PerformanceSessionToken session_token;
  // Absent: the batch changed nothing.
  std::optional<SealedTempoDocument> entry;
  std::uint64_t base_revision = 0;
};

struct PerformanceEdit {
  // With an index it replaces that lane, without one it appends.
  struct SetLane {
    std::optional<std::uint64_t> index;
    synth::AutomationLane lane;
  };
  struct RemoveLane {
    std::uint64_t index = 0;
  };
  // None removes the tempo map.
  struct SetTempo {
    std::optional<synth::TempoAutomation> tempo;
  };
  struct SetQuantum {
    std::uint32_t quantum = 1;
  };
  std::variant<SetLane, RemoveLane, SetTempo, SetQuantum> kind;
};

// --- Sealing and opening ---------------------------------------------------

// With a pool, the scenes of the automation document's project, of its baked
// project and of the performance must all be admitted to it.
PerformanceAuthored<SealedTempoDocument> seal_performance_entry(SharedTempoDocument entry,
                                                                const PerformancePool& pool);

PerformanceAuthored<PerformanceEditSession> open_performance_edit_session(
    SharedTempoDocument entry, std::uint64_t max_entries, std::uint64_t max_bytes,
    PerformancePool resource_pool);
// A project without lanes, baked with the opening quantum and no tempo map.
PerformanceAuthored<PerformanceEditSession> open_performance_edit_session_from_project(
    const synth::PerformanceProject& project, std::uint64_t max_entries, std::uint64_t max_bytes,
    PerformancePool resource_pool);

// --- Editing ---------------------------------------------------------------

PerformanceEditTransaction begin_performance_edit_transaction(const PerformanceEditSession& session,
                                                              std::string_view label);
// The edits apply in order to a copy of the entry's lanes, quantum and map;
// the first failing edit drops the batch whole. A batch that leaves lanes,
// quantum and map as they were yields a result without an entry.
PerformanceAuthored<PerformanceAuthoringResult> apply_performance_edits(
    const PerformanceEditTransaction& transaction, std::span<const PerformanceEdit> edits);

// True when the entry changed. On failure the result comes back untouched
// with the error, and the session is as it was.
tl::expected<bool, std::pair<PerformanceAuthoringError, PerformanceAuthoringResult>>
commit_performance_edit(PerformanceEditSession& session, PerformanceAuthoringResult result);
PerformanceAuthored<bool> commit_performance_edit_result(PerformanceEditSession& session,
                                                         PerformanceAuthoringResult result);
void mark_performance_entry_saved(PerformanceEditSession& session);
// Whether `current` differs from `saved` as the session counts it.
bool performance_entries_differ(const SealedTempoDocument& current,
                                const SealedTempoDocument& saved);

// --- History ---------------------------------------------------------------

PerformanceHistoryEntry make_performance_history_entry(std::string label,
                                                       SealedTempoDocument before,
                                                       SealedTempoDocument after);
// Discards the redo branch, appends the entry and drops the oldest entries
// while the history is over either limit (the new entry included).
void record_performance_history_entry(PerformanceEditHistory& history,
                                      PerformanceHistoryEntry entry);
std::uint64_t performance_history_cost(const PerformanceEditHistory& history) noexcept;
// False, and nothing changes, on an empty stack or an exhausted revision.
bool performance_history_undo(PerformanceEditSession& session);
bool performance_history_redo(PerformanceEditSession& session);

// The performance the next undo (redo false) or redo would install; null on
// an empty stack.
PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_history_action(const PerformanceEditSession& session, bool redo);
// The same while audio plays: a step that would change the tempo map is
// refused.
PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_undo_while_playing(const PerformanceEditSession& session);
PerformanceAuthored<std::shared_ptr<const synth::PerformanceProject>>
prepare_performance_redo_while_playing(const PerformanceEditSession& session);

}  // namespace veltrane::sound
