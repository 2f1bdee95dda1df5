/*
 * Keeps an editor session in step with the host: it opens, reloads and resets sessions, holds at
 * most one pending edit and turns host snapshots into images. pending_edit_begin issues a ticket,
 * and later calls must present it to reach the edit. Snapshots pass through host_snapshot_accept,
 * which checks revisions and rate before building an image. Opening, reloading and reconciling all
 * start a new sound history, while the allocation counters carry over from the session before.
 * session_status_acknowledge closes the cycle once the host has rendered an adopted revision.
 */
#include "engine/editor/session.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "core/synth_host/host_state/allocation_tracker.hpp"
#include "core/synth_host/host_state/allocations.hpp"
#include "core/synth_host/host_state/prepare.hpp"
#include "core/synth_host/host_state/validation.hpp"

namespace veltrane::editor {
namespace {

// Used only for its verdict: the three revisions must be able to form a status together, and the
// status built from them is thrown away.
SessionResult<void> status_coherent(const SessionStatus& status) {
  auto coherent = synth_host::session_status_new(status.latest_admitted, status.installed,
                                                 status.last_rendered);
  if (!coherent) return refuse(EditorSessionError::host(coherent.error()));
  return {};
}

// A new sound editing session over the image's sound, counting from the
// image's allocation history merged with `counters`.
SessionResult<sound::SoundEditSession> sound_session_for(const HostImage& image,
                                                         const sound::Reservations& counters,
                                                         std::uint64_t max_entries,
                                                         std::uint64_t max_bytes,
                                                         const ResourceHandle& resources) {
  // Merges into a copy because the caller goes on to store the same image as session.host.
  sound::Reservations reservations = image.tracker;
  sound::merge_reservations(reservations, counters);
  auto opened = sound::open_sound_edit_session_in_pool(image.sound, max_entries, max_bytes,
                                                       reservations, resources);
  if (!opened) return refuse(EditorSessionError::sound(opened.error()));
  return std::move(*opened);
}

}  // namespace

EditorSessionError EditorSessionError::host(const synth_host::HostError& error) {
  return {Kind::HostState, synth_host::host_error_text(error)};
}

EditorSessionError EditorSessionError::sound(const sound::AuthoringError& error) {
  return {Kind::SoundEditing, sound::fmt_authoring_error(error)};
}

// Three kinds carry their full text, a rejection adds a fixed prefix to the host's reason, and the
// others have fixed wording. Unsupported leaves the switch for the final return.
std::string fmt_editor_session_error(const EditorSessionError& error) {
  using Kind = EditorSessionError::Kind;
  switch (error.kind) {
    case Kind::HostState:
    case Kind::SoundEditing:
    case Kind::Fixed:
      return error.text;
    case Kind::StaleHost:
      return std::string(kStaleHostText);
    case Kind::IdentitiesExhausted:
      return std::string(kIdentitiesExhaustedText);
    case Kind::AdmissionRejected:
      return std::string(kAdmissionRejectedPrefix) + error.text;
    case Kind::AdmissionPending:
      return std::string(kAdmissionPendingText);
    case Kind::Unsupported:
      break;
  }
  return std::string(kUnsupportedText);
}

// Skips empty slots, so positions in the result are not slot numbers: slots holding A, nothing and
// B give A, B, just as A, B and nothing do. Callers that care about slots must compare
// state.bindings too.
std::vector<Target> exposed_targets(const synth_host::State& state) {
  std::vector<Target> targets;
  for (const auto& binding : state.bindings) {
    if (binding) targets.push_back(*binding);
  }
  return targets;
}

// True for automatic new targets and for an explicit list that is empty. Any other mode counts as
// a change, even one that would lead to the same bindings.
bool bindings_request_is_unchanged(const BindingsRequest& request) noexcept {
  if (std::holds_alternative<BindingsRequest::AutomaticNewTargets>(request.mode)) return true;
  const auto* listed = std::get_if<BindingsRequest::Explicit>(&request.mode);
  return listed != nullptr && listed->targets.empty();
}

// --- Pending edit ------------------------------------------------------------

bool has_pending_edit(const EditorSession& session) noexcept { return session.pending.has_value(); }

// The gate for every use of a ticket. The pointer refers into session.pending and is valid only
// until that edit is replaced or reset.
SessionResult<PendingEdit*> pending_edit_check(EditorSession& session,
                                               const PreparedTicket& ticket) {
  // The token tells sessions apart and also the periods between resets: editor_session_reset makes
  // a new one, so an old ticket fails here even if its number has come round again.
  if (ticket.token != session.token) return refuse(EditorSessionError::fixed(kForeignTicketText));
  if (!session.pending || session.pending->number != ticket.number) {
    return refuse(EditorSessionError::fixed(kNoLongerPendingText));
  }
  return &*session.pending;
}

// Replaces any earlier pending edit without asking; its ticket then fails on the number. Callers
// that must not lose an edit have to look at has_pending_edit first.
SessionResult<PreparedTicket> pending_edit_begin(
    EditorSession& session, HostImage image, SessionStatus base_status,
    std::optional<synth_host::PrivateControlFence> fence, EditorRequest request,
    PreparedHistoryStep step) {
  // Tested before the reset, so running out of numbers leaves the present edit in place. It also
  // keeps the increment below from passing the last number.
  if (session.next_edit == kLastNumber) {
    return refuse(EditorSessionError{EditorSessionError::Kind::IdentitiesExhausted, {}});
  }
  session.pending.reset();
  // Captures the sound revision and reservations as they are now. editor_response_match compares
  // them again and refuses the answer if either has changed in between.
  session.pending.emplace(PendingEdit{std::nullopt, std::move(image), base_status, fence,
                                      std::move(step), std::move(request), session.next_edit,
                                      session.sound.revision, session.sound.reservations});
  const std::uint64_t number = session.next_edit;
  session.next_edit += 1;
  return PreparedTicket{session.token, number};
}

// An empty optional means the ticket is valid but nothing has been sent; an error means the ticket
// itself no longer applies.
SessionResult<std::optional<RequestId>> pending_edit_send_state(EditorSession& session,
                                                                const PreparedTicket& ticket) {
  auto pending = pending_edit_check(session, ticket);
  if (!pending) return refuse(std::move(pending.error()));
  return (*pending)->sent;
}

// Gives the candidate for Admit and Import. A reservation has none, which is a success with an
// empty optional rather than an error.
SessionResult<std::optional<sound::SealedSoundDocument>> pending_edit_candidate(
    EditorSession& session, const PreparedTicket& ticket) {
  auto pending = pending_edit_check(session, ticket);
  if (!pending) return refuse(std::move(pending.error()));
  const auto& kind = (*pending)->request.kind;
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&kind)) return {admit->candidate};
  if (const auto* import = std::get_if<EditorRequest::Import>(&kind)) return {import->candidate};
  return std::optional<sound::SealedSoundDocument>{};
}

