/*
 * Drives a MIDI input session step by step against a simulated port and scheduler. The tests send
 * packets, let the session read and schedule them with pump, and let the engine apply what is due
 * with render. Ending a connection cancels its scheduled events and queues a reset; the release
 * stays pending until the engine has applied that reset and a later pump has seen the receipt. A
 * new port opens after that, so the order of pump and render calls matters throughout.
 */
#include "engine/midi/midi_input_session.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/engine/midi/midi_test_support.hpp"

namespace veltrane::engine {
namespace {

using test::count_resets;
using test::kMidiTestBase;
using test::MidiHarness;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kConnected = "MIDI connected; timestamp scheduling active";
const Bytes kNoteOn{0x90, 60, 100};

// Resets and other commands are left out, so a cancelled note shows up as a count of zero.
std::size_t count_midi(const std::vector<synth::EngineCommand>& commands) {
  std::size_t midi = 0;
  for (const auto& command : commands) {
    midi += std::holds_alternative<synth::engine_command::Midi>(command) ? 1 : 0;
  }
  return midi;
}

// A connected harness session whose stream was at frame 0 at the base instant.
struct Connected : MidiHarness {
  // The binding must come before connecting, which is refused without one. The anchor ties a
  // stream frame to a host instant, and events wait until there is one.
  Connected() {
    bind();
    anchor(0, kMidiTestBase);
    connect();
  }
};

struct RefusedConnectCase {
  std::string name;
  bool audio_running;
  bool bound;
  MidiRoutingMode mode;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const RefusedConnectCase& c, std::ostream* out) { *out << c.name; }

class RefusedConnect : public ::testing::TestWithParam<RefusedConnectCase> {};

// Each case lacks exactly one of the three conditions. A refused request must not stay pending, or
// it could open later by itself.
TEST_P(RefusedConnect, NeedsAudioABindingAndARouting) {
  const RefusedConnectCase& c = GetParam();
  MidiHarness h;
  h.session.routing.mode = c.mode;
  if (c.bound) h.bind();
  connect_midi_input_port(h.session, MidiPortRequest{MidiPortRequest::Connect{"simulated"}},
                          c.audio_running);
  EXPECT_EQ(h.session.status, "Enable MIDI and start audio before connecting");
  EXPECT_FALSE(h.session.pending_port);
  EXPECT_FALSE(h.session.reader);
  EXPECT_EQ(fixture_connection_count(*h.fixture), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConnect,
    ::testing::Values(RefusedConnectCase{"NoAudio", false, true, MidiRoutingMode::OneChannel},
                      RefusedConnectCase{"NoBinding", true, false, MidiRoutingMode::OneChannel},
                      RefusedConnectCase{"RoutingDisabled", true, true, MidiRoutingMode::Disabled}),
    [](const auto& info) { return info.param.name; });

TEST(MidiInputSession, RefreshListsTheFixturePortWithoutConnecting) {
  MidiHarness h;
  // Listing ports needs neither running audio nor a binding.
  connect_midi_input_port(h.session, MidiPortRequest{MidiPortRequest::Refresh{}}, false);
  EXPECT_EQ(h.session.status, "MIDI ports refreshed");
  EXPECT_EQ(h.session.ports, fixture_list_ports(*h.fixture));
  EXPECT_EQ(fixture_connection_count(*h.fixture), 0u);
}

TEST(MidiInputSession, OpensAtOnceWhenIdleAndSchedulesAtTheEventsFrame) {
  Connected h;
  EXPECT_EQ(h.session.status, kConnected);
  EXPECT_EQ(h.session.connection_identity, 1u);
  ASSERT_TRUE(h.session.connected_port);
  EXPECT_EQ(h.session.connected_port->id, "simulated");
  EXPECT_FALSE(h.session.release_pending);
  // Half a millisecond after the anchor: frame 24 at 48 kHz.
  h.send(kNoteOn, 0, 500);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, 1u);
  EXPECT_EQ(h.session.last_scheduled_frame, 24u);
  EXPECT_EQ(h.session.scheduling_delay_us, 0u);
  // The first block covers frames 0 to 15 and the second 16 to 31, so the note at frame 24 belongs
  // to the second.
  EXPECT_EQ(count_midi(h.render(16)), 0u);
  EXPECT_EQ(count_midi(h.render(16)), 1u);
  const MidiInputStatus status = snapshot_midi_input_status(h.session);
  EXPECT_EQ(status.status, kConnected);
  EXPECT_EQ(status.delivered, 1u);
  EXPECT_EQ(status.connected_port, h.session.connected_port);
}

TEST(MidiInputSession, ConnectWhileConnectedReleasesTheOldInputBeforeOpening) {
  Connected h;
  h.send(kNoteOn, 0, 500);
  ASSERT_TRUE(h.pump());
  // Kept so that the old input can still be examined after the session has let go of it.
  auto first = fixture_connected_input(*h.fixture);

  h.connect();
  EXPECT_EQ(h.session.status, "Releasing previous MIDI input");
  EXPECT_TRUE(h.session.release_pending);
  EXPECT_FALSE(first->accepting);
  // The new port is not opened yet. This count covers connections made so far, not open ones, and
  // becomes 2 later although the first input is closed.
  EXPECT_EQ(fixture_connection_count(*h.fixture), 1u);
  ASSERT_TRUE(h.pump());
  EXPECT_TRUE(h.session.release_pending);  // the receipt is not back yet

  // The scheduled note is cancelled; the engine releases MIDI input's notes.
  const auto applied = h.render(64);
  // The block reaches past frame 24, so the note would have been applied here had it not been
  // cancelled.
  EXPECT_EQ(count_midi(applied), 0u);
  EXPECT_EQ(count_resets(applied), 1u);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.status, kConnected);
  EXPECT_FALSE(h.session.release_pending);
  EXPECT_EQ(h.session.connection_identity, 2u);
  EXPECT_EQ(fixture_connection_count(*h.fixture), 2u);

