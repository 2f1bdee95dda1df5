// Any bytes as a MIDI connection: a routing, then packets with fuzzed times.
// Each packet is correlated, its bytes decoded, every message filtered by
// the routing of every mode and fed to an MPE receiver laid out as the live
// session lays it out. Nothing crashes, every channel message the decoder
// yields is valid, and no receiver ever holds more than 128 live notes.
//
// Layout: [one-channel index] [lower members] [upper members], then packets
// of [length 0..31 | timestamped flag 0x80] [timestamp step, 2 bytes]
// [arrival step, 2 bytes] [bytes].
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>

#include "core/midi/midi_stream_decoder.hpp"
#include "core/midi/midi_timestamp.hpp"
#include "core/synth/engine/mpe/mpe_receiver.hpp"
#include "engine/session/musical_time.hpp"

namespace {

using namespace veltrane;

// Accepts notes but now and then refuses one or forgets one, so the
// receiver's debts and sweeps run.
struct FuzzContext final : synth::MpeNoteContext {
  bool deliver_identified(std::uint8_t track, const synth::IdentifiedNoteEvent& event) override {
    if (const auto* on = std::get_if<synth::IdentifiedNoteEvent::On>(&event.event)) {
      return track < 3 && on->start.id % 7 != 3;
    }
    return track < 3;
  }
  void sustain_pedal(std::uint8_t, bool) override {}
  void all_sound_off(std::uint8_t) override {}
  bool set_global_expression(std::uint8_t track, const synth::Expression&) override {
    return track < 3;
  }
  bool identified_note_is_sounding(std::uint8_t track, synth::NoteId id) override {
    return track < 3 && id % 5 != 0;
  }
};

struct Route {
  engine::MidiRouting routing;
  std::optional<synth::MpeReceiver> receiver;
};

std::uint16_t take16(std::span<const std::uint8_t>& in) {
  std::uint16_t value = 0;
  for (int i = 0; i < 2 && !in.empty(); ++i) {
    value = static_cast<std::uint16_t>(value | in[0] << (8 * i));
    in = in.subspan(1);
  }
  return value;
}

std::uint8_t take8(std::span<const std::uint8_t>& in) {
  if (in.empty()) return 0;
  const std::uint8_t value = in[0];
  in = in.subspan(1);
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> in(data, size);
  const auto channel = static_cast<std::uint8_t>(take8(in) % 16);
  const auto lower = static_cast<std::uint8_t>(take8(in) % 16);
  const auto upper = static_cast<std::uint8_t>(take8(in) % 16);
  std::array<Route, 3> routes{Route{{engine::MidiRoutingMode::Disabled, 0, 0}, {}},
                              Route{{engine::MidiRoutingMode::OneChannel, channel, 0}, {}},
                              Route{{engine::MidiRoutingMode::Mpe, lower, upper}, {}}};
  for (Route& route : routes) {
    auto layout = engine::check_midi_channel(route.routing);
    if (!layout || !*layout) continue;
    const auto& l = **layout;
    route.receiver.emplace(
        synth::MpeInputSpec{
            l.input, l.lower_track, l.upper_track, {l.lower_members, l.upper_members}},
        synth::build_pitch_history(synth::kMpeHistoryCounters));
  }
  FuzzContext context;

  auto correlator =
      midi::midi_timestamp_correlator_new(midi::kMidiMaxEventAge, midi::kMidiMaxAheadSkew);
  if (!correlator) std::abort();
  midi::MidiStreamDecoder decoder;
  std::uint64_t timestamp = 0;
  base::HostInstant arrival{1000, 0};
  while (!in.empty()) {
    const std::uint8_t header = take8(in);
    timestamp += take16(in);
    const std::uint16_t arrival_step = take16(in);
    // Steps above 0xF000 move the arrival back, so regressions are reached.
    if (arrival_step > 0xF000) {
      arrival.seconds -= 1;
    } else {
      arrival.nanoseconds += arrival_step * 1000u;
      arrival.seconds += arrival.nanoseconds / 1000000000u;
      arrival.nanoseconds %= 1000000000u;
    }
    const midi::MidiPacketTime time{
        header & 0x80 ? std::optional<std::uint64_t>(timestamp) : std::nullopt, arrival};
    if (!correlate_midi_packet(*correlator, time)) {
      // A refused packet ends the connection; the next one starts afresh.
      correlator =
          midi::midi_timestamp_correlator_new(midi::kMidiMaxEventAge, midi::kMidiMaxAheadSkew);
      decoder = {};
    }
    std::size_t length = header & 0x1F;
    while (length-- > 0 && !in.empty()) {
      const auto message = midi::midi_decoder_push_byte(decoder, take8(in));
      if (!message) continue;
      if (const auto* channel_message = std::get_if<midi::MidiChannelMessage>(&message->event)) {
        if (!midi::midi_channel_message_is_valid(*channel_message)) std::abort();
      }
      for (Route& route : routes) {
        const auto delivered = engine::filter_midi_by_routing(route.routing, *message);
        if (!delivered || !route.receiver) continue;
        if (const auto* c = std::get_if<midi::MidiChannelMessage>(&delivered->event)) {
          route.receiver->receive(*c, context);
          if (route.receiver->telemetry().keys > synth::kMpeNoteSlots) std::abort();
        }
      }
    }
  }
  return 0;
}
