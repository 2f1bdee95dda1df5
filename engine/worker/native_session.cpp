/*
 * Turns a published document into a playing session, keeps it polled, edited and described while
 * it runs, and takes it down in a fixed order. Opening seals the document, derives the engine
 * specification and output configuration, starts the output and moves the handles it returns into
 * a control graph, an observation follower and, if asked, a recording. Polling reports engine
 * faults as stop texts and advances edits and clock changes; edits and live commands pass through
 * the control graph. A successful open fills the output, graph and follower, and later calls rely
 * on that without asking.
 */
#include "engine/worker/native_session.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"
#include "core/base/time_units.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/program_queries.hpp"
#include "core/synth/engine/engine/build/track_instrument.hpp"
#include "core/synth/engine/renderer/engine_renderer.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/project/recording/engine_replacement.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/output/engine_output.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/session/live_edit.hpp"
#include "engine/session/observation_follower.hpp"

namespace veltrane::engine {

namespace {

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t kNanosPerSecond = base::kNanosecondsPerSecond;
// Two milliseconds on top of the render-ahead time.
constexpr std::uint64_t kMidiWindowSlackNanos = 2000000;
constexpr std::uint64_t kMaxMidiWindowSeconds = 60;
// Bounds both the read from the ring and the search in choose_newest_diagnostic; entries beyond it
// wait for a later poll.
constexpr std::size_t kDiagnosticsPerPoll = 8;
constexpr std::uint64_t kObservationPackets = 64;
constexpr std::uint32_t kObservationIntervalMicros = 10000;
// A quarter of a second. It has to stay below one second and within 32 bits, because it fills the
// nanosecond part of a duration.
constexpr std::uint64_t kFrameClockNanos = 250000000;
constexpr std::uint64_t kCommandCapacity = 1024;
// One old tail per track; a replacement group takes one mailbox slot per
// member, so a routed sound's three tracks need three.
constexpr std::uint64_t kReplacementTails = 1;
// Samples: the four-times rate's 24.5 and the program's own latency terms.
constexpr float kLiveLatencyReserve = 64.0f;
// Upper limit of the reserve, whatever latency an instrument predicts.
constexpr float kMostLatencyReserve = 65536.0f;

}  // namespace

// What one open live session owns. The output's handoff keeps the handles that are read in place,
// such as telemetry, scope and schedule; the others move into the members below.
class NativeSession {
 public:
  explicit NativeSession(sound::SealedSoundDocument sealed) : document(std::move(sealed)) {}
  // The sound as opened. Edits go to the control graph and leave this alone, so
  // native_effect_channel can tell whether the graph still plays it.
  sound::SealedSoundDocument document;
  // A shared copy of document, so an accepted sound can refer to it without copying it again.
  std::shared_ptr<const sound::SealedSoundDocument> playing;
  std::optional<output::EngineOutput> output;
  // The revision at opening; later ones are found in control_graph->design.
  std::uint64_t revision = 0;
  // The engine tracks that play the sound: 0 alone without MIDI routing, 0 to 2 with it.
  std::vector<std::uint8_t> tracks;
  MidiSchedulingWindow midi_window;
  // Kept so that the patches of later edits are checked against the same pool as the first one.
  std::shared_ptr<storage::SynthesisBudget> pool;
  // Sequence of the last diagnostic reported, empty before the first; entries up to it are passed
  // over.
  std::optional<std::uint64_t> diagnostic_sequence;
  // The musical time change in hand: accepted by accept_native_musical_time, driven by polling and
  // settled at the latest by the close.
  MusicalTimeRequest clock_request;
  std::optional<ControlGraph> control_graph;
  // Present only while the session records.
  std::optional<RecordingCollection> recording;
  std::optional<ObservationFollower> observation;
  // The running sound as last accepted from the control graph, with what it
  // was accepted from; rebuilt only when the graph moved on.
  struct Accepted {
    std::uint64_t design = 0;
    // Both addresses are compared as identities and not dereferenced; they own nothing.
    const synth::Program* current = nullptr;
    const synth::Program* installed = nullptr;
    std::shared_ptr<const AcceptedAudioSound> sound;
  };
  // Mutable because native_effect_channel fills it through a const session. It has no lock, so two
  // threads must not ask for the channel of one session at once.
  mutable Accepted accepted;
};

// Defined where NativeSession is complete, which lets other files own the pointer while knowing
// the type by name alone.
void NativeSessionDeleter::operator()(NativeSession* session) const noexcept { delete session; }

// Gives the time that ahead_blocks + 1 blocks last, plus the slack. For 512 frames, 3 blocks ahead
// and a rate of 48000, that is 2048 frames or 42666667 ns rounded up, and 44666667 ns with the
// slack.
tl::expected<MidiSchedulingWindow, std::string> compute_midi_scheduling_window(
    std::uint64_t block_frames, std::uint64_t ahead_blocks, std::uint32_t sample_rate) {
  if (block_frames < 1 || block_frames > 4096 || ahead_blocks < 2 || ahead_blocks > 16) {
    return tl::unexpected(
        std::string("render-ahead requires 1..=4096 block frames and 2..=16 ahead blocks"));
  }
  if (sample_rate == 0) return tl::unexpected(std::string("MIDI output rate must be positive"));
  // One block more than the render-ahead depth. Within the limits above the product is at most
  // 4096 times 17, or 69632 frames.
  const std::uint64_t frames = base::saturating_mul<std::uint64_t>(block_frames, ahead_blocks + 1);
  // Frames at the rate, rounded up to whole nanoseconds, without overflow.
  const std::uint64_t whole_seconds = frames / sample_rate;
  const std::uint64_t rest = frames % sample_rate;
  // rest is below the 32-bit rate, so the product stays under about 4.3e18 and fits 64 bits.
  // Adding sample_rate - 1 makes the division round up.
  const std::uint64_t rest_nanos = (rest * kNanosPerSecond + sample_rate - 1) / sample_rate;
  std::uint64_t seconds = whole_seconds;
  std::uint64_t nanos = rest_nanos + kMidiWindowSlackNanos;
  // The slack can carry into the seconds: 999000000 ns plus 2000000 ns becomes one more second and
  // 1000000 ns.
  seconds = base::saturating_add<std::uint64_t>(seconds, nanos / kNanosPerSecond);
  nanos %= kNanosPerSecond;
  // Exactly 60 seconds passes and one nanosecond more is refused. Very low rates get there: 69632
  // frames at a rate of 1000 last 69.632 seconds.
  if (seconds > kMaxMidiWindowSeconds || (seconds == kMaxMidiWindowSeconds && nanos > 0)) {
    return tl::unexpected(
        std::string("MIDI scheduling bounds must be at most 60 seconds, with positive packet age"));
  }
  // Sets the window's length alone; the packet age and the two flags that the MIDI binding reads
  // keep the struct's defaults.
  MidiSchedulingWindow window;
  window.seconds = seconds;
  window.nanoseconds = static_cast<std::uint32_t>(nanos);
  return window;
}

// Needs a diagnostic that carries a failure; anything else is an internal error. With start frame
// 48000 and 128 of 512 frames rendered, the text names source frame 48128 and 128/512 frames.
std::string diagnostic_stop_text(const RenderDiagnostic& diagnostic) {
  base::ensure(diagnostic.failure.has_value(), "current diagnostic contains a source failure");
  const std::uint64_t stopped =
      base::saturating_add<std::uint64_t>(diagnostic.start_frame, diagnostic.rendered);
  return "Sound rendering stopped at source frame " + std::to_string(stopped) + " after " +
         std::to_string(diagnostic.rendered) + "/" + std::to_string(diagnostic.requested) +
         " frames: " + synth::render_fault_text(*diagnostic.failure);
}

// Picks the highest sequence above the held one among the first eight entries, then reports it
// only if the published word confirms it. Sequence 5 needs the word 11; with 10 or 13 nothing is
// returned, and no older entry is tried in its place.
std::optional<RenderDiagnostic> choose_newest_diagnostic(std::span<const RenderDiagnostic> pending,
                                                         std::optional<std::uint64_t> held_sequence,
                                                         std::uint64_t published_word) {
  const RenderDiagnostic* newest = nullptr;
  for (const RenderDiagnostic& candidate :
       pending.first(std::min(pending.size(), kDiagnosticsPerPoll))) {
    // Passes over what was reported before, so a diagnostic that turns up again does not count as
    // new.
    if (held_sequence && candidate.sequence <= *held_sequence) continue;
    if (newest == nullptr || candidate.sequence > newest->sequence) newest = &candidate;
  }
  if (newest == nullptr) return std::nullopt;
  // The bound on the sequence keeps twice its value plus one from overflowing 64 bits. The lower
  // bound of 3 excludes sequence 0, whose word would be 1.
  const bool reportable = (published_word & 1u) == 1u && published_word >= 3 &&
                          published_word < kMaxU64 - 1 && newest->sequence <= (kMaxU64 - 1) / 2 &&
                          published_word == 2 * newest->sequence + 1;
  if (!reportable) return std::nullopt;
  return *newest;
}

namespace {

// Reads at most eight entries from the ring and remembers the sequence of the one it returns, so a
// second call in the same poll does not repeat it.
std::optional<RenderDiagnostic> take_newest_diagnostic(NativeSession& session) {
  std::vector<RenderDiagnostic> pending;
  auto& reader = session.output->handoff.control.diagnostics;
  while (pending.size() < kDiagnosticsPerPoll) {
    auto entry = reader.next();
    if (!entry) break;
    RenderDiagnostic diagnostic;
    // Stays empty for an entry without a fault.
    if (entry->outcome.fault) diagnostic.failure = entry->outcome.fault->source;
    diagnostic.start_frame = entry->block_start;
    diagnostic.rendered = entry->outcome.completed;
    diagnostic.requested = entry->frames;
    diagnostic.sequence = entry->sequence;
    pending.push_back(diagnostic);
  }
  auto newest =
      choose_newest_diagnostic(pending, session.diagnostic_sequence, reader.published_word());
  if (newest) session.diagnostic_sequence = newest->sequence;
  return newest;
}

// Builds the specification and also fills two outputs: tracks is replaced, while mpe_inputs is
// appended to and so should come in empty. A routing that check_midi_channel refuses ends with its
// error text.
tl::expected<synth::EngineSpec, std::string> live_engine_spec(
    const sound::SealedSoundDocument& document, const MidiRouting& routing,
    const SessionMusicalClock& clock, std::vector<std::uint8_t>& tracks,
    std::vector<synth::MpeInputConfig>& mpe_inputs) {
  auto layout = check_midi_channel(routing);
  if (!layout) return tl::unexpected(std::move(layout.error()));
  tracks = midi_routing_enabled(routing) ? std::vector<std::uint8_t>{0, 1, 2}
                                         : std::vector<std::uint8_t>{0};
  // One channel is a lower zone of one member: its notes play on track 1.
  if (*layout) {
    mpe_inputs.push_back(synth::MpeInputConfig{(*layout)->lower_members, (*layout)->upper_members,
                                               (*layout)->input, (*layout)->lower_track,
                                               (*layout)->upper_track});
  }
  synth::EngineSpec spec;
  spec.transport = synth::TransportStart{synth::TransportStart::Play{}};
  spec.musical_time = synth::MusicalTimeSpec{clock.quarter_notes, clock.tempo_bpm, clock.playing};
  // Every track gets its own clone of the same patch, so a routed sound can play it on three
  // tracks side by side.
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    synth::TrackSpec track;
    track.instrument.instrument =
        synth::InstrumentSpec{synth::ModularInstrumentSpec{document.patch().clone()}, 0};
    spec.tracks.push_back(std::move(track));
  }
  return spec;
}

// The authoring error's text when the patch's prepared assets are not of
// the pool's current generation.
std::optional<std::string> foreign_pool_refusal(const synth::SharedProgram& patch,
                                                storage::SynthesisBudget* pool) {
  // Without a pool there is nothing to compare with, and the patch passes.
  if (pool == nullptr) return std::nullopt;
  const synth::PreparedAssetMatch match = synth::match_prepared_assets(patch, pool);
  if (match == synth::PreparedAssetMatch::SameGeneration) return std::nullopt;
  // A foreign pool gets its own error; every other mismatch is reported as a preparation that was
  // not admitted.
  const storage::SynthesisStorageError refusal =
      match == synth::PreparedAssetMatch::Foreign
          ? storage::SynthesisStorageError(storage::UnadmittedAssets{})
          : storage::SynthesisStorageError(storage::UnadmittedPreparation{});
  return sound::fmt_authoring_error(sound::AuthoringError{sound::AuthoringError::Patch{
      synth::PatchDocumentError{synth::PatchDocumentError::Storage{refusal}}}});
}

// The scene the live engine plays, at the stream's rate: the sound's patch on
// every engine track with the default voices and gain, its effects, the
// replacement setup, the MIDI routes and the clock's start. A recording is
// composed from it and replays through an engine built from it.
std::optional<RecordingBaseline> live_recording_baseline(
    const sound::SealedSoundDocument& document, const MidiRouting& routing, std::size_t tracks,
    const synth::OutputConfiguration& configuration, const SessionMusicalClock& clock,
    std::uint32_t rate, const std::shared_ptr<synth::ReplacementRecordingView>& replacements) {
  auto sound = build_scene_sound_for_routing(document.patch(), routing);
  // The take replays on the scene's tracks, so they must be the live engine's.
  if (!sound || sound->timeline.sources.size() != tracks) return std::nullopt;
  synth::SceneTimeline timeline = std::move(sound->timeline);
  timeline.musical_start =
      synth::SceneMusicalStart{clock.quarter_notes, clock.tempo_bpm, clock.playing};
  synth::SceneEngineSettings settings;
  // Effects, replacement setup and work limits come from the configuration the output was started
  // with, so the replay engine is set up like the live one.
  settings.effects = configuration.effects;
  settings.replacement = configuration.replacement;
  settings.mpe_routes = std::move(sound->mpe_routes);
  settings.work_budget = configuration.work_limits;
  auto scene = synth::encode_scene_document(rate, timeline, settings);
  // The reason for a refusal is dropped here; the caller has one text for a missing baseline.
  if (!scene) return std::nullopt;
  return RecordingBaseline{std::make_shared<const synth::ColdScene>(std::move(*scene)),
                           synth::output_replacement_recording(replacements)};
}

}  // namespace

