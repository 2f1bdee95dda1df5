/*
 * Moves timed MIDI messages from an open port into the audio schedule and makes sure held notes
 * are released between two connections. A connect request first disconnects, which starts a
 * release on the binding, and then leaves the port id pending. Each pump pass advances that
 * release, opens the pending port once the release is idle, and then schedules messages until a
 * limit, an empty read or an error stops it. The session struct carries all state between calls
 * and has no lock of its own, so calls on it must not overlap.
 */
#include "engine/midi/midi_input_session.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "core/base/numeric.hpp"

namespace veltrane::engine {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kReleasingPreviousText = "Releasing previous MIDI input";
constexpr std::string_view kUserDisconnectText = "MIDI disconnected; releasing notes";
constexpr std::string_view kNotReadyText = "Enable MIDI and start audio before connecting";
constexpr std::string_view kRefreshedText = "MIDI ports refreshed";
constexpr std::string_view kIdentitiesExhaustedText = "MIDI connection identities exhausted";
constexpr std::string_view kOverflowText = "MIDI input overflow; disconnected, releasing notes";
constexpr std::string_view kPortGoneText = "MIDI port disappeared; disconnected, releasing notes";
constexpr std::string_view kClosedText = "MIDI input closed";
constexpr std::string_view kBoundAlreadyText = "Stop previous audio stream before binding MIDI";
constexpr std::string_view kAudioStoppedBeforeReleaseText =
    "Audio stopped before releasing MIDI input";

using Release = MidiReleaseState;

bool release_idle(const MidiSchedulerBinding& binding) {
  return std::holds_alternative<Release::Idle>(binding.release.state);
}

std::string timing_failed(std::string_view error) {
  return "MIDI timing failed: " + std::string(error) + "; disconnected, releasing notes";
}

// Refusals after which the event stays in the look-ahead for a later pass:
// the clock or the schedule is only momentarily unable to take it.
bool retry_later(const synth::MidiSchedulingError& error) {
  using Kind = synth::MidiSchedulingError::Kind;
  using Clock = audio_device::FrameClockError;
  // Kinds not listed here count as permanent, and the pump answers them by disconnecting the port.
  switch (error.kind) {
    case Kind::ArrivalAfterNow:
      return true;
    case Kind::FrameClock:
      return error.frame_clock == Clock::NotReady || error.frame_clock == Clock::Busy ||
             error.frame_clock == Clock::PlaybackUnavailable ||
             error.frame_clock == Clock::StaleObservation ||
             error.frame_clock == Clock::FutureObservation;
    case Kind::Schedule:
      return error.schedule == synth::ScheduledCommandError::QueueFull ||
             error.schedule == synth::ScheduledCommandError::ProducerBusy;
    default:
      return false;
  }
}

// Starts the release from the beginning even if one was under way, and tries the first steps at
// once. An error is stored as Failed, so every later advance returns the same text until a new
// release begins or the binding goes away.
void begin_release(MidiSchedulerBinding& binding) {
  binding.release.state = Release::Requested{};
  if (auto advanced = advance_midi_release(binding); !advanced) {
    binding.release.state = Release::Failed{std::move(advanced.error())};
  }
}

tl::expected<void, std::string> pump(MidiInputSession& session,
                                     std::optional<base::HostInstant> given_now,
                                     std::uint64_t max_messages) {
  // Overflow is handled before the binding is checked, so the port is closed even when no audio
  // stream is bound.
  if (session.reader && session.reader->shared->overflow.load(std::memory_order_acquire)) {
    disconnect_midi_input(session, kOverflowText);
  }
  if (!session.binding) return {};
  auto ready = advance_midi_release(*session.binding);
  if (!ready) return tl::unexpected(std::move(ready.error()));
  // Until the release is idle nothing is read or opened, so no new note can be scheduled ahead of
  // the reset that ends the old ones.
  session.release_pending = !*ready;
  if (!*ready) return {};
  open_pending_midi_connection(session);

  std::uint64_t budget = 0;
  // The smaller bound wins: a caller asking for 1000 messages gets at most 256, one asking for 10
  // gets at most 10.
  const std::uint64_t limit = std::min(max_messages, kMidiMessagesPerPass);
  for (std::uint64_t taken = 0; taken < limit && session.reader; ++taken) {
    auto next = read_next_midi_message(*session.reader, session.routing, budget);
    if (!next) {
      disconnect_midi_input(session, timing_failed(next.error()));
      break;
    }
    if (!*next) break;
    const TimedMidiEvent& event = **next;
    const base::HostInstant now = given_now ? *given_now : base::monotonic_now();
    const synth::MidiSchedulePacket packet{event.time.arrival, event.correlated, event.message};
    auto frame = synth::schedule_timed_midi_packet(session.binding->scheduler, packet, now);
    if (!frame) {
      // Stopping here, rather than going on to the next message, keeps the order: the event stays
      // in the look-ahead and is tried first in the next pass.
      if (retry_later(frame.error())) break;
      disconnect_midi_input(session,
                            timing_failed(synth::fmt_midi_scheduling_error(frame.error())));
      break;
    }
    // Cleared only once the schedule has taken the event; clearing it earlier would lose a message
    // that has to be retried.
    session.reader->look_ahead.reset();
    session.last_scheduled_frame = *frame;
    if (session.delivered != kMaxU64) ++session.delivered;
  }
  return {};
}

}  // namespace

