/*
 * Proves that the clock panel steers the engine exactly as a hand-written command list does. The
 * fixture clicks and types in a headless application and appends the command it expects to a
 * literal list; rendering then pumps the queued changes into the native engine's schedule, while a
 * second engine takes the literals directly. The two outputs are compared bit for bit after a
 * chunk, before its samples are kept. The shared frame count stamps both sides, so an interface
 * action and its literal must both come before the next render. At the end the recorded commands,
 * both clock states and the patch text are compared too.
 */
#include "app/acceptance/areas/musical_clock.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <span>
#include <utility>
#include <variant>

#include "app/acceptance/acceptance_fragments.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/program_shell/app_start.hpp"
#include "app/program_state/app_state.hpp"
#include "app/program_state/sound_edits.hpp"
#include "core/base/internal_error.hpp"
#include "core/fx/graph/effects_setup.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/internal/scheduled_render.hpp"
#include "core/synth/engine/recording/replacement_stream.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"
#include "engine/fixtures/clock_setup.hpp"
#include "engine/recording/recording_collection.hpp"
#include "engine/service/harness_access.hpp"
#include "engine/service/internal/engine_service_shared.hpp"
#include "engine/session/session_state.hpp"
#include "engine/text_form/command_text.hpp"
#include "kit/ui/headless/headless_driver.hpp"

namespace veltrane::app {
namespace {

using ClockFailure = tl::unexpected<std::string>;

constexpr std::uint64_t kClockBudgetBytes = 536870912;
constexpr std::uint64_t kClockBudgetItems = 1000000;
constexpr std::uint64_t kClockChannelCapacity = 1024;
constexpr std::uint64_t kClockSnapshots = 4096;
constexpr std::uint64_t kClockSnapshotBytes = 67108864;
constexpr std::uint64_t kClockRecorderCapacity = 4096;
constexpr std::uint64_t kClockStreamCapacity = 256;
// Size of the stack buffers in the render loop, and so the longest native block. At a rate of
// 48000 the first render of 12000 frames runs as 23 blocks of 511 and one of 247, with a pump
// after each.
constexpr std::size_t kNativeChunk = 511;
constexpr std::uint8_t kZNote = 60;
constexpr float kZVelocity = 0.8f;

ClockFailure clock_fail(std::string_view text) { return ClockFailure(std::string(text)); }

// Comparing bits tells 0.0 from -0.0 and lets a NaN equal itself when its payload is the same,
// neither of which == on doubles does.
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

// Two absent values are equal, while an absent value and a present one differ even if the present
// one is 0.0. In a clock command, absent means "leave this as it is", so the two must not be mixed
// up.
bool same_optional_bits(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || bits(*a) == bits(*b);
}

// What the computer keyboard sends for Z: the live path names the note by
// its pitch.
synth::EngineCommand z_note(bool on) {
  synth::NoteCommand command;
  if (on) {
    command.command = synth::NoteCommand::NoteOn{kZNote, 0.0f, kZVelocity};
  } else {
    command.command = synth::NoteCommand::NoteOff{kZNote};
  }
  return synth::engine_command::Note{0, command};
}

synth::EngineCommand clock_command(std::optional<double> quarters, std::optional<double> tempo,
                                   bool playing) {
  return synth::EngineCommand{synth::MusicalTime{quarters, tempo, playing}};
}

// The negated test sends NaN to 0 along with zero and negative rates. The float literal below
// rounds up to 4294967296, so the second test catches exactly the values whose conversion to 32
// bits would be undefined; the largest float that gets past it is 4294967040.
std::uint32_t saturating_rate(float rate) {
  if (!(rate > 0.0f)) return 0;
  if (rate >= 4294967295.0f) return 4294967295u;
  return static_cast<std::uint32_t>(rate);
}

// Applies every literal command due at `frame`, in list order.
tl::expected<void, std::string> apply_due_literals(ClockSession& session, std::uint64_t frame) {
  // The match is on equality, so a literal whose frame was skipped would block the rest of the
  // list. The caller therefore visits frames in rising order without gaps.
  while (session.literal_next < session.literal.size() &&
         session.literal[session.literal_next].frame == frame) {
    const synth::EngineCommand& command = session.literal[session.literal_next].command;
    if (const auto* time = std::get_if<synth::MusicalTime>(&command)) {
      // A clock change can be refused, so it has its own call whose error text ends the run.
      if (auto applied = synth::engine_apply_musical_time(session.oracle, *time); !applied) {
        return clock_fail(synth::musical_clock_error_text(applied.error()));
      }
    } else {
      synth::engine_apply_command(session.oracle, command);
    }
    // Moving on here makes a literal apply once, although the caller visits the last frame of one
    // chunk again as the first frame of the next.
    ++session.literal_next;
  }
  return {};
}

bool same_bits(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
  }
  return true;
}

bool same_musical_time(const synth::MusicalTime& a, const synth::MusicalTime& b) {
  return same_optional_bits(a.quarter_notes, b.quarter_notes) &&
         same_optional_bits(a.tempo_bpm, b.tempo_bpm) && a.playing == b.playing;
}

bool same_command(const synth::EngineCommand& a, const synth::EngineCommand& b) {
  // Clock values compare by their bits (a neighbouring double or the other
  // zero is a difference); other commands by their text form.
  const auto* ta = std::get_if<synth::MusicalTime>(&a);
  const auto* tb = std::get_if<synth::MusicalTime>(&b);
  // If just one side is a clock command the pair is different, and the text form is not consulted.
  if (ta != nullptr || tb != nullptr)
    return ta != nullptr && tb != nullptr && same_musical_time(*ta, *tb);
  return engine::text_form(a) == engine::text_form(b);
}

}  // namespace