// Checks what it can before touching the device, then starts the output and distributes its
// handles. Any missing handle ends the open with a text, and the half-built session is destroyed
// with its pointer on return.
tl::expected<NativeSessionPtr, std::string> open_native_session(
    PublishedSession published, const MidiRouting& routing, bool record,
    const SessionMusicalClock& clock, std::shared_ptr<storage::SynthesisBudget> pool,
    const EngineOutputChoice& output) {
  // Checked before sealing and opening, so a patch prepared for another pool costs no device
  // start.
  if (auto refused = foreign_pool_refusal(published.patch, pool.get())) {
    return tl::unexpected(std::move(*refused));
  }
  auto sealed = sound::seal_sound_document(published.patch.clone(), published.effects_setup);
  if (!sealed) return tl::unexpected(sound::fmt_authoring_error(sealed.error()));

  NativeSessionPtr session(new NativeSession(std::move(*sealed)));
  session->playing = std::make_shared<const sound::SealedSoundDocument>(session->document);
  session->revision = published.revision;
  session->pool = pool;

  output::EngineOutputConfiguration configuration;
  // Also fills session->tracks and the MPE inputs, both of which the configuration below or the
  // control graph depends on.
  auto spec = live_engine_spec(session->document, routing, clock, session->tracks,
                               configuration.output.mpe_inputs);
  if (!spec) return tl::unexpected(std::move(spec.error()));
  configuration.output.effects =
      fx::effects_setup_from_master_document(*session->document.effects());
  // Live edits replace the sound's tracks while it plays. The latency reserve
  // lets an oversampled sound play live and be swapped for another: it covers
  // the four-times rate's filters and grows to the sound's own latency when
  // that is longer.
  float reserve = kLiveLatencyReserve;
  // A modelled instrument that predicts 300 samples raises the reserve from 64 to 300; one that
  // predicts 100000 is held to 65536 below.
  for (const synth::TrackSpec& track : spec->tracks) {
    if (synth::instrument_spec_is_modelled(track.instrument)) {
      reserve = std::max(reserve, synth::predicted_instrument_latency(track.instrument));
    }
  }
  // One track asks for one tail, a routed sound's three tracks for three.
  configuration.output.replacement =
      synth::ReplacementSetup{std::max<std::uint64_t>(kReplacementTails, session->tracks.size()),
                              std::min(reserve, kMostLatencyReserve)};
  // Set for every session, recording or not; whether a take is made is decided by the record flag
  // passed to the start.
  configuration.output.command_recording = kRecordedCommandCapacity;
  configuration.output.replacement_recording = synth::OutputConfiguration::ReplacementRecording{
      kRecordedStructureCapacity, kSnapshotByteBudget, kRecordedStructureCapacity};
  configuration.output.replacement_recording_opener = synth::replacement_recording_opener();
  configuration.output.observation =
      synth::OutputConfiguration::Observation{kObservationPackets, kObservationIntervalMicros};
  // The same block size and depth go into the MIDI window and the reported latency further down,
  // so the three must change together.
  configuration.output.render_ahead =
      synth::OutputConfiguration::RenderAhead{kNativeBlockFrames, kNativeAheadBlocks, std::nullopt};
  const audio_device::HostDuration clock_window{0, static_cast<std::uint32_t>(kFrameClockNanos)};
  configuration.output.frame_clock = audio_device::FrameClockPolicy{clock_window, clock_window};
  // Required, not optional: the open fails below if the output offers no effect channel.
  configuration.output.effect_handoff = true;
  configuration.output.command_capacity = kCommandCapacity;
  configuration.stream.device_name = output.device_name;
  configuration.stream.buffer_frames = kNativeBufferFrames;
  configuration.stream.raise_priority = true;
  configuration.open_scope = true;

  auto started =
      output::start_engine_output(output.host, configuration, std::move(*spec), pool, record);
  if (!started) return tl::unexpected(output::fmt_audio_output_error(started.error()));
  session->output.emplace(std::move(*started));
  // Refers into session->output, so it holds only while that output stays in place. Handles are
  // moved out of it one by one and must be checked before they are taken.
  synth::OutputControl& control = session->output->handoff.control;
  // The rate the stream really opened with, not one that was asked for.
  const auto rate = static_cast<float>(session->output->handoff.sample_rate);

  ControlGraphSound sound;
  sound.effects = *session->document.effects();
  sound.patch = session->document.patch().clone();
  sound.design = published.revision;
  ControlGraphEngineHandles handles;
  // Replacement was configured above, so a missing mailbox is an internal error and not a refusal
  // for the user.
  base::ensure(control.replacement != nullptr, "live engine takes track replacements");
  handles.track_mailbox = *control.replacement;
  handles.engine_identity = control.telemetry;
  std::vector<std::uint64_t> graph_tracks(session->tracks.begin(), session->tracks.end());
  ControlGraph graph = new_control_graph(control.schedule, std::move(handles), std::move(sound),
                                         std::move(graph_tracks), rate);
  // Tested before the graph is stored, so a session does not keep a graph without its effect
  // channel.
  if (!control.effect_handoff) {
    return tl::unexpected(std::string("Live output effects channel unavailable"));
  }
  session->control_graph.emplace(with_effect_channel(std::move(graph), *control.effect_handoff));

  if (record) {
    // Both readers are checked before the baseline is built, since the collection cannot be opened
    // with one of them missing.
    if (!control.replacement_stream) {
      return tl::unexpected(std::string("Structural recording reader unavailable"));
    }
    if (!control.recorder) {
      return tl::unexpected(std::string("Command recording reader unavailable"));
    }
    auto baseline = live_recording_baseline(
        session->document, routing, session->tracks.size(), configuration.output, clock,
        session->output->handoff.sample_rate, control.replacement_recording);
    if (!baseline) {
      control.recorder->finish_collection();
      return tl::unexpected(std::string("Recording baseline unavailable"));
    }
    // Every replacement the session prepares from now on is kept in the
    // recording, so that the ones the engine commits replay with the take.
    SessionGraphBinding binding = baseline->replacements;
    session->recording.emplace(open_recording_collection(std::move(*baseline),
                                                         std::move(*control.recorder),
                                                         std::move(*control.replacement_stream)));
    // The contents have been moved out; emptying the handles keeps a later check from taking the
    // remains for usable readers.
    control.recorder.reset();
    control.replacement_stream.reset();
    // Without a binding the graph stays as it was built.
    if (binding != nullptr) {
      // The new graph is complete before emplace destroys the old one, whose contents it took
      // over.
      session->control_graph.emplace(
          with_graph_binding(std::move(*session->control_graph), std::move(binding)));
    }
  }

  // Uses the opened rate and the render-ahead constants, so the window follows what is really
  // buffered ahead of the device.
  auto window = compute_midi_scheduling_window(kNativeBlockFrames, kNativeAheadBlocks,
                                               session->output->handoff.sample_rate);
  if (!window) return tl::unexpected(std::move(window.error()));
  session->midi_window = *window;

  if (!control.observation) {
    return tl::unexpected(std::string("Audio observation reader unavailable"));
  }
  // Takes the reader over from the output, and the emptied handle marks it as gone. From here the
  // published observation comes from this follower.
  session->observation.emplace(
      new_observation_follower(std::move(*control.observation), 0, ObservationClock::now()));
  control.observation.reset();
  // Checked but left where it is, because describe_native_session reads the scope in place.
  if (!control.scope) return tl::unexpected(std::string("Output scope reader unavailable"));
  return session;
}

