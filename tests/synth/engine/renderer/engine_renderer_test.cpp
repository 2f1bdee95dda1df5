// The engine renderer over engines of fake sources: how one callback shares
// its 256 commands between a replacement's or a source program's commands,
// live commands and scheduled commands; the fail-stop of source programs
// when outside input touches their tracks; the render timing; and that a
// callback allocates nothing.
#include "core/synth/engine/renderer/engine_renderer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/source_program/source_program.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

// Given both to the renderer and to the owner of each program installed, so the two agree.
constexpr std::array<std::uint64_t, 2> kPolicy = {7, 9};
// The second of the rig's two tracks. Track 0 stays free of programs, so tests can send it input
// that must be let through.
constexpr std::uint8_t kProgramTrack = 1;

// A renderer together with the control ends of its channels: live ring, schedule, playback updates
// and, where asked for, the recorder. Tests feed these ends and then call render on the same
// thread, so the outcome doesn't depend on timing.
struct Rig {
  std::vector<std::shared_ptr<veltrane::test::FakeSourceState>> states;
  std::shared_ptr<sync::SpscRing<EngineCommand>> live;
  std::optional<ScheduleProducer> schedule;
  std::optional<sync::SwapSlotControl<PlaybackUpdate>> updates;
  std::optional<CommandRecorder> recorder;
  std::unique_ptr<EngineRenderer> renderer;
  std::vector<float> left = std::vector<float>(256, 9.0f);
  std::vector<float> right = std::vector<float>(256, 9.0f);

  // The assign also resizes the buffers, which is how the timing test gets a callback of 480
  // frames.
  BlockOutcome render(std::size_t frames = 256) {
    left.assign(frames, 9.0f);
    right.assign(frames, 9.0f);
    return renderer->render(left, right);
  }
  // Pushes one command at a time and fails once the ring is full. The assertion leaves only this
  // helper, so the calling test runs on after a failure.
  void push_live(const EngineCommand& command, std::size_t count = 1) {
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(live->push_all(std::span(&command, 1)));
  }
  // Reads the status of the source programs, so it is used only with rigs made with
  // source_programs set.
  std::uint8_t state() const { return source_program_state(*renderer->source_program_status()); }
};

// Builds the engine, then splits each channel: the audio end moves into the renderer and the
// control end stays in the rig. Without source_programs the renderer gets no policy; without
// recorder, rig.recorder stays empty and must not be read.
Rig make_rig(std::uint64_t ring_capacity, bool source_programs, bool recorder = false) {
  Rig rig;
  auto fake = engine_test::make_fake_engine(
      {engine_test::constant_source(0.25f), engine_test::constant_source(0.5f)});
  // The states are shared with the fake sources, so a test can still count their calls after the
  // engine has moved into the renderer.
  rig.states = fake.states;
  rig.live = std::make_shared<sync::SpscRing<EngineCommand>>(ring_capacity);
  ScheduleChannel channel = schedule_channel_new(1024);
  auto [control, audio] = sync::swap_slot_new<PlaybackUpdate>(kPlaybackUpdateReturnCapacity);
  rig.schedule.emplace(std::move(channel.producer));
  rig.updates.emplace(std::move(control));
  std::optional<std::array<std::uint64_t, 2>> policy;
  if (source_programs) policy = kPolicy;
  rig.renderer = std::make_unique<EngineRenderer>(
      EngineRendererParts{std::move(fake.engine), std::move(channel.scheduler), rig.live,
                          std::move(audio), nullptr, policy});
  if (recorder) {
    auto made = command_recorder_new(48000, 0, 0);
    EXPECT_TRUE(made.has_value());
    rig.renderer->install_recorder(std::move(made->first));
    rig.recorder.emplace(std::move(made->second));
  }
  return rig;
}

// Names no track, so it can be sent beside a running program without stopping it. That makes it
// the neutral filler for the budget tests.
EngineCommand master_gain(float gain = 0.5f) { return engine_command::MasterGain{gain}; }
EngineCommand note_on(std::uint8_t track) {
  return engine_command::Note{track, NoteCommand{NoteCommand::NoteOn{60, 0.0f, 0.8f}}};
}

