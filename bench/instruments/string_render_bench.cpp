// The plucked-string models' render cost: pluck and guitar from the factory
// at 48 kHz with 64 voices ringing for 10 s (decay 20 s), the guitar string
// with its one voice, in blocks of 256 frames, in ns per voice-sample,
// against csound playing like strings when it is installed (scripts/bench
// installs it); and the memory a voice and the hand-over buffer take.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/csound_runner.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/strings/guitar_model.hpp"
#include "core/synth/instruments/strings/guitar_string_model.hpp"
#include "core/synth/instruments/strings/pluck_model.hpp"

namespace veltrane::synth {
namespace {

// Reports the memory of the string models first, then their render time, each beside one or more
// csound instruments. print_memory constructs the model classes directly, while main goes through
// the factory for the timed runs. The table from benches() sets how many voices a model gets, and
// main strikes that many keys and writes the csound score from the same keys. One score serves all
// references of a model.
constexpr std::size_t kSeconds = 10;
constexpr std::size_t kFrames = 48000 * kSeconds;
constexpr std::size_t kBlock = 256;
constexpr const char* kHeader = "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n";

// The first value is the 20 s decay, twice the length of the run, so that the strings are still
// ringing when the clock stops.
const GuitarConfig kRinging{20.0f, 0.3f, 0.72f, 0.18f, 0.6f, 110.0f, 0.65f, 1.0f, 0.0f, 0.75f, 0};

// The instrument text comes without the header, which main puts in front. It must define instr 1
// and read its pitch in Hz from p4, since the shared score addresses it that way.
struct Reference {
  const char* name;
  std::string instrument;
};

// voices is at once the size of the voice pool, the number of keys struck and the factor in the
// per-voice-sample divisor.
struct StringBench {
  const char* name;
  std::function<InstrumentSpec::Model()> model;
  std::size_t voices;
  std::vector<Reference> references;
};

// A plucked string through three body resonances, a high-pass and a
// low-pass: the guitar's signal path in csound's opcodes.
std::string guitar_chain() {
  // reson does not scale its output by default, so its peaks amplify strongly; the small weights
  // 0.08, 0.035 and 0.026 bring the three resonances back to a level that can be mixed with the
  // direct string.
  return "instr 1\n"
         "  a1 wgpluck2 0.18, 0.5, p4, 0.3, 0.05\n"
         "  am1 reson a1, 110, 17\n"
         "  am2 reson a1, 205, 24\n"
         "  am3 reson a1, 435, 62\n"
         "  am = 0.65 * (0.08 * am1 + 0.035 * am2 + 0.026 * am3) + 0.72 * a1\n"
         "  ah butterhp am, 48\n"
         "  al butterlp ah, 8500\n"
         "  outs al, al\n"
         "endin\n";
}

std::vector<StringBench> benches() {
  return {
      {"pluck",
       [] {
         return InstrumentSpec::Model{PluckConfig{20.0f, 0.35f, 0.8f, 0.2f, 1.0f}};
       },
       64,
       {{"pluck", "instr 1\n  a1 pluck 0.1, p4, p4, 0, 1\n  outs a1, a1\nendin\n"},
        {"wgpluck2", "instr 1\n  a1 wgpluck2 0.2, 0.1, p4, 0.2, 0.05\n  outs a1, a1\nendin\n"}}},
      {"guitar", [] { return InstrumentSpec::Model{kRinging}; }, 64, {{"chain", guitar_chain()}}},
      {"guitar-string",
       [] {
         // The 40 is also the key that main strikes when a model has a single voice.
         return InstrumentSpec::Model{GuitarStringConfig{kRinging, 40, 0, 5}};
       },
       1,
       {{"chain", guitar_chain()}}},
  };
}

// Takes the MIDI key itself, not an index: key 69 gives 440 Hz, key 40 about 82.4 Hz.
double key_frequency(std::size_t key) { return 440.0 * std::exp2((double(key) - 69.0) / 12.0); }

void print_memory() {
  for (const float rate : {48000.0f, 384000.0f}) {
    // Each counter is finished before the next one starts, so no model's allocations enter
    // another's tally.
    bench::AllocationCounter pluck_counter;
    const PluckModel pluck(rate, 64, PluckConfig{2.5f, 0.35f, 0.8f, 0.2f, 1.0f});
    const bench::AllocationTally pluck_bytes = pluck_counter.finish();
    bench::AllocationCounter guitar_counter;
    const GuitarModel guitar(rate, 64, kRinging);
    const bench::AllocationTally guitar_bytes = guitar_counter.finish();
    bench::AllocationCounter string_counter;
    const GuitarStringModel string(rate, GuitarStringConfig{kRinging, 40, 0, 5});
    const bench::AllocationTally string_bytes = string_counter.finish();
    // Per voice means the whole model's bytes divided by 64, with storage common to the voices
    // spread over them and the remainder dropped: 1000 bytes would print as 15.
    std::printf(
        "at %6.0f Hz: pluck %llu bytes per voice, guitar %llu bytes per voice (64 voices); "
        "guitar string %llu bytes, of which hand-over buffer %zu bytes\n",
        double{rate}, static_cast<unsigned long long>(pluck_bytes.bytes / 64),
        static_cast<unsigned long long>(guitar_bytes.bytes / 64),
        static_cast<unsigned long long>(string_bytes.bytes),
        string.handover_length() * sizeof(float));
  }
}

}  // namespace
}  // namespace veltrane::synth

int main() {
  using namespace veltrane;
  using namespace veltrane::synth;
  const auto csound = bench::find_csound();
  if (!csound)
    std::printf("csound is not installed (scripts/bench installs it): no csound ratio\n");
  print_memory();
  for (const StringBench& model : benches()) {
    auto source = construct_instrument(InstrumentSpec{model.model(), model.voices}, 48000.0);
    std::vector<float> left(kBlock), right(kBlock);
    std::string score;
    for (std::size_t n = 0; n < model.voices; ++n) {
      // Several voices take keys 30 to 93, one each; the single string takes key 40.
      const std::size_t key = (model.voices == 1 ? 40 : 30) + n;
      source->note_on(static_cast<std::uint8_t>(key), 0.0f, 0.8f);
      score +=
          "i 1 0 " + std::to_string(kSeconds) + " " + std::to_string(key_frequency(key)) + "\n";
    }
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t frame = 0; frame < kFrames; frame += kBlock) source->render(left, right);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The divisor follows the model: 30,720,000 voice-samples for 64 voices, 480,000 for one,
    // where 0.048 s prints as 100 ns. A count below the model's voices means that some strings
    // fell silent and the figure averages over them too.
    std::printf("%-14s %6.2f ns per voice-sample (%llu voices sounding at the end)\n", model.name,
                seconds * 1e9 / static_cast<double>(model.voices * kFrames),
                static_cast<unsigned long long>(source->active_voices()));
    if (!csound) continue;
    for (const Reference& reference : model.references) {
      const std::string orchestra = std::string(kHeader) + reference.instrument;
      // A reference that fails costs only its own ratio; the loop goes on to the next.
      if (const auto time = bench::time_csound(*csound, orchestra, score)) {
        std::printf("%-14s csound %-9s %.3f s; model / csound %.3f\n", model.name, reference.name,
                    *time, seconds / *time);
      } else {
        std::printf("%-14s csound %-9s did not render the reference: no ratio\n", model.name,
                    reference.name);
      }
    }
  }
  return 0;
}
