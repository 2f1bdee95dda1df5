/*
 * Drives the editor's exchange with its host, one pump call at a time. Each pass drops what a new
 * connection made void, then reads and applies the answer to the outstanding request, and chooses
 * a next request only when the request slot is empty. An edit on its own connection goes before
 * snapshots, snapshots go before queued control values, and background polls come last. The steps
 * share the coordinator record: answers set flags such as refresh_requested, and schedule reads
 * them to decide what to send. Fingerprinting and suspension use the same record outside the pass.
 */
#include "app/plugin/editor/coordinator.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/plugin/bridge/codec/control_wire.hpp"
#include "app/plugin/bridge/codec/editor_session_wire.hpp"
#include "app/plugin/com/siphash.hpp"
#include "app/plugin/editor/send_prepared_edit.hpp"
#include "app/plugin/editor/snapshot.hpp"
#include "engine/editor/receipts.hpp"

namespace veltrane::plugin {

// Also true once match_edit has given up on an answer: it stores the complement of the current
// generation, which differs from that generation whatever its value.
bool coordinator_edit_uncertain(const EditorCoordinator& coordinator,
                                std::uint64_t connection_generation) noexcept {
  return coordinator.in_flight_edit.has_value() &&
         coordinator.in_flight_generation != connection_generation;
}

bool coordinator_has_outstanding_work(const EditorCoordinator& coordinator,
                                      std::uint64_t connection_generation) noexcept {
  return coordinator.pending_request.sent_at.has_value() || coordinator.in_flight_edit ||
         coordinator.queued_edit ||
         coordinator_edit_uncertain(coordinator, connection_generation) ||
         import_preview_pending(coordinator.import_preview) ||
         !coordinator.pending_physical_controls.empty() || coordinator.physical_batch_in_flight ||
         coordinator.last_status_at || coordinator.last_observation_at;
}

namespace {

// Appends the word as eight bytes, lowest first, so the result does not depend on the machine's
// byte order: 0x0102 becomes 02 01 and six zeros.
void fingerprint_word(std::vector<std::uint8_t>& bytes, std::uint64_t word) {
  for (int shift = 0; shift < 64; shift += 8) {
    bytes.push_back(static_cast<std::uint8_t>(word >> shift));
  }
}

}  // namespace

std::uint64_t coordinator_fingerprint(const EditorCoordinator& coordinator,
                                      std::span<const std::uint8_t> frame_inputs) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(256 + frame_inputs.size() + coordinator.status_text.size());
  fingerprint_word(bytes, coordinator.connection_generation);
  fingerprint_word(bytes, coordinator.in_flight_generation);
  fingerprint_word(bytes, coordinator.change_counter);
  fingerprint_word(bytes, frame_inputs.size());
  bytes.insert(bytes.end(), frame_inputs.begin(), frame_inputs.end());
  const auto& gesture = coordinator.private_gesture;
  // Each state has its own bit, so combinations stay distinct: a queued edit with a finished
  // gesture gives 1 + 16 + 32 = 49.
  const std::uint64_t marks =
      (coordinator.queued_edit ? 1u : 0u) | (coordinator.in_flight_edit ? 2u : 0u) |
      (coordinator.reload_requested ? 4u : 0u) | (coordinator.refresh_requested ? 8u : 0u) |
      (gesture ? 16u : 0u) | (gesture && gesture->finished ? 32u : 0u);
  fingerprint_word(bytes, marks);
  fingerprint_word(bytes, coordinator.pending_physical_controls.size());
  fingerprint_word(bytes, coordinator.physical_batch_in_flight ? 1 : 0);
  fingerprint_word(bytes, coordinator.last_private_control ? 1 : 0);
  if (const PendingRequest& slot = coordinator.pending_request; slot.sent_at) {
    fingerprint_word(bytes, slot.ticket.owner);
    fingerprint_word(bytes, slot.ticket.connection);
    fingerprint_word(bytes, slot.ticket.number);
    fingerprint_word(bytes, static_cast<std::uint64_t>(slot.kind));
  } else {
    // An all-ones word marks an empty slot. The ticket and kind are left out then, so leftover
    // values in them cannot change the result.
    fingerprint_word(bytes, ~std::uint64_t{0});
  }
  const ImportPreview& preview = coordinator.import_preview;
  fingerprint_word(
      bytes, (preview.open ? 1u : 0u) | (preview.worker ? 2u : 0u) | (preview.result ? 4u : 0u));
  fingerprint_word(bytes, preview.identity);
  // The length goes before the text to keep neighbouring strings apart. Without the lengths,
  // notice "ab" with status "c" would add the same bytes as "a" with "bc".
  fingerprint_word(bytes, preview.notice.size());
  bytes.insert(bytes.end(), preview.notice.begin(), preview.notice.end());
  fingerprint_word(bytes, coordinator.status_text.size());
  bytes.insert(bytes.end(), coordinator.status_text.begin(), coordinator.status_text.end());
  if (const auto& session = coordinator.session) {
    fingerprint_word(bytes, session->host.session.owner);
    fingerprint_word(bytes, session->host.session.number);
    fingerprint_word(bytes, session->host.authoring.owner);
    fingerprint_word(bytes, session->host.authoring.number);
    fingerprint_word(bytes, session->sound.revision);
    fingerprint_word(bytes, (session->awaiting_render ? 1u : 0u) |
                                (editor::has_pending_edit(*session) ? 2u : 0u));
  } else {
    fingerprint_word(bytes, ~std::uint64_t{0});
  }
  if (const auto& diagnostics = coordinator.render_diagnostics) {
    fingerprint_word(bytes, diagnostics->health.ordinal);
    fingerprint_word(bytes, diagnostics->retained);
    fingerprint_word(bytes, diagnostics->evicted);
  } else {
    fingerprint_word(bytes, ~std::uint64_t{0});
  }
  fingerprint_word(bytes, coordinator.render_diagnostics_unavailable ? 1 : 0);
  return siphash13_zero_key(bytes);
}