// Returns a stop with its text when the session cannot go on, otherwise a musical time completion
// or an empty optional, which means that there is nothing to report.
NativePoll poll_native_session(NativeSession& session) {
  // Comes before the checks, so a recording still gains what the engine wrote before a stop.
  if (session.recording) collect_recording_rings(*session.recording);
  if (auto diagnostic = take_newest_diagnostic(session)) {
    return NativeSessionStop{diagnostic_stop_text(*diagnostic)};
  }
  if (auto failure = output::engine_output_failure_text(*session.output)) {
    // The fault may have been published after the first look. A second one can replace the general
    // failure text with the exact frame and cause.
    if (auto diagnostic = take_newest_diagnostic(session)) {
      return NativeSessionStop{diagnostic_stop_text(*diagnostic)};
    }
    return NativeSessionStop{std::move(*failure)};
  }
  // Moves along an edit that was submitted earlier; an error here ends the session, it does not
  // merely drop the edit.
  if (auto applied = apply_control_graph_edit(*session.control_graph); !applied) {
    return NativeSessionStop{std::move(applied.error())};
  }
  // An empty completion keeps the worker going without settling anything.
  if (!session.clock_request.change) return std::optional<MusicalTimeCompletion>{};
  return submit_musical_time_request(session.clock_request,
                                     session.output->handoff.control.schedule);
}

