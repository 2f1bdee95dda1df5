/*
 * Checks MIDI input end to end for one routing mode and leaves artifacts that a later run can
 * verify. The create path sets the routing by clicking through a headless window, then plays
 * scripted packets into a separate harness engine on the calling thread, using computed times
 * instead of waiting for a clock. That run yields both the live PCM and a recorded project; the
 * project must replay to the same bytes before either is written. The replay path starts from the
 * stored files alone: it checks digests, renders the project again and compares the sound and the
 * encoding byte for byte. Both paths stop at the first failure and write their JSON record last.
 */
#include "app/acceptance/areas/midi.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/acceptance/acceptance_deadline.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "app/program_state/sound_save.hpp"
#include "core/base/host_instant.hpp"
#include "core/pcm/audio_codec_error.hpp"
#include "core/pcm/float_wav.hpp"
#include "core/pcm/pcm_buffer.hpp"
#include "core/sound/preset/preset_file_error.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/mpe/mpe_input_host.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "engine/midi/midi_fixture.hpp"
#include "engine/midi/midi_input_session.hpp"
#include "engine/preview/preview_replay.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/control_graph.hpp"
#include "engine/text_form/command_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
// Named, so that the files of the other areas built in one batch with this
// one keep their own names.
namespace midi_area {
namespace {

using acceptance::AcceptanceError;
using acceptance::RecordBuilder;
using Failure = tl::unexpected<AcceptanceError>;

constexpr std::string_view kPatchFile = "patch.kzpatch";
constexpr std::string_view kProjectFile = "performance.kzproj";
constexpr std::string_view kPcmFile = "performance.f32le";
constexpr std::string_view kWavFile = "performance.wav";
constexpr std::string_view kCreateFile = "create.json";
constexpr std::string_view kReplayFile = "replay.json";
constexpr std::string_view kEditLabel = "MIDI acceptance";
constexpr std::string_view kDisconnectReason = "Acceptance disconnect";
constexpr std::string_view kClosedReason = "MIDI input closed";

// Upper limit of one render call, and the size of its stack buffers. Script times also cut the
// render, so the last call before each target is usually shorter.
constexpr std::size_t kChunkFrames = 511;
constexpr std::uint64_t kMidiChannelCapacity = 1024;
// Sizes both the recorder and the buffer it is drained into, so a single drain has room for a full
// recorder.
constexpr std::uint64_t kMidiRecorderCapacity = 256;
constexpr std::uint64_t kPumpBudget = 256;
// Kept far below the gaps between a release and the check that follows it. At 48000 Hz it is 240
// frames, while the checks come 150 ms after the pedal step and 200 ms after the disconnect; a
// release longer than those gaps would leave voices counted as active.
constexpr float kReleaseMs = 5.0f;
constexpr std::chrono::seconds kRoutingLimit{2};
constexpr std::uint64_t kNanosPerSecond = 1000000000;
constexpr std::uint64_t kNanosPerMilli = 1000000;
constexpr synth::NoteId kKeyboardNote = 7;
constexpr std::uint8_t kKeyboardPitch = 48;
constexpr float kKeyboardVelocity = 0.8f;
// Has to match the frame the render has reached when the late packet is delivered, which is rate /
// 2. The disconnect time below is tied to 3 x rate / 5 in the same way.
constexpr std::uint64_t kLateMilliseconds = 500;
constexpr std::uint64_t kDisconnectMilliseconds = 600;
// Must equal the time of a step in both scripts, because the voice count is tested only when a
// step with exactly this time comes up.
constexpr std::uint64_t kPedalCheckMilliseconds = 350;

// The routing each mode sets in the window, and how.
struct ModeRow {
  std::string_view mode;
  // Serves twice: it is the value the window has to publish, and the routing given to the harness
  // scene and input session.
  engine::MidiRouting routing;
  const char* selector;
  // Field and typed text, in order.
  std::array<std::pair<const char*, const char*>, 2> fields;
  // Limits how many pairs of fields are read. A mode with one field leaves a null second pair,
  // which must not reach the driver.
  std::size_t field_count;
};
// The typed text and the routing in a row have to describe the same setting. The window counts
// channels from one and the routing from zero, so channel-6 types "6" and expects 5; the zone
// sizes of the MPE rows are the same number in both.
constexpr std::array<ModeRow, 3> kModes{{
    {"mpe-dual",
     {engine::MidiRoutingMode::Mpe, 6, 6},
     "midi-mode:2",
     {{{"midi-lower", "6"}, {"midi-upper", "6"}}},
     2},
    {"mpe-await",
     {engine::MidiRoutingMode::Mpe, 0, 0},
     "midi-mode:2",
     {{{"midi-lower", "0"}, {"midi-upper", "0"}}},
     2},
    {"channel-6",
     {engine::MidiRoutingMode::OneChannel, 5, 0},
     "midi-mode:1",
     {{{"midi-channel", "6"}, {nullptr, nullptr}}},
     1},
}};

// Matches the whole mode string and returns null for an unknown one. The pointer leads into a
// static table, so it stays valid for the life of the program.
const ModeRow* mode_row(std::string_view mode) {
  for (const ModeRow& row : kModes) {
    if (row.mode == mode) return &row;
  }
  return nullptr;
}

// The numbers are later cast straight to the engine's render quality, so they must follow the
// order of that enumeration. Any other spelling, such as "x2", gives no value.
std::optional<std::uint8_t> quality_of(std::string_view text) {
  if (text == "X1") return 0;
  if (text == "X2") return 1;
  if (text == "X4") return 2;
  return std::nullopt;
}

// Returns the bare error wrapper, which converts to whichever expected type the caller returns.
// This lets one helper serve functions with different results.
Failure failed(std::string_view text) { return Failure(AcceptanceError(std::string(text))); }
Failure failed_with(std::string text) { return Failure(AcceptanceError(std::move(text))); }

// Adds in 64 bits and carries whole seconds, so the nanosecond part stays below one second and
// fits its 32-bit field. From 900000000 ns, adding 350 ms gives a total of 1250000000: one second
// is carried and 250000000 ns remain.
base::HostInstant after_millis(base::HostInstant base, std::uint64_t millis) {
  const std::uint64_t total = std::uint64_t{base.nanoseconds} + millis * kNanosPerMilli;
  return base::HostInstant{base.seconds + total / kNanosPerSecond,
                           static_cast<std::uint32_t>(total % kNanosPerSecond)};
}

// A time of t ms falls on frame t x rate / 1000, rounded down.
std::uint64_t frame_at(std::uint64_t millis, std::uint32_t rate) { return millis * rate / 1000; }

// Start and stop carry the same note identity on track 0, so the stop is addressed to this note
// and not to a pitch that MIDI input might also be playing. keyboard_sounds looks the note up by
// that identity too.
synth::EngineCommand keyboard_note(bool on) {
  if (!on) {
    return synth::engine_command::Note{0, synth::NoteCommand{synth::IdentifiedNoteEvent{
                                              synth::IdentifiedNoteEvent::Off{kKeyboardNote}}}};
  }
  synth::NoteStart start;
  start.id = kKeyboardNote;
  start.pitch = kKeyboardPitch;
  start.detune_cents = 0.0f;
  start.velocity = kKeyboardVelocity;
  return synth::engine_command::Note{
      0, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{start}}}};
}