  // The first input takes nothing more; the second reaches the reader.
  const Bytes note{0x90, 61, 100};
  push_timed_fixture_packet(*first, kMidiTestBase, 0, 0, note);
  EXPECT_EQ(first->ring.size(), 0u);
  h.send(note, 0, 600);
  ASSERT_TRUE(h.pump(1000));
  // The count carries on across connections: one note from each.
  EXPECT_EQ(h.session.delivered, 2u);
}

TEST(MidiInputSession, TwoConnectsDuringOneReleaseOpenOnlyTheSecond) {
  Connected h;
  connect_midi_input_port(h.session, MidiPortRequest{MidiPortRequest::Connect{"bogus"}}, true);
  h.connect();
  // The later request replaces the one waiting. Ending with identity 2 and two connections shows
  // that bogus was never opened.
  EXPECT_EQ(h.session.pending_port, "simulated");
  h.render(64);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.status, kConnected);
  EXPECT_EQ(h.session.connection_identity, 2u);
  EXPECT_EQ(fixture_connection_count(*h.fixture), 2u);
}

TEST(MidiInputSession, ARefusedReleaseRunsAgainWithANewEpoch) {
  Connected h;
  connect_midi_input_port(h.session, MidiPortRequest{MidiPortRequest::Disconnect{}}, true);
  EXPECT_EQ(h.session.status, "MIDI disconnected; releasing notes");
  EXPECT_TRUE(h.session.release_pending);
  // The engine refuses the reset.
  auto& scheduler = h.scheduler->channel.scheduler;
  // Takes the due block straight from the scheduler instead of rendering it, so the test can
  // answer for the engine. The single due item is the reset, and the one flag below marks it as
  // refused.
  const auto due = scheduler.begin_block(64, 256);
  ASSERT_EQ(due.size(), 1u);
  const std::array<bool, 1> refused{true};
  scheduler.cancel_refused_batches(refused);
  ASSERT_TRUE(h.pump());
  EXPECT_TRUE(h.session.release_pending);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(count_resets(h.render(64)), 1u);
  ASSERT_TRUE(h.pump());
  EXPECT_FALSE(h.session.release_pending);
  // Two epochs were used: the next one is the third.
  auto observer = h.producer().producer_for_track(kMidiEpochDomain);
  // Cancelling moves to a new epoch and returns it, so this look at the counter also advances it
  // and has to come last.
  EXPECT_EQ(observer.cancel(), 3u);
}