// Submits an edit to the running graph. An error ends the session in the worker, an empty optional
// means that the edit was taken, and a document in it means that the graph was busy and wants it
// again.
tl::expected<std::optional<PublishedSession>, std::string> apply_published_document(
    NativeSession& session, PublishedSession published) {
  if (auto refused = foreign_pool_refusal(published.patch, session.pool.get())) {
    return tl::unexpected(std::move(*refused));
  }
  ControlGraphSound sound;
  sound.effects = std::move(published.effects_setup);
  sound.patch = std::move(published.patch);
  sound.design = published.revision;
  // The request id travels through the graph as the generation and is restored below if the sound
  // comes back.
  sound.generation = published.request_id;
  if (published.effect_replacement) {
    // Moved out of a shared holder, so another owner of that holder finds it emptied. A busy graph
    // returns the content, which then gets a new holder below.
    sound.prepared_effects = std::move(published.effect_replacement->replacement);
  }
  if (published.track_replacement) {
    sound.prepared_tracks = std::move(published.track_replacement->group);
  }
  auto submitted = submit_control_graph_sound(*session.control_graph, std::move(sound));
  if (!submitted) return tl::unexpected(std::move(submitted.error()));
  // Nothing came back, so the graph has taken the sound.
  if (!*submitted) return std::optional<PublishedSession>();
  // Busy: the document goes back to the worker as it came, with whatever
  // was prepared for it, and is offered again on the next pass.
  ControlGraphSound& back = **submitted;
  PublishedSession again;
  again.effects_setup = std::move(back.effects);
  again.patch = std::move(back.patch);
  again.revision = back.design;
  again.request_id = back.generation;
  if (back.prepared_effects) {
    again.effect_replacement = std::make_shared<PreparedEffectReplacement>(
        PreparedEffectReplacement{std::move(back.prepared_effects)});
  }
  if (back.prepared_tracks) {
    again.track_replacement = std::make_shared<PreparedTrackReplacement>(
        PreparedTrackReplacement{std::move(back.prepared_tracks)});
  }
  // The graph's sound does not carry this flag, so it is set again here. Left false, the worker
  // would read the returned edit as a request to stop the audio.
  again.start_audio = true;
  return std::optional<PublishedSession>(std::move(again));
}

