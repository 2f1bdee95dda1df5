#include "app/plugin/editor/coordinator.hpp"

#include <string>
#include <utility>
#include <variant>

#include "app/plugin/bridge/codec/editor_session_wire.hpp"
#include "app/plugin/editor/send_prepared_edit.hpp"
#include "engine/editor/receipts.hpp"

namespace veltrane::plugin {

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
         coordinator.import_preview.pending || !coordinator.pending_physical_controls.empty() ||
         coordinator.physical_batch_in_flight || coordinator.last_status_at ||
         coordinator.last_observation_at;
}

}  // namespace veltrane::plugin

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;

bool at_least(Instant now, const std::optional<Instant>& since, Instant::duration interval) {
  return !since || now - *since >= interval;
}

// Drops the control work that a refused or mismatched answer leaves in doubt.
void drop_pending_work(EditorCoordinator& coordinator) {
  coordinator.physical_batch_in_flight.reset();
  coordinator.private_gesture.reset();
  coordinator.refresh_requested = true;
}

void drop_batch_and_gesture(EditorCoordinator& coordinator) {
  coordinator.physical_batch_in_flight.reset();
  coordinator.private_gesture.reset();
}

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

void host_change(EditorCoordinator& coordinator, std::uint64_t generation) {
  if (generation == coordinator.connection_generation) return;
  coordinator.connection_generation = generation;
  coordinator.pending_request = PendingRequest{};
  coordinator.pending_physical_controls.clear();
  drop_batch_and_gesture(coordinator);
  coordinator.observation_answer.reset();
  coordinator.observation_unavailable = false;
  coordinator.last_observation_at.reset();
  coordinator.next_poll_not_before.reset();
  coordinator.observation_answered = false;
  coordinator.status_answered = false;
  coordinator.live_signals = LiveSignalsState{};
  coordinator.refresh_requested = true;
  if (coordinator.in_flight_edit) coordinator.status_text = std::string(kHostChangedText);
}

SessionResult<void> first_session(EditorCoordinator& coordinator, CoordinatorServices& services,
                                  const editor::HostSnapshot& snapshot) {
  auto opened = editor::editor_session_open(snapshot, kSessionHistoryEntries, kSessionHistoryBytes,
                                            services.resources(), std::nullopt);
  if (!opened) return refuse(opened.error());
  coordinator.session = std::move(*opened);
  coordinator.status_text = std::string(kFirstSessionText);
  return {};
}

// A reload: the pending edit reconciled with what the host actually holds,
// or the session reset to it.
SessionResult<void> reload(EditorCoordinator& coordinator, const editor::HostSnapshot& snapshot) {
  if (coordinator.in_flight_edit) {
    if (!coordinator.session) return refuse(kMissingSessionText);
    auto reconciled =
        editor::pending_edit_reconcile(*coordinator.session, *coordinator.in_flight_edit, snapshot);
    if (!reconciled) {
      if (reconciled.error().kind != EditorSessionError::Kind::StaleHost) return reconciled;
      // A host that moved on cannot take the edit back: it is dropped and
      // the session follows the host, as a reload without an edit does.
      // Kept, the reload and the edit would fail on every snapshot alike.
      coordinator.in_flight_edit.reset();
      if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
        coordinator.reload_requested = false;
        return reset;
      }
    }
    coordinator.in_flight_edit.reset();
  } else if (coordinator.session) {
    if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
      return reset;
    }
  }
  coordinator.reload_requested = false;
  coordinator.status_text = std::string(kReloadedText);
  return {};
}

bool nothing_pending(const EditorCoordinator& coordinator) {
  return !coordinator.in_flight_edit && !coordinator.queued_edit &&
         coordinator.pending_physical_controls.empty() && !coordinator.physical_batch_in_flight &&
         !coordinator.private_gesture && coordinator.session &&
         !editor::has_pending_edit(*coordinator.session) && !coordinator.session->awaiting_render;
}