TEST(MidiInputSession, AStoppedConsumerFailsEveryPumpUntilUnbound) {
  Connected h;
  connect_midi_input_port(h.session, MidiPortRequest{MidiPortRequest::Disconnect{}}, true);
  // Destroys the consumer while the reset is outstanding, so its receipt can never arrive. The
  // error must repeat on each pump until unbinding drops the pending release.
  h.scheduler.reset();
  for (int pass = 0; pass < 2; ++pass) {
    auto pumped = h.pump();
    ASSERT_FALSE(pumped);
    EXPECT_EQ(pumped.error(), "Audio stopped before releasing MIDI input");
  }
  unbind_midi_scheduler(h.session, "MIDI disconnected; audio stopped");
  EXPECT_FALSE(h.session.scheduling_delay_us);
  EXPECT_FALSE(h.session.release_pending);
  EXPECT_EQ(h.session.status, "MIDI disconnected; audio stopped");
  EXPECT_TRUE(h.pump());
}

TEST(MidiInputSession, APassSchedulesAtMost256Messages) {
  Connected h;
  for (int packet = 0; packet < 5; ++packet) {
    Bytes bytes;
    // Five packets of 60 three-byte messages make 300. The first pass stops at 256, inside the
    // last packet, and the second delivers the other 44.
    for (int i = 0; i < 60; ++i) bytes.insert(bytes.end(), {0x90, static_cast<std::uint8_t>(i), 1});
    h.send(bytes, 0, 500);
  }
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, 256u);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, 300u);
}

TEST(MidiInputSession, AnEventWithoutAnAnchorWaitsUnchanged) {
  MidiHarness h;
  h.bind();
  h.connect();
  h.send(kNoteOn, 0, 500);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, 0u);
  EXPECT_EQ(h.session.status, kConnected);
  // The event has been read but has no frame yet, so it is held here. Once the anchor arrives, it
  // still lands on frame 24, its original time.
  ASSERT_TRUE(h.session.reader->look_ahead);
  h.anchor(0, kMidiTestBase);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, 1u);
  EXPECT_EQ(h.session.last_scheduled_frame, 24u);
  EXPECT_FALSE(h.session.reader->look_ahead);
}

TEST(MidiInputSession, DeliveredStaysAtItsMaximum) {
  Connected h;
  h.session.delivered = std::numeric_limits<std::uint64_t>::max() - 1;
  // Two messages on top of the maximum minus one would wrap the counter to zero.
  h.send({0x90, 60, 100, 0x80, 60, 0}, 0, 500);
  ASSERT_TRUE(h.pump());
  EXPECT_EQ(h.session.delivered, std::numeric_limits<std::uint64_t>::max());
}

TEST(MidiInputSession, BindingTwiceKeepsTheFirst) {
  MidiSchedulerBounds bounds = harness_midi_scheduler_bounds();
  // 34000000 nanoseconds is 34000 microseconds. A delay unlike that of the second binding shows
  // which of the two the session kept.
  bounds.delay = base::HostInstant{0, 34000000};
  MidiHarness h(bounds);
  h.bind();
  auto second = new_midi_scheduler_binding(h.producer(), h.scheduler->clock.observer,
                                           harness_midi_scheduler_bounds());
  ASSERT_TRUE(second);
  auto bound = bind_midi_scheduler(h.session, std::move(*second));
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "Stop previous audio stream before binding MIDI");
  EXPECT_EQ(h.session.scheduling_delay_us, 34000u);

  MidiSchedulerBounds ageless = bounds;
  ageless.max_packet_age = base::HostInstant{0, 0};
  auto refused = new_midi_scheduler_binding(h.producer(), h.scheduler->clock.observer, ageless);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "MIDI scheduling bounds must be at most 60 seconds, with positive packet age");
}