// Starts from the default state and fills in what the output offers; a part whose handle is
// missing keeps its default.
PlaybackSessionState describe_native_session(NativeSession& session) {
  PlaybackSessionState state = default_playback_session_state();
  synth::OutputControl& control = session.output->handoff.control;
  if (control.telemetry) {
    const synth::EngineTelemetry& telemetry = *control.telemetry;
    // Each value is loaded on its own, so position, tempo and play flag may stem from different
    // blocks. That suits a display but not a calculation that needs them to match.
    state.clock_position = ClockPosition{telemetry.musical_position.load(std::memory_order_relaxed),
                                         telemetry.tempo.load(std::memory_order_relaxed),
                                         telemetry.playing.load(std::memory_order_relaxed)};
    state.voices = telemetry.active_voices.load(std::memory_order_relaxed);
  }
  if (control.timing) {
    state.render_block_us = control.timing->elapsed_micros.load(std::memory_order_relaxed);
    state.block_budget_us = control.timing->block_micros.load(std::memory_order_relaxed);
  }
  state.sample_rate = session.output->handoff.sample_rate;
  const output::OutputStreamInfo& device = session.output->handle.info();
  state.device_buffer_frames = device.device_buffer_frames;
  // The device's own latency plus the blocks rendered ahead, added in 64 bits and capped to fit
  // the 32-bit field.
  state.output_latency_frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      std::uint64_t{device.device_latency_frames} + kNativeBlockFrames * kNativeAheadBlocks,
      std::numeric_limits<std::uint32_t>::max()));
  if (control.render_ahead) {
    const audio_device::RenderAheadStatus status = control.render_ahead->status();
    BufferTelemetry buffer;
    // Positional: readers of the counters depend on this order.
    buffer.counters = {status.produced_frames,    status.consumer_cursor, status.underrun_frames,
                       status.underrun_callbacks, status.late_frames,     status.last_block_micros};
    // Held to 3 before narrowing, so a higher worker state is shown as 3.
    buffer.state = static_cast<std::uint8_t>(
        std::min<unsigned>(static_cast<unsigned>(status.worker_state), 3u));
    state.buffer = buffer;
  }
  if (control.scope) {
    const audio_device::ScopeReading reading =
        audio_device::output_scope_snapshot_read(*control.scope);
    // Until a first snapshot exists the default one stays in place.
    if (reading.has_snapshot) state.scope.snapshot = reading.latest;
    state.scope.counter = reading.dropped_snapshots;
    state.scope.active = reading.active;
  }
  if (session.recording) state.recording = recording_status_of(*session.recording);
  state.status_text = describe_control_graph_status(*session.control_graph);
  // The design the graph holds now, which moves on with edits while session.revision stays at the
  // opening one.
  state.document_revision = session.control_graph->design;
  state.audio_running = true;
  return state;
}

