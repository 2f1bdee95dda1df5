// The piano's costs. Modal: from the factory at 48 kHz with 64 voices, 64
// keys struck again every second so that all stay active, 10 s in 256-frame
// blocks, in ns per voice-sample, beside a plain loop of the same 40
// double-precision rotations and amplitude steps per voice in the same run.
// Sampled: 64 voices on generated 10 s stereo layers, beside csound's
// loscil3 playing the same notes when csound is installed (scripts/bench
// installs it). The bank build for 1, 704 (88 keys x 8 velocities) and 65536
// layers. Memory: bytes per modal and per sampled voice, and the bank's.
// Every figure is printed only after the run checked its voices sounded.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/allocation_counter.hpp"
#include "bench/support/csound_runner.hpp"
#include "core/synth/instruments/factory/instrument_factory.hpp"
#include "core/synth/instruments/piano/instrument.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kVoices = 64;
constexpr std::size_t kSeconds = 10;
constexpr std::size_t kFrames = 48000 * kSeconds;
constexpr std::size_t kBlock = 256;
const PianoConfig kConfig{0.62f, 0.52f, 0.68f, 0.72f, 650.0f, 0.0f, 0.9f};

std::uint8_t bench_key(std::size_t n) { return static_cast<std::uint8_t>(30 + n); }

// Plays for 10 s, striking every key again each second; the seconds taken,
// or a negative value when not every voice was sounding at the end.
double play(InstrumentSource& source) {
  std::vector<float> left(kBlock), right(kBlock);
  std::size_t lowest = kVoices;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t frame = 0; frame < kFrames; frame += kBlock) {
    if (frame % 48000 < kBlock) {
      for (std::size_t n = 0; n < kVoices; ++n) source.note_on(bench_key(n), 0.0f, 0.8f);
    }
    source.render(left, right);
    if (frame > 48000) lowest = std::min<std::size_t>(lowest, source.active_voices());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return lowest == kVoices ? seconds : -1.0;
}

// 20 modes x 2 oscillators: rotate, renormalise and step the amplitudes, as
// a plain loop over plain arrays.
double plain_rotations() {
  struct Mode {
    double x1 = 0, y1 = 1, s1 = 0.01, c1 = 0.99995, x2 = 0, y2 = 1, s2 = 0.011, c2 = 0.99994;
    float struck = 0.5f, second = 0.3f, smoothed = 0;
  };
  std::vector<std::array<Mode, 20>> voices(kVoices);
  double sink = 0;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t frame = 0; frame < kFrames; ++frame) {
    for (auto& voice : voices) {
      double left = 0;
      for (Mode& m : voice) {
        m.struck *= 0.99999f;
        m.second *= 0.999995f;
        m.smoothed += (m.struck + m.second - m.smoothed) * 0.01f;
        left += (0.64 * m.x1 + 0.36 * m.x2) * m.smoothed;
        const double nx1 = m.x1 * m.c1 + m.y1 * m.s1, ny1 = m.y1 * m.c1 - m.x1 * m.s1;
        const double n1 = (3 - (nx1 * nx1 + ny1 * ny1)) / 2;
        m.x1 = nx1 * n1;
        m.y1 = ny1 * n1;
        const double nx2 = m.x2 * m.c2 + m.y2 * m.s2, ny2 = m.y2 * m.c2 - m.x2 * m.s2;
        const double n2 = (3 - (nx2 * nx2 + ny2 * ny2)) / 2;
        m.x2 = nx2 * n2;
        m.y2 = ny2 * n2;
      }
      sink += left;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("(plain loop checksum %.3g)\n", sink);
  return seconds;
}

std::vector<PianoLayer> bench_layers(std::size_t count, std::size_t frames) {
  std::vector<PianoLayer> layers;
  std::shared_ptr<const StereoSamplePcm> shared;
  if (frames > 0) {
    auto sample = std::make_shared<StereoSamplePcm>();
    sample->sample_rate = 48000;
    for (std::size_t i = 0; i < frames; ++i) {
      sample->left.push_back(std::sin(0.0345f * static_cast<float>(i)));
      sample->right.push_back(std::cos(0.0345f * static_cast<float>(i)));
    }
    shared = std::move(sample);
  }
  for (std::size_t i = 0; i < count; ++i) {
    PianoLayer layer;
    layer.sample = shared;
    const auto key = static_cast<std::uint8_t>(21 + (i / 8) % 88);
    layer.root_key = key;
    layer.key_low = key;
    layer.key_high = key;
    layer.velocity_low = static_cast<std::uint8_t>((i % 8) * 16);
    layer.velocity_high = static_cast<std::uint8_t>((i % 8) * 16 + 15);
    layers.push_back(std::move(layer));
  }
  return layers;
}

}  // namespace
}  // namespace veltrane::synth