// Counts voices for the whole engine, so the keyboard note is included in every expected number. A
// relaxed load is enough here because the harness renders and reads on the same thread.
std::uint64_t active_voices(const synth::SynthEngine& engine) {
  return engine.telemetry->active_voices.load(std::memory_order_relaxed);
}

// The computer-keyboard note, by its identity on track 0.
bool keyboard_sounds(const synth::SynthEngine& engine) {
  return !engine.tracks.empty() && engine.tracks[0].source->is_note_id_active(kKeyboardNote);
}

// The engine's MIDI input holds no note in any of its slots.
bool midi_input_holds_no_notes(const synth::SynthEngine& engine) {
  // An input state that can't be read counts as a failure, not as an empty input.
  auto input = synth::read_mpe_input_state(*engine.telemetry, engine::kMidiEngineInput);
  return input && input->snapshot.keys == 0;
}

// The harness input session, disconnected with its closing reason and
// released on every way out of the run.
class HeldInputSession {
 public:
  // Takes over the session, and copying is disabled so that the closing steps run once for each
  // session.
  explicit HeldInputSession(engine::MidiInputSession session) : session_(std::move(session)) {}
  HeldInputSession(const HeldInputSession&) = delete;
  HeldInputSession& operator=(const HeldInputSession&) = delete;
  // After a full run the session has already been disconnected with another reason, so the
  // disconnect has to accept a second call. Within the run this object is declared after the
  // engine and the scheduler, and is therefore destroyed before them, while what the session is
  // bound to still exists.
  ~HeldInputSession() {
    engine::disconnect_midi_input(session_, kClosedReason);
    engine::close_midi_input_session(session_);
  }
  engine::MidiInputSession& get() { return session_; }

