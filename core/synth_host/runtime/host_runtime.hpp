// The synthesis runtime of one plug-in instance, split by thread: the owner
// (control side, under the processor's host lock) builds sessions and
// publishes them through the replacement mailbox; the renderer (audio side,
// under the audio lock that the audio thread only try-locks) installs them
// at block starts and renders host blocks. Between the two there are only
// lock-free channels, and everything the audio thread lets go of travels
// back to be freed on the control side.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/storage/synthesis_budget.hpp"
#include "core/sync/owned_mailbox.hpp"
#include "core/synth_host/error.hpp"
#include "core/synth_host/host_state/bindings.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/input/host_block_input.hpp"
#include "core/synth_host/runtime/block_validation.hpp"
#include "core/synth_host/runtime/held_notes.hpp"
#include "core/synth_host/runtime/mapping_handoff.hpp"
#include "core/synth_host/runtime/render_diagnostics.hpp"
#include "core/synth_host/runtime/session.hpp"
#include "core/synth_host/runtime/session_status_cell.hpp"

namespace veltrane::synth_host {

// What the control side hands the audio thread: a whole new session, or a
// mapping hand-off for the current one.
struct SessionReplacement {
  std::unique_ptr<Session> session;
  std::unique_ptr<MappingHandoff> handoff;
};

using ReplacementLease = sync::MailboxLease<SessionReplacement>;

inline constexpr std::size_t kReplacementSlots = 8;

// The audio thread's fixed working space for one block, reserved when the
// renderer is made: host audio threads may run on small stacks.
struct BlockScratch {
  HeldNoteTable trial_notes;
  std::array<ParameterQueueCursor, kControlSlots> cursors;
};

class RuntimeRenderer {
 public:
  RuntimeRenderer(RuntimeRenderer&&) noexcept = default;
  RuntimeRenderer& operator=(RuntimeRenderer&&) = delete;
  // Clears the alive flag first, then closes the mailbox and lets go of the
  // current session and any active lease.
  ~RuntimeRenderer();

  std::optional<std::uint64_t> reset_epoch() const noexcept { return reset_epoch_; }
  std::uint64_t host_source_frame() const noexcept { return host_source_frame_; }
  bool holds_lease() const noexcept { return active_.has_value(); }
  // The installed session; audio thread (or a test between blocks).
  Session& session();
  const RenderDiagnosticProducer& diagnostics() const noexcept { return diagnostics_; }

 private:
  friend struct RuntimeAccess;
  RuntimeRenderer(RenderDiagnosticProducer diagnostics,
                  sync::OwnedMailboxConsumer<SessionReplacement> mailbox, ReplacementLease current,
                  std::shared_ptr<SessionStatusCell> status,
                  std::shared_ptr<std::atomic<bool>> alive);

  std::optional<std::uint64_t> reset_epoch_ = 0;
  RenderDiagnosticProducer diagnostics_;
  std::optional<sync::OwnedMailboxConsumer<SessionReplacement>> mailbox_;
  std::optional<ReplacementLease> current_;
  std::shared_ptr<SessionStatusCell> status_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::optional<ReplacementLease> active_;
  std::uint64_t host_source_frame_ = 0;
  std::unique_ptr<BlockScratch> scratch_;
};

class RuntimeOwner {
 public:
  RuntimeOwner(RuntimeOwner&&) noexcept = default;
  RuntimeOwner& operator=(RuntimeOwner&&) = delete;
  ~RuntimeOwner();

  AuthoringRevision authoring() const noexcept { return authoring_; }
  SessionRevision session_revision() const noexcept { return revision_; }
  ProcessingSetup setup() const noexcept { return setup_; }
  // The runtime's own latency in frames for the latest session, before the
  // output effects'.
  std::uint64_t latency() const noexcept { return latency_; }
  const std::shared_ptr<SessionStatusCell>& status_cell() const noexcept { return status_; }
  const std::shared_ptr<LiveMirror>& mirror() const noexcept { return mirror_; }
  const AllocationHistory& allocations() const noexcept { return allocations_; }
  bool renderer_alive() const noexcept { return alive_->load(std::memory_order_acquire); }
  const std::shared_ptr<RenderDiagnosticRing>& diagnostic_ring() const noexcept {
    return diagnostic_ring_;
  }
  const std::shared_ptr<RenderDiagnosticShared>& diagnostic_words() const noexcept {
    return diagnostic_words_;
  }
  synth::ObservationHandle& observation() noexcept { return observation_; }
  const std::optional<synth::ProbeRequest>& observation_selection() const noexcept {
    return observation_selection_;
  }
  std::uint64_t observation_ticket() const noexcept { return observation_ticket_; }
  // The program the audio thread runs, which a mapping edit must continue.
  const synth::SharedProgram& running_program() const noexcept { return storage_; }