SessionResult<void> apply_snapshot(EditorCoordinator& coordinator, CoordinatorServices& services,
                                   RequestKind kind, const editor::HostSnapshot& snapshot) {
  if (kind == RequestKind::kFencedSnapshot && !snapshot.fence) {
    drop_batch_and_gesture(coordinator);
    return refuse(kFenceOmittedText);
  }
  if (auto valid = editor::observation_and_state_validate(snapshot); !valid) {
    drop_batch_and_gesture(coordinator);
    return valid;
  }
  if (coordinator.reload_requested) {
    if (auto reloaded = reload(coordinator, snapshot); !reloaded) return reloaded;
  }
  if (nothing_pending(coordinator) &&
      (!(snapshot.document.session == coordinator.session->host.session) ||
       !(snapshot.document.authoring == coordinator.session->host.authoring))) {
    if (auto reset = editor::editor_session_reload(*coordinator.session, snapshot); !reset) {
      return reset;
    }
    ++coordinator.change_counter;
    coordinator.status_text = std::string(kDifferentSoundText);
  }
  if (!coordinator.session) {
    if (auto opened = first_session(coordinator, services, snapshot); !opened) return opened;
  }
  coordinator.coherent_observation = snapshot;
  coordinator.refresh_requested = coordinator.physical_batch_in_flight.has_value();
  return {};
}

SessionResult<void> apply_status(EditorCoordinator& coordinator,
                                 const synth_host::SessionStatus& status) {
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

SessionResult<void> match_edit(EditorCoordinator& coordinator, CoordinatorServices& services,
                               const bridge::RequestTicket& ticket,
                               const bridge::EditorOutcome& outcome, Instant now) {
  if (!coordinator.session) return refuse(kMissingSessionText);
  if (!coordinator.in_flight_edit) return refuse(kMissingEditText);
  editor::EditorSession& session = *coordinator.session;
  const auto document_before = session.host.session;
  const auto authoring_before = session.host.authoring;
  auto matched = editor::editor_response_match(
      session, *coordinator.in_flight_edit, bridge::editor_response_from_outcome(ticket, outcome));
  if (!editor::has_pending_edit(session)) coordinator.in_flight_edit.reset();
  if (matched) {
    std::string_view sentence = kAwaitingRenderText;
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
    ++coordinator.change_counter;
    return refuse(matched.error());
  }
  // Reading an answer does not remove it: re-arming on this request's own
  // answer would fail on it again forever. Only another request's answer
  // leaves the real one still to come.
  const bool other_request = matched.error().kind == EditorSessionError::Kind::Fixed &&
                             matched.error().text == editor::kOtherRequestText;
  if (other_request) {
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
  coordinator.status_text =
      fmt_editor_session_error(matched.error()) + " " + std::string(kReconcileText);
  return refuse(matched.error());
}

SessionResult<void> dispatch(EditorCoordinator& coordinator, CoordinatorServices& services,
                             RequestKind kind, const bridge::RequestTicket& ticket,
                             const bridge::EditorOutcome& outcome, Instant now) {
  using Outcome = bridge::EditorOutcome;
  if (kind == RequestKind::kStatus) coordinator.status_answered = true;
  if (kind == RequestKind::kEdit) return match_edit(coordinator, services, ticket, outcome, now);
  const bool snapshot_kind = kind == RequestKind::kSnapshot || kind == RequestKind::kFencedSnapshot;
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
      return apply_snapshot(coordinator, services, kind, answer->snapshot);
    }
  } else if (kind == RequestKind::kFencedSnapshot) {
    if (const auto* answer = std::get_if<Outcome::SnapshotFenced>(&outcome.kind)) {
      return apply_snapshot(coordinator, services, kind, answer->snapshot);
    }
  } else if (kind == RequestKind::kRenderStatus || kind == RequestKind::kStatus) {
    if (const auto* answer = std::get_if<Outcome::Status>(&outcome.kind)) {
      return apply_status(coordinator, answer->status);
    }
    return refuse(kMismatchText);
  } else if (kind == RequestKind::kPhysicalControls) {
    if (std::holds_alternative<Outcome::UnboundControlsAccepted>(outcome.kind) ||
        std::holds_alternative<Outcome::UnboundControlsFencedAccepted>(outcome.kind)) {
      coordinator.refresh_requested = true;
      return {};
    }
  }
  drop_batch_and_gesture(coordinator);
  return refuse(kMismatchText);
}