void coordinator_suspend(EditorCoordinator& coordinator, CoordinatorServices& services) {
  // In schedule this flag holds back only the background polls. Edits, snapshots, control batches
  // and render status checks still go out.
  coordinator.requests_suspended = true;
  PendingRequest& slot = coordinator.pending_request;
  // The slot is emptied only when the service agrees to cancel; otherwise the request stays
  // outstanding and later passes still wait for its answer. The kind is tested first, so an edit
  // or control batch is not even offered for cancelling.
  if (slot.sent_at && slot.kind != RequestKind::kEdit &&
      slot.kind != RequestKind::kPhysicalControls && services.cancel(slot.ticket)) {
    slot = PendingRequest{};
  }
  live_signals_cancel(coordinator.live_signals, services);
}

}  // namespace veltrane::plugin

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

// With no earlier time the interval counts as elapsed, so a first poll goes out at once. The bound
// is inclusive: for 500 ms, 499 is too early and 500 is enough.
bool at_least(Instant now, const std::optional<Instant>& since, Instant::duration interval) {
  return !since || now - *since >= interval;
}

// Drops the control work that a refused or mismatched answer leaves in doubt.
void drop_pending_work(EditorCoordinator& coordinator) {
  coordinator.physical_batch_in_flight.reset();
  coordinator.private_gesture.reset();
  // With the batch gone, schedule answers this flag with a plain snapshot instead of a fenced one.
  // Control values still in the queue are kept.
  coordinator.refresh_requested = true;
}

void drop_batch_and_gesture(EditorCoordinator& coordinator) {
  coordinator_drop_batch_and_gesture(coordinator);
}

