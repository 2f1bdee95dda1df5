// The built-in models' render cost: each model from the factory at 48 kHz
// with 64 voices holding 64 notes for 10 s in blocks of 256 frames, in ns per
// voice-sample, against csound playing a like voice when it is installed
// (scripts/bench installs it); and what building each model allocates.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/csound_runner.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/sources/sample_asset.hpp"

namespace veltrane::synth {
namespace {

// Measures two separate costs of each factory-built model, what its construction allocates and how
// long its rendering takes. benches() pairs a recipe for each model with the text of a similar
// csound voice. main writes one score that all the csound voices share, then takes each model
// through construction, striking, rendering and printing. The allocation count closes before the
// clock starts, so neither figure contains the other's work. Without csound the model figures
// still print, only the ratios are left out.
constexpr std::size_t kVoices = 64;
constexpr std::size_t kSeconds = 10;
constexpr std::size_t kFrames = 48000 * kSeconds;
constexpr std::size_t kBlock = 256;
// The csound voices spell this envelope as madsr 0.005, 0.15, 0.7, 0.25, the same times in
// seconds, so a change here needs the same change in their text.
const AdsrConfig kHeld{5.0f, 150.0f, 0.7f, 250.0f};

// n counts up from MIDI key 30: n = 39 is key 69 and gives 440 Hz, n = 63 is key 93 and gives 1760
// Hz. The 30 must match the one in main's note_on, or csound plays other pitches than the model.
double key_frequency(std::size_t n) {
  return 440.0 * std::exp2((static_cast<double>(30 + n) - 69.0) / 12.0);
}

struct ModelBench {
  const char* name;
  std::function<InstrumentSpec::Model()> model;
  std::string orchestra;
};

// A step of 0.0345 radians per frame is about 263.6 Hz at 48 kHz, near the 261.6 by which the
// csound sampler divides p4.
std::shared_ptr<const StereoSamplePcm> bench_sample() {
  auto sample = std::make_shared<StereoSamplePcm>();
  sample->sample_rate = 48000;
  for (int i = 0; i < 48000; ++i) {
    sample->left.push_back(std::sin(0.0345f * static_cast<float>(i)));
    sample->right.push_back(std::cos(0.0345f * static_cast<float>(i)));
  }
  return sample;
}

constexpr const char* kHeader = "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n";

// The lambdas capture their configurations by value, so they stay valid after this function
// returns.
std::vector<ModelBench> benches() {
  FmConfig fm;
  fm.algorithm = FmAlgorithm::TwoPairs;
  // Overwrites whole operators, so the ratios 2 and 3 must be set after it; they answer to the 2
  // and 3 in the foscili lines.
  for (FmOpConfig& op : fm.ops) op = FmOpConfig{1.0f, 0.0f, 0.5f, 0.0f, kHeld};
  fm.ops[1].ratio = 2.0f;
  fm.ops[3].ratio = 3.0f;
  fm.gain = 1.0f;
  SubtractiveConfig subtractive;
  subtractive.osc1 = OscConfig{Waveform::Saw, 0, 0.0f, 1.0f, 0.5f};
  subtractive.osc2 = OscConfig{Waveform::Pulse, 0, 7.0f, 0.5f, 0.5f};
  subtractive.noise_level = 0.1f;
  subtractive.filter = FilterConfig{1200.0f, 0.2f, 2.5f, 0.5f, 0.4f};
  subtractive.filter_env = kHeld;
  subtractive.amp_env = kHeld;
  subtractive.vibrato = VibratoConfig{5.0f, 10.0f};
  subtractive.gain = 1.0f;
  const auto sample = bench_sample();
  return {
      {"fm", [fm] { return InstrumentSpec::Model{fm}; },
       std::string(kHeader) + "giSine ftgen 0, 0, 8192, 10, 1\n"
                              "instr 1\n"
                              "  aenv madsr 0.005, 0.15, 0.7, 0.25\n"
                              "  a1 foscili 0.1, p4, 1, 2, 1, giSine\n"
                              "  a2 foscili 0.1, p4, 1, 3, 1, giSine\n"
                              "  outs (a1 + a2) * aenv, (a1 + a2) * aenv\n"
                              "endin\n"},
      {"additive",
       [] {
         return InstrumentSpec::Model{AdditiveConfig{32, -6.0f, 0.0f, 0.0f, 0.0f, kHeld, 1.0f}};
       },
       std::string(kHeader) +
           "giSine ftgen 0, 0, 8192, 10, 1\n"
           "giFreq ftgen 0, 0, 32, -2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, "
           "17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32\n"
           "giAmp ftgen 0, 0, 32, -7, 1, 32, 0.03\n"
           "instr 1\n"
           "  aenv madsr 0.005, 0.15, 0.7, 0.25\n"
           "  a1 adsynt2 0.05, p4, giSine, giFreq, giAmp, 32\n"
           "  outs a1 * aenv, a1 * aenv\n"
           "endin\n"},
      {"subtractive", [subtractive] { return InstrumentSpec::Model{subtractive}; },
       std::string(kHeader) +
           "instr 1\n"
           "  aenv madsr 0.005, 0.15, 0.7, 0.25\n"
           "  kfe madsr 0.005, 0.15, 0.7, 0.25\n"
           "  a1 vco2 0.1, p4\n"
           "  a2 vco2 0.05, p4 * 1.004, 2, 0.5\n"
           "  an rand 0.01\n"
           "  alow, ahigh, aband svfilter a1 + a2 + an, 1200 * (1 + 4 * kfe), 2\n"
           "  outs alow * aenv, alow * aenv\n"
           "endin\n"},
      {"sampler",
       [sample] {
         return InstrumentSpec::Model{SamplerInstrumentSpec{
             SamplerConfig{60, 0.0f, LoopMode::Forward, 0, 0, kHeld, 1.0f}, sample}};
       },
       std::string(kHeader) + "giLeft ftgen 0, 0, 65536, 10, 1\n"
                              "giRight ftgen 0, 0, 65536, 9, 1, 1, 90\n"
                              "instr 1\n"
                              "  aenv madsr 0.005, 0.15, 0.7, 0.25\n"
                              "  a1 loscil3 0.1, p4 / 261.6, giLeft, 1, 1, 0, 65536\n"
                              "  a2 loscil3 0.1, p4 / 261.6, giRight, 1, 1, 0, 65536\n"
                              "  outs a1 * aenv, a2 * aenv\n"
                              "endin\n"},
  };
}

}  // namespace
}  // namespace veltrane::synth