// A program on track 1 whose first pass holds `count` track-gain events
// on consecutive frames from `frame`, or all at `frame`.
void install_program(Rig& rig, std::size_t count, std::uint64_t frame = 0, bool spread = true) {
  SourceTimeline timeline;
  timeline.identity = 1;
  timeline.period = 48000;
  for (std::size_t i = 0; i < count; ++i) {
    // The events touch only the program's own track. With spread unset they all land on one frame,
    // which is how a test asks for more than one callback can hold.
    timeline.first_pass.push_back(
        {engine_command::TrackGain{kProgramTrack, 0.25f}, spread ? frame + i : frame});
  }
  auto program = new_source_program(SourceProgramOwner{kPolicy}, 0, SourceProgramMode::Timed,
                                    std::move(timeline), {kProgramTrack});
  auto installed = rig.renderer->install_source_program(program, 256);
  ASSERT_TRUE(installed.has_value()) << installed.error();
}

// One batch for each 64 commands of capacity, rounded up and held between 1 and 4: 64 gives 1, 65
// gives 2, 255 gives 4 and 16384 still gives 4. Four batches are the 256 commands of a callback.
TEST(LiveCommandBatchCount, FollowsTheRingCapacity) {
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
      {2, 1}, {64, 1}, {65, 2}, {128, 2}, {192, 3}, {255, 4}, {256, 4}, {16384, 4}};
  for (const auto& [capacity, batches] : cases) {
    EXPECT_EQ(live_command_batch_count(capacity), batches) << capacity;
  }
}

// Voice, node and lane are named only when they are known, and 0 counts as known: a fault with
// node 0 and no voice reads "at node 0". Where the node's own fault is present, its detail takes
// the place of the general cause.
TEST(RenderFaultText, NamesWhatIsKnownOfTheFault) {
  struct Case {
    SourceFault fault;
    const char* text;
  };
  const Case cases[] = {
      {{std::nullopt, std::nullopt, std::nullopt, SourceFaultCause::NonfiniteSample, std::nullopt},
       "instrument render failed: nonfinite instrument source sample"},
      {{3, 17, 1, SourceFaultCause::WorkOverflow, std::nullopt},
       "instrument render failed at voice 3 at node 17 at lane 1: instrument render work counter "
       "overflow"},
      {{std::nullopt, 0, std::nullopt, SourceFaultCause::SourceRejected, std::nullopt},
       "instrument render failed at node 0: instrument source rejected the frame"},
      {{2, 5, 3, SourceFaultCause::Phase,
        NodeFault::moment({MomentSourceError::Return{{PhaseReturnStage::FinalReturn, 0}, {}}})},
       "instrument render failed at voice 2 at node 5 at lane 3: nonfinite phase return at "
       "FinalReturn, lane 0"},
      {{0, 1, 0, SourceFaultCause::Phase,
        NodeFault::moment({MomentSourceError::LookupRateMismatch{48000.0, 44100.0}})},
       "instrument render failed at voice 0 at node 1 at lane 0: moment source requires lookup "
       "rate 48000 Hz, received 44100 Hz"},
      {{std::nullopt, 9, std::nullopt, SourceFaultCause::Phase,
        NodeFault::moment({MomentSourceError::Integration{
            {3, 0.25, 0.5, {17}, PhaseMixtureFailure::DepthLimit}}})},
       "instrument render failed at node 9: moving wavetable integration DepthLimit at interval "
       "3, [0.25, 0.5] after 17 candidates"},
      {{1, 4, 0, SourceFaultCause::WavetablePreparation,
        NodeFault::preparation(WavetablePreparationFailure::TaylorPreparation)},
       "instrument render failed at voice 1 at node 4 at lane 0: wavetable mixture preparation: "
       "TaylorPreparation"},
      {{1, 4, 0, SourceFaultCause::NonfiniteSample, NodeFault::nonfinite_sample({})},
       "instrument render failed at voice 1 at node 4 at lane 0: nonfinite instrument source "
       "sample"},
  };
  for (const Case& c : cases) EXPECT_EQ(render_fault_text(c.fault), c.text);
}