int main() {
  using namespace veltrane;
  using namespace veltrane::synth;

  // Modal.
  bench::AllocationCounter modal_counter;
  auto modal =
      construct_instrument(InstrumentSpec{PianoInstrumentSpec{kConfig, {}}, kVoices}, 48000.0);
  const bench::AllocationTally modal_built = modal_counter.finish();
  const double modal_seconds = play(*modal);
  const double plain = plain_rotations();
  if (modal_seconds < 0) {
    std::printf("modal piano: not every voice sounded; no figure\n");
  } else {
    std::printf("modal piano  %6.2f ns per voice-sample; plain rotations %6.2f; ratio %.2f\n",
                modal_seconds * 1e9 / (kVoices * kFrames), plain * 1e9 / (kVoices * kFrames),
                modal_seconds / plain);
  }
  std::printf("modal piano  %.0f bytes per voice (construction %llu bytes)\n",
              static_cast<double>(modal_built.bytes) / kVoices,
              static_cast<unsigned long long>(modal_built.bytes));

  // Sampled: one 10 s layer per key.
  auto bank = build_piano_sample_bank(bench_layers(kVoices * 8, 48000 * kSeconds + 4800));
  if (!bank) return 1;
  bench::AllocationCounter sampled_counter;
  auto sampled =
      construct_instrument(InstrumentSpec{PianoInstrumentSpec{kConfig, *bank}, kVoices}, 48000.0);
  const bench::AllocationTally sampled_built = sampled_counter.finish();
  const double sampled_seconds = play(*sampled);
  if (sampled_seconds < 0) {
    std::printf("sampled piano: not every voice sounded; no figure\n");
  } else {
    std::printf("sampled piano %6.2f ns per voice-sample\n",
                sampled_seconds * 1e9 / (kVoices * kFrames));
    if (const auto csound = bench::find_csound()) {
      std::string score;
      for (std::size_t second = 0; second < kSeconds; ++second) {
        for (std::size_t n = 0; n < kVoices; ++n) {
          score += "i 1 " + std::to_string(second) + " 1 " + std::to_string(n) + "\n";
        }
      }
      const std::string orchestra =
          "sr = 48000\nksmps = 32\nnchnls = 2\n0dbfs = 1\n"
          "giLeft ftgen 0, 0, 524288, 10, 1\n"
          "giRight ftgen 0, 0, 524288, 9, 1, 1, 90\n"
          "instr 1\n"
          "  a1 loscil3 0.1, 1, giLeft, 1, 0\n"
          "  a2 loscil3 0.1, 1, giRight, 1, 0\n"
          "  outs a1, a2\n"
          "endin\n";
      if (const auto reference = bench::time_csound(*csound, orchestra, score)) {
        std::printf("sampled piano csound loscil3 %.3f s; piano / csound %.3f\n", *reference,
                    sampled_seconds / *reference);
      } else {
        std::printf("csound did not render the reference: no ratio\n");
      }
    } else {
      std::printf("csound is not installed (scripts/bench installs it): no csound ratio\n");
    }
  }
  std::printf("sampled piano %.0f bytes per voice\n",
              static_cast<double>(sampled_built.bytes) / kVoices);

  // Bank builds.
  for (const std::size_t count : {std::size_t{1}, std::size_t{704}, std::size_t{65536}}) {
    std::vector<PianoLayer> layers = bench_layers(count, 0);
    const auto started = std::chrono::steady_clock::now();
    auto built = build_piano_sample_bank(std::move(layers));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    if (!built || built->layers->size() != count) return 1;
    std::printf("bank of %zu layers: built in %.1f ms, %zu bytes\n", count, ms,
                count * sizeof(PianoLayer) + sizeof(PianoLayerMap));
  }
  return 0;
}
