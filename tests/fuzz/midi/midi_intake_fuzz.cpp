// Any bytes as the packets of one MIDI connection under each routing: every
// packet (0 to 300 bytes, fuzzed time form and times) is pushed through the
// intake and read back in worker passes. The intake's rules hold: the ring
// never holds more than 64 packets, nothing is queued once overflow is set,
// a pass reads at most 2048 bytes, a disabled routing delivers nothing and
// one channel delivers only its own allowed messages moved to channel 0.
//
// Layout: [routing mode] [channel or lower members] [upper members], then
// packets of [length, 2 bytes] [form] [timestamp step, 2 bytes] [arrival
// step, 2 bytes] [bytes], with a worker pass after each packet whose form
// byte is odd.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "engine/midi/midi_intake.hpp"

namespace {

using namespace veltrane;
using engine::MidiRouting;
using engine::MidiRoutingMode;

struct Input {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;
  bool empty() const { return at >= data.size(); }
  std::uint8_t byte() { return empty() ? 0 : data[at++]; }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() << 8 | byte()); }
};

void check(bool condition) {
  if (!condition) std::abort();
}

bool allowed_on_one_channel(const midi::MidiInputMessage& message) {
  const auto* channel = std::get_if<midi::MidiChannelMessage>(&message.event);
  if (channel == nullptr) return false;
  using M = midi::MidiChannelMessage;
  if (std::holds_alternative<M::PolyPressure>(channel->message) ||
      std::holds_alternative<M::ProgramChange>(channel->message)) {
    return false;
  }
  if (const auto* cc = std::get_if<M::ControlChange>(&channel->message)) {
    const std::uint8_t c = cc->controller;
    if (c != 1 && c != 64 && c != 74 && c != 120 && c != 121 && c != 123) return false;
  }
  return midi::midi_channel_of(*channel) == 0;
}

void read_pass(engine::MidiConnectionReader& reader, const MidiRouting& routing) {
  std::uint64_t budget = 0;
  for (int taken = 0; taken < 300; ++taken) {
    auto next = engine::read_next_midi_message(reader, routing, budget);
    check(budget <= engine::kMidiBytesPerPass);
    if (!next || !*next) return;
    check(routing.mode != MidiRoutingMode::Disabled);
    if (routing.mode == MidiRoutingMode::OneChannel)
      check(allowed_on_one_channel((*next)->message));
    reader.look_ahead.reset();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{std::span<const std::uint8_t>(data, size)};
  MidiRouting routing;
  routing.mode = static_cast<MidiRoutingMode>(in.byte() % 3);
  routing.first = static_cast<std::uint8_t>(in.byte() % 16);
  routing.second = static_cast<std::uint8_t>(in.byte() % 16);

  auto shared = engine::new_midi_input_shared();
  auto reader = engine::new_midi_connection_reader(shared);
  std::uint64_t timestamp = 0;
  base::HostInstant arrival{1000, 0};
  std::vector<std::uint8_t> bytes;
  while (!in.empty()) {
    const std::size_t length = in.word() % 301;
    const std::uint8_t form = in.byte();
    timestamp += in.word();
    const std::uint64_t step = std::uint64_t{in.word()} * 1000;
    const std::uint64_t nanos = arrival.nanoseconds + step;
    arrival = base::HostInstant{arrival.seconds + nanos / 1000000000,
                                static_cast<std::uint32_t>(nanos % 1000000000)};
    bytes.clear();
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(in.byte());

    const bool overflowed = shared->overflow.load();
    const std::uint64_t queued = shared->ring.size();
    const engine::MidiPacketTime time{static_cast<engine::MidiPacketTimeForm>(form % 4), timestamp,
                                      arrival};
    engine::push_midi_packet(*shared, time, bytes);
    check(shared->ring.size() <= engine::kMidiRingPackets);
    if (overflowed) check(shared->overflow.load() && shared->ring.size() == queued);
    if (length > engine::kMidiPacketBytes) check(shared->ring.size() == queued);
    if (form % 2 == 1) read_pass(reader, routing);
  }
  read_pass(reader, routing);
  return 0;
}