// The cause a failed node step is shown under follows its kind.
TEST(RenderFaultText, NodeFaultsMapToTheirCauses) {
  struct Case {
    NodeFault fault;
    std::uint8_t kind;
    SourceFaultCause cause;
  };
  // The four moment faults have different kinds but share the cause Phase; preparation and
  // nonfinite samples each have their own.
  const Case cases[] = {
      {NodeFault::moment({MomentSourceError::Integration{
           {0, 0.0, 1.0, {}, PhaseMixtureFailure::AccuracyNotMet}}}),
       8, SourceFaultCause::Phase},
      {NodeFault::moment({MomentSourceError::UnsupportedArithmetic{}}), 9, SourceFaultCause::Phase},
      {NodeFault::moment({MomentSourceError::Prefilter{2, {}}}), 12, SourceFaultCause::Phase},
      {NodeFault::moment({MomentSourceError::Bounds{{MomentFailureStage::Output{}}, {}}}), 14,
       SourceFaultCause::Phase},
      {NodeFault::preparation(WavetablePreparationFailure::InvalidRate), 15,
       SourceFaultCause::WavetablePreparation},
      {NodeFault::nonfinite_sample({}), 16, SourceFaultCause::NonfiniteSample},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fault.kind, c.kind);
    // Cast because a std::uint8_t would be printed as a character.
    EXPECT_EQ(source_fault_cause(c.fault), c.cause) << int(c.kind);
  }
}

struct BudgetCase {
  const char* name;
  // The capacity asked for, which the ring may exceed: asking for 100 gives room for 128.
  std::uint64_t ring_request;
  // Zero also means a renderer built without source programs, not only an empty one.
  std::size_t source_events;
  std::size_t live_queued;
  std::uint64_t live_taken;
  std::uint64_t scheduled_applied;
};

// GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }

class CallbackBudget : public testing::TestWithParam<BudgetCase> {};