// Only the rejected and invalid cases carry the host's own message, which may be absent and is
// then empty. The unsupported case leaves the switch and gets the fixed text.
EditorSessionError refusal_error(const bridge::EditorOutcome::Refused& refused) {
  switch (refused.refusal) {
    case bridge::EditorRefusal::stale_host:
      return EditorSessionError::stale();
    case bridge::EditorRefusal::rejected:
    case bridge::EditorRefusal::invalid:
      return EditorSessionError{EditorSessionError::Kind::AdmissionRejected,
                                refused.message.value_or(std::string())};
    case bridge::EditorRefusal::unsupported:
      break;
  }
  return EditorSessionError::fixed(kUnsupportedRequestText);
}

// Forgets what belonged to the old connection: its request, slot and control views, control work
// and poll answers. The session, a queued edit and an edit in flight are kept.
// in_flight_generation is deliberately left alone here, because its mismatch with the new
// generation is what marks the edit uncertain.
void host_change(EditorCoordinator& coordinator, std::uint64_t generation) {
  if (generation == coordinator.connection_generation) return;
  coordinator.connection_generation = generation;
  coordinator.pending_request = PendingRequest{};
  coordinator.slot_inventory.reset();
  coordinator.control_view.reset();
  coordinator.pending_physical_controls.clear();
  coordinator.last_private_control.reset();
  drop_batch_and_gesture(coordinator);
  coordinator.observation_answer.reset();
  coordinator.observation_unavailable = false;
  coordinator.last_observation_at.reset();
  coordinator.last_render_diagnostics_at.reset();
  coordinator.next_poll_not_before.reset();
  coordinator.observation_answered = false;
  coordinator.status_answered = false;
  live_signals_reset(coordinator.live_signals);
  // The kept session describes the old connection's host, so a new snapshot is asked for.
  coordinator.refresh_requested = true;
  if (coordinator.in_flight_edit) coordinator.status_text = std::string(kHostChangedText);
}

// Work that keeps the Live signals client from sending.
bool coordinator_work_busy(const EditorCoordinator& coordinator) {
  if (coordinator.in_flight_edit || coordinator.queued_edit || coordinator.refresh_requested ||
      coordinator.reload_requested || !coordinator.session ||
      !coordinator.pending_physical_controls.empty() || coordinator.physical_batch_in_flight ||
      coordinator.private_gesture) {
    return true;
  }
  // The session can be dereferenced here because a missing one already counted as busy above.
  return coordinator.session->awaiting_render.has_value();
}

// The controller turned to the voice-less session selection and it was not
// served yet: the polls of the last one give way to it.
bool observation_target_new(const EditorCoordinator& coordinator, CoordinatorServices& services) {
  const LiveSignalsClient& client = coordinator.live_signals;
  if (client.held) return false;
  const ControllerSelection current = services.observation_selection();
  if (current.kind != kSelectionSession) return false;
  // Nothing observed yet counts as new, and so does an identity other than the one last observed.
  return !client.observed || client.observed_identity != current.identity;
}

SessionResult<void> apply_status(EditorCoordinator& coordinator,
                                 const synth_host::SessionStatus& status) {
  // The host has admitted a session other than the one in the last coherent snapshot, so that
  // snapshot is out of date. This is noted even when there is no local session to acknowledge the
  // status.
  if (coordinator.coherent_observation &&
      !(coordinator.coherent_observation->document.session == status.latest_admitted)) {
    coordinator.refresh_requested = true;
  }
  if (!coordinator.session) return {};
  auto rendering = editor::session_status_acknowledge(*coordinator.session, status);
  if (!rendering) return refuse(rendering.error());
  if (*rendering) coordinator.status_text = std::string(kRenderingText);
  return {};
}