 private:
  friend struct RuntimeAccess;
  RuntimeOwner(sync::OwnedMailboxProducer<SessionReplacement> mailbox,
               synth::ObservationHandle observation);

  AllocationHistory allocations_;
  AuthoringRevision authoring_;
  synth::ObservationHandle observation_;
  // The editor's selection (none while stopped), the ticket it came with
  // and the session whose capture it was sent to; a replacement re-sends it.
  std::optional<synth::ProbeRequest> observation_selection_;
  std::uint64_t observation_ticket_ = 0;
  SessionRevision observation_revision_;
  sync::OwnedMailboxProducer<SessionReplacement> mailbox_;
  std::shared_ptr<LiveMirror> mirror_;
  synth::SharedProgram storage_;
  std::shared_ptr<SessionStatusCell> status_;
  std::shared_ptr<RenderDiagnosticRing> diagnostic_ring_;
  std::shared_ptr<RenderDiagnosticShared> diagnostic_words_;
  std::shared_ptr<storage::SynthesisBudget> budget_;
  std::shared_ptr<std::atomic<bool>> alive_;
  std::optional<synth::MappingTrack> mapping_;
  ProcessingSetup setup_;
  std::uint64_t latency_ = kRuntimeLatencyFrames;
  SessionRevision revision_;
  bool budget_bound_ = true;
};

struct HostRuntime {
  RuntimeOwner owner;
  RuntimeRenderer renderer;
};

HostResult<HostRuntime> host_session_start(PreparedHostState prepared, std::uint64_t max_block,
                                           double sample_rate,
                                           std::shared_ptr<storage::SynthesisBudget> budget,
                                           bool budget_bound);
HostResult<HostRuntime> host_runtime_new(PreparedHostState prepared, std::uint64_t max_block,
                                         double sample_rate,
                                         std::shared_ptr<storage::SynthesisBudget> budget);

// Control side: publishes a session of the prepared state at the setup.
HostResult<SessionRevision> host_session_replace(RuntimeOwner& owner,
                                                 const PreparedHostState& prepared,
                                                 std::uint64_t max_block, double sample_rate);
HostResult<SessionRevision> host_state_install(RuntimeOwner& owner, State state,
                                               std::uint64_t max_block, double sample_rate);
// The current host state, with what the audio thread changed.
HostResult<State> host_state_snapshot(RuntimeOwner& owner, const SnapshotRetry& retry = {});
HostResult<PreparedHostState> host_state_encode(RuntimeOwner& owner);
// Frees every session and hand-off the audio thread handed back; returns
// how many.
std::size_t collect_retired(RuntimeOwner& owner);
// The same, and when the latest published hand-off came back unapplied,
// publishes a whole session of the owner's current state in its place, so
// that the audio thread catches up with what the owner describes.
HostResult<std::size_t> owner_collect_retired(RuntimeOwner& owner);

// The editor's private controls for the current session.
HostResult<PrivateControlFence> private_control_batch_apply(
    RuntimeOwner& owner, AuthoringRevision expected, std::span<const PrivateControlUpdate> updates);

// --- Editor operations: each names the revision it was made against. ---

// Whether (next identity, next number) follows (previous identity, previous
// number): same identity, the previous number not all ones, next = previous + 1.
bool stream_sequence_is_next(std::uint64_t next_identity, std::uint64_t next_number,
                             std::uint64_t previous_identity,
                             std::uint64_t previous_number) noexcept;

struct RevisionedState {
  State state;
  AuthoringRevision authoring;
};
HostResult<RevisionedState> host_state_with_revision(RuntimeOwner& owner);

struct DocumentSnapshot {
  State state;
  AuthoringRevision authoring;
  SessionRevision bank_identity;
  std::uint64_t applied = 0;
};
HostResult<DocumentSnapshot> host_document_snapshot(RuntimeOwner& owner);

SessionStatus session_status_read(const RuntimeOwner& owner);

// Raises the allocation history; a history that adds nothing keeps the
// revision. Publishes no session.
HostResult<RevisionedState> host_allocation_reserve(RuntimeOwner& owner, AuthoringRevision expected,
                                                    const AllocationHistory& allocations);

struct DocumentEditRequest {
  AuthoringRevision expected;
  AllocationHistory allocations;
  BindingSelection selection;
};
struct DocumentEdit {
  PreparedHostState prepared;
  SessionRevision session;
  AuthoringRevision authoring;
};
// A new document in place of the current one, published as a new session.
HostResult<DocumentEdit> authoring_revision_next(RuntimeOwner& owner,
                                                 const DocumentEditRequest& request,
                                                 const synth::Patch& patch,
                                                 const fx::EffectDocument& effects,
                                                 ProcessingSetup setup);

// What a mapping edit is made against.
struct MappingEditRequest {
  SessionRevision session;
  AuthoringRevision expected;
  AllocationHistory allocations;
  BindingSelection selection;
  std::uint64_t max_block = 0;
  double sample_rate = 0.0;
};
// A mapping edit: checked on the control side, published as a hand-off.
HostResult<DocumentEdit> host_revision_check(RuntimeOwner& owner, const MappingEditRequest& request,
                                             const MappingChange& change);

struct DiagnosticsDrain {
  std::size_t count = 0;
  RenderDiagnosticHealth health;
};
// Pops up to out.size() render-diagnostic records.
DiagnosticsDrain render_diagnostics_drain(RuntimeOwner& owner,
                                          std::span<RenderDiagnosticRecord> out);

// --- Observation of the running voice, chosen by the editor. ---

inline constexpr std::size_t kObservationReportPackets = 16;

struct ObservationReport {
  std::optional<synth::ProbeRequest> selection;
  // The session whose capture serves the selection, and the latest one.
  SessionRevision stream;
  SessionRevision latest;
  std::uint64_t ticket = 0;
  // Requests sent to the current capture, and the newest the audio thread took.
  std::uint64_t requests = 0;
  std::uint64_t applied = 0;
  std::uint64_t dropped = 0;
  std::uint32_t rate = 0;
  // The renderer is gone or the capture's channel is closed.
  bool unavailable = false;
  // Packets drained into the caller's span by `observation_state_read`.
  std::size_t count = 0;
};

// Drains up to out.size() (at most 16) captured packets into `out`.
ObservationReport observation_state_read(RuntimeOwner& owner,
                                         std::span<synth::ObservationPacket> out);
// A new selection under a rising ticket; an equal ticket must repeat the
// current selection and sends nothing. Refusals are `Observation` codes:
// `Disconnected` (unavailable), `RequestExhausted`, `Probe` (an empty
// selection or the first tap the document lacks).
HostResult<ObservationReport> observation_select(
    RuntimeOwner& owner, SessionRevision expected, std::uint64_t ticket,
    const std::optional<synth::ProbeRequest>& selection);
// Stops the capture; the selection becomes none and the ticket 0.
HostStatus observation_stop(RuntimeOwner& owner);

// Audio thread, once per host block. A short render is the `SourceRender`
// error, with the rendered frames followed by silence in both buffers.
HostStatus host_render_block(RuntimeRenderer& renderer, std::span<float> left,
                             std::span<float> right, const HostBlockInput& block);
// Audio thread or, with processing off, the control side under the audio
// lock: the current session's engine and held notes back to silence.
void renderer_reset(RuntimeRenderer& renderer);
// For tests of the epoch's wrap: sets the renderer's reset epoch.
void renderer_reset_epoch_set_for_testing(RuntimeRenderer& renderer,
                                          std::optional<std::uint64_t> epoch) noexcept;

// Process-wide: the identity the next runtime takes.
std::uint64_t runtime_identity_peek() noexcept;
// For tests of exhaustion: sets the next identity.
void runtime_identity_set_for_testing(std::uint64_t next) noexcept;

}  // namespace veltrane::synth_host
