/*
 * Keeps one live signals client in step with the selection shared by the Watch panes. Pane
 * requests, syncs and deliveries update the shared selection and submit it to the services; the
 * pump then compares the services' current selection with the client's, and either polls the
 * outstanding request or sends the next. Accepted answers extend a packet ring, which the view
 * passes on together with a status. The client has at most one request outstanding, and a failure
 * or a refusal decides whether the pump may send again for the same selection.
 */
#include "app/plugin/editor/signals.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "app/plugin/editor/coordinator.hpp"
#include "core/sound/session/sound_edit_session.hpp"

namespace veltrane::plugin {
namespace {

using editor::EditorSessionError;
using editor::refuse;
using editor::SessionResult;
using Clock = std::chrono::steady_clock;

// Compares by order, so a voice kind must be numbered no higher than kSelectionNote.
bool signals_voice_kind(std::uint8_t kind) noexcept { return kind <= kSelectionNote; }

// The selection the Watch panes share, handed to the controller with the
// pane count (none stops observing once the last pane went).
SessionResult<void> submit_watch_selection(const WatchClients& clients,
                                           CoordinatorServices& services) {
  const auto count = static_cast<std::uint8_t>(clients.clients.size());
  // The count goes first; if it is refused, no selection is submitted.
  if (auto set = services.set_watch_clients(count); !set) return set;
  std::optional<bridge::ObservationProbe> probe;
  if (clients.active && !clients.clients.empty()) probe = clients.selection.probe;
  return services.submit_observation_intent({0, clients.selection.source}, probe);
}

void signals_empty_ring(LiveSignalsClient& client) {
  if (client.ring && !client.ring->empty()) client.ring = nullptr;
}

// Appends the answer's packets of the selected voice, keeping the newest 256.
void signals_append_packets(LiveSignalsClient& client, const bridge::ObservationSnapshot& answer) {
  const bridge::ObservationProbe* probe =
      client.selection.probe ? &*client.selection.probe : nullptr;
  // Counting first leaves the ring untouched when nothing matches. Without a probe the count stays
  // 0, so the function returns before `probe` is dereferenced below.
  std::size_t matching = 0;
  for (const bridge::ObservedPacket& packet : answer.packets) {
    if (probe != nullptr && packet.probe == *probe) ++matching;
  }
  if (matching == 0) return;
  // Builds a new ring instead of appending to the old one, so whoever shares the old one sees it
  // unchanged.
  auto ring = std::make_shared<LiveSignalsRing>();
  const std::size_t held = client.ring ? client.ring->size() : 0;
  const std::size_t total = std::min(held + matching, kLiveSignalsRingPackets);
  ring->reserve(total);
  // With 200 held and 100 matching, the total is 256 and drop is 44: the oldest 44 go, and 156
  // held packets are followed by the 100 new ones.
  const std::size_t drop = held + matching - total;
  if (client.ring) {
    ring->insert(ring->end(),
                 client.ring->begin() + static_cast<std::ptrdiff_t>(std::min(drop, held)),
                 client.ring->end());
  }
  // Applies when the answer alone overfills the ring. With 10 held and 260 matching, drop is 14:
  // all 10 held packets go, and the first 4 matching ones are skipped.
  std::size_t skip = drop > held ? drop - held : 0;
  for (const bridge::ObservedPacket& packet : answer.packets) {
    if (!(packet.probe == *probe)) continue;
    if (skip != 0) {
      --skip;
      continue;
    }
    ring->push_back(packet);
  }
  client.ring = std::move(ring);
}

void signals_accept_answer(LiveSignalsClient& client,
                           const std::shared_ptr<const bridge::ObservationSnapshot>& answer) {
  // Copied, because the reset below destroys the original while its fields are still needed.
  const LiveSignalsRequest request = *client.request;
  const ControllerSelection& selection = client.selection;
  client.request.reset();
  // The answer must echo the request's sequence and fit the selection as it stands now, including
  // an identity the pump may have renewed since sending.
  if (answer->ticket != request.sequence || request.sequence != selection.identity ||
      request.source != selection.source || answer->selection != selection.probe ||
      answer->packets.size() > bridge::kObservationPacketSlots) {
    live_signals_fail(client, kSignalsMismatchText);
    return;
  }
  if (answer->closed) {
    live_signals_fail(client, kSignalsStoppedText);
    return;
  }
  // A restarted stream begins a new history.
  if (client.cursor && !(client.cursor->stream == answer->stream)) signals_empty_ring(client);
  // Replaced only after the stream comparison above, which needs the previous cursor.
  client.cursor =
      LiveSignalsCursor{answer->stream, answer->latest_admitted, answer->token, answer->rate};
  client.source = answer;
  signals_append_packets(client, *answer);
  // An answer without matching packets still counts as showing if earlier packets are held; only
  // an empty history waits for a block.
  client.status = client.ring && !client.ring->empty() ? kSignalsShowing : kSignalsAwaitingBlock;
  client.status_text.clear();
  client.observed = true;
  client.observed_identity = selection.identity;
}

void signals_poll_request(LiveSignalsClient& client, CoordinatorServices& services,
                          Clock::time_point now) {
  const LiveSignalsRequest& request = *client.request;
  auto polled = services.live_signals_poll(request.ticket);
  if (!polled) {
    live_signals_fail(client, editor::fmt_editor_session_error(polled.error()));
    return;
  }
  switch (polled->kind) {
    case LiveSignalsPoll::Kind::pending: {
      // Until the retransmit delay has passed, a pending request is left alone. Each
      // retransmission restarts the delay through sent_at.
      if (now - request.sent_at < kRetransmitAfter) return;
      if (auto resent = services.retransmit(request.ticket); !resent) {
        live_signals_fail(client, editor::fmt_editor_session_error(resent.error()));
        return;
      }
      client.request->sent_at = now;
      return;
    }
    case LiveSignalsPoll::Kind::unavailable:
      // The hold outlasts live_signals_fail, so the pump sends nothing more until the selection's
      // target changes. The empty text makes the view fall back to its general wording.
      client.held = true;
      live_signals_fail(client, {});
      return;
    case LiveSignalsPoll::Kind::superseded:
      // Its answer went when the bridge took a later request; the next
      // request reads again.
      client.request.reset();
      return;
    case LiveSignalsPoll::Kind::refused:
      break;
    case LiveSignalsPoll::Kind::answer:
      if (!polled->snapshot) {
        live_signals_fail(client, kSignalsMismatchText);
        return;
      }
      signals_accept_answer(client, polled->snapshot);
      return;
  }
  switch (polled->refusal) {
    case bridge::EditorRefusal::stale_host:
      // The design the selection was made for is not the host's yet: the
      // coordinator asks for a snapshot, and the selection is sent again
      // against it.
      client.request.reset();
      client.sound_changed = true;
      // Setting this to 0 makes a nonzero identity look unsent, so the pump's next request carries
      // the full selection again.
      client.last_observed_sequence = 0;
      client.ring = nullptr;
      client.status = kSignalsAwaitingDesign;
      client.status_text.clear();
      return;
    case bridge::EditorRefusal::unsupported:
      client.held = true;
      live_signals_fail(client, kUnsupportedRequestText);
      return;
    case bridge::EditorRefusal::rejected:
    case bridge::EditorRefusal::invalid:
      break;
  }
  // A rejected or invalid request is held as well, since sending the same selection again would
  // only repeat it.
  client.held = true;
  std::string text(editor::kAdmissionRejectedPrefix);
  text.append(polled->message);
  live_signals_fail(client, text);
}

}  // namespace

std::uint8_t observation_voice_kind(const bridge::ObservedVoice& voice) noexcept {
  if (std::holds_alternative<bridge::ObservedVoice::Slot>(voice.kind)) return kSelectionSlot;
  if (std::holds_alternative<bridge::ObservedVoice::Identified>(voice.kind)) {
    return kSelectionNote;
  }
  return kSelectionNewest;
}

// Leaves `held`, the cursor and the last source alone. A caller that wants no further requests for
// this selection has to set `held` itself; otherwise the pump may try again.
void live_signals_fail(LiveSignalsClient& client, std::string_view text) {
  client.status = kSignalsFailed;
  client.status_text.assign(text);
  client.observed = false;
  client.request.reset();
  client.ring = nullptr;
}

void live_signals_cancel(LiveSignalsClient& client, CoordinatorServices& services) {
  // The session selection's request is left to run. Otherwise the request is forgotten only if the
  // services accept the cancel; if not, it stays and is polled on.
  if (!client.request || client.selection.kind == kSelectionSession) return;
  if (services.cancel(client.request->ticket)) client.request.reset();
}

void live_signals_reset(LiveSignalsClient& client) { client = LiveSignalsClient{}; }

LiveSignalsView live_signals_view(const EditorCoordinator& coordinator,
                                  CoordinatorServices& services) {
  const LiveSignalsClient& client = coordinator.live_signals;
  LiveSignalsView view;
  view.selection = client.selection;
  view.source = client.source;
  view.ring = client.ring;
  view.panes = &coordinator.watch_clients;
  const ControllerSelection current = services.observation_selection();
  // Until the pump has caught up with a new selection, the client's status belongs to the old one,
  // so a waiting or stopping status is derived from the new kind instead.
  if (!current.same_target(client.selection)) {
    view.status = signals_voice_kind(current.kind) ? kSignalsAwaitingBlock : kSignalsStopping;
  } else {
    view.status = client.status;
  }
  switch (view.status) {
    case kSignalsAudioStopped:
      view.status_text = kAudioStoppedText;
      break;
    case kSignalsOff:
      view.status_text = kObservationOffText;
      break;
    case kSignalsAwaitingDesign:
      view.status_text = kAwaitingDesignText;
      break;
    case kSignalsAwaitingBlock:
      view.status_text = kAwaitingBlockText;
      break;
    case kSignalsFailed:
      view.status_text = client.status_text.empty() && current.same_target(client.selection)
                             ? std::string_view(kSignalsUnavailableText)
                             : std::string_view(client.status_text);
      break;
    case kSignalsStopping:
      view.status_text = kAwaitingStopText;
      break;
    default:
      break;
  }
  return view;
}

SessionResult<std::vector<std::uint64_t>> live_signals_sync(EditorCoordinator& coordinator,
                                                            CoordinatorServices& services) {
  services.clear_editor_pass_request();
  // A gesture of a view that went can never end.
  if (const auto& gesture = coordinator.private_gesture;
      gesture && !gesture->finished && !services.gesture_token_listed(gesture->token)) {
    coordinator.private_gesture.reset();
  }
  std::optional<std::vector<std::uint64_t>> live = services.live_panes();
  // No list means the live panes are unknown, so the known clients are kept. An empty list is
  // different: it retains no pane.
  if (!live) return coordinator.watch_clients.clients;
  auto changed = watch_clients_retain(coordinator.watch_clients, *live);
  if (!changed) return refuse(std::move(changed.error()));
  // Submits only when a pane was dropped, so a sync that changes nothing causes no new intent.
  if (*changed) {
    if (auto submitted = submit_watch_selection(coordinator.watch_clients, services); !submitted) {
      return refuse(std::move(submitted.error()));
    }
  }
  return std::move(*live);
}

SessionResult<void> watch_request(EditorCoordinator& coordinator, CoordinatorServices& services,
                                  const WatchRequest& request) {
  auto live = live_signals_sync(coordinator, services);
  if (!live) return refuse(std::move(live.error()));
  // Opening without a selection asks for nothing beyond the sync above. Past this line, an open
  // request has a selection.
  if (!request.selection && request.open) return {};
  // A request from a pane that has already gone succeeds without effect, so it cannot bring the
  // pane back. The check is passed over when no pane list is available.
  if (services.live_panes() && std::find(live->begin(), live->end(), request.pane) == live->end()) {
    return {};
  }
  if (request.open && request.selection && request.selection->probe) {
    const WatchSelection& selection = *request.selection;
    if (selection.track != 0) return refuse(kOneSynthesisTrackText);
    if (!coordinator.coherent_observation || !coordinator.session) {
      return refuse(kWaitingForSourceText);
    }
    const synth::Patch patch = sound::program_patch(*coordinator.session->sound.current.patch());
    for (const synth::ProbeTarget& tap : selection.probe->taps) {
      // Unused tap positions are skipped; a single missing tap among the others refuses the whole
      // request as stale.
      if (std::holds_alternative<synth::ProbeTarget::None>(tap.target)) continue;
      if (!watch_tap_exists(patch, tap)) return refuse(EditorSessionError::stale());
    }
  } else if (request.open && !coordinator.coherent_observation) {
    return refuse(kWaitingForSourceText);
  }
  // Closing requests arrive here without the observation and tap checks, so a pane can be closed
  // while the host document is still awaited.
  auto changed = watch_client_set(coordinator.watch_clients, request);
  if (!changed) return refuse(std::move(changed.error()));
  return submit_watch_selection(coordinator.watch_clients, services);
}

SessionResult<void> watch_deliver(EditorCoordinator& coordinator, CoordinatorServices& services) {
  if (!coordinator.coherent_observation || !coordinator.session) return {};
  const editor::HostDocument& observed = coordinator.coherent_observation->document;
  const editor::EditorSession& session = *coordinator.session;
  // Taps are revalidated against the session's patch, which is meaningful to the host only when
  // both agree on session and authoring revision. Until then this succeeds without submitting.
  if (!(observed.session == session.host.session) ||
      !(observed.authoring == session.host.authoring)) {
    return {};
  }
  WatchClients& clients = coordinator.watch_clients;
  bool changed = false;
  if (clients.active && clients.selection.probe) {
    const synth::Patch patch = sound::program_patch(*session.sound.current.patch());
    auto revised = watch_selection_revalidate(clients, patch);
    if (!revised) return refuse(std::move(revised.error()));
    changed = *revised;
  }
  // A revised selection is submitted even with no pane left; without panes or a revision there is
  // nothing to tell the services.
  if (clients.clients.empty() && !changed) return {};
  return submit_watch_selection(clients, services);
}

// One pass does one thing at most: it serves a stop, polls, or sends. The caller's `now` drives
// both the retransmit delay and the spacing of requests.
void live_signals_pump(EditorCoordinator& coordinator, CoordinatorServices& services,
                       Clock::time_point now, bool coordinator_busy) {
  LiveSignalsClient& client = coordinator.live_signals;
  const ControllerSelection current = services.observation_selection();
  if (!current.same_target(client.selection)) {
    // Another selection: the old request's answer is of no use any more.
    if (client.request) (void)services.cancel(client.request->ticket);
    client.selection = current;
    client.observed = false;
    client.request.reset();
    // A new target lifts the hold a refusal left behind. The time of the last request is kept, so
    // switching selections quickly does not get round the request interval.
    client.held = false;
    client.ring = nullptr;
    client.source = nullptr;
    client.cursor.reset();
    client.status = signals_voice_kind(current.kind) ? kSignalsAwaitingBlock : kSignalsStopping;
    client.status_text.clear();
  } else {
    // The same target under a new identity keeps its ring and status, but the changed identity
    // makes the next request carry the selection again.
    client.selection.identity = current.identity;
  }
  if (current.kind == kSelectionSession) {
    // The controller's own stop request serves it; a pass gets here only
    // once that is no longer winding down.
    client.observed = true;
    client.observed_identity = current.identity;
    client.status = kSignalsOff;
    return;
  }
  if (client.request) {
    signals_poll_request(client, services, now);
    // Even when the poll has just settled the request, the next one waits for a later pass, which
    // keeps a single request outstanding.
    return;
  }
  if (!signals_voice_kind(current.kind) || coordinator_busy || client.held) return;
  // The coordinator's own request and a pending stop go ahead of a new observation request.
  if (coordinator.pending_request.sent_at || services.observation_stop_pending()) return;
  if (client.last_request_at && now - *client.last_request_at < kObservationInterval) return;
  if (!coordinator.coherent_observation) return;
  bridge::ObservationIntent intent;
  // With identity 6 and last sequence 5 the intent carries the full selection; once 6 has been
  // sent, later requests go out with the default intent.
  if (current.identity != client.last_observed_sequence) {
    intent.kind = bridge::ObservationIntent::Observe{
        coordinator.coherent_observation->status.latest_admitted, current.identity, current.probe};
  }
  auto sent = services.live_signals_send(intent);
  // A failed send records neither time nor sequence, so a later pass builds the same intent again.
  if (!sent) {
    live_signals_fail(client, editor::fmt_editor_session_error(sent.error()));
    return;
  }
  client.request = LiveSignalsRequest{now, *sent, current.source, current.identity};
  client.last_request_at = now;
  client.last_observed_sequence = current.identity;
}

}  // namespace veltrane::plugin