// Matches the host's answer to the edit in flight and ends in one of four ways: accepted, refused
// and settled, still waiting for the right answer, or uncertain until a reload. The session
// decides whether the edit is settled.
SessionResult<void> match_edit(EditorCoordinator& coordinator, CoordinatorServices& services,
                               const bridge::RequestTicket& ticket,
                               const bridge::EditorOutcome& outcome, Instant now) {
  if (!coordinator.session) return refuse(kMissingSessionText);
  if (!coordinator.in_flight_edit) return refuse(kMissingEditText);
  editor::EditorSession& session = *coordinator.session;
  // Both revisions are copied before matching, because the match works on the session itself and
  // the status line is chosen by comparing before with after.
  const auto document_before = session.host.session;
  const auto authoring_before = session.host.authoring;
  auto matched = editor::editor_response_match(
      session, *coordinator.in_flight_edit, bridge::editor_response_from_outcome(ticket, outcome));
  // Done before success or failure is looked at, so the failure path below can tell a settled edit
  // from one still pending by in_flight_edit alone.
  if (!editor::has_pending_edit(session)) coordinator.in_flight_edit.reset();
  if (matched) {
    std::string_view sentence = kAwaitingRenderText;
    // The status follows from which revision moved. If neither did, there was nothing to apply; if
    // the document moved, audio has yet to render it. If the document stays at 7 while authoring
    // goes from 3 to 4, only the history was saved, yet the host parameters are read again.
    if (session.host.authoring == authoring_before) {
      if (session.host.session == document_before) sentence = kNoChangesText;
    } else {
      services.refresh_host_parameters();
      if (session.host.session == document_before) sentence = kHistorySavedText;
    }
    coordinator.status_text = std::string(sentence);
    coordinator.refresh_requested = true;
    return {};
  }
  if (!coordinator.in_flight_edit) {
    // The counter is part of the fingerprint, so the settled refusal changes it and the view is
    // drawn again.
    ++coordinator.change_counter;
    return refuse(matched.error());
  }
  // Reading an answer does not remove it: re-arming on this request's own
  // answer would fail on it again forever. Only another request's answer
  // leaves the real one still to come.
  const bool other_request = matched.error().kind == EditorSessionError::Kind::Fixed &&
                             matched.error().text == editor::kOtherRequestText;
  if (other_request) {
    // The slot was emptied before dispatch, so it is filled again from the edit's own request id.
    // The clock restarts at now, which puts the next retransmission at least 500 ms away.
    auto sent = editor::pending_edit_send_state(session, *coordinator.in_flight_edit);
    if (!sent || !*sent) return refuse(kMissingTicketText);
    const editor::RequestId& id = **sent;
    coordinator.pending_request = PendingRequest{now, {id[0], id[1], id[2]}, RequestKind::kEdit};
    return refuse(matched.error());
  }
  // Nothing more is sent for it: the edit stays in flight on a connection
  // it no longer matches, so it is uncertain and a reload reconciles it.
  services.abandon(ticket);
  // Marked as sent on another connection, as after a host change.
  coordinator.in_flight_generation = ~coordinator.connection_generation;
  // The status line and the returned error carry the same sentence: the mismatch, followed by the
  // advice to reload.
  std::string sentence = fmt_editor_session_error(matched.error());
  sentence.append(" ").append(kReconcileText);
  coordinator.status_text = sentence;
  return refuse(EditorSessionError::fixed(sentence));
}