double held_musical_position(const synth::MusicalClockState& clock) noexcept {
  return synth::musical_clock_position(clock);
}

bool musical_clock_states_equal(const synth::MusicalClockState& a,
                                const synth::MusicalClockState& b) noexcept {
  return a.frames_since_anchor == b.frames_since_anchor &&
         bits(a.anchor_quarter_notes) == bits(b.anchor_quarter_notes) &&
         bits(a.tempo_bpm) == bits(b.tempo_bpm) && bits(a.sample_rate) == bits(b.sample_rate) &&
         a.playing == b.playing;
}

bool recorded_commands_equal(const std::vector<synth::RecordedCommand>& recorded,
                             const std::vector<LiteralClockCommand>& literal) {
  if (recorded.size() != literal.size()) return false;
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    // The recorder's sequence number must equal the literal's place in the list, so notes and
    // clock changes share one count starting at 0. A command applied at the right frame but out of
    // turn fails here.
    if (recorded[i].frame != literal[i].frame || recorded[i].sequence != literal[i].order ||
        !same_command(recorded[i].command, literal[i].command)) {
      return false;
    }
  }
  return true;
}

tl::expected<void, std::string> check_clock_trace(
    const std::vector<synth::RecordedCommand>& recorded,
    const std::vector<LiteralClockCommand>& literal, const std::vector<float>& native_pcm) {
  // A negative zero counts as silence, and so does an empty buffer, since any_of over nothing is
  // false. Without this test two engines that both stayed silent would agree and pass.
  const bool audible = std::any_of(native_pcm.begin(), native_pcm.end(),
                                   [](float sample) { return !(sample == 0.0f); });
  if (!audible || !recorded_commands_equal(recorded, literal)) return clock_fail(kClockTraceText);
  return {};
}