SessionResult<void> pending_edit_mark_sent(EditorSession& session, const PreparedTicket& ticket,
                                           const RequestId& id) {
  // Until this has run, editor_response_match refuses every response for the edit. Marking again
  // replaces the id, so only the latest request can be answered.
  auto pending = pending_edit_check(session, ticket);
  if (!pending) return refuse(std::move(pending.error()));
  (*pending)->sent = id;
  return {};
}

// --- Snapshots -----------------------------------------------------------------

SessionResult<void> observed_host_rate_validate(const HostSnapshot& snapshot) {
  // A missing rate is accepted. The finite test is needed because NaN compares false against both
  // bounds and would pass. 8000 and 384000 are themselves allowed; 7999 is not.
  if (snapshot.sample_rate &&
      (!std::isfinite(*snapshot.sample_rate) || *snapshot.sample_rate < 8000.0 ||
       *snapshot.sample_rate > 384000.0)) {
    return refuse(EditorSessionError::fixed(kInvalidRateText));
  }
  if (auto coherent = status_coherent(snapshot.status); !coherent) return coherent;
  const HostDocument& document = snapshot.document;
  // The snapshot must describe a single moment: its document is the latest admitted one, both
  // revisions have the same owner, and a fence, if present, belongs to the same session revision.
  // Otherwise the parts were read at different times, and the snapshot is stale.
  if (document.session != snapshot.status.latest_admitted ||
      document.authoring.owner != document.session.owner ||
      (snapshot.fence && snapshot.fence->session != document.session)) {
    return refuse(EditorSessionError::stale());
  }
  return {};
}