SessionResult<void> dispatch(EditorCoordinator& coordinator, CoordinatorServices& services,
                             RequestKind kind, const bridge::RequestTicket& ticket,
                             const bridge::EditorOutcome& outcome, Instant now) {
  using Outcome = bridge::EditorOutcome;
  // Set before the outcome is examined, so a refused or mismatched status also holds back the
  // background polls.
  if (kind == RequestKind::kStatus) coordinator.status_answered = true;
  // Edits leave before the general refusal branch because a refusal, too, has to be matched
  // against the session to settle the edit.
  if (kind == RequestKind::kEdit) return match_edit(coordinator, services, ticket, outcome, now);
  const bool snapshot_kind = kind == RequestKind::kSnapshot || kind == RequestKind::kFencedSnapshot;
  // What a refusal costs depends on the request. A refused control batch or snapshot drops the
  // batch and gesture and asks for a new snapshot, while a refused status poll leaves them alone.
  if (const auto* refused = std::get_if<Outcome::Refused>(&outcome.kind)) {
    if (kind == RequestKind::kPhysicalControls) {
      coordinator.refresh_requested = true;
      drop_batch_and_gesture(coordinator);
    } else if (snapshot_kind) {
      drop_pending_work(coordinator);
    }
    return refuse(refusal_error(*refused));
  }
  if (kind == RequestKind::kSnapshot) {
    if (const auto* answer = std::get_if<Outcome::Snapshot>(&outcome.kind)) {
      return coordinator_apply_snapshot(coordinator, services, kind, answer->snapshot);
    }
  } else if (kind == RequestKind::kFencedSnapshot) {
    if (const auto* answer = std::get_if<Outcome::SnapshotFenced>(&outcome.kind)) {
      return coordinator_apply_snapshot(coordinator, services, kind, answer->snapshot);
    }
  } else if (kind == RequestKind::kRenderStatus || kind == RequestKind::kStatus) {
    if (const auto* answer = std::get_if<Outcome::Status>(&outcome.kind)) {
      return apply_status(coordinator, answer->status);
    }
    // Returns here instead of reaching the end of the function, so a mismatched poll answer does
    // not cost the batch or the gesture.
    return refuse(kMismatchText);
  } else if (kind == RequestKind::kPhysicalControls) {
    if (std::holds_alternative<Outcome::UnboundControlsAccepted>(outcome.kind)) {
      coordinator.refresh_requested = true;
      return {};
    }
    if (const auto* fenced = std::get_if<Outcome::UnboundControlsFencedAccepted>(&outcome.kind)) {
      coordinator.refresh_requested = true;
      // The batch may have been dropped while its answer was on the way; the acceptance then has
      // nothing to attach its fence to and is simply taken.
      if (!coordinator.physical_batch_in_flight) return {};
      // The batch was stored without a fence when it was sent, and this fills it in. If the two do
      // not fit, the batch can no longer be followed and is dropped with the gesture.
      auto merged = private_fence_merge(*coordinator.physical_batch_in_flight, fenced->fence);
      if (!merged) drop_batch_and_gesture(coordinator);
      return merged;
    }
  }
  // Reached when a snapshot or control request gets an answer of another type, which leaves the
  // state of the batch unknown.
  drop_batch_and_gesture(coordinator);
  return refuse(kMismatchText);
}

SessionResult<void> send(EditorCoordinator& coordinator, CoordinatorServices& services,
                         RequestKind kind, bridge::RequestWire request, Instant now) {
  // A snapshot asked while an edit is in flight keeps the edit's candidate
  // alive with it: the host may be holding that sound by then.
  bridge::RetainedStorage retained;
  // schedule gets this far with an edit in flight only when that edit is uncertain and a reload
  // was requested.
  if (kind == RequestKind::kSnapshot && coordinator.session && coordinator.in_flight_edit) {
    auto candidate =
        editor::pending_edit_candidate(*coordinator.session, *coordinator.in_flight_edit);
    if (candidate && *candidate) {
      retained = std::make_shared<const sound::SealedSoundDocument>(std::move(**candidate));
    }
  }
  auto ticket = services.submit(request, std::move(retained));
  // The slot is filled only after a successful submit. On failure it stays empty, so a later pass
  // can try again.
  if (!ticket) return refuse(ticket.error());
  coordinator.pending_request = PendingRequest{now, *ticket, kind};
  return {};
}