// The program's events take their share first, live commands come next in batches of up to 64, and
// the schedule gets what is left. With 40 events, 256 - 40 = 216 live commands run and the one
// scheduled command waits; with only 100 live ones, 116 places remain and it runs.
TEST_P(CallbackBudget, SharesTheCommandsOfOneCallback) {
  const BudgetCase& c = GetParam();
  Rig rig = make_rig(c.ring_request, c.source_events != 0);
  if (c.source_events != 0) install_program(rig, c.source_events);
  rig.push_live(master_gain(), c.live_queued);
  ASSERT_TRUE(rig.schedule->submit({master_gain(0.75f), 0}).has_value());

  const BlockOutcome outcome = rig.render();
  EXPECT_EQ(outcome.status, BlockOutcome::Status::Completed);
  EXPECT_EQ(outcome.completed, 256u);
  // Commands over the budget stay in the ring for a later callback and aren't dropped: 300 queued
  // less 216 taken leaves 84.
  EXPECT_EQ(c.live_queued - rig.live->size(), c.live_taken);
  EXPECT_EQ(rig.renderer->scheduler().applied(), c.scheduled_applied);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackBudget,
                         testing::Values(
                             // 40 commands ahead of the live ones: batches of 64, 64, 64 and 24.
                             BudgetCase{"forty_ahead_of_300_live", 1024, 40, 300, 216, 0},
                             BudgetCase{"nothing_ahead_of_300_live", 1024, 0, 300, 256, 0},
                             // A ring of 128 allows two batches per callback.
                             BudgetCase{"capacity_100_two_batches", 100, 0, 128, 128, 1},
                             BudgetCase{"room_left_for_the_schedule", 1024, 40, 100, 100, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A batch is applied whole or not at all, so steady live input could keep it waiting forever. The
// scheduler remembers the size of the batch it held back, and the next callback keeps that much
// room ahead of the live commands.
TEST(EngineRenderer, HeldBackScheduledBatchRunsDespiteSteadyLiveInput) {
  Rig rig = make_rig(1024, false);
  std::vector<ScheduledCommand> batch(20, ScheduledCommand{master_gain(0.75f), 0});
  ASSERT_TRUE(rig.schedule->submit_batch(batch).has_value());
  rig.push_live(master_gain(), 250);
  rig.render();
  // Six commands of room cannot take the batch of 20.
  EXPECT_EQ(rig.renderer->scheduler().applied(), 0u);
  EXPECT_EQ(rig.renderer->scheduler().held_back_batch(), 20u);

  // The first callback emptied the ring of its 250 commands, so these are the only live ones
  // waiting.
  rig.push_live(master_gain(), 250);
  rig.render();
  EXPECT_EQ(rig.renderer->scheduler().applied(), 20u);
  // With 20 places kept for the batch, 256 - 20 = 236 live commands run and 14 stay queued.
  EXPECT_EQ(rig.live->size(), 250u + 250u - 250u - 236u);
}

// Both commands fall on frame 12, so only the recorder's order can tell which one ran first.
TEST(EngineRenderer, ScheduledCommandGoesBeforeSourceEventAtTheSameOffset) {
  Rig rig = make_rig(1024, true, true);
  install_program(rig, 1, 12);
  ASSERT_TRUE(rig.schedule->submit({master_gain(0.75f), 12}).has_value());
  EXPECT_EQ(rig.render().status, BlockOutcome::Status::Completed);

  // Room for more records than expected, so an extra command would show in the count.
  std::vector<RecordedCommand> records(8);
  records.resize(rig.recorder->drain(records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<engine_command::MasterGain>(records[0].command));
  EXPECT_TRUE(std::holds_alternative<engine_command::TrackGain>(records[1].command));
  EXPECT_EQ(records[0].frame, 12u);
  EXPECT_EQ(records[1].frame, 12u);
}

struct RefusalCase {
  const char* name;
  enum class Input { PlaybackUpdate, LiveNote, ScheduledNote, LiveNoteOnFreeTrack, Overfull };
  Input input;
  // The expected program state: 0 still running, 1 stopped by too many events, 3 stopped by an
  // outside command.
  std::uint8_t state;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ReservedTracks : public testing::TestWithParam<RefusalCase> {};

// Each case sends one kind of input and renders twice, since a stop has to outlast the callback
// that caused it. The input on the free track is the counterpart: it must stop nothing.
TEST_P(ReservedTracks, OutsideInputStopsTheSourceProgramsForGood) {
  using Input = RefusalCase::Input;
  const RefusalCase& c = GetParam();
  Rig rig = make_rig(1024, true, true);
  if (c.input == Input::Overfull) {
    // The first block is empty; the second holds more than one callback's
    // budget at one frame.
    install_program(rig, 300, 300, false);
    EXPECT_EQ(rig.render().status, BlockOutcome::Status::Completed);
  } else {
    // An event in the first block, later than the outside input, so the program is still waiting
    // to act when that input arrives.
    install_program(rig, 1, 200);
  }
  switch (c.input) {
    case Input::PlaybackUpdate: {
      auto update = std::make_unique<PlaybackUpdate>();
      update->sequences.push_back(
          {kProgramTrack, PlaybackSequence{{SequenceNote{0, 10, 0.0f, 1.0f, 60}}, 100}});
      rig.updates->replace(std::move(update));
      break;
    }
    case Input::LiveNote:
      rig.push_live(note_on(kProgramTrack));
      break;
    case Input::ScheduledNote:
      ASSERT_TRUE(rig.schedule->submit({note_on(kProgramTrack), 5}).has_value());
      break;
    case Input::LiveNoteOnFreeTrack:
      // Track 0 belongs to no program, so this note has to pass and the state stays 0.
      rig.push_live(note_on(0));
      break;
    case Input::Overfull:
      break;
  }
  const BlockOutcome first = rig.render();
  const BlockOutcome second = rig.render();
  EXPECT_EQ(rig.state(), c.state);
  const auto program_notes =
      rig.states[kProgramTrack]->count(veltrane::test::FakeSourceCall::Kind::NoteOn);
  // Holds for every case: a refused note must not reach the instrument on the program's track.
  EXPECT_EQ(program_notes, 0u);
  if (c.state == 0) {
    EXPECT_EQ(first.status, BlockOutcome::Status::Completed);
    EXPECT_EQ(second.completed, 256u);
    EXPECT_EQ(rig.recorder->status() & renderer_status::kInputRefused, 0u);
    return;
  }
  // The second callback must report the same fault although no new input came, with no frame
  // completed in either.
  for (const BlockOutcome& outcome : {first, second}) {
    EXPECT_EQ(outcome.status, BlockOutcome::Status::SourceFault);
    EXPECT_EQ(outcome.completed, 0u);
    ASSERT_TRUE(outcome.fault.has_value());
    EXPECT_EQ(outcome.fault->track, kProgramTrack);
    EXPECT_EQ(outcome.fault->source.cause, c.state == 1
                                               ? SourceFaultCause::SourceProgramEventCapacity
                                               : SourceFaultCause::SourceProgramExternalCommand);
  }
  EXPECT_NE(rig.recorder->status() & renderer_status::kInputRefused, 0u);
  // The refused update carried a sequence for this track, and none of it may have been installed.
  EXPECT_TRUE(rig.renderer->engine().tracks[kProgramTrack].sequencer.sequence.events.empty());
  // A refused callback doesn't move the schedule on. Only the overfull case has a good block
  // behind it, so it stands at 256 and the others at 0.
  EXPECT_EQ(rig.renderer->scheduler().position(), c.input == Input::Overfull ? 256u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReservedTracks,
    testing::Values(RefusalCase{"playback_update", RefusalCase::Input::PlaybackUpdate, 3},
                    RefusalCase{"live_note", RefusalCase::Input::LiveNote, 3},
                    RefusalCase{"scheduled_note", RefusalCase::Input::ScheduledNote, 3},
                    RefusalCase{"more_events_than_the_budget", RefusalCase::Input::Overfull, 1},
                    RefusalCase{"note_on_a_free_track", RefusalCase::Input::LiveNoteOnFreeTrack,
                                0}),
    [](const auto& info) { return std::string(info.param.name); });

// Refusal goes by batch: the command on free track 0 is cancelled with its neighbour, which makes
// two cancelled. The separate command on track 0 stays pending, and isn't played either, because
// the callback as a whole failed.
TEST(EngineRenderer, RefusedScheduledBatchIsCancelledWhileOthersWait) {
  Rig rig = make_rig(1024, true);
  install_program(rig, 1, 200);
  // A batch with one command on the program's track is cancelled whole; the
  // batch on the free track stays pending.
  const std::array<ScheduledCommand, 2> touching{ScheduledCommand{note_on(0), 5},
                                                 ScheduledCommand{note_on(kProgramTrack), 5}};
  auto refused = rig.schedule->submit_batch_tracked(touching);
  ASSERT_TRUE(refused.has_value());
  auto waiting = rig.schedule->submit_tracked({note_on(0), 7});
  ASSERT_TRUE(waiting.has_value());

  const BlockOutcome outcome = rig.render();
  EXPECT_EQ(outcome.status, BlockOutcome::Status::SourceFault);
  EXPECT_EQ(rig.state(), 3);
  EXPECT_EQ(refused->status().kind, ReceiptStatus::Kind::Refused);
  EXPECT_EQ(waiting->status().kind, ReceiptStatus::Kind::Pending);
  const ScheduleStatistics statistics = rig.schedule->statistics();
  EXPECT_EQ(statistics.cancelled, 2u);
  EXPECT_EQ(statistics.applied, 0u);
  EXPECT_EQ(rig.schedule->in_flight(), 1u);
  EXPECT_EQ(rig.renderer->scheduler().pending().size(), 1u);
  EXPECT_EQ(rig.states[0]->count(veltrane::test::FakeSourceCall::Kind::NoteOn), 0u);
}

// The injected clock moves on by `g_step` microseconds at every reading.
std::atomic<std::uint64_t> g_now{1'000'000};
std::atomic<std::uint64_t> g_step{0};

// Hands out the time before adding the step, so two readings in a row differ by exactly g_step.
// The remainder is turned into nanoseconds: 1012000 us becomes 1 s and 12000000 ns.
base::HostInstant stepping_clock() noexcept {
  const std::uint64_t micros = g_now.fetch_add(g_step.load());
  return {micros / 1'000'000, static_cast<std::uint32_t>(micros % 1'000'000 * 1000)};
}

// Only a callback longer than its audio counts: 12000 us is an overrun, while exactly 10000 us is
// not. A new rig for each case starts the count at zero.
TEST(EngineRenderer, TimingCountsCallbacksThatTookLongerThanTheirAudio) {
  struct Case {
    std::uint64_t step;
    std::uint32_t overruns;
  };
  // 480 frames at 48 kHz last 10000 us.
  for (const Case c : {Case{12000, 1}, Case{10000, 0}, Case{9000, 0}}) {
    Rig rig = make_rig(1024, false);
    rig.renderer->set_clock(&stepping_clock);
    g_step = c.step;
    rig.render(480);
    const RenderTiming& timing = *rig.renderer->timing();
    EXPECT_EQ(timing.block_micros.load(), 10000u);
    EXPECT_EQ(timing.elapsed_micros.load(), c.step);
    EXPECT_EQ(timing.overruns.load(), c.overruns) << c.step;
  }
}

// Attaches every optional part and feeds every input, so the measured callbacks take as many paths
// as the rig offers. All setup comes before the loop, because setup itself may allocate.
TEST(EngineRenderer, CallbacksAllocateNothing) {
  Rig rig = make_rig(1024, true, true);
  install_program(rig, 3, 10);
  auto diagnostics = render_diagnostics_new(8);
  ASSERT_TRUE(diagnostics.has_value());
  rig.renderer->install_render_diagnostics(std::move(diagnostics->publisher));
  auto clock = audio_device::frame_clock_new(
      48000, {audio_device::HostDuration{1, 0}, audio_device::HostDuration{1, 0}});
  ASSERT_TRUE(clock.has_value());
  rig.renderer->install_frame_clock(std::move(clock->publisher));
  auto update = std::make_unique<PlaybackUpdate>();
  // Goes to track 0, since a sequence for the program's track would stop the program.
  update->sequences.push_back({0, PlaybackSequence{{SequenceNote{300, 10, 0.0f, 1.0f, 62}}, 600}});
  rig.updates->replace(std::move(update));
  // More than the 64 of one batch, so the first callback takes live commands in two rounds.
  rig.push_live(note_on(0), 70);
  // Frames 0, 100 and so on to 1000 make 11 commands, all within the four blocks of 256.
  for (std::uint64_t frame = 0; frame < 1024; frame += 100) {
    ASSERT_TRUE(rig.schedule->submit({master_gain(0.5f), frame}).has_value());
  }
  for (int block = 0; block < 4; ++block) {
    // Filled before the counter and the scopes begin, so that only the renderer's own work is
    // measured.
    rig.left.assign(256, 0.0f);
    rig.right.assign(256, 0.0f);
    veltrane::test::AllocationCounter counter;
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    const BlockOutcome outcome = rig.renderer->render(rig.left, rig.right);
    EXPECT_EQ(outcome.status, BlockOutcome::Status::Completed);
    EXPECT_TRUE(counter.untouched()) << "block " << block;
  }
  EXPECT_EQ(rig.renderer->scheduler().applied(), 11u);
  // The program must still be running, or the later callbacks would have measured only the refusal
  // path.
  EXPECT_EQ(rig.state(), 0u);
}

}  // namespace
}  // namespace veltrane::synth