tl::expected<std::unique_ptr<ClockSession>, std::string> open_clock_session(
    engine::EngineHarnessSession& service, std::shared_ptr<const synth::ColdScene> scene) {
  // The engines are separate instances of one scene: they start out equal, and whatever sets them
  // apart later comes from the commands or the block sizes.
  auto native = synth::instantiate_scene_engine(*scene);
  if (!native) return ClockFailure(synth::scene_error_message(native.error()));
  auto oracle = synth::instantiate_scene_engine(*scene);
  if (!oracle) return ClockFailure(synth::scene_error_message(oracle.error()));
  const std::uint32_t rate = scene->sample_rate;
  auto recording = synth::open_replacement_recording(rate, kClockSnapshots, kClockSnapshotBytes);
  if (!recording) return ClockFailure(synth::fmt_replacement_recording_error(recording.error()));
  auto made = synth::command_recorder_new(rate, 0, kClockRecorderCapacity);
  if (!made) return ClockFailure(std::string(synth::fmt_recording_error(made.error())));
  // The stream is attached to the writer while the writer is still in the pair; the session takes
  // it over by move further down, so this step cannot come later.
  auto stream =
      engine::attach_audio_observation_stream(made->first, *recording, kClockStreamCapacity);
  if (!stream) return ClockFailure(std::string(synth::fmt_recording_error(stream.error())));

  // The values are matched to the members by position, in the order ClockSession declares them. A
  // member added or moved there needs the same change in this list.
  auto session = std::unique_ptr<ClockSession>(new ClockSession{
      &service,
      scene,
      std::move(*native),
      std::move(*oracle),
      synth::schedule_channel_new(kClockChannelCapacity),
      std::move(made->first),
      engine::open_recording_collection(engine::RecordingBaseline{scene, *recording},
                                        std::move(made->second), std::move(*stream)),
      {},
      0,
      {},
      0,
      0,
      {},
      {},
      0});
  return session;
}

void push_literal_clock_command(ClockSession& session, synth::EngineCommand command) {
  // The order number is the list's size before the push. At 48000 the Z note gets frame 0 and
  // order 0, and the tempo change after the first render gets frame 12000 and order 1.
  session.literal.push_back(
      LiteralClockCommand{std::move(command), session.frames, session.literal.size()});
}

std::optional<engine::MusicalTimeCompletion> poll_session_outbox(ClockSession& session) {
  // A change without a receipt has not reached the schedule yet, so there is nothing to report.
  if (!session.clock_request.change || !session.clock_request.receipt) return std::nullopt;
  auto completion = engine::musical_time_completion_from_receipt(
      session.clock_request, session.clock_request.receipt->status());
  // The request is cleared once it has an outcome, so a completion is handed out a single time and
  // the check at the end of the fixture finds nothing held.
  if (completion) session.clock_request = engine::MusicalTimeRequest{};
  return completion;
}

std::optional<synth::MusicalTime> take_pending_clock_request(ClockSession& session) {
  // Despite the name this returns a copy and leaves the request in place; clearing it is up to
  // poll_session_outbox.
  return session.clock_request.change;
}

tl::expected<void, std::string> pump_clock_session(ClockSession& session) {
  engine::EngineHarnessSession& service = *session.service;
  // The application's clock change, handed over once: stamped at the frames
  // rendered so far, it is due at the start of the next block.
  if (auto request = engine::take_session_request(service);
      request && request->request_id != session.handed_request) {
    session.handed_request = request->request_id;
    if (auto accepted = engine::accept_musical_time_request(session.clock_request, request->change,
                                                            request->request_id);
        !accepted) {
      return ClockFailure(std::move(accepted.error()));
    }
    // With a delay of 0 the change is due at the very frame the literal carries. With a delay of 1
    // the native change is due one frame after its literal. Notes, further down, are not delayed.
    const synth::ScheduledCommand command{synth::EngineCommand{request->change},
                                          session.frames + session.clock_delay_frames};
    auto submitted = session.channel.producer.submit_tracked(command);
    if (!submitted) {
      return ClockFailure(std::string(synth::fmt_scheduled_command_error(submitted.error())));
    }
    // The receipt is how the outcome is learned: later pumps poll its status until it yields a
    // completion.
    session.clock_request.receipt.emplace(std::move(*submitted));
  }
  if (auto completion = poll_session_outbox(session)) {
    engine::store_session_outbox(service, *completion);
  }
  // Notes are submitted after the clock change of the same pump. If one step ever queued both, its
  // literals would have to be pushed in that order, because the trace check compares sequence
  // numbers.
  for (synth::EngineCommand& command : engine::drain_harness_commands(service)) {
    auto submitted = session.channel.producer.submit(
        synth::ScheduledCommand{std::move(command), session.frames});
    if (!submitted) {
      return ClockFailure(std::string(synth::fmt_scheduled_command_error(submitted.error().error)));
    }
  }
  // The recorder and its stream were opened with fixed capacities, so their contents are moved to
  // the collection on each pump instead of being left until the end.
  engine::collect_recording_rings(*session.collection);
  publish_clock_session_state(session, saturating_rate(session.native.sample_rate));
  return {};
}