 private:
  engine::MidiInputSession session_;
};

// The routing the window set, once the engine service publishes it; no
// frame runs while waiting.
acceptance::AcceptanceResult await_routing(AppState& state, const engine::MidiRouting& expected,
                                           const MidiAreaSeams& seams) {
  const acceptance::AcceptanceDeadline deadline =
      acceptance::acceptance_deadline(kRoutingLimit, seams.routing_clock);
  while (true) {
    engine::MidiRouting published = state.client().snapshot_routing().routing;
    if (seams.published_routing) published = seams.published_routing(published);
    // Compared before the deadline is tested, so a routing that arrives during the last sleep
    // still passes. The whole value has to match, not just the mode.
    if (published == expected) return {};
    if (deadline.passed()) {
      std::string text(kMidiRoutingNotAppliedText);
      text.append(engine::text_form(expected));
      return failed_with(std::move(text));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Opens the panel, picks the mode, fills in that mode's fields and presses apply last, stopping at
// the first step the driver refuses. A successful click proves only that the widget was reached,
// so the result depends on the routing that is published afterwards.
acceptance::AcceptanceResult set_routing_in_window(HeadlessApp& app, const ModeRow& row,
                                                   const MidiAreaSeams& seams) {
  const auto driver = [](ui::DriverResult result) -> acceptance::AcceptanceResult {
    if (!result) return failed_with(std::move(result.error()));
    return {};
  };
  acceptance_settle_frames(app);
  for (const char* name : {"menu-perform", "midi-open", row.selector}) {
    if (auto clicked = driver(ui::acceptance_click_widget_center(app.ui, name)); !clicked) {
      return clicked;
    }
  }
  for (std::size_t i = 0; i < row.field_count; ++i) {
    const auto& [field, text] = row.fields[i];
    if (auto typed = driver(ui::acceptance_click_type_and_enter(app.ui, field, text)); !typed) {
      return typed;
    }
  }
  if (auto clicked = driver(ui::acceptance_click_widget_center(app.ui, "midi-apply")); !clicked) {
    return clicked;
  }
  return await_routing(*app.state, row.routing, seams);
}

// A new file `folder`/`name` holding the stereo PCM as a float WAV.
acceptance::AcceptanceResult write_new_wav(const std::filesystem::path& folder,
                                           std::string_view name, const std::vector<float>& pcm,
                                           std::uint32_t rate) {
  const std::filesystem::path path = folder / std::filesystem::path(std::string(name));
  // Claims the name through create_new_file and closes the handle at once, because the WAV writer
  // opens the path by itself.
  auto claimed = acceptance::create_new_file(path);
  if (!claimed) return Failure(std::move(claimed.error()));
  if (auto closed = claimed->close(); !closed) return Failure(std::move(closed.error()));
  if (auto written = pcm::write_float_wav(path, pcm::PcmBuffer{pcm::Stereo{}, pcm, rate});
      !written) {
    return failed_with(pcm::fmt_audio_codec_error(written.error()));
  }
  return {};
}

std::vector<std::uint8_t> as_bytes(std::string_view text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The view borrows the vector's memory, so the vector must outlive it and must not be resized
// meanwhile.
std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace
}  // namespace midi_area

// Every mode other than channel-6 gets the second script, an unknown one included, so callers
// check the mode first. How bytes are divided into packets is part of the test: the packets of a
// step are pushed one by one with the same time, and joining them would remove the split that the
// input path has to cope with.
std::vector<MidiScriptStep> midi_acceptance_script(std::string_view mode) {
  if (mode == "channel-6") {
    return {
        {0, {{0x95, 0x3C}, {0x64, 0x3C, 0x6E, 0x96, 0x48, 0x64}}},
        {100, {{0xB5, 0x40, 0x7F, 0x01, 0x50, 0xE5, 0x7F, 0x7F, 0xD5, 0x50}}},
        {200, {{0x85, 0x3C, 0x00, 0x3C, 0x00}}},
        {350, {{0xB5, 0x40, 0x00}}},
    };
  }
  return {
      {0,
       {{0xB0, 0x65},
        {0x00, 0x64, 0x06, 0x06, 0x06, 0xBF, 0x65, 0x00, 0x64, 0x06, 0x06, 0x06, 0x91, 0x3C},
        {0x64, 0x3C, 0x6E, 0x9E, 0x48, 0x5A}}},
      {100, {{0xB0, 0x40, 0x7F, 0xE1, 0x00, 0x60, 0xD1, 0x50, 0xB1, 0x4A, 0x5A, 0xEE, 0x00, 0x50}}},
      {200, {{0x81, 0x3C, 0x00, 0x3C, 0x00, 0x8E, 0x48, 0x00}}},
      {350, {{0xB0, 0x40, 0x00}}},
  };
}

// Falls back in the same way as the script. These notes have no matching release in the test data.
std::vector<std::uint8_t> midi_acceptance_late_packet(std::string_view mode) {
  if (mode == "channel-6") return {0x95, 0x41, 0x64};
  return {0x91, 0x41, 0x64, 0x9E, 0x4D, 0x64};
}

// Appends interleaved left and right samples until the scheduler reaches the target; a target
// already reached adds nothing. From frame 0 to 4800 it makes nine calls of 511 frames and one of
// 201. On an error the samples of earlier calls stay in the output.
tl::expected<void, std::string> render_engine_until_frame(synth::SynthEngine& engine,
                                                          synth::TimedMidiScheduler& bundle,
                                                          synth::RecorderWriter& recorder,
                                                          std::vector<float>& pcm,
                                                          std::uint64_t target) {
  using namespace midi_area;
  synth::ScheduledRenderOptions options;
  options.recorder = &recorder;
  while (bundle.channel.scheduler.position() < target) {
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>(target - bundle.channel.scheduler.position(), kChunkFrames));
    std::array<float, kChunkFrames> left{};
    std::array<float, kChunkFrames> right{};
    auto rendered = synth::render_engine_scheduled(bundle.channel.scheduler, engine,
                                                   std::span(left.data(), frames),
                                                   std::span(right.data(), frames), options);
    if (!rendered) return tl::unexpected(std::string(synth::fmt_recording_error(rendered.error())));
    for (std::size_t i = 0; i < frames; ++i) {
      pcm.push_back(left[i]);
      pcm.push_back(right[i]);
    }
  }
  return {};
}

// Renders exactly one second in stretches, stopping at fixed times to deliver packets or test the
// voices. Since the render halts at the frame that belongs to each time, the checks see the engine
// just before the next input. The recorded commands then become the project that has to reproduce
// this sound.
tl::expected<MidiScriptRun, acceptance::AcceptanceError> play_midi_acceptance_script(
    const synth::Patch& patch, std::string_view mode, std::uint32_t rate,
    const MidiAreaSeams& seams) {
  using namespace midi_area;
  const ModeRow* row = mode_row(mode);
  if (row == nullptr) return failed(kMidiModeText);
  // The harness engine, on this thread.
  auto program = synth::compile_patch(patch);
  if (!program) return failed_with(synth::fmt_patch_document_error(program.error()));
  // The scene is built for the same routing that the input session gets below; the two must agree
  // for the engine to have routes for what the session sends.
  auto sound = engine::build_scene_sound_for_routing(*program, row->routing);
  if (!sound) return failed_with(std::move(sound.error()));
  synth::SceneEngineSettings settings;
  settings.mpe_routes = sound->mpe_routes;
  auto encoded_scene = synth::encode_scene_document(rate, sound->timeline, settings);
  if (!encoded_scene) return failed_with(synth::scene_error_message(encoded_scene.error()));
  auto scene = std::make_shared<const synth::ColdScene>(std::move(*encoded_scene));
  auto built = synth::instantiate_scene_engine(*scene);
  if (!built) return failed_with(synth::scene_error_message(built.error()));
  synth::SynthEngine& engine = *built;

  const audio_device::FrameClockPolicy clock_bounds{{2, 0}, {0, 250000000}};
  auto bundle = synth::timed_midi_scheduler_new(kMidiChannelCapacity, rate, clock_bounds);
  if (!bundle) return failed_with(std::string(audio_device::fmt_frame_clock_error(bundle.error())));
  // The only clock reading in the run. Later times are offsets from it, so the speed of the
  // machine doesn't move any packet to another frame.
  const base::HostInstant start = base::monotonic_now();
  auto recording = synth::command_recorder_new(rate, 0, kMidiRecorderCapacity);
  if (!recording) return failed_with(std::string(synth::fmt_recording_error(recording.error())));
  // Held in an optional so that the writer can be destroyed before the recorder is drained, while
  // the rest of the run stays in scope.
  std::optional<synth::RecorderWriter> writer(std::move(recording->first));
  synth::CommandRecorder& recorder = recording->second;

  std::shared_ptr<engine::MidiFixtureDevice> hub = engine::new_midi_fixture();
  HeldInputSession held(engine::new_harness_midi_input_session(hub));
  engine::MidiInputSession& session = held.get();
  session.routing = row->routing;
  auto binding = engine::new_midi_scheduler_binding(
      bundle->channel.producer.producer_for_track(engine::kMidiEpochDomain), bundle->clock.observer,
      engine::harness_midi_scheduler_bounds());
  if (!binding) return failed_with(std::move(binding.error()));
  if (auto bound = engine::bind_midi_scheduler(session, std::move(*binding)); !bound) {
    return failed_with(std::move(bound.error()));
  }
  engine::connect_midi_input_port(session,
                                  engine::MidiPortRequest{engine::MidiPortRequest::Connect{
                                      std::string(engine::kFixturePortId)}},
                                  true);
  // The connect call returns no result, so the device's own connection count shows whether it
  // worked, and the session status supplies the error text.
  if (engine::fixture_connection_count(*hub) == 0) return failed_with(session.status);
  const std::shared_ptr<engine::MidiInputShared> input = engine::fixture_connected_input(*hub);
  // Queued for frame 0 before anything is rendered, so the keyboard note sounds throughout the
  // MIDI steps and can show whether they disturb it.
  if (auto submitted =
          bundle->channel.producer.submit(synth::ScheduledCommand{keyboard_note(true), 0});
      !submitted) {
    return failed_with(std::string(synth::fmt_scheduled_command_error(submitted.error().error)));
  }

  std::vector<float> pcm;
  pcm.reserve(2 * static_cast<std::size_t>(rate));
  // Also calls the hook when no frame was due, as for the step at 0 ms. The commands it returns
  // are stamped with the frame just reached, so they are heard only in the next stretch.
  const auto render_to = [&](std::uint64_t target) -> tl::expected<void, std::string> {
    if (auto done = render_engine_until_frame(engine, *bundle, *writer, pcm, target); !done) {
      return done;
    }
    if (!seams.after_render) return {};
    const std::uint64_t frame = bundle->channel.scheduler.position();
    for (synth::EngineCommand& command : seams.after_render(frame)) {
      if (auto submitted =
              bundle->channel.producer.submit(synth::ScheduledCommand{std::move(command), frame});
          !submitted) {
        return tl::unexpected(
            std::string(synth::fmt_scheduled_command_error(submitted.error().error)));
      }
    }
    return {};
  };
  // Ties the scheduler's current frame to the computed time and then pumps, in that order, because
  // the pumped packets are placed on frames through this clock. At 48000 Hz the 350 ms step pairs
  // frame 16800 with the start plus 350 ms, so render_to must have run for the same time first.
  const auto anchor_and_pump = [&](std::uint64_t millis) -> acceptance::AcceptanceResult {
    const base::HostInstant now = after_millis(start, millis);
    if (auto anchored = audio_device::frame_clock_publish_anchor(
            bundle->clock.publisher, bundle->channel.scheduler.position(), 0, now, now);
        !anchored) {
      return failed_with(std::string(audio_device::fmt_frame_clock_error(anchored.error())));
    }
    if (auto pumped = engine::pump_midi_input_ring_direct(session, now, kPumpBudget); !pumped) {
      return failed_with(std::move(pumped.error()));
    }
    return {};
  };
  const auto deliver = [&](std::uint64_t millis, std::span<const std::uint8_t> bytes) {
    engine::MidiPacketTime time;
    time.form = engine::MidiPacketTimeForm::PlatformTimestamp;
    // The platform timestamp is in microseconds from the start of the run, so 350 ms becomes
    // 350000, while the arrival is a full host time.
    time.platform_timestamp = millis * 1000;
    time.arrival = after_millis(start, millis);
    engine::push_midi_packet(*input, time, bytes);
  };

  // The script.
  for (const MidiScriptStep& step : midi_acceptance_script(mode)) {
    if (auto done = render_to(frame_at(step.milliseconds, rate)); !done) {
      return failed_with(std::move(done.error()));
    }
    // Tested before this step's packets are delivered, since they end the hold. The three voices
    // are the keyboard note and two still held from MIDI, although the step at 200 ms has already
    // been played.
    if (step.milliseconds == kPedalCheckMilliseconds && active_voices(engine) != 3) {
      return failed(kMidiPedalText);
    }
    for (const std::vector<std::uint8_t>& packet : step.packets) deliver(step.milliseconds, packet);
    if (auto pumped = anchor_and_pump(step.milliseconds); !pumped) return Failure(pumped.error());
  }
  if (auto done = render_to(rate / 2); !done) return failed_with(std::move(done.error()));
  // At 500 ms a count of one is not enough, because the remaining voice could be a stuck MIDI
  // note; the identity check shows that it is the keyboard note.
  if (active_voices(engine) != 1 || !keyboard_sounds(engine)) return failed(kMidiPedalReleaseText);

  // The late notes, which only the disconnect releases.
  const std::uint64_t late = kLateMilliseconds;
  {
    const base::HostInstant now = after_millis(start, late);
    if (auto anchored = audio_device::frame_clock_publish_anchor(
            bundle->clock.publisher, bundle->channel.scheduler.position(), 0, now, now);
        !anchored) {
      return failed_with(std::string(audio_device::fmt_frame_clock_error(anchored.error())));
    }
    deliver(late, midi_acceptance_late_packet(mode));
    if (auto pumped = engine::pump_midi_input_ring_direct(session, now, kPumpBudget); !pumped) {
      return failed_with(std::move(pumped.error()));
    }
  }
  // Widened to 64 bits before multiplying so that a high rate can't overflow. At 48000 Hz this is
  // frame 28800, which is 600 ms.
  if (auto done = render_to(3 * std::uint64_t{rate} / 5); !done) {
    return failed_with(std::move(done.error()));
  }
  // The session is pumped once more after the disconnect and before the render continues, so the
  // effects of the disconnect are in place well ahead of the check at 800 ms.
  engine::disconnect_midi_input(session, kDisconnectReason);
  if (auto pumped = engine::pump_midi_input_ring_direct(
          session, after_millis(start, kDisconnectMilliseconds), kPumpBudget);
      !pumped) {
    return failed_with(std::move(pumped.error()));
  }
  if (auto done = render_to(4 * std::uint64_t{rate} / 5); !done) {
    return failed_with(std::move(done.error()));
  }
  // The three tests cover different failures: extra voices still sounding, keys still held by the
  // input with no voice left, and a disconnect that also stopped the keyboard note.
  if (active_voices(engine) != 1 || !midi_input_holds_no_notes(engine) ||
      !keyboard_sounds(engine)) {
    return failed(kMidiDisconnectText);
  }
  if (auto submitted = bundle->channel.producer.submit(
          synth::ScheduledCommand{keyboard_note(false), bundle->channel.scheduler.position()});
      !submitted) {
    return failed_with(std::string(synth::fmt_scheduled_command_error(submitted.error().error)));
  }
  // The last 200 ms let the keyboard note fade after its release. They also bring the output to
  // exactly rate frames, the number that the create record states.
  if (auto done = render_to(rate); !done) return failed_with(std::move(done.error()));

  // The take, the project and the checks.
  writer.reset();
  std::vector<synth::RecordedCommand> drained(kMidiRecorderCapacity);
  // The drain reports how many entries it filled, and the resize drops the unused rest of the
  // buffer. The count is saved before the list is moved into the take.
  drained.resize(recorder.drain(drained));
  MidiScriptRun run;
  run.commands = drained.size();
  auto take = recorder.snapshot(std::move(drained));
  if (!take) return failed_with(std::string(synth::fmt_recording_error(take.error())));
  auto project =
      synth::assemble_validated_performance_project(scene, std::move(*take), std::nullopt);
  if (!project) return failed_with(synth::fmt_performance_project_error(project.error()));
  // Runs over the whole second, so one NaN or infinity anywhere fails the run, as does a source
  // that is still active after the last release.
  const bool finite = std::all_of(pcm.begin(), pcm.end(), [](float s) { return std::isfinite(s); });
  if (!finite || !synth::engine_all_sources_quiescent(engine)) return failed(kMidiRetainedText);
  run.project = std::move(*project);
  run.pcm = std::move(pcm);
  return run;
}

// Casts the quality without checking it, so callers pass only a value that the engine's
// enumeration has; the create path takes it from quality_of.
synth::Patch midi_acceptance_patch(std::uint8_t quality) {
  synth::Patch patch = synth::build_preset_modular_warm_poly();
  patch.quality = static_cast<synth::RenderQuality>(quality);
  patch.voice.envelope.release_ms = midi_area::kReleaseMs;
  return patch;
}

// Checks both texts before starting the window, and makes the folder only once the routing and the
// edit have succeeded, so earlier failures leave nothing on disk. A later failure can leave some
// artifacts behind, but not the create record, which the replay path reads first.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_midi_create(
    const std::filesystem::path& folder, std::string_view mode, std::uint32_t rate,
    std::string_view quality_text, const MidiAreaSeams& seams) {
  using namespace midi_area;
  const ModeRow* row = mode_row(mode);
  if (row == nullptr) return failed(kMidiModeText);
  const std::optional<std::uint8_t> quality = quality_of(quality_text);
  if (!quality) return failed(kMidiQualityText);

  // The routing through the window.
  HeadlessApp app = acceptance_headless_app_new();
  AppState& state = *app.state;
  if (auto routed = set_routing_in_window(app, *row, seams); !routed) {
    return Failure(routed.error());
  }

  // The fixture sound, in the program and in the folder.
  const synth::Patch patch = midi_acceptance_patch(*quality);
  if (auto edited = acceptance_apply_labelled_edit(*state.sound, kEditLabel, patch); !edited) {
    return failed_with(sound::fmt_authoring_error(edited.error()));
  }
  if (auto made = acceptance::create_fixture_folder(folder); !made) return Failure(made.error());
  // Saves what the program now holds, not the local patch, so the edit has to come first for the
  // file to match the sound that is played below.
  if (auto saved = save_sound_document_to_path(state, folder / std::string(kPatchFile)); !saved) {
    return failed_with(sound::fmt_preset_file_error(saved.error()));
  }

  auto run = play_midi_acceptance_script(patch, mode, rate, seams);
  if (!run) return Failure(std::move(run.error()));
  const std::string live = acceptance::f32le_bytes(run->pcm);
  const synth::PerformanceProject& project = run->project;
  const std::uint64_t commands = run->commands;
  const std::vector<float>& pcm = run->pcm;
  auto replayed = engine::replay_preview_pcm(project);
  if (!replayed) return failed_with(std::move(replayed.error().text));
  // Compares encoded bytes, so even a difference between 0.0 and -0.0 fails. The live sound was
  // rendered in uneven stretches with input arriving between them; the replay has only the
  // recorded commands to work from.
  if (acceptance::f32le_bytes(replayed->samples) != live) return failed(kMidiRaggedText);

  auto encoded = synth::encode_performance_project(project);
  if (!encoded) return failed_with(synth::fmt_performance_project_error(encoded.error()));
  auto project_digest =
      acceptance::write_new_artifact_file(folder, kProjectFile, as_text(*encoded));
  if (!project_digest) return Failure(std::move(project_digest.error()));
  auto pcm_digest = acceptance::write_new_artifact_file(folder, kPcmFile, live);
  if (!pcm_digest) return Failure(std::move(pcm_digest.error()));
  if (auto wav = write_new_wav(folder, kWavFile, pcm, rate); !wav) return Failure(wav.error());

  // The fixed true values are earned by getting this far: the window routing, the disconnect check
  // and the byte comparison have each returned early on failure.
  json::Value record = RecordBuilder()
                           .boolean("actual_routing_widgets", true)
                           .unsigned_integer("commands", commands)
                           .unsigned_integer("frames", rate)
                           .boolean("isolated_disconnect", true)
                           .text("mode", mode)
                           .text("pcm_sha256", *pcm_digest)
                           .boolean("physical_device", false)
                           .text("project_sha256", *project_digest)
                           .text("quality", quality_text)
                           .boolean("ragged_exact_pcm", true)
                           .unsigned_integer("rate", rate)
                           .boolean("simulated_production_packet_transport", true)
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kCreateFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

// Needs the create record, the project and the raw PCM, and doesn't read the saved patch or the
// WAV. Nothing is written unless every comparison holds.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_midi_replay(
    const std::filesystem::path& folder) {
  using namespace midi_area;
  auto created = acceptance::read_json_artifact(folder / std::string(kCreateFile));
  if (!created) return Failure(std::move(created.error()));
  auto project_bytes = acceptance::read_artifact(folder, kProjectFile);
  if (!project_bytes) return Failure(std::move(project_bytes.error()));
  auto pcm = acceptance::read_artifact(folder, kPcmFile);
  if (!pcm) return Failure(std::move(pcm.error()));
  // Both digests are tested before decoding, so a changed file is reported as such and not as a
  // decoding error or a difference in sound.
  if (!acceptance::artifact_digest_matches(*created, "pcm_sha256", *pcm) ||
      !acceptance::artifact_digest_matches(*created, "project_sha256", *project_bytes)) {
    return failed(kMidiArtifactText);
  }
  const std::vector<std::uint8_t> stored_project = as_bytes(*project_bytes);
  auto project = synth::decode_performance_project(stored_project);
  if (!project) return failed_with(synth::fmt_performance_project_error(project.error()));
  auto replayed = engine::replay_preview_pcm(*project);
  if (!replayed) return failed_with(std::move(replayed.error().text));
  if (acceptance::f32le_bytes(replayed->samples) != *pcm) return failed(kMidiReplayDiffersText);
  auto encoded = synth::encode_performance_project(*project);
  if (!encoded) return failed_with(synth::fmt_performance_project_error(encoded.error()));
  // Equal sound doesn't prove that the whole project survived decoding, since a lost field might
  // be inaudible. Encoding it again and comparing with the stored bytes covers that case.
  if (*encoded != stored_project) return failed(kMidiReplayDiffersText);

  json::Value record = RecordBuilder()
                           .boolean("exact_pcm", true)
                           .boolean("exact_project_bytes", true)
                           .unsigned_integer("frames", acceptance::frames_of(replayed->samples))
                           .text("pcm_sha256", acceptance::sha256_hex(*pcm))
                           .build();
  if (auto written = acceptance::write_json_artifact(folder, kReplayFile, record); !written) {
    return Failure(std::move(written.error()));
  }
  return record;
}

}  // namespace veltrane::app