MidiSchedulerBounds harness_midi_scheduler_bounds() noexcept {
  return MidiSchedulerBounds{base::HostInstant{0, 0}, base::HostInstant{0, 250000000},
                             audio_device::FrameClockTimebase::Host,
                             audio_device::FrameRounding::Nearest};
}

tl::expected<MidiSchedulerBinding, std::string> new_midi_scheduler_binding(
    synth::ScheduleProducer producer, audio_device::FrameClockObserver clock,
    const MidiSchedulerBounds& bounds) {
  auto policy = synth::midi_scheduling_policy_new(
      std::move(clock), std::move(producer), kMidiEngineInput, bounds.delay, bounds.max_packet_age,
      bounds.timebase, bounds.rounding);
  if (!policy) return tl::unexpected(std::string(synth::fmt_midi_scheduling_error(policy.error())));
  return MidiSchedulerBinding{MidiReleaseState{}, std::move(*policy)};
}

MidiInputSession new_midi_input_session() { return MidiInputSession{}; }

// A non-null fixture is what selects the harness form: listing and connecting then go to it
// instead of the platform. With a null pointer the session behaves like the ordinary one.
MidiInputSession new_harness_midi_input_session(std::shared_ptr<MidiFixtureDevice> fixture) {
  MidiInputSession session;
  session.fixture = std::move(fixture);
  return session;
}

// Walks Requested, Submitting and AwaitingReceipt in one call for as long as each step succeeds.
// Where it has to wait it returns false with the state kept, so the next call resumes at that
// step.
tl::expected<bool, std::string> advance_midi_release(MidiSchedulerBinding& binding) {
  synth::ScheduleProducer& producer = binding.scheduler.producer;
  for (;;) {
    auto& state = binding.release.state;
    if (std::holds_alternative<Release::Idle>(state)) return true;
    if (auto* failed = std::get_if<Release::Failed>(&state)) return tl::unexpected(failed->text);
    if (std::holds_alternative<Release::Requested>(state)) {
      // Cancels every MIDI event still waiting in the schedule.
      auto cancelled = producer.cancel();
      if (!cancelled) {
        if (cancelled.error() == synth::ScheduledCommandError::ProducerBusy) return false;
        return tl::unexpected(std::string(synth::fmt_scheduled_command_error(cancelled.error())));
      }
      // Recorded before the reset is submitted, so a full queue repeats the submission alone and
      // not the cancel.
      state = Release::Submitting{};
      continue;
    }
    if (std::holds_alternative<Release::Submitting>(state)) {
      // Built anew on each attempt, so a retried reset carries the producer's position at that
      // time and not an outdated one.
      const synth::ScheduledCommand reset{synth::engine_command::ResetMpeInput{kMidiEngineInput},
                                          producer.statistics().position};
      auto submitted = producer.submit_tracked(reset);
      if (!submitted) {
        using E = synth::ScheduledCommandError;
        const E error = submitted.error();
        if (error == E::QueueFull || error == E::ProducerBusy || error == E::ReceiptCapacityFull) {
          return false;
        }
        return tl::unexpected(std::string(synth::fmt_scheduled_command_error(error)));
      }
      state = Release::AwaitingReceipt{std::move(*submitted)};
      continue;
    }
    // Idle, Failed, Requested and Submitting have all returned or continued above, so this is the
    // one alternative left and the get cannot throw.
    auto& awaiting = std::get<Release::AwaitingReceipt>(state);
    switch (awaiting.receipt.status().kind) {
      case synth::ReceiptStatus::Kind::Pending:
        return false;
      case synth::ReceiptStatus::Kind::Applied:
        state = Release::Idle{};
        return true;
      case synth::ReceiptStatus::Kind::Refused:
        // Runs the whole sequence again, with a new epoch, in a later pass.
        state = Release::Requested{};
        return false;
      case synth::ReceiptStatus::Kind::ConsumerStopped:
        // The state stays AwaitingReceipt, so later calls ask the same receipt again until a new
        // release begins or the binding is dropped.
        return tl::unexpected(std::string(kAudioStoppedBeforeReleaseText));
    }
    return false;
  }
}