void publish_clock_session_state(ClockSession& session, std::uint32_t rate) {
  engine::EngineHarnessSession& service = *session.service;
  // Starting from a snapshot keeps the fields that are not set below, such as the clock settings
  // the application reads back.
  engine::PlaybackSessionState state = engine::snapshot_harness_session_state(service);
  const synth::MusicalClockState& clock = session.native.musical_clock;
  state.status_text = std::string(kClockSourceDeviceName);
  state.sample_rate = rate;
  state.audio_running = true;
  state.transition_pending = false;
  state.clock_position =
      engine::ClockPosition{held_musical_position(clock), clock.tempo_bpm, clock.playing};
  engine::store_harness_session_state(service, std::move(state));
}

tl::expected<void, std::string> render_native_and_oracle(ClockSession& session, std::uint64_t n) {
  // Pumping before the first block stamps the queued actions with the current frame count, the
  // same count their literals were pushed with.
  if (auto pumped = pump_clock_session(session); !pumped) return pumped;
  std::array<float, kNativeChunk> left{};
  std::array<float, kNativeChunk> right{};
  std::array<float, kNativeChunk> oracle_left{};
  std::array<float, kNativeChunk> oracle_right{};
  synth::ScheduledRenderOptions options;
  options.recorder = &*session.recorder;
  std::uint64_t remaining = n;
  bool first = true;
  // The "first" flag lets a call with n = 0 make one pass with an empty block, which is how the
  // final pause gets applied without adding a sample.
  while (remaining > 0 || first) {
    first = false;
    const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kNativeChunk));
    auto rendered = synth::render_engine_scheduled(session.channel.scheduler, session.native,
                                                   std::span(left.data(), chunk),
                                                   std::span(right.data(), chunk), options);
    if (!rendered) return ClockFailure(std::string(synth::fmt_recording_error(rendered.error())));
    // The range includes the end of the chunk. For an empty chunk, h = 0 is that end, so due
    // literals are applied and the loop stops before rendering a frame.
    for (std::size_t h = 0; h <= chunk; ++h) {
      if (auto applied = apply_due_literals(session, session.frames + h); !applied) return applied;
      if (h == chunk) break;
      // One frame per call keeps the oracle independent of the native block size, so an error in
      // splitting a block around a command shows up as a PCM difference.
      const auto block = synth::render_block(session.oracle, std::span(&oracle_left[h], 1),
                                             std::span(&oracle_right[h], 1), {});
      base::ensure(block.has_value(), "an oracle frame without commands renders");
    }
    if (!same_bits(std::span(left.data(), chunk), std::span(oracle_left.data(), chunk)) ||
        !same_bits(std::span(right.data(), chunk), std::span(oracle_right.data(), chunk))) {
      return clock_fail(kClockPcmText);
    }
    for (std::size_t i = 0; i < chunk; ++i) {
      session.native_pcm.push_back(left[i]);
      session.native_pcm.push_back(right[i]);
      session.oracle_pcm.push_back(oracle_left[i]);
      session.oracle_pcm.push_back(oracle_right[i]);
    }
    // The count advances before the pump below, since that pump stamps new commands and must use
    // the frame the next block starts at. Until here, frames + h was the absolute frame of the
    // oracle.
    session.frames += chunk;
    remaining -= chunk;
    // This second pump is where a change applied by the block just rendered can settle and be
    // reported back to the application, along with the new clock position.
    if (auto pumped = pump_clock_session(session); !pumped) return pumped;
  }
  return {};
}

