// MIDI input costs: decoding running-status note traffic against a plain
// loop over the same bytes; correlating a packet's timestamp; and a
// member-channel pitch bend reaching 127 live notes through the engine's
// MPE receiver, against the same 127 expression events sent straight to the
// track's source (one that holds 128 notes). Also prints the receiver's and the host's reserved
// bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/midi/midi_stream_decoder.hpp"
#include "core/midi/midi_timestamp.hpp"
#include "core/synth/compile/graph_work.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/mpe/mpe_input_host.hpp"

namespace veltrane {
namespace {

// Measures MIDI input at three points: bytes through the stream decoder, packets through the
// timestamp correlator, and pitch bends through a built engine. Two of them have a baseline doing
// the bare minimum on the same data, and main prints the pairs as ratios from the times its
// reporter recorded. Both bend benchmarks start from bend_engine, which fills a HeldNotesSource
// with notes, so they differ only in the path by which expression reaches it.
constexpr std::size_t kTrafficBytes = 1 << 20;

// One note-on status, then key and velocity pairs; every other note is a
// velocity-0 note-off.
std::vector<std::uint8_t> note_traffic() {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(kTrafficBytes);
  bytes.push_back(0x90);
  // A pair is added only when both bytes fit. After the status byte that makes 524287 pairs,
  // 1048575 bytes in all, so the stream never ends inside a message.
  for (std::size_t n = 0; bytes.size() + 2 <= kTrafficBytes; ++n) {
    // Halving n gives a note-on and its release the same key: n = 0 and 1 use 36, n = 2 and 3 use
    // 37. Keys run up to 83 and return to 36 at n = 96.
    bytes.push_back(static_cast<std::uint8_t>(36 + n / 2 % 48));
    bytes.push_back(n % 2 == 0 ? 100 : 0);
  }
  return bytes;
}

void BM_DecodeNoteTraffic(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = note_traffic();
  for (auto _ : state) {
    // A new decoder for each pass carries no status over from the last one; the leading 0x90 sets
    // it again.
    midi::MidiStreamDecoder decoder;
    std::size_t messages = 0;
    for (const std::uint8_t byte : bytes) {
      messages += midi::midi_decoder_push_byte(decoder, byte).has_value();
    }
    benchmark::DoNotOptimize(messages);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeNoteTraffic);

void BM_SumTrafficBytes(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = note_traffic();
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const std::uint8_t byte : bytes) {
      sum += byte;
      // Forcing out the sum at every byte stops the compiler from vectorizing or folding the loop,
      // so the baseline really takes one step per byte.
      benchmark::DoNotOptimize(sum);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_SumTrafficBytes);

void BM_CorrelatePacket(benchmark::State& state) {
  auto correlator =
      *midi::midi_timestamp_correlator_new(midi::kMidiMaxEventAge, midi::kMidiMaxAheadSkew);
  std::uint64_t timestamp = 0;
  base::HostInstant arrival{1000, 0};
  for (auto _ : state) {
    // Both clocks advance in step, 100 timestamp units for 100000 ns of arrival time, so the
    // packets keep a steady rate.
    timestamp += 100;
    arrival.nanoseconds += 100000;
    // Carries into the seconds to keep nanoseconds below one billion: after 10000 packets, {1000,
    // 0} has become {1001, 0}.
    if (arrival.nanoseconds >= 1000000000) {
      arrival.nanoseconds -= 1000000000;
      ++arrival.seconds;
    }
    benchmark::DoNotOptimize(midi::correlate_midi_packet(correlator, {timestamp, arrival}));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_CorrelatePacket);

// A source that holds up to 128 identified notes and keeps each one's
// expression (a modular source plays at most 64 voices, fewer than the 127
// notes measured here). Finding a note is a pass over its slots, as in a
// voice pool.
class HeldNotesSource final : public synth::InstrumentSource {
 public:
  const synth::WorkModel* work_model() const override { return &work_; }
  bool accepts_modular_updates() const override { return true; }
  bool set_channel_expression(const synth::Expression&) override { return true; }
  bool supports_identified_notes() const override { return true; }
  // Returns whether the event took effect: an On fails when all slots are taken, an Off or
  // Expression when its id is not held, and other kinds of event always fail.
  bool identified_note(const synth::IdentifiedNoteEvent& event) override {
    using E = synth::IdentifiedNoteEvent;
    if (const auto* on = std::get_if<E::On>(&event.event)) {
      for (Note& note : notes_) {
        // Id 0 marks a free slot, so a held note must have a nonzero id. Ids already held are not
        // looked for, so a repeated On takes a second slot.
        if (note.id != 0) continue;
        note = {on->start.id, on->start.expression};
        return true;
      }
      return false;
    }
    if (const auto* off = std::get_if<E::Off>(&event.event)) {
      Note* note = find(off->id);
      // Clearing the id is enough to free the slot, because the next On overwrites id and
      // expression together.
      if (note != nullptr) note->id = 0;
      return note != nullptr;
    }
    if (const auto* expression = std::get_if<E::Expression>(&event.event)) {
      Note* note = find(expression->id);
      if (note != nullptr) note->expression = expression->value;
      return note != nullptr;
    }
    return false;
  }
  bool is_note_id_active(synth::NoteId id) const override {
    // find is not const because it returns a slot that callers may write; here the pointer is only
    // compared with null.
    return const_cast<HeldNotesSource*>(this)->find(id) != nullptr;
  }
  // Plain key events and the all-off calls leave the slots alone; notes end only through an Off
  // event or reset_voices.
  void note_on(std::uint8_t, float, float) override {}
  void note_off(std::uint8_t) override {}
  void all_notes_off() override {}
  void all_sound_off() override {}
  void apply_settings(const synth::InstrumentSettings&) override {}
  // Writes nothing to the buffers, since the source exists only to receive note events.
  void render(std::span<float>, std::span<float>) override {}
  void render_with_workers(std::span<float>, std::span<float>) override {}
  bool is_idle() const override { return active_voices() == 0; }
  std::uint64_t active_voices() const override {
    std::uint64_t count = 0;
    for (const Note& note : notes_) count += note.id != 0;
    return count;
  }
  bool is_key_sounding(std::uint8_t) const override { return false; }
  void reset_voices() override { notes_.fill({}); }

 private:
  struct Note {
    synth::NoteId id = 0;
    synth::Expression expression;
  };
  // Stops at the first match, so the cost grows with the slot's position and an id not held costs
  // a full pass of 128.
  Note* find(synth::NoteId id) {
    for (Note& note : notes_) {
      if (note.id == id) return &note;
    }
    return nullptr;
  }
  std::array<Note, 128> notes_{};
  // work_model hands out a pointer to this member, so that pointer is valid only as long as the
  // source is.
  synth::GraphWork work_{};
};

// Must stay within the 128 slots of HeldNotesSource and the MIDI key range; 127 uses keys 0 to
// 126.
constexpr int kLiveNotes = 127;

// Two tracks; MPE input 0 with a lower zone of 15 members on track 0, and
// 127 notes held on member channel 1.
tl::expected<synth::SynthEngine, std::string> bend_engine() {
  synth::EngineSpec spec;
  spec.voice_cap = 1024;
  for (int t = 0; t < 2; ++t) {
    synth::TrackSpec track;
    track.instrument.instrument = std::make_unique<HeldNotesSource>();
    spec.tracks.push_back(std::move(track));
  }
  synth::EngineBuildConfig config;
  config.mpe_inputs = {{15, 0, 0, 0, 1}};
  auto engine = synth::build_engine(std::move(spec), config, 48000.0f);
  if (!engine) return tl::unexpected(engine.error().message);
  using M = midi::MidiChannelMessage;
  for (int key = 0; key < kLiveNotes; ++key) {
    synth::engine_apply_command(
        *engine,
        synth::engine_command::Midi{0, {M{M::NoteOn{1, static_cast<std::uint8_t>(key), 100}}}});
  }
  // Each note must have reached the source, or the bend figures would cover fewer notes than they
  // claim. The error makes the benchmarks skip instead.
  if (engine->tracks[0].source->active_voices() != kLiveNotes) {
    return tl::unexpected(std::string("the held notes did not all sound"));
  }
  return std::move(*engine);
}

void BM_MemberPitchBend(benchmark::State& state) {
  auto engine = bend_engine();
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  using M = midi::MidiChannelMessage;
  std::uint16_t bend = 0;
  for (auto _ : state) {
    // 977 is odd and 16384 is a power of two, so the bend passes through all 14-bit values before
    // repeating, and no two bends in a row are equal. The first wrap goes from 15632 to 225.
    bend = static_cast<std::uint16_t>((bend + 977) % 16384);
    synth::engine_apply_command(*engine,
                                synth::engine_command::Midi{0, {M{M::PitchBend{1, bend}}}});
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_MemberPitchBend);

void BM_DirectExpressionEvents(benchmark::State& state) {
  auto engine = bend_engine();
  if (!engine) {
    state.SkipWithError(engine.error().c_str());
    return;
  }
  // Calls go straight to the track's source, so neither the command path nor the receiver is in
  // this timing.
  synth::InstrumentSource& source = *engine->tracks[0].source;
  std::uint16_t bend = 0;
  for (auto _ : state) {
    bend = static_cast<std::uint16_t>((bend + 977) % 16384);
    // Maps the 14-bit bend to a range of 48 semitones around the centre 8192: 0 gives -48, 8192
    // gives 0 and 16383 gives about 47.99.
    const float semitones = 48.0f * (static_cast<float>(bend) - 8192.0f) / 8192.0f;
    for (int n = 1; n <= kLiveNotes; ++n) {
      // The top byte is 0x80 and the low bits count from 1, so the first id is 0x8000000000000001.
      // They have to match the ids the source holds, because an unknown id only makes
      // identified_note return false after a full pass.
      const synth::NoteId id = synth::NoteId{0x80} << 56 | static_cast<synth::NoteId>(n);
      benchmark::DoNotOptimize(source.identified_note(synth::IdentifiedNoteEvent{
          synth::IdentifiedNoteEvent::Expression{id, {semitones, 0.0f, 0.0f, 64.0f / 127.0f}}}));
    }
  }
  // One item is a whole round of 127 events, the counterpart of one bend in BM_MemberPitchBend.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_DirectExpressionEvents);

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  using namespace veltrane;
  benchmark::Initialize(&argc, argv);
  // Records the times as the benchmarks run, so the ratios can only be printed after
  // RunSpecifiedBenchmarks. They are looked up by benchmark name, so renaming a benchmark means
  // changing the strings here too.
  bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.print_ratio("BM_DecodeNoteTraffic", "BM_SumTrafficBytes");
  reporter.print_ratio("BM_MemberPitchBend", "BM_DirectExpressionEvents");
  const auto& times = reporter.times();
  // A filter may have left the decoder out, in which case this line is not printed.
  if (const auto decode = times.find("BM_DecodeNoteTraffic"); decode != times.end()) {
    std::printf("decoding: %.3f ns per byte\n",
                decode->second / static_cast<double>(kTrafficBytes));
  }
  // The same input settings as in bend_engine, so the storage printed belongs to the setup that
  // was timed.
  const std::vector<synth::MpeInputConfig> one_input = {{15, 0, 0, 0, 1}};
  std::printf(
      "receiver: %zu bytes with its history; host for one input: %llu bytes in %llu "
      "allocations\n",
      sizeof(synth::MpeReceiver) + synth::kMpeHistoryCounters * sizeof(std::uint64_t),
      static_cast<unsigned long long>(synth::mpe_input_host_storage(one_input)->bytes),
      static_cast<unsigned long long>(synth::mpe_input_host_storage(one_input)->allocations));
  benchmark::Shutdown();
  return 0;
}