tl::expected<void, std::string> bind_midi_scheduler(MidiInputSession& session,
                                                    MidiSchedulerBinding binding) {
  if (session.binding) return tl::unexpected(std::string(kBoundAlreadyText));
  const base::HostInstant delay = binding.scheduler.delay;
  // Whole microseconds, rounded down and saturating: 2 s and 1999 ns become 2000000 + 1 = 2000001.
  session.scheduling_delay_us = base::saturating_add<std::uint64_t>(
      base::saturating_mul<std::uint64_t>(delay.seconds, 1000000), delay.nanoseconds / 1000);
  session.binding.emplace(std::move(binding));
  // The delivery counters start afresh with each binding, while connection_identity keeps counting
  // across bindings.
  session.delivered = 0;
  session.last_scheduled_frame.reset();
  return {};
}

void unbind_midi_scheduler(MidiInputSession& session, std::string_view text) {
  // Must come before the binding is reset, because the release is cancelled and submitted through
  // that binding's producer. Its receipt is not waited for.
  disconnect_midi_input(session, text);
  session.binding.reset();
  session.scheduling_delay_us.reset();
  // The disconnect may have set this, but with the binding gone no release is left to finish.
  session.release_pending = false;
}

void disconnect_midi_input(MidiInputSession& session, std::string_view text) {
  std::optional<MidiConnectionReader> reader = std::move(session.reader);
  // Moving from an optional leaves it engaged, so it has to be emptied explicitly or the session
  // would still seem to have a reader.
  session.reader.reset();
  if (reader) {
    reader->shared->accepting.store(false, std::memory_order_release);
    // A release starts only if a reader existed, so a repeated disconnect does not restart one
    // already under way.
    if (session.binding) begin_release(*session.binding);
  }
  // Closing a platform port joins its callback thread.
  session.connection.reset();
  session.connected_port.reset();
  session.pending_port.reset();
  // Computed after begin_release, which may have moved the state. A Failed release counts as
  // pending too, and so keeps new ports from opening.
  session.release_pending = session.binding && !release_idle(*session.binding);
  session.status = std::string(text);
}

void open_pending_midi_connection(MidiInputSession& session) {
  // Called right after a connect request and again from every pump pass that finds the release
  // idle. Returning here leaves the pending port waiting for a later call.
  if (!session.binding || !release_idle(*session.binding) || !session.pending_port) return;
  const std::string id = std::move(*session.pending_port);
  // The request is used up before the attempt, so a port that fails to open is not tried again on
  // every pass.
  session.pending_port.reset();
  // Refusing at the maximum keeps the counter from wrapping to 0 and giving out an identity twice.
  if (session.connection_identity == kMaxU64) {
    session.status = std::string(kIdentitiesExhaustedText);
    return;
  }
  // Counted before the port opens, so a failed attempt uses up a number: after 4, a failure takes
  // 5 and the next success is 6.
  ++session.connection_identity;
  std::shared_ptr<MidiInputShared> shared = new_midi_input_shared();
  auto opened = session.fixture ? fixture_connect(*session.fixture, id, shared)
                                : open_midi_port_connection(session.connection, id, shared);
  if (!opened) {
    shared->accepting.store(false, std::memory_order_release);
    session.connection.reset();
    session.status = std::move(opened.error());
    return;
  }
  session.connected_port = std::move(*opened);
  if (session.reader) session.reader->shared->accepting.store(false, std::memory_order_release);
  session.reader.emplace(new_midi_connection_reader(std::move(shared)));
  session.status = std::string(kMidiConnectedText);
}