namespace {

tl::expected<void, std::string> driver(ui::DriverResult result) {
  if (!result) return ClockFailure(std::move(result.error()));
  return {};
}

tl::expected<void, std::string> enter(HeadlessApp& app, std::string_view name,
                                      std::string_view text) {
  return driver(ui::acceptance_click_type_and_enter(app.ui, name, text));
}

tl::expected<void, std::string> clock_click(HeadlessApp& app, std::string_view name) {
  return driver(ui::acceptance_click_widget_center(app.ui, name));
}

// A submenu opens while the pointer rests on its row.
tl::expected<void, std::string> hover(HeadlessApp& app, std::string_view name) {
  auto widget = ui::acceptance_find_named_entry(app.ui, name);
  if (!widget) return ClockFailure(std::move(widget.error()));
  const ui::Vec2 centre = widget->rect.center();
  // Only a pointer move is sent, without a click; the settling frames then give the submenu time
  // to be laid out before its entry is looked up.
  acceptance_run_frame(app, {input::PointerMoved{{centre.x, centre.y}}}, ui::Modifiers{});
  acceptance_settle_frames(app);
  return {};
}

void key_z(HeadlessApp& app, bool pressed) {
  const std::array<bool, 1> state{pressed};
  acceptance_run_frame(app, acceptance::key_tap_events(input::keys::kZ, input::Modifiers{}, state),
                       ui::Modifiers{});
}

synth::MusicalTime published_clock(const synth::SynthEngine& engine) {
  return synth::MusicalTime{held_musical_position(engine.musical_clock),
                            engine.musical_clock.tempo_bpm, engine.musical_clock.playing};
}

// Returns the sound as JSON text, so that two moments can be compared byte by byte. The error
// argument is written only on failure.
std::optional<std::string> encoded_patch(const AppState& state, std::string& error) {
  auto text = synth::encode_patch_json(sound::program_patch(*state.sound->current.patch()));
  if (!text) {
    error = synth::fmt_patch_document_error(text.error());
    return std::nullopt;
  }
  return std::move(*text);
}

// The fixture's whole life on one stack frame: the service, the headless
// application on it and the clock session go on every exit path, the
// session first (it points into the service).
struct ClockRig {
  // Members are destroyed in reverse order, so the service, declared first, outlives the
  // application and the session even without the explicit resets.
  engine::EngineHarnessSession service;
  std::optional<HeadlessApp> app;
  std::unique_ptr<ClockSession> session;

  ~ClockRig() {
    session.reset();
    app.reset();
  }
};

}  // namespace