// Validates a snapshot without building an image. The checks on rate and revisions come first, so
// the state is examined only for a coherent snapshot.
SessionResult<void> observation_and_state_validate(const HostSnapshot& snapshot) {
  if (auto observed = observed_host_rate_validate(snapshot); !observed) return observed;
  if (auto valid = synth_host::host_state_validate(snapshot.document.state); !valid) {
    return refuse(EditorSessionError::host(valid.error()));
  }
  return {};
}

// The common way from a snapshot to an image. The session itself is not involved, so a caller can
// still drop the result without undoing anything.
SessionResult<HostImage> host_snapshot_accept(
    const HostSnapshot& snapshot, const std::optional<sound::SealedSoundDocument>& sound,
    const ResourceHandle& resources) {
  if (auto observed = observed_host_rate_validate(snapshot); !observed) {
    return refuse(std::move(observed.error()));
  }
  auto image = host_image_build(snapshot.document.state, sound, resources);
  if (!image) return refuse(EditorSessionError::host(image.error()));
  // host_image_build knows only the state; without these two lines the revision comparisons made
  // later against session.host would have nothing to go by.
  image->session = snapshot.document.session;
  image->authoring = snapshot.document.authoring;
  return std::move(*image);
}

SessionResult<HostImage> host_snapshot_check_current(const EditorSession& session,
                                                     const HostSnapshot& snapshot) {
  const HostDocument& document = snapshot.document;
  // Requires equality, so a snapshot newer than the session is as stale here as an older one.
  // pending_edit_reconcile is the one that accepts newer revisions.
  if (document.session != session.host.session || document.authoring != session.host.authoring ||
      document.state.new_target_policy != session.host.validated.state.new_target_policy) {
    return refuse(EditorSessionError::stale());
  }
  return host_snapshot_accept(snapshot, session.host.sound, session.resources);
}

// Settles a pending edit from a snapshot instead of a response. On success the session restarts
// from what the host holds, and the pending edit and local histories are gone; on failure
// everything stays, including the edit.
SessionResult<void> pending_edit_reconcile(EditorSession& session, const PreparedTicket& ticket,
                                           const HostSnapshot& snapshot) {
  auto pending = pending_edit_check(session, ticket);
  if (!pending) return refuse(std::move(pending.error()));
  // The host holds the candidate only when its document is the candidate's
  // byte for byte: a host still playing the old values does not.
  sound::SealedSoundDocument expected = session.host.sound;
  const auto& kind = (*pending)->request.kind;
  // Stays null for a reservation, which proposes no sound; the session's present sound is then the
  // expected one.
  const sound::SealedSoundDocument* candidate = nullptr;
  if (const auto* admit = std::get_if<EditorRequest::Admit>(&kind)) candidate = &admit->candidate;
  if (const auto* import = std::get_if<EditorRequest::Import>(&kind)) {
    candidate = &import->candidate;
  }
  if (candidate != nullptr) {
    auto identity = host_state_sound_identity(snapshot.document.state);
    if (identity && *identity == candidate->identity()) expected = *candidate;
  }
  auto image = host_snapshot_accept(snapshot, expected, session.resources);
  if (!image) return refuse(std::move(image.error()));
  const SessionRevision& latest = snapshot.status.latest_admitted;
  // The host may have stood still or moved on, but not back. With the session at number 12, a
  // snapshot at 12 or 15 passes and one at 11 is stale. The authoring number follows the same
  // rule.
  if (latest.owner != session.host.session.owner || latest.number < session.host.session.number ||
      image->authoring.number < session.host.authoring.number) {
    return refuse(EditorSessionError::stale());
  }
  return editor_session_reset(session, std::move(*image));
}