void connect_midi_input_port(MidiInputSession& session, const MidiPortRequest& request,
                             bool audio_running) {
  // A refresh leaves the open connection alone, and if listing fails the previous port list is
  // kept.
  if (std::holds_alternative<MidiPortRequest::Refresh>(request.request)) {
    if (session.fixture) {
      session.ports = fixture_list_ports(*session.fixture);
    } else {
      auto listed = list_midi_ports();
      if (!listed) {
        session.status = std::move(listed.error());
        return;
      }
      session.ports = std::move(*listed);
    }
    session.status = std::string(kRefreshedText);
    return;
  }
  if (std::holds_alternative<MidiPortRequest::Disconnect>(request.request)) {
    disconnect_midi_input(session, kUserDisconnectText);
    return;
  }
  const auto& connect = std::get<MidiPortRequest::Connect>(request.request);
  // Runs before the new id is stored, since disconnecting clears pending_port. It also runs when
  // the conditions below then refuse the request, so the old connection ends either way.
  disconnect_midi_input(session, kReleasingPreviousText);
  if (audio_running && session.binding && midi_routing_enabled(session.routing)) {
    session.pending_port = connect.port_id;
    open_pending_midi_connection(session);
  } else {
    session.status = std::string(kNotReadyText);
  }
}

void handle_midi_port_lost(MidiInputSession& session) {
  if (!session.connected_port) return;
  std::vector<MidiPortInfo> ports;
  if (session.fixture) {
    ports = fixture_list_ports(*session.fixture);
  } else {
    auto listed = list_midi_ports();
    if (!listed) {
      // If the ports cannot be listed, the connection is given up as though its port had gone.
      disconnect_midi_input(
          session, "MIDI service failed: " + listed.error() + "; disconnected, releasing notes");
      return;
    }
    ports = std::move(*listed);
  }
  const MidiPortInfo& connected = *session.connected_port;
  if (std::find(ports.begin(), ports.end(), connected) == ports.end()) {
    disconnect_midi_input(session, kPortGoneText);
  }
}

tl::expected<void, std::string> pump_midi_input_ring(MidiInputSession& session,
                                                     std::uint64_t max_messages) {
  return pump(session, std::nullopt, max_messages);
}

tl::expected<void, std::string> pump_midi_input_ring_direct(MidiInputSession& session,
                                                            base::HostInstant now,
                                                            std::uint64_t max_messages) {
  return pump(session, now, max_messages);
}

void close_midi_input_session(MidiInputSession& session) {
  // Comes first because it needs the binding to start the release; the resets after it then drop
  // what the disconnect leaves in place.
  disconnect_midi_input(session, kClosedText);
  session.connection.reset();
  session.reader.reset();
  session.binding.reset();
  session.pending_port.reset();
  session.fixture.reset();
}

// Copies the stored fields without advancing anything, so release_pending is as the last pump,
// disconnect or unbind left it.
MidiInputStatus snapshot_midi_input_status(const MidiInputSession& session) {
  MidiInputStatus status;
  status.routing = session.routing;
  status.ports = session.ports;
  status.connected_port = session.connected_port;
  status.connection_identity = session.connection_identity;
  status.status = session.status;
  status.scheduling_delay_us = session.scheduling_delay_us;
  status.release_pending = session.release_pending;
  status.delivered = session.delivered;
  status.last_scheduled_frame = session.last_scheduled_frame;
  return status;
}

}  // namespace veltrane::engine