SessionResult<void> send(EditorCoordinator& coordinator, CoordinatorServices& services,
                         RequestKind kind, bridge::RequestWire request, Instant now) {
  auto ticket = services.submit(request, nullptr);
  if (!ticket) return refuse(ticket.error());
  coordinator.pending_request = PendingRequest{now, *ticket, kind};
  return {};
}

SessionResult<void> schedule(EditorCoordinator& coordinator, CoordinatorServices& services,
                             Instant now, std::uint64_t generation) {
  if (coordinator.in_flight_edit) {
    // An uncertain edit waits for a reload.
    if (coordinator.in_flight_generation != generation) return {};
    if (!coordinator.session) return refuse(kMissingSessionText);
    std::optional<bridge::RequestTicket> sent_ticket;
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
  if (coordinator.refresh_requested || !coordinator.session || coordinator.reload_requested) {
    if (coordinator.physical_batch_in_flight) {
      return send(coordinator, services, RequestKind::kFencedSnapshot,
                  {bridge::RequestWire::SnapshotFenced{}}, now);
    }
    return send(coordinator, services, RequestKind::kSnapshot, {bridge::RequestWire::Snapshot{}},
                now);
  }
  if (!coordinator.pending_physical_controls.empty()) {
    // Batches of private controls are not sent yet.
    return refuse(EditorSessionError{EditorSessionError::Kind::Unsupported, {}});
  }
  if (coordinator.session->awaiting_render) {
    if (!at_least(now, coordinator.last_render_status_at, kRenderStatusInterval)) return {};
    coordinator.last_render_status_at = now;
    return send(coordinator, services, RequestKind::kRenderStatus, {bridge::RequestWire::Status{}},
                now);
  }
  if (coordinator.requests_suspended || coordinator.observation_answered ||
      coordinator.status_answered ||
      (coordinator.next_poll_not_before && now < *coordinator.next_poll_not_before)) {
    return {};
  }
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

SessionResult<void> request_slot(EditorCoordinator& coordinator, CoordinatorServices& services,
                                 Instant now) {
  PendingRequest& slot = coordinator.pending_request;
  if (!slot.sent_at) return {};
  const bridge::RequestTicket ticket = slot.ticket;
  if (slot.kind == RequestKind::kObservation) {
    auto taken = services.take_observation(ticket);
    if (!taken) return refuse(taken.error());
    if (!*taken) {
      if (now - *slot.sent_at < kRetransmitAfter) return {};
      if (auto resent = services.retransmit(ticket); !resent) return resent;
      slot.sent_at = now;
      return {};
    }
    slot = PendingRequest{};
    coordinator.observation_answered = true;
    coordinator.observation_unavailable = (*taken)->unavailable;
    if (!(*taken)->unavailable) coordinator.observation_answer = std::move(**taken);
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
  slot = PendingRequest{};
  return dispatch(coordinator, services, kind, ticket, **taken, now);
}

}  // namespace

SessionResult<void> coordinator_pump(EditorCoordinator& coordinator, CoordinatorServices& services,
                                     Instant now) {
  const std::uint64_t generation = services.connection_generation();
  host_change(coordinator, generation);
  if (auto answered = request_slot(coordinator, services, now); !answered) return answered;
  if (coordinator.pending_request.sent_at) return {};
  return schedule(coordinator, services, now, generation);
}

}  // namespace veltrane::plugin