// --- Opening and reset ---------------------------------------------------------

SessionResult<EditorSession> editor_session_open(
    const HostSnapshot& snapshot, std::uint64_t max_entries, std::uint64_t max_bytes,
    ResourceHandle resources, const std::optional<sound::SealedSoundDocument>& host_sound) {
  auto image = host_snapshot_accept(snapshot, host_sound, resources);
  if (!image) return refuse(std::move(image.error()));
  // There is no earlier session to carry counters from, so only the defaults are merged with the
  // image's own history.
  auto sound =
      sound_session_for(*image, sound::default_reservations(), max_entries, max_bytes, resources);
  if (!sound) return refuse(std::move(sound.error()));
  // `resources` is moved only here because the two steps above still need it. Edit numbers start
  // at 1, as they do after a reset.
  return EditorSession{std::move(*image),
                       std::nullopt,
                       std::nullopt,
                       std::move(*sound),
                       ExposureHistory{{}, {}, max_entries, max_bytes},
                       {},
                       std::make_shared<const SessionTokenTag>(),
                       std::move(resources),
                       max_entries,
                       max_bytes,
                       1};
}

SessionResult<void> editor_session_reload(EditorSession& session, const HostSnapshot& snapshot) {
  // A reload would discard the pending edit and its ticket, so it is refused.
  // pending_edit_reconcile is the way to restart while an edit is pending.
  if (session.pending)
    return refuse(EditorSessionError{EditorSessionError::Kind::AdmissionPending, {}});
  auto image = host_snapshot_accept(snapshot, session.host.sound, session.resources);
  if (!image) return refuse(std::move(image.error()));
  return editor_session_reset(session, std::move(*image));
}

// Restarts the session from an image, keeping only its limits, its resources and the counters of
// allocations already made. Undo, redo, exposure and binding histories are all emptied.
SessionResult<void> editor_session_reset(EditorSession& session, HostImage image) {
  // No identity handed out before is handed out again.
  auto sound = sound_session_for(image, session.sound.reservations, session.max_entries,
                                 session.max_bytes, session.resources);
  // The only step that can be refused comes before the first assignment, so a failed reset leaves
  // the session as it was.
  if (!sound) return refuse(std::move(sound.error()));
  session.sound = std::move(*sound);
  session.host = std::move(image);
  session.awaiting_render.reset();
  // Must go with the restart of the numbering: with the old token, a ticket numbered 1 from before
  // the reset would match the first new edit.
  session.token = std::make_shared<const SessionTokenTag>();
  session.next_edit = 1;
  session.pending.reset();
  session.exposure.undo.clear();
  session.exposure.redo.clear();
  // These entries are found by keys of the sound history that has just been replaced.
  session.bindings.clear();
  return {};
}

// Returns true only for the call that ends the wait; with nothing awaited, the answer is false.
SessionResult<bool> session_status_acknowledge(EditorSession& session,
                                               const SessionStatus& status) {
  if (auto coherent = status_coherent(status); !coherent)
    return refuse(std::move(coherent.error()));
  if (!session.awaiting_render) return false;
  const SessionRevision& awaited = *session.awaiting_render;
  // The revision must be admitted, installed and rendered. With 13 awaited, a status of admitted
  // 13, installed 13 and rendered 12 keeps the wait, as does one with nothing rendered yet.
  if (status.latest_admitted == awaited && status.installed == awaited && status.last_rendered &&
      *status.last_rendered == awaited) {
    // `awaited` refers into this optional and must not be read after the reset.
    session.awaiting_render.reset();
    return true;
  }
  return false;
}

}  // namespace veltrane::editor