// Each way a connection ends on its own: the status says why, the input
// takes nothing more and the notes are released.
struct EndingCase {
  std::string name;
  // Runs on a session that is already connected and has to end that connection before returning.
  std::function<void(MidiHarness&)> cause;
  std::string status;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class ConnectionEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ConnectionEnding, DisconnectsWithItsText) {
  const EndingCase& c = GetParam();
  Connected h;
  // Fetched before the cause runs, because the session drops its reader when the connection ends.
  auto input = fixture_connected_input(*h.fixture);
  c.cause(h);
  EXPECT_EQ(h.session.status, c.status);
  EXPECT_FALSE(h.session.reader);
  EXPECT_FALSE(h.session.connected_port);
  EXPECT_FALSE(input->accepting);
  EXPECT_TRUE(h.session.release_pending);
  EXPECT_EQ(count_resets(h.render(64)), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionEnding,
    ::testing::Values(
        EndingCase{"Overflow",
                   [](MidiHarness& h) {
                     // No pump runs between the sends, so 65 packets pile up unread. The pump
                     // itself still succeeds; the overflow appears in the status.
                     for (int i = 0; i < 65; ++i) h.send(kNoteOn, 0, 500);
                     ASSERT_TRUE(h.pump());
                   },
                   "MIDI input overflow; disconnected, releasing notes"},
        EndingCase{"Expired",
                   [](MidiHarness& h) {
                     // 200000 microseconds is frame 9600 at 48 kHz, so the anchor agrees with the
                     // earlier one. The packet from time 0 is 300 milliseconds old when it is
                     // pumped.
                     h.anchor(9600, test::after(kMidiTestBase, 200000));
                     h.send(kNoteOn, 0, 0);
                     ASSERT_TRUE(h.pump(300000));
                   },
                   "MIDI timing failed: MIDI packet expired before scheduler delivery; "
                   "disconnected, releasing notes"},
        EndingCase{"TimeRegressed",
                   [](MidiHarness& h) {
                     // The packets arrive in order, at 500 and then 600, but the port's own
                     // timestamp falls from 5000 to 4000.
                     h.send(kNoteOn, 5000, 500);
                     h.send(kNoteOn, 4000, 600);
                     ASSERT_TRUE(h.pump());
                   },
                   "MIDI timing failed: MIDI connection timestamp regressed; start a new "
                   "connection clock; disconnected, releasing notes"},
        EndingCase{"SameIdOtherName",
                   [](MidiHarness& h) {
                     // The id still matches a listed port. A different name is enough for the port
                     // to count as gone.
                     h.session.connected_port->name = "Renamed";
                     handle_midi_port_lost(h.session);
                   },
                   "MIDI port disappeared; disconnected, releasing notes"}),
    [](const auto& info) { return info.param.name; });

TEST(MidiInputSession, APortStillListedStaysConnected) {
  Connected h;
  handle_midi_port_lost(h.session);
  EXPECT_EQ(h.session.status, kConnected);
  EXPECT_TRUE(h.session.reader);
}

// MIDI input cancels in its own epoch domain: the control graph's tracked
// batch in flight is applied, the MIDI events scheduled before it are not.
TEST(MidiInputSession, ADisconnectCancelsOnlyMidiEvents) {
  Connected h;
  h.send(kNoteOn, 0, 500);
  ASSERT_TRUE(h.pump());
  // This batch is due at frame 24, the same as the note, but is submitted outside the MIDI epoch
  // domain. One block therefore shows the note cancelled and the batch applied.
  const synth::ScheduledCommand parameters{synth::engine_command::Nop{}, 24};
  auto batch = h.producer().submit_batch_tracked(std::span(&parameters, 1));
  ASSERT_TRUE(batch);
  disconnect_midi_input(h.session, "MIDI disconnected; releasing notes");
  const auto applied = h.render(64);
  EXPECT_EQ(count_midi(applied), 0u);
  EXPECT_EQ(count_resets(applied), 1u);
  EXPECT_EQ(batch->status().kind, synth::ReceiptStatus::Kind::Applied);
}

TEST(MidiInputSession, CloseEndsTheConnectionAndDropsTheBinding) {
  Connected h;
  // Unlike a disconnect, closing also gives up the binding and the fixture, so the session cannot
  // simply connect again.
  close_midi_input_session(h.session);
  EXPECT_EQ(h.session.status, "MIDI input closed");
  EXPECT_FALSE(h.session.binding);
  EXPECT_FALSE(h.session.reader);
  EXPECT_FALSE(h.session.fixture);
}

}  // namespace
}  // namespace veltrane::engine