// Hands out the sound the graph has accepted, and the same pointer again for as long as nothing
// moved, which makes asking on every pass cheap.
std::shared_ptr<const AcceptedAudioSound> native_effect_channel(const NativeSession& session) {
  const ControlGraph& graph = *session.control_graph;
  NativeSession::Accepted& cached = session.accepted;
  // All three must match: the design number alone would miss a change of the current or installed
  // program under the same revision.
  if (cached.sound && cached.design == graph.design &&
      cached.current == graph.current_patch.get() &&
      cached.installed == graph.installed_patch.get()) {
    return cached.sound;
  }
  std::optional<AcceptedAudioSound> accepted = accept_audio_sound_for_graph(graph);
  // The open gave the graph its effect channel, so a missing sound is an internal error.
  base::ensure(accepted.has_value(), "native effect channel enabled");
  // While the graph plays the session's own sound, its document is the one
  // observation targets name.
  if (graph.current_patch.get() == session.document.patch().get() &&
      graph.effects == *session.document.effects()) {
    accepted->document = session.playing;
  }
  // Records what the sound was built from, in the order the check above compares it.
  cached =
      NativeSession::Accepted{graph.design, graph.current_patch.get(), graph.installed_patch.get(),
                              std::make_shared<const AcceptedAudioSound>(std::move(*accepted))};
  return cached.sound;
}

