// The plug-in editor's session: its picture of the processor's host state
// (the last accepted snapshot and the sound the processor plays), its own
// sound and exposure histories, and at most one edit awaiting the
// processor's answer. Every edit is prepared against the observed host,
// sent as one request, and committed only when the answer proves it. UI
// thread only; plain data without a lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/host_state/transport.hpp"
#include "engine/editor/host_image.hpp"

namespace veltrane::editor {

using synth_host::AllocationHistory;
using synth_host::AuthoringRevision;
using synth_host::NewTargetPolicy;
using synth_host::SessionRevision;
using synth_host::SessionStatus;
using synth_host::Target;

inline constexpr std::string_view kStaleHostText =
    "the host document or allocation history changed; reload before applying this edit";
inline constexpr std::string_view kIdentitiesExhaustedText = "editor revision identities exhausted";
inline constexpr std::string_view kAdmissionRejectedPrefix = "host admission rejected: ";
inline constexpr std::string_view kAdmissionPendingText =
    "an editor admission is awaiting its host result";
inline constexpr std::string_view kUnsupportedText = "host does not support this editor operation";
inline constexpr std::string_view kForeignTicketText =
    "prepared edit belongs to a different editor session";
inline constexpr std::string_view kNoLongerPendingText = "prepared edit is no longer pending";
inline constexpr std::string_view kInvalidRateText = "invalid observed host sample rate";

// The processor's document as it answered: the state with the revisions it
// carries.
struct HostDocument {
  synth_host::State state;
  SessionRevision session;
  AuthoringRevision authoring;
};

// The host as one observation saw it.
struct HostSnapshot {
  HostDocument document;
  SessionStatus status;
  std::optional<double> sample_rate;
  std::optional<synth_host::PrivateControlFence> fence;
};

struct EditorSessionError {
  enum class Kind : std::uint8_t {
    HostState,     // the host state's own message
    SoundEditing,  // the sound editing error's own message
    Fixed,         // one of the session's fixed texts
    StaleHost,
    IdentitiesExhausted,
    AdmissionRejected,  // the host's reason follows the prefix
    AdmissionPending,
    Unsupported,
  };
  Kind kind = Kind::Fixed;
  // The message of HostState, SoundEditing and Fixed; the reason of
  // AdmissionRejected; empty otherwise.
  std::string text;

