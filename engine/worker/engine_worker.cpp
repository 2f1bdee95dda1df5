/*
 * Carries requests from the shared service record into a native session or a replay, which are not
 * open together, and publishes the resulting state back into that record. A pass takes documents,
 * releases, live commands and a pending replay first, then advances clock changes, the session,
 * the held document and MIDI, and ends with publication and the wake decision. Steps report
 * trouble through one failure string; once it is set the remaining steps are skipped and fail
 * closes what is open before the summary is made. A busy document and unsent commands stay in the
 * worker for the next pass. Finishing releases the shared record, so no pass may follow it.
 */
#include "engine/worker/engine_worker.hpp"

#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "core/base/internal_error.hpp"
#include "engine/session/midi_records.hpp"
#include "engine/session/musical_time.hpp"
#include "engine/session/observation_records.hpp"
#include "engine/session/session_state.hpp"

namespace veltrane::engine {

// What a pass publishes that the interface shows; any change wakes it.
struct WorkerSummary {
  bool audio_running = false;
  bool transition_pending = false;
  bool replay_active = false;
  std::string status_text;
  std::uint64_t document_revision = 0;
  // Just whether a notice waits, so a new text that replaces one still waiting is not in itself a
  // change.
  bool notice_pending = false;
  MidiInputStatus midi;
  std::uint32_t voices = 0;
  // Sound flows out of the session (its output monitor moves).
  bool sounding = false;
  // Just the presence of a recording; its progress is shown by the timed wakes.
  bool recording = false;
  // The frame of the newest observed packet, while signals are observed.
  std::optional<std::uint64_t> observed;
};

namespace {

// Compares field by field, so a field added to the MIDI status must be added here before its
// changes can wake the interface. Since delivered and last_scheduled_frame take part, a pass in
// which they moved wakes without waiting for the interval.
bool same_midi_status(const MidiInputStatus& a, const MidiInputStatus& b) {
  return a.routing == b.routing && a.ports == b.ports && a.connected_port == b.connected_port &&
         a.connection_identity == b.connection_identity && a.status == b.status &&
         a.scheduling_delay_us == b.scheduling_delay_us && a.release_pending == b.release_pending &&
         a.delivered == b.delivered && a.last_scheduled_frame == b.last_scheduled_frame;
}

// Leaves out observed, which moves with new packets and would defeat the wake interval;
// summarize_and_wake treats it as movement instead.
bool same_summary(const WorkerSummary& a, const WorkerSummary& b) {
  return a.audio_running == b.audio_running && a.transition_pending == b.transition_pending &&
         a.replay_active == b.replay_active && a.status_text == b.status_text &&
         a.document_revision == b.document_revision && a.notice_pending == b.notice_pending &&
         same_midi_status(a.midi, b.midi) && a.voices == b.voices && a.sounding == b.sounding &&
         a.recording == b.recording;
}

MidiRouting routing_from_bytes(const MidiRoutingBytes& bytes) {
  return MidiRouting{static_cast<MidiRoutingMode>(bytes[0]), bytes[1], bytes[2]};
}

// A replay's published observation names the document revision that its
// output selections are made for: the one its saved-control endpoint
// answers for now, which advances with every applied revision. A replay
// without the endpoint observes nothing and names none.
ObservationSnapshot worker_replay_observation(const ReplaySourceOwner& owner) {
  ObservationSnapshot snapshot = replay_observation_snapshot(owner);
  if (owner.controls) snapshot.replay = ObservationReplayPart{owner.controls->revision};
  return snapshot;
}

}  // namespace

// A document taken from the slot but not yet carried out. finish_request compares the generation
// with the session's current one to learn whether a newer request has overtaken it.
struct EngineWorker::HeldDocument {
  PublishedSession document;
  std::uint64_t generation = 0;
};

EngineWorker::EngineWorker(std::shared_ptr<EngineServiceShared> shared,
                           EngineServiceReceivers receivers, Clock clock,
                           std::shared_ptr<MidiFixtureDevice> midi_fixture)
    : shared_(std::move(shared)),
      receivers_(std::move(receivers)),
      clock_(std::move(clock)),
      midi_(midi_fixture ? new_harness_midi_input_session(std::move(midi_fixture))
                         : new_midi_input_session()) {
  // Must come before the next line, which already calls the clock; an empty function would throw
  // there.
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  // Starts the interval now, so the first lost-port check comes a second after construction and
  // not on the first pass.
  last_port_check_ = clock_();
}

// finish returns at once when it has run before, so a worker that its loop has finished is
// destroyed without touching the released record.
EngineWorker::~EngineWorker() { finish(); }

// May be called with no session open: the slots are still emptied and a pending clock change is
// still failed, so callers need not ask first.
void stop_native_session(EngineServiceShared& shared, NativeSessionPtr& native) {
  // Emptied before the close, so nobody picks up the channel of a session once its teardown has
  // begun.
  shared.live_channel.store(nullptr);
  shared.prepared_edit.store(nullptr);
  if (native) {
    NativeSessionClosed closed = close_native_session(std::move(native));
    // The session's own completion is settled first, and the call at the end deals with whatever
    // is still pending. The guard must end with this block because the same slot is locked again
    // below.
    if (closed.clock) {
      auto clock = shared.clock_settings.lock();
      complete_session_musical_time(*clock, *closed.clock);
    }
    // An empty notice is not stored, since it would wipe out one that still waits to be shown.
    if (!closed.notice.empty()) shared.notice.store(std::move(closed.notice));
  }
  auto clock = shared.clock_settings.lock();
  fail_pending_musical_time_on_stop(*clock);
}

void EngineWorker::store_idle_observation() {
  shared_->observation.store(idle_observation_snapshot());
}

// Replaces the whole published state with defaults plus these three values. Without a text the
// default one stays; with recording set, an empty recording status shows that a take was asked for
// before any session exists.
void EngineWorker::reset_session_state(std::optional<std::string> status_text,
                                       bool transition_pending, bool recording) {
  PlaybackSessionState state = default_playback_session_state();
  if (status_text) state.status_text = std::move(*status_text);
  state.transition_pending = transition_pending;
  if (recording) state.recording = RecordingStatus{};
  shared_->session.store(std::move(state));
}

// An empty slot leaves held_ alone, so a document kept from an earlier pass is offered again. A
// filled slot replaces it, even if it was not yet carried out.
void EngineWorker::take_document() {
  std::optional<PublishedSession> taken;
  std::uint64_t generation = 0;
  {
    auto slot = shared_->published_document.lock();
    taken = std::move(*slot);
    // A moved-from optional still counts as filled; without the reset the next pass would take its
    // hollow document.
    slot->reset();
    // Read while the slot is still locked, to pair the number with the document just taken.
    generation = shared_->published_generation.load(std::memory_order_acquire);
  }
  if (taken) held_ = std::make_unique<HeldDocument>(HeldDocument{std::move(*taken), generation});
}

// Without an open replay the observed-output slot keeps its value.
void stop_replay_session(EngineServiceShared& shared, ReplayOutputPtr& replay) {
  if (!replay) return;
  close_replay_output(std::move(replay));
  // Leaves the pointer null however the call above takes its argument; the passes test it to tell
  // whether a replay runs.
  replay.reset();
  shared.observed_output.store(std::nullopt);
}

bool take_release_request(EngineServiceShared& shared,
                          const BoundedReceiver<synth::EngineCommand>& live_commands,
                          std::deque<synth::EngineCommand>& queue, ReplayOutputPtr* replay) {
  // The exchange clears the flag as it reads it, so a request is served once and one that arrives
  // later waits for the next pass.
  if (!shared.release_requested.exchange(false, std::memory_order_acq_rel)) return false;
  // Taken before take_pending_replay runs in the same pass, so a replay that was waiting when the
  // release came does not open after it.
  const bool pending = shared.pending_replay.take() != nullptr;
  const bool replaying = replay != nullptr && *replay != nullptr;
  if (replaying) close_replay_output(std::move(*replay));
  // Without a replay the published state stays: a native session is silenced by the commands below
  // but goes on running.
  if (pending || replaying) {
    shared.observation.store(idle_observation_snapshot());
    shared.observed_output.store(std::nullopt);
    shared.session.store(default_playback_session_state());
  }
  // Drained before the silencing commands are queued, so notes sent earlier cannot sound after
  // them. Commands that arrive after the drain are queued behind the two.
  while (live_commands.try_receive()) {
  }
  queue.clear();
  queue.push_back(
      synth::engine_command::Note{0, synth::NoteCommand{synth::NoteCommand::AllSoundOff{}}});
  queue.push_back(synth::engine_command::EffectReset{synth::EffectBus{synth::EffectBus::Master{}}});
  return true;
}

void fill_command_queue(const BoundedReceiver<synth::EngineCommand>& live_commands,
                        std::deque<synth::EngineCommand>& queue) {
  // The limit applies to the queue's total, not to what is read: with the two silencing commands
  // in it, at most 62 more are taken. While an unsent batch of 64 stays queued, nothing is read
  // and later commands wait in the channel.
  while (queue.size() < kWorkerCommandBatch) {
    std::optional<synth::EngineCommand> command = live_commands.try_receive();
    if (!command) break;
    queue.push_back(*command);
  }
}

// Needs a held document and no open session or replay. Afterwards either native_ is open or
// failure is set; a session whose MIDI binding fails is closed again here.
void EngineWorker::start_audio(std::string& failure) {
  // Cleared as it is read, so one request records one session and the next session has to be asked
  // for again.
  const bool record = shared_->record_requested.exchange(false, std::memory_order_acq_rel);
  reset_session_state(std::string("Opening audio output"), true, record);
  // Woken before the open, which runs on this thread and holds up the pass; otherwise the opening
  // text would not be announced until the open was over.
  invoke_engine_wake_callback(*shared_->wake);
  // Copied once, so the session and its MIDI binding agree even if the slot changes during the
  // open.
  const MidiRoutingBytes routing = shared_->midi_routing.copy();
  SessionMusicalClock clock;
  {
    auto settings = shared_->clock_settings.lock();
    clock = clone_session_musical_clock(*settings);
  }
  auto opened = open_native_session(std::move(held_->document), routing_from_bytes(routing), record,
                                    clock, shared_->budget, shared_->output);
  // Dropped before the result is examined: the document has been moved out and must not be offered
  // again after a failure.
  held_.reset();
  if (!opened) {
    failure = std::move(opened.error());
    return;
  }
  native_ = std::move(*opened);
  // Stored ahead of the MIDI binding; if that fails, stop_native_session empties the slot again.
  shared_->live_channel.store(native_effect_channel(*native_));
  const MidiRouting midi_routing = midi_routing_from_bytes(routing);
  if (midi_routing.mode != MidiRoutingMode::Disabled) {
    bind_midi(midi_routing, failure);
    if (!failure.empty()) stop_native_session(*shared_, native_);
  }
}

// Returns early with failure set and leaves native_ open; start_audio does the closing.
void EngineWorker::bind_midi(const MidiRouting& routing, std::string& failure) {
  auto timing = native_session_midi_timing(*native_);
  if (!timing) {
    failure = std::move(timing.error());
    return;
  }
  const MidiSchedulingWindow& window = timing->window;
  const MidiSchedulerBounds bounds{
      base::HostInstant{window.seconds, window.nanoseconds},
      base::HostInstant{window.packet_age_seconds, window.packet_age_nanoseconds},
      window.first_flag ? audio_device::FrameClockTimebase::DriverPlayback
                        : audio_device::FrameClockTimebase::Host,
      window.second_flag ? audio_device::FrameRounding::Nearest
                         : audio_device::FrameRounding::Floor};
  // MIDI input cancels in its own epoch domain, so its disconnects never
  // drop what the control graph has in flight.
  auto binding = new_midi_scheduler_binding(timing->producer.producer_for_track(kMidiEpochDomain),
                                            timing->clock, bounds);
  if (!binding) {
    failure = std::move(binding.error());
    return;
  }
  // The routing the session opened with is the one its messages are read by.
  midi_.routing = routing;
  if (auto bound = bind_midi_scheduler(midi_, std::move(*binding)); !bound) {
    failure = std::move(bound.error());
  }
}

// Carries out a document that asks for audio to stop, unless a newer request has overtaken it.
void EngineWorker::finish_request() {
  const std::uint64_t generation = held_->generation;
  held_.reset();
  auto current = [&] {
    return generation == shared_->session_generation.load(std::memory_order_acquire) &&
           !shared_->audio_requested.load(std::memory_order_acquire);
  };
  // An overtaken request must not close the session that the newer one wants.
  if (!current()) return;
  unbind_midi_scheduler(midi_, kMidiAudioStoppedText);
  stop_native_session(*shared_, native_);
  stop_replay_session(*shared_, replay_);
  queue_.clear();
  auto session = shared_->session.lock();
  // A start may come in while the outputs close. Checking again under the session lock keeps this
  // stale stop from clearing the new record request and overwriting the new state.
  if (!current()) return;
  shared_->record_requested.store(false, std::memory_order_release);
  *session = default_playback_session_state();
}

// Returns false exactly when failure was set. True also covers a document that was dropped, or
// handed back and kept.
bool EngineWorker::carry_out_held_document(std::string& failure) {
  if (!held_) return true;
  if (!held_->document.start_audio) {
    finish_request();
    return true;
  }
  if (!shared_->audio_requested.load(std::memory_order_acquire)) {
    // A finish request came after it.
    held_.reset();
    return true;
  }
  if (native_) {
    // Read before held_ is reset, because a document that comes back needs it again.
    const std::uint64_t generation = held_->generation;
    // Has three outcomes: an error fails the pass, an empty optional means the graph took the
    // document, and a filled one holds the document handed back.
    auto applied = apply_published_document(*native_, std::move(held_->document));
    held_.reset();
    if (!applied) {
      failure = std::move(applied.error());
      return false;
    }
    // Handed back while the graph is busy: kept with its generation and
    // offered again on the next pass, unless a newer publication arrives.
    if (*applied)
      held_ = std::make_unique<HeldDocument>(HeldDocument{std::move(**applied), generation});
    return true;
  }
  // An edit does not interrupt a running replay; it is dropped, not saved for afterwards.
  if (replay_) {
    held_.reset();
    return true;
  }
  start_audio(failure);
  return failure.empty();
}

void EngineWorker::publish_native(std::string& failure) {
  {
    auto source = shared_->observation_source.lock();
    refresh_native_observation(*native_, *source);
  }
  shared_->observation.store(native_observation_snapshot(*native_));
  if (!queue_.empty()) {
    // The send takes a contiguous span, which a deque cannot provide.
    std::vector<synth::EngineCommand> batch(queue_.begin(), queue_.end());
    auto sent = send_native_commands(*native_, batch);
    if (!sent) {
      failure = std::move(sent.error());
      return;
    }
    // A refusal for now is no failure: the queue stays whole and in order, and is offered again
    // next pass together with what tops it up.
    if (*sent == CommandSend::Sent) queue_.clear();
  }
  PlaybackSessionState state = describe_native_session(*native_);
  {
    // A finish request that came while this pass ran keeps its own state and
    // text until the next pass carries it out.
    auto session = shared_->session.lock();
    if (shared_->audio_requested.load(std::memory_order_acquire)) *session = std::move(state);
  }
  // Stored on every publication because an applied edit can change the accepted sound; while
  // nothing moved the same pointer comes back.
  shared_->live_channel.store(native_effect_channel(*native_));
}

// A waiting replay takes over from whatever plays. Both kinds of output are closed before the new
// one opens, so two do not compete for the device.
void EngineWorker::take_pending_replay(std::string& failure) {
  std::shared_ptr<PendingReplay> pending = shared_->pending_replay.take();
  if (!pending) return;
  // A document taken earlier in this pass, whether it starts or stops audio, gives way to the
  // replay.
  held_.reset();
  unbind_midi_scheduler(midi_, kMidiReplayText);
  queue_.clear();
  stop_native_session(*shared_, native_);
  stop_replay_session(*shared_, replay_);
  auto opened = open_replay_output(*pending, shared_->budget, shared_->output);
  if (!opened) {
    failure = std::move(opened.error());
    return;
  }
  replay_ = std::move(*opened);
  ReplaySourceOwner& owner = replay_output_owner(*replay_);
  // Seeds the selection that publish_replay reads back, replacing whatever was left there.
  shared_->observed_output.store(snapshot_replay_observation(owner));
  shared_->observation.store(worker_replay_observation(owner));
}

// Takes at most one command a pass. Without a replay the command is refused with a text, not
// silently dropped.
void EngineWorker::serve_saved_controls() {
  std::optional<SavedControlCommand> command = receivers_.saved_controls.try_receive();
  if (!command) return;
  if (replay_) {
    dispatch_replay_saved_control_command(replay_output_owner(*replay_), std::move(*command));
  } else {
    refuse_saved_control_command(std::move(*command), kNoSavedReplayText);
  }
  // Woken directly, since an answered command need not change anything that the summary compares.
  invoke_engine_wake_callback(*shared_->wake);
}

void EngineWorker::publish_replay(std::string& failure) {
  ReplaySourceOwner& owner = replay_output_owner(*replay_);
  // Collected before the snapshot below, so that a revision a response advances is already named
  // by it.
  if (owner.controls) collect_saved_control_responses(*owner.controls);
  const std::optional<ObservedOutput> selection = shared_->observed_output.copy();
  tick_replay_source_owner(owner, selection, ObservationClock::now());
  shared_->observation.store(worker_replay_observation(owner));
  auto health = replay_output_failure(*replay_);
  if (!health) {
    failure = std::move(health.error());
    return;
  }
  // True is the normal end of a replay, so it closes quietly with the finished text and does not
  // go through fail.
  if (*health) {
    stop_replay_session(*shared_, replay_);
    store_idle_observation();
    reset_session_state(std::string(kReplayFinishedText), false, false);
    // replay_ is null from here on and must not reach the description below.
    return;
  }
  shared_->session.store(describe_replay_session(*replay_));
}

void EngineWorker::fail(const std::string& text) {
  // With the request withdrawn, carry_out_held_document drops a start document that is still on
  // its way instead of reopening the output.
  shared_->audio_requested.store(false, std::memory_order_release);
  store_idle_observation();
  unbind_midi_scheduler(midi_, kMidiAudioFailedText);
  stop_native_session(*shared_, native_);
  stop_replay_session(*shared_, replay_);
  shared_->record_requested.store(false, std::memory_order_release);
  held_.reset();
  queue_.clear();
  // serve_midi was either skipped or ran before the disconnect above, so the new status has to be
  // stored here.
  publish_midi_status();
  reset_session_state(text, false, false);
}

void EngineWorker::publish_midi_status() {
  shared_->midi_status.store(snapshot_midi_input_status(midi_));
}

void EngineWorker::serve_midi(std::string& failure) {
  // While a native session runs, the routing stays the one bind_midi set; a change in the slot is
  // picked up once no session is open.
  if (!native_) midi_.routing = midi_routing_from_bytes(shared_->midi_routing.copy());
  while (auto request = receivers_.midi_requests.try_receive()) {
    connect_midi_input_port(midi_, *request, native_ != nullptr);
  }
  const auto now = clock_();
  if (now - last_port_check_ >= kWorkerPortCheckInterval) {
    handle_midi_port_lost(midi_);
    last_port_check_ = now;
  }
  // The limit per pass keeps a flood of messages from holding up the steps that follow.
  if (auto pumped = pump_midi_input_ring(midi_, kMidiMessagesPerPass); !pumped) {
    failure = std::move(pumped.error());
    return;
  }
  publish_midi_status();
}

void EngineWorker::summarize_and_wake() {
  auto summary = std::make_unique<WorkerSummary>();
  {
    // All three are held together so the summary shows one moment. Code that holds two of these
    // slots at once must lock them in this order, or the threads could block each other.
    auto session = shared_->session.lock();
    auto midi = shared_->midi_status.lock();
    auto notice = shared_->notice.lock();
    summary->audio_running = session->audio_running;
    summary->transition_pending = session->transition_pending;
    summary->replay_active = session->replay_active;
    summary->status_text = session->status_text;
    summary->document_revision = session->document_revision;
    summary->notice_pending = !notice->empty();
    summary->midi = *midi;
    summary->voices = session->voices;
    summary->sounding = output_sounding(*session);
    summary->recording = session->recording.has_value();
  }
  {
    auto observation = shared_->observation.lock();
    if (observation->status.value == kObservationObserving && observation->newest) {
      summary->observed = observation->newest->packet.frame;
    }
  }
  const auto now = clock_();
  // With no earlier summary the first pass counts as a change and wakes.
  bool wake = !last_summary_ || !same_summary(*last_summary_, *summary);
  // While something moves the interface is woken at an interval: sound
  // flowing (the output monitor, meters and cable pulses show it), a replay
  // or a recording advancing, or new observed signals. Once the output has
  // been silent for a block and nothing else moves, only a change wakes it.
  const bool moving = summary->sounding || summary->replay_active || summary->recording ||
                      (summary->observed && summary->observed != observed_at_wake_);
  // With the last wake at 100 ms, movement does not wake at 128 ms but does at 130 ms.
  if (!wake && moving) wake = !last_wake_ || now - *last_wake_ >= kWorkerWakeInterval;
  if (wake) {
    invoke_engine_wake_callback(*shared_->wake);
    // Set on either kind of wake, so the interval runs from the latest one and packets already
    // shown stop counting as movement.
    last_wake_ = now;
    observed_at_wake_ = summary->observed;
    ++wakes_;
  }
  // Kept even without a wake, so each comparison is with the pass just before.
  last_summary_ = std::move(summary);
}

void EngineWorker::run_pass() {
  take_document();
  if (take_release_request(*shared_, receivers_.live_commands, queue_, &replay_)) {
    disconnect_midi_input(midi_, kMidiPanicText);
  }
  fill_command_queue(receivers_.live_commands, queue_);
  std::string failure;
  // Comes after the release, which may have discarded the replay, and before the held document,
  // which a replay displaces.
  take_pending_replay(failure);
  if (failure.empty() && native_) {
    {
      // The pending flag stays set until the change settles: it is what
      // refuses a second change meanwhile and what the completion is
      // matched against. Each request is handed over once.
      auto clock = shared_->clock_settings.lock();
      // A new change is recognised by its id alone, so it must carry one that differs from the
      // last id handed over.
      if (clock->pending && clock->pending_change &&
          handed_clock_request_ != clock->pending_request) {
        handed_clock_request_ = clock->pending_request;
        auto accepted =
            accept_native_musical_time(*native_, *clock->pending_change, clock->pending_request);
        if (!accepted) failure = std::move(accepted.error());
      }
    }
    if (failure.empty()) {
      // Polled after the hand-over, so a change accepted above can be submitted in this same pass.
      NativePoll polled = poll_native_session(*native_);
      if (auto* stop = std::get_if<NativeSessionStop>(&polled)) {
        failure = std::move(stop->text);
      } else if (auto& completion = std::get<std::optional<MusicalTimeCompletion>>(polled)) {
        auto clock = shared_->clock_settings.lock();
        complete_session_musical_time(*clock, *completion);
      }
    }
  }
  if (failure.empty()) carry_out_held_document(failure);
  if (failure.empty()) serve_midi(failure);
  if (failure.empty()) {
    if (native_) {
      publish_native(failure);
    } else {
      // Keys pressed while the session opens play once it runs; a finish
      // or a failure clears them with the request.
      if (!shared_->audio_requested.load(std::memory_order_acquire)) queue_.clear();
      if (!replay_) store_idle_observation();
    }
  }
  if (failure.empty()) {
    // Served before the replay is ticked and published, so whatever a command changes at once
    // shows in this pass.
    serve_saved_controls();
    if (replay_) publish_replay(failure);
  }
  // Runs before the summary, so the failure text reaches the interface with this pass's wake.
  if (!failure.empty()) fail(failure);
  summarize_and_wake();
}

void EngineWorker::finish() {
  if (finished_) return;
  finished_ = true;
  unbind_midi_scheduler(midi_, kMidiSessionClosedText);
  publish_midi_status();
  stop_native_session(*shared_, native_);
  stop_replay_session(*shared_, replay_);
  // Commands still waiting are refused with a text, so their senders are not left without an
  // answer.
  while (auto command = receivers_.saved_controls.try_receive()) {
    refuse_saved_control_command(std::move(*command), kSavedControlWorkerStoppedText);
  }
  close_midi_input_session(midi_);
  queue_.clear();
  held_.reset();
  receivers_ = EngineServiceReceivers{};
  // run_pass dereferences this pointer and must not be called any more.
  shared_.reset();
}

void run_engine_worker_loop(std::shared_ptr<EngineServiceShared> shared,
                            EngineServiceReceivers receivers) {
  base::run_at_boundary([&] {
    // The worker takes over shared and releases it in finish; this second reference keeps the
    // record alive for the loop condition and the rest.
    const std::shared_ptr<EngineServiceShared> record = shared;
    EngineWorker worker(std::move(shared), std::move(receivers));
    // Looked at once a pass, so after it is cleared the current pass and its rest still run to
    // their end.
    while (record->running.load(std::memory_order_relaxed)) {
      worker.run_pass();
      record->pass_wake.rest(kWorkerPassSleep);
    }
    worker.finish();
  });
}

std::thread spawn_engine_worker(EngineServiceReceivers receivers,
                                std::shared_ptr<EngineServiceShared> shared) {
  // Covers the start of the thread alone; what the loop throws arises on the new thread and does
  // not arrive here.
  try {
    // Mutable because the captured values are moved on into the loop; a plain lambda would hold
    // them const.
    return std::thread([receivers = std::move(receivers), shared = std::move(shared)]() mutable {
      run_engine_worker_loop(std::move(shared), std::move(receivers));
    });
  } catch (const std::system_error& error) {
    base::abort_with(error);
  }
}

}  // namespace veltrane::engine