void refresh_native_observation(NativeSession& session,
                                const std::optional<ObservationTarget>& source) {
  // A request names the generation each track plays, so that a replaced
  // track is asked for again.
  const ControlGraph* graph = session.control_graph ? &*session.control_graph : nullptr;
  // Without an engine identity the list is empty and no generation is named.
  const std::vector<std::uint64_t> outputs =
      graph != nullptr && graph->engine.engine_identity
          ? installed_track_generations(*graph->engine.engine_identity)
          : std::vector<std::uint64_t>();
  follow_live_observation_target(*session.observation, source, session.playing.get(), outputs,
                                 ObservationClock::now());
}

ObservationSnapshot native_observation_snapshot(const NativeSession& session) {
  return session.observation->published;
}

// Fails without a frame clock, which MIDI needs to place its messages in time; the worker then
// closes the session.
tl::expected<NativeMidiTiming, std::string> native_session_midi_timing(NativeSession& session) {
  synth::OutputControl& control = session.output->handoff.control;
  if (!control.frame_clock) return tl::unexpected(std::string("Audio frame clock unavailable"));
  return NativeMidiTiming{*control.frame_clock, control.schedule, session.midi_window};
}

// Takes the change in; poll_native_session does the submitting and later reports the completion
// under the same request.
tl::expected<void, std::string> accept_native_musical_time(NativeSession& session,
                                                           const MusicalTime& change,
                                                           std::uint64_t request_id) {
  return accept_musical_time_request(session.clock_request, change, request_id);
}