  static EditorSessionError fixed(std::string_view text) {
    return {Kind::Fixed, std::string(text)};
  }
  static EditorSessionError stale() { return {Kind::StaleHost, {}}; }
  static EditorSessionError host(const synth_host::HostError& error);
  static EditorSessionError sound(const sound::AuthoringError& error);
  friend bool operator==(const EditorSessionError&, const EditorSessionError&) = default;
};

// The message alone, as the user sees it.
std::string fmt_editor_session_error(const EditorSessionError& error);

template <class T>
using SessionResult = tl::expected<T, EditorSessionError>;

inline tl::unexpected<EditorSessionError> refuse(EditorSessionError error) {
  return tl::unexpected(std::move(error));
}
inline tl::unexpected<EditorSessionError> refuse(std::string_view fixed_text) {
  return tl::unexpected(EditorSessionError::fixed(fixed_text));
}

inline constexpr std::uint64_t kLastNumber = ~std::uint64_t{0};

// The host's bindings request in memory.
using BindingsRequest = synth_host::BindingSelection;

// One side of a step that changed host bindings: the exposed targets in
// slot order and the policy.
struct BindingSide {
  std::vector<Target> targets;
  NewTargetPolicy policy = NewTargetPolicy::Automatic;
  friend bool operator==(const BindingSide&, const BindingSide&) = default;
};

struct ExposureHistoryEntry {
  std::vector<Target> targets_before;
  std::vector<Target> targets_after;
  NewTargetPolicy policy_before = NewTargetPolicy::Automatic;
  NewTargetPolicy policy_after = NewTargetPolicy::Automatic;
  friend bool operator==(const ExposureHistoryEntry&, const ExposureHistoryEntry&) = default;
};

struct ExposureHistory {
  std::deque<ExposureHistoryEntry> undo;
  // The top is the back.
  std::vector<ExposureHistoryEntry> redo;
  std::uint64_t max_entries = 0;
  std::uint64_t max_bytes = 0;
};

// One entry per sound history step that changed host bindings, keyed by the
// step's history key.
struct BindingHistoryEntry {
  sound::SoundHistoryKey key;
  BindingSide before;
  BindingSide after;
};

struct EditorRequest {
  struct Admit {
    BindingsRequest bindings;
    sound::SealedSoundDocument baseline;
    sound::SealedSoundDocument candidate;
    AuthoringRevision expected;
    AllocationHistory allocations;
  };
  struct Import {
    BindingsRequest bindings;
    sound::SealedSoundDocument candidate;
    AuthoringRevision expected;
    AllocationHistory allocations;
  };
  struct Reserve {
    AuthoringRevision expected;
    AllocationHistory allocations;
  };
  // A request of the bridge's other kinds, which this service never
  // prepares; its answer never matches.
  struct Other {};
  std::variant<Other, Admit, Import, Reserve> kind;
};

enum class ExposureMarker : std::uint8_t { Undo, Redo };

struct PreparedHistoryStep {
  // An import: the result to commit and the bindings on both sides.
  struct Transaction {
    sound::AuthoringResult result;
    BindingSide before;
    BindingSide after;
  };
  struct Edit {
    sound::AuthoringResult result;
    bool changes_sound = false;
  };
  struct Undo {};
  struct Redo {};
  struct Exposure {
    std::variant<ExposureHistoryEntry, ExposureMarker> payload;
  };
  std::variant<Transaction, Edit, Undo, Redo, Exposure> kind;
};

// The bridge's id of a submitted request.
using RequestId = std::array<std::uint64_t, 3>;

struct SessionTokenTag {};
using SessionToken = std::shared_ptr<const SessionTokenTag>;

struct PendingEdit {
  // None while Prepared; the bridge's request id once Sent.
  std::optional<RequestId> sent;
  HostImage image;
  SessionStatus base_status;
  std::optional<synth_host::PrivateControlFence> base_fence;
  PreparedHistoryStep step;
  EditorRequest request;
  std::uint64_t number = 0;
  std::uint64_t base_sound_revision = 0;
  sound::Reservations base_counters;
};

struct PreparedTicket {
  SessionToken token;
  std::uint64_t number = 0;
};

struct EditorSession {
  // The last accepted host state with the sound the host plays.
  HostImage host;
  std::optional<SessionRevision> awaiting_render;
  std::optional<PendingEdit> pending;
  sound::SoundEditSession sound;
  ExposureHistory exposure;
  std::vector<BindingHistoryEntry> bindings;
  SessionToken token;
  ResourceHandle resources;
  std::uint64_t max_entries = 0;
  std::uint64_t max_bytes = 0;
  std::uint64_t next_edit = 1;
};

// --- Pending edit ------------------------------------------------------------

bool has_pending_edit(const EditorSession& session) noexcept;
SessionResult<PendingEdit*> pending_edit_check(EditorSession& session,
                                               const PreparedTicket& ticket);
// Stores a new pending edit in state Prepared. Only the preparations call it,
// after confirming that nothing is pending.
SessionResult<PreparedTicket> pending_edit_begin(
    EditorSession& session, HostImage image, SessionStatus base_status,
    std::optional<synth_host::PrivateControlFence> fence, EditorRequest request,
    PreparedHistoryStep step);
SessionResult<std::optional<RequestId>> pending_edit_send_state(EditorSession& session,
                                                                const PreparedTicket& ticket);
SessionResult<std::optional<sound::SealedSoundDocument>> pending_edit_candidate(
    EditorSession& session, const PreparedTicket& ticket);
// Marks the edit Sent with the bridge's id.
SessionResult<void> pending_edit_mark_sent(EditorSession& session, const PreparedTicket& ticket,
                                           const RequestId& id);

// --- Snapshots -----------------------------------------------------------------

// Rate, status coherence, then the snapshot agreeing with itself (else stale).
SessionResult<void> observed_host_rate_validate(const HostSnapshot& snapshot);
// The same, then the host state's own validation.
SessionResult<void> observation_and_state_validate(const HostSnapshot& snapshot);
// The same checks, then the state validated against `sound` (built from the
// state's own document when none) within the resource limits.
SessionResult<HostImage> host_snapshot_accept(
    const HostSnapshot& snapshot, const std::optional<sound::SealedSoundDocument>& sound,
    const ResourceHandle& resources);
// The gate of every preparation: revisions and policy equal the session's,
// then the accepted image against the session's host sound.
SessionResult<HostImage> host_snapshot_check_current(const EditorSession& session,
                                                     const HostSnapshot& snapshot);
// A new snapshot while an edit is pending: the session is reset to it when
// it holds the candidate or still the old sound and is not older.
SessionResult<void> pending_edit_reconcile(EditorSession& session, const PreparedTicket& ticket,
                                           const HostSnapshot& snapshot);

// --- Opening and reset ---------------------------------------------------------

SessionResult<EditorSession> editor_session_open(
    const HostSnapshot& snapshot, std::uint64_t max_entries, std::uint64_t max_bytes,
    ResourceHandle resources, const std::optional<sound::SealedSoundDocument>& host_sound);
SessionResult<void> editor_session_reload(EditorSession& session, const HostSnapshot& snapshot);
SessionResult<void> editor_session_reset(EditorSession& session, HostImage image);
// True when the awaited render was confirmed by `status`.
SessionResult<bool> session_status_acknowledge(EditorSession& session, const SessionStatus& status);

// The exposed targets of a state's bindings, in slot order.
std::vector<Target> exposed_targets(const synth_host::State& state);
bool bindings_request_is_unchanged(const BindingsRequest& request) noexcept;

}  // namespace veltrane::editor
