// Against the machine's ALSA sequencer, when it has one: a virtual output
// port that the test makes is an input port like any keyboard. Windows MM
// MIDI makes no virtual ports, so there the real port test skips.
#include <RtMidi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "engine/midi/midi_intake.hpp"
#include "platform/midi/midi_input.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

constexpr const char* kVirtualPort = "Veltrane test output";

std::vector<MidiPacket> wait_for_packets(MidiInputShared& shared, std::size_t count) {
  std::vector<MidiPacket> packets;
  (void)veltrane::test::poll_within(
      [&] {
        MidiPacket packet;
        while (packets.size() < count &&
               shared.ring.pop_some(std::span<MidiPacket>(&packet, 1)) == 1) {
          packets.push_back(packet);
        }
        return packets.size() >= count;
      },
      std::chrono::seconds(30));
  return packets;
}

// Listing either works or says in a sentence why it cannot: never the
// library's "Class::method: ..." form.
TEST(MidiPort, ListingFailsWithAReadableSentence) {
  auto ports = list_midi_ports();
  if (ports) GTEST_SKIP() << "the listing worked on this machine";
  EXPECT_EQ(ports.error().find("::"), std::string::npos) << ports.error();
  EXPECT_EQ(ports.error(),
            "MIDI input is unavailable because the ALSA sequencer could not be opened.");
}

TEST(MidiPort, AVirtualOutputIsListedOpenedByItsIdAndHeard) {
  std::unique_ptr<RtMidiOut> output;
  try {
    output = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Veltrane test");
    if (output->getCurrentApi() != RtMidi::LINUX_ALSA) {
      GTEST_SKIP() << "this system's MIDI makes no virtual ports; real MIDI port test skipped";
    }
    output->openVirtualPort(kVirtualPort);
  } catch (const RtMidiError& error) {
    GTEST_SKIP() << "no ALSA sequencer on this machine; real MIDI port test skipped: "
                 << error.getMessage();
  }
  auto ports = list_midi_ports();
  ASSERT_TRUE(ports) << ports.error();
  const MidiPortInfo* found = nullptr;
  for (const MidiPortInfo& port : *ports) {
    if (port.name.find(kVirtualPort) != std::string::npos) found = &port;
  }
  ASSERT_NE(found, nullptr);

  std::optional<MidiPortConnection> slot;
  auto shared = new_midi_input_shared();
  auto opened = open_midi_port_connection(slot, found->id, shared);
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, *found);
  // An id that is not listed leaves the open connection alone.
  auto unknown = open_midi_port_connection(slot, "999:999", new_midi_input_shared());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Selected MIDI port is unavailable; refresh the list");
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->shared, shared);

  std::vector<unsigned char> on{0x90, 60, 100};
  std::vector<unsigned char> off{0x80, 60, 0};
  output->sendMessage(&on);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  output->sendMessage(&off);
  const auto packets = wait_for_packets(*shared, 2);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].time.form, MidiPacketTimeForm::PlatformTimestamp);
  EXPECT_EQ(packets[0].length, 3u);
  EXPECT_EQ(packets[0].bytes[0], 0x90);
  EXPECT_EQ(packets[0].bytes[1], 60);
  EXPECT_EQ(packets[0].bytes[2], 100);
  EXPECT_LE(packets[0].time.platform_timestamp, packets[1].time.platform_timestamp);

  slot.reset();
  // Closed: nothing arrives any more.
  output->sendMessage(&on);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(shared->ring.size(), 0u);
}

TEST(MidiPort, TheSequencerAddressEndsTheReportedName) {
  const auto port = midi_port::split_midi_port_name("Midi Through:Midi Through Port-0 14:0");
  EXPECT_EQ(port.id, "14:0");
  EXPECT_EQ(port.name, "Midi Through:Midi Through Port-0");
  const auto bare = midi_port::split_midi_port_name("nameless");
  EXPECT_EQ(bare.id, "nameless");
  EXPECT_EQ(bare.name, "nameless");
}

}  // namespace
}  // namespace veltrane::engine