tl::expected<CommandSend, std::string> send_native_commands(
    NativeSession& session, std::span<const synth::EngineCommand> commands) {
  auto sent = send_control_graph_commands(*session.control_graph, commands);
  if (!sent) return tl::unexpected(std::move(sent.error()));
  // False from the graph means busy and not broken, so the caller has to keep its commands and
  // send them again.
  return *sent ? CommandSend::Sent : CommandSend::TryAgain;
}

// The reference points into the control graph and ends with the session.
synth::ScheduleProducer& native_session_commands(NativeSession& session) {
  return session.control_graph->commands;
}

const ControlGraph& native_session_control_graph(const NativeSession& session) {
  return *session.control_graph;
}

// Consumes the session and returns what outlives it: the outcome of an open clock request and the
// recording's notice. A null session gives an empty result.
NativeSessionClosed close_native_session(NativeSessionPtr session) {
  NativeSessionClosed closed;
  if (!session) return closed;
  // The device and the render-ahead thread are stopped and joined before
  // the readers go, so whatever the audio side still shared with them is
  // released after it.
  if (session->output) {
    output::stop_output(std::move(session->output->handle));
    session->output.reset();
  }
  session->observation.reset();
  session->control_graph.reset();
  // No poll will follow, so a change still under way gets its outcome here.
  closed.clock = finish_musical_time_request_on_stop(session->clock_request);
  if (session->recording) {
    // Finished after the output has stopped, so the audio side adds nothing more while the take is
    // completed. It is moved out first, which leaves the session without a recording.
    RecordingCollection recording = std::move(*session->recording);
    session->recording.reset();
    closed.notice = finish_recording_collection(std::move(recording));
  }
  // Destroys the rest, including its hold on the pool, before the caller sees the result.
  session.reset();
  return closed;
}

}  // namespace veltrane::engine