// Returns at the first step that fails, with that step's text; the rig then tears everything down.
// Step lengths mix fractions of the rate with odd counts, so commands fall at varied offsets: at
// 48000 the run is 141550 frames, or 283100 interleaved samples per engine, with nine commands.
tl::expected<MusicalClockFixture, std::string> musical_clock_fixture(
    std::uint32_t rate, std::uint8_t quality, const MusicalClockOptions& options) {
  auto budget = storage::new_synthesis_budget({kClockBudgetBytes, kClockBudgetItems});
  ClockRig rig{engine::open_engine_service_for_harness(budget), std::nullopt, nullptr};
  rig.app.emplace(
      acceptance_headless_context_new(build_app_state(budget, std::move(rig.service.handles))));
  HeadlessApp& app = *rig.app;
  app.ui.screen = {1000.0f, 650.0f};
  acceptance_settle_frames(app);

  if (auto clicked = clock_click(app, "menu-sound"); !clicked)
    return ClockFailure(std::move(clicked.error()));
  if (auto hovered = hover(app, "factory-library"); !hovered)
    return ClockFailure(std::move(hovered.error()));
  if (auto clicked = clock_click(app, "sound-factory:musical-sequence"); !clicked)
    return ClockFailure(std::move(clicked.error()));
  // A quality above 2 is clamped rather than refused: 7 gives the same result as 2.
  const std::array<sound::DesignEdit, 1> quality_edit{sound::DesignEdit{sound::DesignEdit::Quality{
      static_cast<synth::RenderQuality>(std::min<std::uint8_t>(quality, 2))}}};
  if (auto edited = apply_labelled_sound_edits(*app.state, "Clock fixture quality", quality_edit);
      !edited) {
    return ClockFailure(std::move(edited.error()));
  }

  for (const std::string_view name : {"menu-perform", "musical-open"}) {
    if (auto clicked = clock_click(app, name); !clicked)
      return ClockFailure(std::move(clicked.error()));
  }
  // The typed digits must parse to the exact double in kClockInitialTempo; the bitwise check below
  // fails if the panel rounds them to 137.125.
  if (auto entered = enter(app, "clock-tempo", "137.12500000000003"); !entered)
    return ClockFailure(entered.error());
  if (auto entered = enter(app, "clock-position", "-4.25"); !entered)
    return ClockFailure(entered.error());

  const engine::PlaybackSessionState initial_state = engine::read_session_clock_state(rig.service);
  const engine::SessionMusicalClock& set = initial_state.clock_settings;
  const synth::MusicalTime initial{set.quarter_notes, set.tempo_bpm, set.playing};
  if (!same_musical_time(initial,
                         synth::MusicalTime{kClockInitialQuarters, kClockInitialTempo, true})) {
    return clock_fail(kClockInitialLostText);
  }

  std::string error;
  // Taken after the quality edit and before the performance, so the comparison at the end shows
  // that playing and moving the clock left the sound untouched.
  const std::optional<std::string> patch_bytes = encoded_patch(*app.state, error);
  if (!patch_bytes) return ClockFailure(std::move(error));

  const sound::SealedSoundDocument& current = app.state->sound->current;
  auto setup = engine::prepare_musical_clock_setup(current.patch(), *current.effects(), initial);
  if (!setup) return ClockFailure(std::move(setup.error()));
  auto scene = synth::encode_scene_document(rate, setup->timeline, setup->settings);
  if (!scene) return ClockFailure(synth::scene_error_message(scene.error()));
  auto opened =
      open_clock_session(rig.service, std::make_shared<const synth::ColdScene>(std::move(*scene)));
  if (!opened) return ClockFailure(std::move(opened.error()));
  rig.session = std::move(*opened);
  ClockSession& session = *rig.session;
  // Must be set before the first render, because the pump adds it when it stamps a clock change.
  session.clock_delay_frames = options.clock_delay_frames;
  // The application now sees a running session: clock changes wait for the
  // engine and the keyboard plays.
  engine::harness_set_audio_requested(rig.service, true);
  publish_clock_session_state(session, rate);
  acceptance_settle_frames(app);

  const auto render = [&](std::uint64_t frames) {
    return render_native_and_oracle(session, frames);
  };

  // 1. Z down.
  key_z(app, true);
  // The pattern for the steps below: act on the interface, push the expected command, then render.
  // A render in between would give the literal a later frame than the native command.
  push_literal_clock_command(session, z_note(true));
  if (auto done = render(rate / 4); !done) return ClockFailure(done.error());
  // 2. A new tempo while playing.
  if (auto done = enter(app, "clock-tempo", "90.12500000000001"); !done)
    return ClockFailure(done.error());
  // The position is absent, so the clock carries on from where it is at the new tempo. The playing
  // flag is not optional and has to repeat the current state.
  push_literal_clock_command(session, clock_command(std::nullopt, 90.12500000000001, true));
  if (auto done = render(257); !done) return ClockFailure(done.error());
  // 3. Pause.
  acceptance_settle_frames(app);
  if (auto done = clock_click(app, "clock-playing"); !done) return ClockFailure(done.error());
  push_literal_clock_command(session, clock_command(std::nullopt, std::nullopt, false));
  if (auto done = render(511); !done) return ClockFailure(done.error());
  // 4. Paused frames hold the position.
  acceptance_settle_frames(app);
  // Read after the pause has been rendered, then compared once 127 more frames have passed. The
  // match is on bits, so even the smallest drift fails.
  const double held = held_musical_position(session.native.musical_clock);
  if (auto done = render(127); !done) return ClockFailure(done.error());
  if (bits(held) != bits(held_musical_position(session.native.musical_clock))) {
    return clock_fail(kClockPauseMovedText);
  }
  // 5. A seek while paused.
  if (auto done = enter(app, "clock-position", "2.375"); !done) return ClockFailure(done.error());
  // The flag stays false: a seek must move the position without starting the clock.
  push_literal_clock_command(session, clock_command(2.375, std::nullopt, false));
  if (auto done = render(127); !done) return ClockFailure(done.error());
  // 6. Resume.
  acceptance_settle_frames(app);
  if (auto done = clock_click(app, "clock-playing"); !done) return ClockFailure(done.error());
  push_literal_clock_command(session, clock_command(std::nullopt, std::nullopt, true));
  if (auto done = render(rate / 3 + 17); !done) return ClockFailure(done.error());
  // 7. The first tempo again.
  acceptance_settle_frames(app);
  if (auto done = enter(app, "clock-tempo", "137.12500000000003"); !done)
    return ClockFailure(done.error());
  push_literal_clock_command(session, clock_command(std::nullopt, kClockInitialTempo, true));
  if (auto done = render(511); !done) return ClockFailure(done.error());
  // 8. Back to zero.
  acceptance_settle_frames(app);
  if (auto done = clock_click(app, "clock-zero"); !done) return ClockFailure(done.error());
  push_literal_clock_command(session, clock_command(0.0, std::nullopt, true));
  // The cast comes before the doubling, so the product is formed in 64 bits and cannot wrap for a
  // large rate.
  if (auto done = render(2 * static_cast<std::uint64_t>(rate)); !done)
    return ClockFailure(done.error());
  // 9. Z up.
  key_z(app, false);
  push_literal_clock_command(session, z_note(false));
  if (auto done = render(rate / 3); !done) return ClockFailure(done.error());
  // 10. Pause, flushed by an empty block.
  acceptance_settle_frames(app);
  if (auto done = clock_click(app, "clock-playing"); !done) return ClockFailure(done.error());
  push_literal_clock_command(session, clock_command(std::nullopt, std::nullopt, false));
  // The pump after the empty block also collects the pause's outcome, which the pending and
  // retained checks below depend on.
  if (auto done = render(0); !done) return ClockFailure(done.error());

  const engine::PlaybackSessionState final_state = engine::read_session_clock_state(rig.service);
  const std::optional<std::string> final_patch = encoded_patch(*app.state, error);
  if (!musical_clock_states_equal(session.native.musical_clock, session.oracle.musical_clock) ||
      final_state.clock_settings.pending || !final_patch || *final_patch != *patch_bytes) {
    return clock_fail(kClockFinalDiffersText);
  }
  const synth::MusicalTime final_clock = published_clock(session.native);
  if (take_pending_clock_request(session)) return clock_fail(kClockRetainedText);

  // The writer goes first, so nothing more can be recorded, and then the last records are
  // collected before the collection is finished. No render may follow, since rendering
  // dereferences the recorder.
  session.recorder.reset();
  engine::collect_recording_rings(*session.collection);
  engine::SessionNotice notice =
      engine::finish_recording_collection(std::move(*session.collection));
  session.collection.reset();
  if (const auto* failed = std::get_if<engine::SessionNotice::Failed>(&notice.notice)) {
    return ClockFailure(failed->text);
  }
  const auto* recorded = std::get_if<engine::SessionNotice::Recorded>(&notice.notice);
  // A notice that is neither a failure nor a recording breaks an internal rule, so it is asserted
  // instead of being returned as error text.
  base::ensure(recorded != nullptr && recorded->performance != nullptr,
               "a finished clock recording holds its performance");
  synth::PerformanceProject project = recorded->performance->project;
  base::ensure(project.take != nullptr, "a finished clock recording holds its take");
  // The trace check reads the native PCM and the literals, so it has to run before the buffers are
  // moved into the result.
  if (auto checked =
          check_clock_trace(project.take->commands(), session.literal, session.native_pcm);
      !checked) {
    return ClockFailure(std::move(checked.error()));
  }
  return MusicalClockFixture{std::move(project), initial, final_clock,
                             std::move(session.native_pcm), std::move(session.oracle_pcm)};
}

}  // namespace veltrane::app