int main() {
  using namespace veltrane;
  using namespace veltrane::synth;
  const auto csound = bench::find_csound();
  if (!csound)
    std::printf("csound is not installed (scripts/bench installs it): no csound ratio\n");
  std::string score;
  // All notes start at 0 and last 10 s, with the pitch in p4; the first line is "i 1 0 10
  // 46.249303".
  for (std::size_t n = 0; n < kVoices; ++n) {
    score += "i 1 0 " + std::to_string(kSeconds) + " " + std::to_string(key_frequency(n)) + "\n";
  }
  for (const ModelBench& model : benches()) {
    // The recipe runs before the counter starts, which keeps making the configuration out of the
    // construction tally.
    InstrumentSpec spec{model.model(), kVoices};
    bench::AllocationCounter counter;
    auto source = construct_instrument(spec, 48000.0);
    const bench::AllocationTally built = counter.finish();
    std::vector<float> left(kBlock), right(kBlock);
    // Struck before the clock starts, so note_on is not part of the time.
    for (std::size_t n = 0; n < kVoices; ++n) {
      source->note_on(static_cast<std::uint8_t>(30 + n), 0.0f, 0.8f);
    }
    const auto started = std::chrono::steady_clock::now();
    // 480000 frames are exactly 1875 blocks of 256; a block size that left a remainder would
    // render more frames than the divisor below counts.
    for (std::size_t frame = 0; frame < kFrames; frame += kBlock) {
      source->render(left, right);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The divisor is 64 * 480000 = 30,720,000 voice-samples, so 3.072 s prints as 100 ns. It
    // assumes that all voices sound throughout; the printed count shows whether they still did at
    // the end.
    std::printf(
        "%-12s %6.2f ns per voice-sample (%zu voices sounding); construction %llu bytes in "
        "%llu allocations, per voice %.0f bytes and %.2f allocations\n",
        model.name, seconds * 1e9 / static_cast<double>(kVoices * kFrames),
        static_cast<std::size_t>(source->active_voices()),
        static_cast<unsigned long long>(built.bytes),
        static_cast<unsigned long long>(built.allocations),
        static_cast<double>(built.bytes) / static_cast<double>(kVoices),
        static_cast<double>(built.allocations) / static_cast<double>(kVoices));
    if (!csound) continue;
    if (const auto reference = bench::time_csound(*csound, model.orchestra, score)) {
      std::printf("%-12s csound %.3f s; model / csound %.3f\n", model.name, *reference,
                  seconds / *reference);
    } else {
      std::printf("%-12s csound did not render the reference: no ratio\n", model.name);
    }
  }
  return 0;
}