// The queued control values as one private batch, checked against the
// session's sound, fenced so that a later snapshot shows it applied.
SessionResult<void> send_controls(EditorCoordinator& coordinator, CoordinatorServices& services,
                                  Instant now) {
  if (!coordinator.session) return refuse(kMissingSessionText);
  if (!coordinator.coherent_observation) return refuse(kMissingObservationText);
  const editor::EditorSession& session = *coordinator.session;
  // The values are checked against the session's sound, so the session must have the same
  // authoring revision as the last coherent snapshot; otherwise the batch is refused as stale and
  // the values stay queued.
  if (!(session.host.authoring == coordinator.coherent_observation->document.authoring)) {
    return refuse(EditorSessionError::stale());
  }
  const sound::SealedSoundDocument& current = session.sound.current;
  const synth::Patch patch = sound::program_patch(*current.patch());
  auto batch = private_delivery_prepare(
      DeliveryDocument{patch, *current.effects(), session.host.session, session.host.authoring},
      coordinator.connection_generation, coordinator.pending_physical_controls);
  if (!batch) return refuse(std::move(batch.error()));
  bridge::RequestWire::UnboundControlsFenced request{session.host.authoring, {}};
  request.updates.reserve(batch->entries.size());
  for (const PrivateDeliveryEntry& entry : batch->entries) {
    request.updates.push_back(bridge::control_update_to_wire(entry.update));
  }
  // The queue is cleared only after this succeeds, so a failed send keeps the values for a later
  // pass.
  if (auto sent = send(coordinator, services, RequestKind::kPhysicalControls,
                       bridge::RequestWire{std::move(request)}, now);
      !sent) {
    return sent;
  }
  // Records the connection the batch went out on. The fence is still empty and arrives with the
  // host's acceptance in dispatch.
  coordinator.physical_batch_in_flight =
      DeliveredBatch{std::move(*batch), coordinator.connection_generation, std::nullopt, false};
  coordinator.pending_physical_controls.clear();
  coordinator.last_private_control.reset();
  return {};
}

