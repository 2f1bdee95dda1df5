// Writing a mixed list of timed engine commands in the one-line text form,
// against fmt::format of the same fields into a flat line: the ratio is the
// cost of the names, the nesting and the shortest float digits.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/base/overloaded.hpp"
#include "engine/text_form/command_text.hpp"

namespace {

using namespace veltrane;
namespace c = synth::engine_command;

constexpr std::size_t kCommands = 100000;

// Cycles through eight kinds of command, 12500 of each. The list depends on the index alone, so
// each run formats the same values.
std::vector<engine::TimedEngineCommand> make_commands() {
  using M = midi::MidiChannelMessage;
  std::vector<engine::TimedEngineCommand> list;
  list.reserve(kCommands);
  for (std::size_t i = 0; i < kCommands; ++i) {
    // n stays within the seven bits of a MIDI data byte, and f runs from 0 to about 100 in steps
    // of 0.001 to vary the digits. For i = 12352 the case is 0, n is 64 and f about 12.352. The
    // commands are only formatted here, never applied, so a velocity above 1 does no harm.
    const auto n = static_cast<std::uint8_t>(i % 128);
    const float f = static_cast<float>(i) * 0.001f;
    synth::EngineCommand command;
    switch (i % 8) {
      case 0:
        command = c::Note{0, synth::NoteCommand{synth::NoteCommand::NoteOn{n, 0.0f, f}}};
        break;
      case 1:
        command = c::Midi{0, midi::MidiInputMessage{M{M::ControlChange{0, 64, n}}}};
        break;
      case 2:
        command = c::TrackGain{1, f};
        break;
      case 3:
        command = c::Params{
            0, synth::ModularParamChange{synth::ParameterChange{
                   {3, synth::ParameterId::fixed(synth::ParameterKind::Cutoff)}, 100.0f + f}}};
        break;
      case 4:
        command = synth::MusicalTime{static_cast<double>(i) * 0.25, 120.0, true};
        break;
      case 5:
        // The loop is always 96000 frames long and starts at i, so both numbers change from one
        // command to the next.
        command = synth::TransportCommand{
            synth::TransportCommand::SetLoop{synth::LoopRegion{i, i + 96000}}};
        break;
      case 6:
        command = c::Note{
            2, synth::NoteCommand{synth::IdentifiedNoteEvent{synth::IdentifiedNoteEvent::On{
                   synth::NoteStart{i, n, -3.5f, f, synth::Expression{0.5f, f, 0.0f, 1.0f}}}}}};
        break;
      // Reached for i % 8 == 7 alone.
      default:
        command = c::EffectParameter{synth::EffectBus{synth::EffectBus::Master{}},
                                     fx::EffectParameterKey{4, fx::EffectParameterId::Mix},
                                     static_cast<double>(f)};
        break;
    }
    list.push_back({command, i * 64, i});
  }
  return list;
}

// Both benchmarks read this one list. They call here before their timing loops, so building it is
// not measured.
const std::vector<engine::TimedEngineCommand>& commands() {
  static const std::vector<engine::TimedEngineCommand> list = make_commands();
  return list;
}

// The same fields, comma-separated, with no names or nesting.
void append_flat(const engine::TimedEngineCommand& timed, fmt::memory_buffer& out) {
  // Frame and order lead each line. The command with i = 5, a loop, has frame 5 * 64 = 320 and
  // gives "320,5,5,96005".
  fmt::format_to(std::back_inserter(out), "{},{},", timed.frame, timed.order);
  std::visit(
      base::Overloaded{
          [&](const c::Note& m) {
            // Notes come as NoteOn or as an identified event, the two forms make_commands builds.
            // Any other alternative falls to the generic lambda and adds nothing to the line.
            std::visit(
                base::Overloaded{
                    [&](const synth::NoteCommand::NoteOn& n) {
                      fmt::format_to(std::back_inserter(out), "{},{},{},{}", m.track, n.pitch,
                                     n.detune_cents, n.velocity);
                    },
                    [&](const synth::IdentifiedNoteEvent& e) {
                      // std::get throws std::bad_variant_access for any event but On. The handlers
                      // below rely in the same way on what make_commands puts in the list, so a
                      // new variant there needs a matching change here.
                      const auto& s = std::get<synth::IdentifiedNoteEvent::On>(e.event).start;
                      fmt::format_to(std::back_inserter(out), "{},{},{},{},{},{},{},{},{}", m.track,
                                     s.id, s.pitch, s.detune_cents, s.velocity,
                                     s.expression.pitch_bend_semitones, s.expression.pressure,
                                     s.expression.mod_wheel, s.expression.timbre);
                    },
                    [&](const auto&) {},
                },
                m.command.command);
          },
          [&](const c::Midi& m) {
            // Two variants deep: first the channel message, then its control change, the one MIDI
            // message in the list.
            const auto& cc = std::get<midi::MidiChannelMessage::ControlChange>(
                std::get<midi::MidiChannelMessage>(m.event.event).message);
            fmt::format_to(std::back_inserter(out), "{},{},{},{}", m.input, cc.channel,
                           cc.controller, cc.value);
          },
          [&](const c::TrackGain& m) {
            fmt::format_to(std::back_inserter(out), "{},{}", m.track, m.gain);
          },
          [&](const c::Params& m) {
            const auto& p =
                std::get<synth::ParameterChange>(std::get<synth::ModularParamChange>(m.params));
            // The parameter kind is written as its number, since the flat line leaves out the
            // names whose cost is being measured.
            fmt::format_to(std::back_inserter(out), "{},{},{},{}", m.track, p.key.node,
                           static_cast<int>(p.key.parameter.kind), p.value);
          },
          [&](const synth::MusicalTime& m) {
            // Both values are dereferenced unchecked, which holds because case 4 sets them.
            fmt::format_to(std::back_inserter(out), "{},{},{}", *m.quarter_notes, *m.tempo_bpm,
                           m.playing);
          },
          [&](const synth::TransportCommand& m) {
            const auto& loop = std::get<synth::TransportCommand::SetLoop>(m.command);
            fmt::format_to(std::back_inserter(out), "{},{}", loop.region->start_frame,
                           loop.region->end_frame);
          },
          [&](const c::EffectParameter& m) {
            fmt::format_to(std::back_inserter(out), "{},{},{}", m.key.node,
                           static_cast<int>(m.key.parameter), m.value);
          },
          [&](const auto&) {},
      },
      timed.command);
}

void BM_TextForm(benchmark::State& state) {
  const auto& list = commands();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Starts again on each pass, so the check after the loop sees the bytes of one pass and not a
    // total that grows with the iteration count.
    bytes = 0;
    for (const engine::TimedEngineCommand& timed : list) {
      const std::string text = engine::text_form(timed.command);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  // Every command gives at least its name.
  if (bytes < list.size() * 10) state.SkipWithError("text form wrote too little");
  state.counters["commands/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}

void BM_FlatFormat(benchmark::State& state) {
  const auto& list = commands();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const engine::TimedEngineCommand& timed : list) {
      // A new buffer for each command, then a copy into a std::string, because text_form also
      // returns a string of its own; both sides pay for making one.
      fmt::memory_buffer line;
      append_flat(timed, line);
      const std::string text = fmt::to_string(line);
      bytes += text.size();
      benchmark::DoNotOptimize(text.data());
    }
  }
  // Half the limit used for the text form, as a flat line has no names: 500,000 bytes for the
  // whole list.
  if (bytes < list.size() * 5) state.SkipWithError("flat format wrote too little");
  // Counts commands and not bytes, since the two forms write lines of different length for the
  // same command.
  state.counters["commands/s"] = benchmark::Counter(
      static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TextForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatFormat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize removes the flags it knows from argv. Whatever is left is reported, and the program
  // stops with 1 before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Says which time is divided by which, ahead of the ratio. It is printed after the runs, because
  // both times have to be recorded first.
  std::printf("text form time per command / flat fmt::format time per command: ");
  reporter.print_ratio("BM_TextForm", "BM_FlatFormat", 12);
  return 0;
}