// Sends at most one request, the first that applies in the order below. The caller makes sure that
// the request slot is empty; calling it otherwise would overwrite the ticket being waited for.
SessionResult<void> schedule(EditorCoordinator& coordinator, CoordinatorServices& services,
                             Instant now, std::uint64_t generation) {
  // With a reload requested, control falls through to the snapshot request below and the edit
  // itself is not sent again.
  if (coordinator.in_flight_edit && coordinator.in_flight_generation != generation) {
    // Nothing more goes out for an uncertain edit; it waits for the reload
    // whose snapshot reconciles it.
    if (!coordinator.reload_requested) return {};
  } else if (coordinator.in_flight_edit) {
    if (!coordinator.session) return refuse(kMissingSessionText);
    auto sent = send_prepared_edit(
        *coordinator.session, *coordinator.in_flight_edit,
        [&](const bridge::RequestWire& request,
            bridge::RetainedStorage retained) -> tl::expected<bridge::RequestTicket, std::string> {
          auto ticket = services.submit(request, std::move(retained));
          if (!ticket) return tl::unexpected(fmt_editor_session_error(ticket.error()));
          return *ticket;
        });
    if (!sent) return refuse(EditorSessionError::fixed(sent.error().text()));
    const editor::RequestId& id = *sent;
    coordinator.pending_request = PendingRequest{now, {id[0], id[1], id[2]}, RequestKind::kEdit};
    return {};
  }
  // The flags are not cleared here. The filled request slot is what keeps the next pass from
  // asking twice.
  if (coordinator.refresh_requested || !coordinator.session || coordinator.reload_requested) {
    // While a batch is in flight, the snapshot must also report queue progress, or it could not
    // show whether the batch is already in it.
    if (coordinator.physical_batch_in_flight) {
      return send(coordinator, services, RequestKind::kFencedSnapshot,
                  {bridge::RequestWire::SnapshotFenced{}}, now);
    }
    return send(coordinator, services, RequestKind::kSnapshot, {bridge::RequestWire::Snapshot{}},
                now);
  }
  // Comes after the snapshot branch, so queued values wait for a pending refresh before they are
  // checked against the session.
  if (!coordinator.pending_physical_controls.empty()) {
    return send_controls(coordinator, services, now);
  }
  // The session exists here, since a missing one took the snapshot branch. While a render is
  // awaited the slower polls below are not reached, even when this poll is not yet due.
  if (coordinator.session->awaiting_render) {
    if (!at_least(now, coordinator.last_render_status_at, kRenderStatusInterval)) return {};
    coordinator.last_render_status_at = now;
    return send(coordinator, services, RequestKind::kRenderStatus, {bridge::RequestWire::Status{}},
                now);
  }
  // Only background polls follow. An observation or status answer already received holds them back
  // until its flag is cleared.
  if (coordinator.requests_suspended || coordinator.observation_answered ||
      coordinator.status_answered ||
      (coordinator.next_poll_not_before && now < *coordinator.next_poll_not_before)) {
    return {};
  }
  if (services.render_diagnostics_wanted() &&
      at_least(now, coordinator.last_render_diagnostics_at, kRenderDiagnosticsInterval)) {
    // Stamped before sending, so a failed send also waits the full interval before the next try.
    coordinator.last_render_diagnostics_at = now;
    auto ticket = services.send_render_diagnostics_request();
    if (!ticket) {
      // Diagnostics are optional: a failed send marks them unavailable but does not fail the pass.
      coordinator.render_diagnostics_unavailable = true;
      return {};
    }
    coordinator.pending_request = PendingRequest{now, *ticket, RequestKind::kRenderDiagnostics};
    return {};
  }
  // The slow status poll goes first when due, and observations fill the time between. With a
  // status sent at 0 ms and nothing else holding polls back, observations may go out at least 33
  // ms apart until the next status is due at 500 ms.
  if (!at_least(now, coordinator.last_status_at, kSlowStatusInterval)) {
    if (!at_least(now, coordinator.last_observation_at, kObservationInterval)) return {};
    auto ticket = services.send_observation_request();
    if (!ticket) return refuse(ticket.error());
    coordinator.pending_request = PendingRequest{now, *ticket, RequestKind::kObservation};
    coordinator.last_observation_at = now;
    return {};
  }
  coordinator.last_status_at = now;
  return send(coordinator, services, RequestKind::kStatus, {bridge::RequestWire::Status{}}, now);
}

// A snapshot that passes its checks replaces the kept one; a refusal, an
// unreadable answer or a snapshot that fails its checks only marks the
// diagnostics unavailable, keeping the last one observed.
void take_render_diagnostics_answer(
    EditorCoordinator& coordinator,
    const SessionResult<std::optional<RenderDiagnosticsAnswer>>& taken) {
  // The inner optional is read unchecked, so callers must pass either an error or an answer that
  // has come. request_slot returns earlier while there is none.
  if (!taken || !(*taken)->snapshot ||
      !bridge::render_diagnostic_snapshot_check(*(*taken)->snapshot)) {
    coordinator.render_diagnostics_unavailable = true;
    return;
  }
  coordinator.render_diagnostics = *(*taken)->snapshot;
  coordinator.render_diagnostics_unavailable = false;
}

SessionResult<void> request_slot(EditorCoordinator& coordinator, CoordinatorServices& services,
                                 Instant now) {
  PendingRequest& slot = coordinator.pending_request;
  if (!slot.sent_at) return {};
  // Copied because the slot is emptied before the ticket is last used.
  const bridge::RequestTicket ticket = slot.ticket;
  if (slot.kind == RequestKind::kObservation) {
    auto taken = services.take_observation(ticket);
    if (!taken) return refuse(taken.error());
    if (!*taken) {
      // A successful retransmission restarts the clock: a request sent at 1000 ms is repeated no
      // earlier than 1500 ms and then 2000 ms. If it fails, the old time stays and the next pass
      // tries again.
      if (now - *slot.sent_at < kRetransmitAfter) return {};
      if (auto resent = services.retransmit(ticket); !resent) return resent;
      slot.sent_at = now;
      return {};
    }
    slot = PendingRequest{};
    // Its answer went when the bridge took a later request; the next read
    // asks again.
    if ((*taken)->superseded) return {};
    coordinator.observation_answered = true;
    coordinator.observation_unavailable = (*taken)->unavailable;
    // An unavailable answer only sets the flag above; the last observation received is kept.
    if (!(*taken)->unavailable) coordinator.observation_answer = std::move(**taken);
    return {};
  }
  if (slot.kind == RequestKind::kRenderDiagnostics) {
    auto taken = services.take_render_diagnostics(ticket);
    if (taken && !*taken) {
      if (now - *slot.sent_at < kRetransmitAfter) return {};
      if (auto resent = services.retransmit(ticket); !resent) return resent;
      slot.sent_at = now;
      return {};
    }
    // An answer that did not read leaves the bridge's request unanswered:
    // given up here, it no longer holds the one slot every request shares.
    if (!taken) services.abandon(ticket);
    slot = PendingRequest{};
    take_render_diagnostics_answer(coordinator, taken);
    return {};
  }
  auto taken = services.take_response(ticket);
  if (!taken) return refuse(taken.error());
  if (!*taken) {
    if (now - *slot.sent_at < kRetransmitAfter) return {};
    if (auto resent = services.retransmit(ticket); !resent) return resent;
    slot.sent_at = now;
    return {};
  }
  const RequestKind kind = slot.kind;
  // Emptied before dispatch, not after, because match_edit may fill the slot again for an edit
  // still waiting, and a later reset would erase that.
  slot = PendingRequest{};
  return dispatch(coordinator, services, kind, ticket, **taken, now);
}

}  // namespace

SessionResult<void> coordinator_pump(EditorCoordinator& coordinator, CoordinatorServices& services,
                                     Instant now) {
  if (auto synced = live_signals_sync(coordinator, services); !synced) {
    return refuse(std::move(synced.error()));
  }
  // Ends the pass before the connection is even compared, so a host change is noticed only after
  // the wind-down.
  if (services.observation_winddown()) return {};
  import_preview_poll(coordinator);
  const std::uint64_t generation = services.connection_generation();
  // Must come before the request slot is read: it discards a request of the old connection, so no
  // answer is looked up for it on the new one.
  host_change(coordinator, generation);
  // Taken after host_change, which sets refresh_requested, so the first pass on a new connection
  // counts as busy.
  const bool busy = coordinator_work_busy(coordinator);
  if (busy || observation_target_new(coordinator, services)) {
    live_signals_cancel(coordinator.live_signals, services);
  }
  if (observation_target_new(coordinator, services)) {
    PendingRequest& slot = coordinator.pending_request;
    // A poll or snapshot gives up the slot to the new selection, but an edit or control batch
    // keeps it, since its answer is still needed.
    if (slot.sent_at && slot.kind != RequestKind::kEdit &&
        slot.kind != RequestKind::kPhysicalControls && services.cancel(slot.ticket)) {
      slot = PendingRequest{};
    }
  }
  if (auto delivered = watch_deliver(coordinator, services); !delivered) return delivered;
  live_signals_pump(coordinator, services, now, busy);
  // The flag is used once: it is cleared here and turned into a snapshot request for schedule.
  if (coordinator.live_signals.sound_changed) {
    coordinator.live_signals.sound_changed = false;
    coordinator.refresh_requested = true;
  }
  // A Live signals request is outstanding, so the editor's own slot is neither read nor filled in
  // this pass.
  if (coordinator.live_signals.request) return {};
  if (auto answered = request_slot(coordinator, services, now); !answered) return answered;
  // Still filled when the answer has not come or when match_edit filled it again; a new request
  // would overwrite that ticket.
  if (coordinator.pending_request.sent_at) return {};
  return schedule(coordinator, services, now, generation);
}

}  // namespace veltrane::plugin
