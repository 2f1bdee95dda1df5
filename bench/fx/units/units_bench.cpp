// One effect node at its defaults inside a graph, per stereo frame (48 kHz,
// 256-frame blocks), beside a naive loop of the kind's arithmetic measured in
// the same run: `gain` (level and pan), `mixer` (a multiply loop) and
// `stereo_width` (mid/side width with its bass filters off); `echo` (1000 ms
// capacity), `stereo_delay` and `pattern_delay` (also with all eight taps on)
// against a plain stereo ring with one linear read per channel; `flanger`,
// `chorus`, `stereo_chorus` and `stereo_detune` against one sine-modulated
// cubic read per channel. The detune also reports its worst single frame
// over 10 s (a splice search) beside its mean; `true_peak_limiter` against
// its bound over one 129-entry ring with a wrap test per tap, with its sums
// scalar and in AVX2 (the AVX-512 level runs the AVX2 form);
// `octave_synth` on a locked 110 Hz tone against a detector with the same
// filters that recomputes every lag's window sums at each hop. Each delay
// kind, the limiter and the octave synth report the bytes and allocations a node adds to a
// graph at 48 kHz. `equalizer` against a plain direct-form biquad per
// channel; `compressor`, `linked_bus_dynamics` (compressor on), `de_esser`,
// `dynamic_equalizer` and `expander` at each lookahead against a plain
// peak-detecting compressor with one log10 and one pow per frame;
// `transient_shaper` against two one-pole envelope followers;
// `envelope_filter` against a plain state-variable filter retuned every
// frame; `reverb`, `room_reverb` and `acoustic_room` against an eight-line
// feedback delay network with Hadamard mixing and one-pole damping;
// `stereo_tremolo`, `auto_pan` and `harmonic_tremolo` against a sine-LFO
// gain loop; `phaser` and `stereo_phaser` against a cascade of first-order
// allpasses of the same stage count (six). Drive, multiband and rotary:
// `saturation`, `soft_clipper` and `harmonic_drive` against a plain tanh per
// sample without oversampling (the ratio is the oversampling cost); the
// four-times chain alone against a direct-form loop over its 47- and 79-tap
// filters; `multiband_compressor` against three plain peak compressors after
// a plain split; `rotary_speaker` against two sine-modulated cubic reads per
// channel; and each one's node footprint. Each kind is timed one frame at a
// time (`ns_per_frame`, `ratio`) and through the block path over the same
// 256-frame blocks (`block_ns`, `block_ratio`), whose first blocks must give
// the frame path's bits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/fx/naive_references.hpp"
#include "core/fx/oversample/filter_design.hpp"
#include "core/fx/oversample/oversampler.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "platform/cpu/cpu_features.hpp"

namespace {

using namespace veltrane::fx;
using namespace veltrane::fx::bench;
constexpr std::size_t kBlock = 256;

std::vector<float> input() {
  std::vector<float> v(kBlock);
  for (std::size_t i = 0; i < kBlock; ++i) v[i] = static_cast<float>(i % 23) * 0.01f - 0.1f;
  return v;
}

EffectGraphRuntime single(const EffectKind& kind) {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, kind, {}, {{0, 1.0}}});
  return std::move(*build_effect_graph_runtime(std::move(*compile_effect_graph(doc, 48000))));
}

template <class Frame>
double naive_ns(Frame&& frame) {
  const std::vector<float> in = input();
  constexpr int kRounds = 4000;
  float sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      const auto out = frame(in[f], -in[f]);
      sink += out[0] - out[1];
    }
    benchmark::DoNotOptimize(sink);
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         (kRounds * kBlock);
}

EffectGraphRuntime build_runtime(const EffectDocument& doc) {
  return std::move(*build_effect_graph_runtime(std::move(*compile_effect_graph(doc, 48000))));
}

// The block path over `rounds` blocks, in ns per frame, after checking that
// its first blocks give the frame path's bits and are not silent; -1 when
// they differ, -2 when they are silent.
double block_path_ns(const EffectDocument& doc, std::uint64_t rounds) {
  const std::vector<float> in = input();
  EffectGraphRuntime framed = build_runtime(doc);
  EffectGraphRuntime blocked = build_runtime(doc);
  std::vector<float> left(kBlock), right(kBlock);
  float loudest = 0;
  for (int check = 0; check < 8; ++check) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      left[f] = in[f];
      right[f] = -in[f];
    }
    effect_graph_process_block(blocked, left, right);
    for (std::size_t f = 0; f < kBlock; ++f) {
      const StereoFrame y = effect_graph_process_frame(framed, in[f], -in[f]);
      if (std::bit_cast<std::uint32_t>(y[0]) != std::bit_cast<std::uint32_t>(left[f]) ||
          std::bit_cast<std::uint32_t>(y[1]) != std::bit_cast<std::uint32_t>(right[f])) {
        return -1;
      }
      loudest = std::max({loudest, std::fabs(left[f]), std::fabs(right[f])});
    }
  }
  if (!(loudest > 0)) return -2;
  const auto start = std::chrono::steady_clock::now();
  for (std::uint64_t round = 0; round < rounds; ++round) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      left[f] = in[f];
      right[f] = -in[f];
    }
    effect_graph_process_block(blocked, left, right);
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
             .count() /
         static_cast<double>(rounds * kBlock);
}

// The frame path (`ns_per_frame`, `ratio`) and the block path (`block_ns`,
// `block_ratio`) of one graph against the naive loop.
template <class Frame>
void run_document(benchmark::State& state, const EffectDocument& doc, Frame&& reference) {
  EffectGraphRuntime runtime = build_runtime(doc);
  const std::vector<float> in = input();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, in[f], -in[f]));
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  const double block = block_path_ns(doc, std::max<std::uint64_t>(state.iterations(), 16));
  if (block < 0) {
    state.SkipWithError(block == -1 ? "the block path differs from the frame path"
                                    : "the output is silent");
    return;
  }
  const double naive = naive_ns(reference);
  state.counters["ns_per_frame"] = ns;
  state.counters["naive_ns"] = naive;
  state.counters["ratio"] = ns / naive;
  state.counters["block_ns"] = block;
  state.counters["block_ratio"] = block / naive;
}

template <class Frame>
void run(benchmark::State& state, const EffectKind& kind, Frame&& reference) {
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, kind, {}, {{0, 1.0}}});
  run_document(state, doc, reference);
}

void BM_Gain(benchmark::State& state) {
  double level = 1, pan = 0;
  benchmark::DoNotOptimize(level);
  benchmark::DoNotOptimize(pan);
  run(state, effect_kind(EffectKindId::Gain), [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level * (1 - std::max(pan, 0.0))),
                                static_cast<float>(r * level * (1 + std::min(pan, 0.0)))};
  });
}

void BM_Mixer(benchmark::State& state) {
  double level = 1;
  benchmark::DoNotOptimize(level);
  run(state, effect_kind(EffectKindId::Mixer), [&](float l, float r) {
    return std::array<float, 2>{static_cast<float>(l * level), static_cast<float>(r * level)};
  });
}

void BM_StereoWidth(benchmark::State& state) {
  double width = 1;
  benchmark::DoNotOptimize(width);
  run(state, effect_kind(EffectKindId::StereoWidth), [&](float l, float r) {
    const double mid = (l + r) * 0.5;
    const double side = (l - r) * 0.5 * width;
    return std::array<float, 2>{static_cast<float>(mid + side), static_cast<float>(mid - side)};
  });
}

// A stereo ring with one linear read per channel and plain feedback.
struct NaiveRing {
  std::vector<float> left, right;
  std::size_t write = 0;
  explicit NaiveRing(std::size_t frames) : left(frames), right(frames) {}
  float read(const std::vector<float>& line, double delay) const {
    const auto whole = static_cast<std::size_t>(delay);
    const double t = delay - static_cast<double>(whole);
    const std::size_t n = line.size();
    const float a = line[(write + n - whole) % n];
    const float b = line[(write + n - whole - 1) % n];
    return static_cast<float>(a + (b - a) * t);
  }
  std::array<float, 2> frame(float l, float r, double delay_left, double delay_right) {
    const float wl = read(left, delay_left);
    const float wr = read(right, delay_right);
    left[write] = l + 0.35f * wl;
    right[write] = r + 0.35f * wr;
    write = (write + 1) % left.size();
    return {l * 0.75f + wl * 0.25f, r * 0.75f + wr * 0.25f};
  }
};

void BM_Echo(benchmark::State& state) {
  NaiveRing ring(48004);
  run(state, EffectKind{EchoKind{1000}},
      [&](float l, float r) { return ring.frame(l, r, 16800.0, 16800.0); });
}

void BM_StereoDelay(benchmark::State& state) {
  NaiveRing ring(96300);
  run(state, effect_kind(EffectKindId::StereoDelay),
      [&](float l, float r) { return ring.frame(l, r, 16320.0, 20880.0); });
}

void BM_Flanger(benchmark::State& state) {
  NaiveModulatedCubic naive(963, 182.4, 139.2, 0.24);
  run(state, effect_kind(EffectKindId::Flanger),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_PatternDelay(benchmark::State& state) {
  using P = EffectParameterId;
  EffectParameters values;
  if (state.range(0) != 0) {
    for (const P level : {P::TapALevel, P::TapBLevel, P::TapCLevel, P::TapDLevel, P::TapELevel,
                          P::TapFLevel, P::TapGLevel, P::TapHLevel}) {
      values[level] = 0.4;
    }
  }
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, effect_kind(EffectKindId::PatternDelay), values, {{0, 1.0}}});
  NaiveRing ring(288003);
  run_document(state, doc, [&](float l, float r) { return ring.frame(l, r, 17280.0, 17280.0); });
}

void BM_Chorus(benchmark::State& state) {
  NaiveModulatedCubic naive(2888, 672, 288, 0.8);
  run(state, effect_kind(EffectKindId::Chorus),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_StereoChorus(benchmark::State& state) {
  NaiveModulatedCubic naive(3747, 432, 153.6, 0.65);
  run(state, effect_kind(EffectKindId::StereoChorus),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_StereoDetune(benchmark::State& state) {
  NaiveModulatedCubic naive(7059, 816, 2, 0.31);
  run(state, effect_kind(EffectKindId::StereoDetune),
      [&](float l, float r) { return naive.frame(l, r); });
}

// Every frame of 10 s timed alone: the splice search against the mean. Five
// runs play the same frames; each frame counts with its fastest run, so that
// a preemption of the thread does not stand for the search.
void BM_StereoDetuneWorstFrame(benchmark::State& state) {
  constexpr std::size_t kFrames = 480000;
  const std::vector<float> in = input();
  std::vector<double> fastest(kFrames);
  for (auto _ : state) {
    std::fill(fastest.begin(), fastest.end(), 1e300);
    for (int run = 0; run < 5; ++run) {
      EffectGraphRuntime runtime = single(effect_kind(EffectKindId::StereoDetune));
      for (std::size_t f = 0; f < kFrames; ++f) {
        const float x = in[f % kBlock] + 0.3f * static_cast<float>(std::sin(f * 0.0371));
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(effect_graph_process_frame(runtime, x, -x));
        const double ns =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        fastest[f] = std::min(fastest[f], ns);
      }
    }
  }
  double worst = 0;
  double total = 0;
  for (const double ns : fastest) {
    worst = std::max(worst, ns);
    total += ns;
  }
  const double mean = total / kFrames;
  state.counters["worst_frame_ns"] = worst;
  state.counters["mean_frame_ns"] = mean;
  state.counters["worst_over_mean"] = worst / mean;
}

// One splice search over a line of a periodic signal, alone.
void BM_DetuneSpliceSearch(benchmark::State& state) {
  HistoryLine own = history_line_new(7059);
  HistoryLine other = history_line_new(7059);
  for (int n = 0; n < 7059; ++n) {
    history_line_push(own, static_cast<float>(std::sin(n * 0.0371)));
    history_line_push(other, static_cast<float>(std::cos(n * 0.0371)));
  }
  const DetuneVoiceContext voice{&own, &other, static_cast<float>(state.range(0)) * 0.5f};
  double position = 1289.3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detune_splice_search(voice, position, {342.7, 981.6}, 508.4, 48000));
    position += 0.37;
    if (position > 1400) position = 1289.3;
  }
}

// The limiter's bound beside the same 8-phase bound over a single 129-entry
// ring with a wrap test per tap.
void BM_TruePeakLimiter(benchmark::State& state) {
  const auto level = static_cast<veltrane::cpu::VectorLevel>(state.range(0));
  if (veltrane::cpu::detected_vector_level() < level) {
    state.SkipWithError("vector level not supported here");
    return;
  }
  const veltrane::cpu::ScopedVectorLevelLimit limit(level);
  state.SetLabel(veltrane::cpu::vector_level_name(level));
  NaiveTruePeakBound naive;
  run(state, effect_kind(EffectKindId::TruePeakLimiter),
      [&](float l, float r) { return naive.frame(l, r); });
}

// The octave synth, locked on 110 Hz so that its voices sound, beside a
// detector that filters and decimates alike but sums each lag's whole window
// again at every hop.
void BM_OctaveSynth(benchmark::State& state) {
  std::vector<float> tone(48000);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 110 * i / 48000.0));
  }
  EffectGraphRuntime runtime = single(effect_kind(EffectKindId::OctaveSynth));
  for (const float x : tone) effect_graph_process_frame(runtime, x, x);
  std::size_t at = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      const float x = tone[at];
      at = at + 1 == tone.size() ? 0 : at + 1;
      benchmark::DoNotOptimize(effect_graph_process_frame(runtime, x, x));
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  state.counters["locked"] = std::get<OctaveSynth>(runtime.nodes[1].unit).frequency > 0 ? 1 : 0;

  PitchDetector filters = pitch_detector_new(48000);
  std::vector<std::array<double, 2>> history(kPitchHistory);
  std::size_t write = 0, fill = 0;
  std::uint32_t countdown = filters.decimation, hop = 1;
  std::vector<double> sums(3 * (kPitchLagSums + 1));
  const auto reference = [&](float l, float r) {
    std::array<double, 2> pair = {l, r};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      double y = veltrane::filter::tpt_svf_tick(filters.high_pass[ch], pair[ch]).hp;
      for (auto& section : filters.low_pass[ch]) y = veltrane::filter::tpt_svf_tick(section, y).lp;
      pair[ch] = y;
    }
    if (--countdown == 0) {
      countdown = filters.decimation;
      history[write] = pair;
      write = (write + 1) % kPitchHistory;
      fill = std::min<std::size_t>(fill + 1, kPitchHistory);
      if (--hop == 0) {
        hop = filters.hop;
        for (std::size_t lag = 1; lag <= filters.max_lag && filters.window + lag <= fill; ++lag) {
          double cross = 0, current = 0, lagged = 0;
          for (std::size_t k = 0; k < filters.window; ++k) {
            const auto& a = history[(write + 2 * kPitchHistory - 1 - k) % kPitchHistory];
            const auto& b = history[(write + 2 * kPitchHistory - 1 - k - lag) % kPitchHistory];
            cross += a[0] * b[0] + a[1] * b[1];
            current += a[0] * a[0] + a[1] * a[1];
            lagged += b[0] * b[0] + b[1] * b[1];
          }
          sums[3 * lag] = cross;
          sums[3 * lag + 1] = current;
          sums[3 * lag + 2] = lagged;
        }
        benchmark::DoNotOptimize(sums.data());
      }
    }
    return std::array<float, 2>{static_cast<float>(pair[0]), static_cast<float>(pair[1])};
  };
  // The same tone through the reference.
  for (const float x : tone) reference(x, x);
  const double naive = naive_ns(reference);
  // The unit's own detector alone, the like-for-like figure.
  PitchDetector tracker = pitch_detector_new(48000);
  const double detector = naive_ns([&](float l, float r) {
    std::array<double, 2> pair = {l, r};
    const PitchResult result = pitch_detector_step(tracker, pair, 350);
    return std::array<float, 2>{static_cast<float>(pair[0]), static_cast<float>(result.score)};
  });
  state.counters["ns_per_frame"] = ns;
  state.counters["detector_ns"] = detector;
  state.counters["naive_ns"] = naive;
  state.counters["ratio"] = ns / naive;
  state.counters["detector_ratio"] = detector / naive;
}

void BM_Equalizer(benchmark::State& state) {
  NaiveBiquad naive;
  run(state, EffectKind{EqualizerKind{EqualizerMode::Peak}},
      [&](float l, float r) { return naive.frame(l, r); });
}

// Compressor, linked bus dynamics (with its compressor on), de-esser and
// dynamic equalizer at their defaults.
void BM_CompressorKinds(benchmark::State& state) {
  const EffectKindId kinds[] = {EffectKindId::Compressor, EffectKindId::LinkedBusDynamics,
                                EffectKindId::DeEsser, EffectKindId::DynamicEqualizer};
  const EffectKindId kind = kinds[state.range(0)];
  state.SetLabel(std::string(effect_kind_name(kind)));
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  EffectParameters settings;
  if (kind == EffectKindId::LinkedBusDynamics) settings[EffectParameterId::CompressorEnabled] = 1;
  doc.nodes.push_back({1, effect_kind(kind), settings, {{0, 1.0}}});
  NaiveCompressor naive;
  run_document(state, doc, [&](float l, float r) { return naive.frame(l, r); });
}

// The expander at each lookahead.
void BM_Expander(benchmark::State& state) {
  const auto lookahead = static_cast<ExpanderLookahead>(state.range(0));
  NaiveCompressor naive;
  run(state, EffectKind{ExpanderKind{lookahead}},
      [&](float l, float r) { return naive.frame(l, r); });
}

// Against two plain one-pole envelope followers.
void BM_TransientShaper(benchmark::State& state) {
  std::array<double, 2> fast{}, slow{};
  run(state, effect_kind(EffectKindId::TransientShaper), [&](float l, float r) {
    const std::array<float, 2> x = {l, r};
    std::array<float, 2> out;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      fast[ch] += (std::fabs(x[ch]) - fast[ch]) * 0.0115;
      slow[ch] += (std::fabs(x[ch]) - slow[ch]) * 0.00046;
      out[ch] = static_cast<float>(x[ch] * (1 + (fast[ch] - slow[ch])));
    }
    return out;
  });
}

// Against a plain state-variable filter per channel retuned every frame.
void BM_EnvelopeFilter(benchmark::State& state) {
  std::array<double, 2> ic1{}, ic2{};
  double sweep = 0;
  run(state, effect_kind(EffectKindId::EnvelopeFilter), [&](float l, float r) {
    sweep = sweep > 1 ? 0 : sweep + 1e-4;
    const double g = std::tan(3.141592653589793 * (200 + 2000 * sweep) / 48000.0);
    const double k = 1 / 1.9;
    const double a1 = 1 / (1 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const std::array<float, 2> x = {l, r};
    std::array<float, 2> out;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const double v3 = x[ch] - ic2[ch];
      const double v1 = a1 * ic1[ch] + a2 * v3;
      const double v2 = ic2[ch] + a2 * ic1[ch] + a3 * v3;
      ic1[ch] = 2 * v1 - ic1[ch];
      ic2[ch] = 2 * v2 - ic2[ch];
      out[ch] = static_cast<float>(x[ch] + 0.84 * (v2 - x[ch]));
    }
    return out;
  });
}

NaiveFdn naive_room() { return NaiveFdn({1031, 1237, 1499, 1733, 1999, 2339, 2683, 3023}); }

void BM_PlateReverb(benchmark::State& state) {
  NaiveFdn naive({672, 4453, 1800, 3720, 1031, 1237, 1499, 2683});
  run(state, effect_kind(EffectKindId::Reverb),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_RoomReverb(benchmark::State& state) {
  NaiveFdn naive = naive_room();
  run(state, effect_kind(EffectKindId::RoomReverb),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_AcousticRoom(benchmark::State& state) {
  NaiveFdn naive = naive_room();
  run(state, effect_kind(EffectKindId::AcousticRoom),
      [&](float l, float r) { return naive.frame(l, r); });
}

// A sine LFO turned into a gain per channel: the reference for the motion
// kinds and the harmonic tremolo.
struct NaiveSineGain {
  double phase = 0;
  double increment;
  explicit NaiveSineGain(double hz) : increment(hz / 48000) {}
  std::array<float, 2> frame(float l, float r) {
    const double s = std::sin(6.283185307179586 * phase);
    phase += increment;
    if (phase >= 1) phase -= 1;
    const auto gain = static_cast<float>(1 - 0.5 * 0.55 * (1 - s));
    return {l * gain, r * gain};
  }
};

void BM_StereoTremolo(benchmark::State& state) {
  NaiveSineGain naive(3.8);
  run(state, effect_kind(EffectKindId::StereoTremolo),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_AutoPan(benchmark::State& state) {
  NaiveSineGain naive(0.8);
  run(state, effect_kind(EffectKindId::AutoPan),
      [&](float l, float r) { return naive.frame(l, r); });
}

void BM_HarmonicTremolo(benchmark::State& state) {
  NaiveSineGain naive(3.2);
  run(state, effect_kind(EffectKindId::HarmonicTremolo),
      [&](float l, float r) { return naive.frame(l, r); });
}

// A cascade of first-order allpasses per channel at one fixed coefficient:
// the reference for both phasers, with the same stage count.
struct NaiveAllpassCascade {
  std::array<std::vector<float>, 2> state;
  explicit NaiveAllpassCascade(std::size_t stages)
      : state{std::vector<float>(stages, 0.0f), std::vector<float>(stages, 0.0f)} {}
  std::array<float, 2> frame(float l, float r) {
    std::array<float, 2> io = {l, r};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      float x = io[ch];
      for (float& s : state[ch]) {
        const float y = -0.86f * x + s;
        s = x + 0.86f * y;
        x = y;
      }
      io[ch] = 0.5f * (io[ch] + x);
    }
    return io;
  }
};

void BM_Phaser(benchmark::State& state) {
  NaiveAllpassCascade naive(6);
  run(state, EffectKind{PhaserKind{6}}, [&](float l, float r) { return naive.frame(l, r); });
}

void BM_StereoPhaser(benchmark::State& state) {
  // Six stages chosen by default (the unit runs all twelve for its crossfade).
  NaiveAllpassCascade naive(6);
  run(state, effect_kind(EffectKindId::StereoPhaser),
      [&](float l, float r) { return naive.frame(l, r); });
}

// Drive, multiband and rotary.
std::array<float, 2> naive_tanh(float l, float r) { return {std::tanh(l), std::tanh(r)}; }

// One stereo four-times chain of the drive units with a plain tanh on each
// oversampled sample, in ns per stereo frame.
double chain_tanh_ns() {
  Oversampler left = oversampler_new(OversamplingFactor::Four);
  Oversampler right = oversampler_new(OversamplingFactor::Four);
  const auto curve = [](float z) { return std::tanh(z); };
  return naive_ns([&](float l, float r) {
    return std::array<float, 2>{oversampler_process(left, l, curve),
                                oversampler_process(right, r, curve)};
  });
}

// Beside the plain tanh, each drive kind against the stereo chains it runs
// (saturation one, the harmonic drive one per band, the soft clipper none)
// with a plain tanh per oversampled sample (`chain_ratio`), which for the
// soft clipper is the plain tanh itself. The harmonic drive's limit is one
// and a half times ONE such stereo chain (four tanh per channel and frame):
// `limit_ratio` is its block path against that, at most 1 within it.
void BM_DriveKinds(benchmark::State& state) {
  const EffectKind kinds[] = {effect_kind(EffectKindId::Saturation),
                              EffectKind{SoftClipperKind{SoftClipperMode::Tanh}},
                              effect_kind(EffectKindId::HarmonicDrive)};
  constexpr double kStereoChains[] = {1, 0, 3};
  const EffectKind& kind = kinds[state.range(0)];
  state.SetLabel(std::string(effect_kind_name(kind.id())));
  run(state, kind, naive_tanh);
  if (state.error_occurred()) return;
  const double chains = kStereoChains[state.range(0)];
  const double reference =
      chains == 0 ? state.counters["naive_ns"].value : chains * chain_tanh_ns();
  state.counters["chain_tanh_ns"] = reference;
  state.counters["chain_ratio"] = state.counters["block_ns"].value / reference;
  if (chains == 3) {
    state.counters["limit_ns"] = 1.5 * reference / chains;
    state.counters["limit_ratio"] = state.counters["block_ns"].value / (1.5 * reference / chains);
  }
}

// The four-times chain of one channel with an identity curve, against a
// direct-form loop: a zero-stuffed 47-tap half-band twice up, the same
// filter at four times the rate and the 79-tap low-pass at twice, down.
struct NaiveFourTimes {
  std::array<float, 47> halfband{};
  std::array<float, 79> lowpass{};
  std::array<float, 128> a{}, b{}, c{}, d{};
  std::size_t ia = 0, ib = 0, ic = 0, id = 0;
  NaiveFourTimes() {
    const auto h = design_halfband_kaiser_24();
    for (std::size_t j = 0; j < h.size(); ++j) halfband[2 * j] = h[j];
    halfband[23] = 0.5f;
    lowpass = design_kaiser_lowpass_79();
  }
  template <std::size_t N>
  static float fir(const std::array<float, N>& taps, const std::array<float, 128>& line,
                   std::size_t newest) {
    float sum = 0;
    for (std::size_t k = 0; k < N; ++k) sum += taps[k] * line[(newest - k) & 127];
    return sum;
  }
  float process(float x) {
    std::array<float, 2> up{};
    for (int i = 0; i < 2; ++i) {
      ia = (ia + 1) & 127;
      a[ia] = i == 0 ? 2 * x : 0.0f;
      up[i] = fir(halfband, a, ia);
    }
    std::array<float, 2> half{};
    for (int i = 0; i < 2; ++i) {
      for (int k = 0; k < 2; ++k) {
        ib = (ib + 1) & 127;
        b[ib] = k == 0 ? 2 * up[i] : 0.0f;
        const float z = fir(halfband, b, ib);
        ic = (ic + 1) & 127;
        c[ic] = z;
      }
      half[i] = fir(halfband, c, ic);
    }
    for (const float h : half) {
      id = (id + 1) & 127;
      d[id] = h;
    }
    return fir(lowpass, d, id);
  }
};

void BM_OversamplerChain(benchmark::State& state) {
  Oversampler left = oversampler_new(OversamplingFactor::Four);
  Oversampler right = oversampler_new(OversamplingFactor::Four);
  const auto identity = [](float z) { return z; };
  const std::vector<float> in = input();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::size_t f = 0; f < kBlock; ++f) {
      benchmark::DoNotOptimize(oversampler_process(left, in[f], identity));
      benchmark::DoNotOptimize(oversampler_process(right, -in[f], identity));
    }
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations() * kBlock);
  NaiveFourTimes naive_left, naive_right;
  const double naive = naive_ns([&](float l, float r) {
    return std::array<float, 2>{naive_left.process(l), naive_right.process(r)};
  });
  state.counters["ns_per_frame"] = ns;
  state.counters["naive_ns"] = naive;
  state.counters["ratio"] = ns / naive;
}

// A plain split: two one-pole low-passes per channel give low, mid and high.
void BM_MultibandCompressor(benchmark::State& state) {
  std::array<NaiveCompressor, 3> bands;
  std::array<double, 4> low{};
  run(state, effect_kind(EffectKindId::MultibandCompressor), [&](float l, float r) {
    const std::array<float, 2> x = {l, r};
    std::array<std::array<float, 2>, 3> split{};
    for (std::size_t ch = 0; ch < 2; ++ch) {
      low[ch] += (x[ch] - low[ch]) * 0.0233;
      low[ch + 2] += (x[ch] - low[ch + 2]) * 0.3069;
      split[0][ch] = static_cast<float>(low[ch]);
      split[1][ch] = static_cast<float>(low[ch + 2] - low[ch]);
      split[2][ch] = static_cast<float>(x[ch] - low[ch + 2]);
    }
    std::array<float, 2> out{};
    for (std::size_t b = 0; b < 3; ++b) {
      const auto y = bands[b].frame(split[b][0], split[b][1]);
      out[0] += y[0];
      out[1] += y[1];
    }
    return out;
  });
}

void BM_RotarySpeaker(benchmark::State& state) {
  NaiveModulatedCubic drum(363, 86.8, 6.7, 0.68), horn(363, 86.8, 8.2, 0.88);
  run(state, effect_kind(EffectKindId::RotarySpeaker), [&](float l, float r) {
    const auto a = drum.frame(l, r);
    const auto b = horn.frame(l, r);
    return std::array<float, 2>{a[0] + b[0], a[1] + b[1]};
  });
}

// What one node adds to a graph's footprint at 48 kHz.
void BM_NodeFootprint(benchmark::State& state) {
  const EffectKind kinds[] = {
      EffectKind{EchoKind{5000}},
      EffectKind{EchoKind{1000}},
      effect_kind(EffectKindId::StereoDelay),
      effect_kind(EffectKindId::PatternDelay),
      effect_kind(EffectKindId::Flanger),
      effect_kind(EffectKindId::Chorus),
      effect_kind(EffectKindId::StereoChorus),
      effect_kind(EffectKindId::StereoDetune),
      effect_kind(EffectKindId::TruePeakLimiter),
      effect_kind(EffectKindId::OctaveSynth),
      // Dynamics and equalisation.
      EffectKind{EqualizerKind{EqualizerMode::Peak}},
      effect_kind(EffectKindId::LinkedBusDynamics),
      effect_kind(EffectKindId::Compressor),
      effect_kind(EffectKindId::DeEsser),
      effect_kind(EffectKindId::TransientShaper),
      effect_kind(EffectKindId::DynamicEqualizer),
      EffectKind{ExpanderKind{ExpanderLookahead::Off}},
      EffectKind{ExpanderKind{ExpanderLookahead::Short}},
      EffectKind{ExpanderKind{ExpanderLookahead::Medium}},
      EffectKind{ExpanderKind{ExpanderLookahead::Long}},
      effect_kind(EffectKindId::EnvelopeFilter),
      // Reverbs and modulation.
      effect_kind(EffectKindId::Reverb),
      effect_kind(EffectKindId::RoomReverb),
      effect_kind(EffectKindId::AcousticRoom),
      effect_kind(EffectKindId::StereoTremolo),
      effect_kind(EffectKindId::AutoPan),
      EffectKind{PhaserKind{6}},
      effect_kind(EffectKindId::StereoPhaser),
      effect_kind(EffectKindId::HarmonicTremolo),
      // Drive, multiband and rotary.
      effect_kind(EffectKindId::Saturation),
      EffectKind{SoftClipperKind{SoftClipperMode::Tanh}},
      effect_kind(EffectKindId::HarmonicDrive),
      effect_kind(EffectKindId::MultibandCompressor),
      effect_kind(EffectKindId::RotarySpeaker),
  };
  const EffectKind& kind = kinds[state.range(0)];
  EffectDocument doc{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 1};
  doc.nodes.push_back({1, kind, {}, {{0, 1.0}}});
  const EffectDocument bare{18, {{0, effect_kind(EffectKindId::Input), {}, {}}}, 0};
  veltrane::storage::StorageSize with, without;
  for (auto _ : state) {
    with = compile_effect_graph_for_runtime(doc, 48000)->footprint;
    without = compile_effect_graph_for_runtime(bare, 48000)->footprint;
    benchmark::DoNotOptimize(with);
  }
  state.SetLabel(std::string(effect_kind_name(kind.id())));
  state.counters["bytes"] = static_cast<double>(with.bytes - without.bytes);
  state.counters["allocations"] = static_cast<double>(with.allocations - without.allocations);
}

BENCHMARK(BM_Gain);
BENCHMARK(BM_Mixer);
BENCHMARK(BM_StereoWidth);
BENCHMARK(BM_Echo);
BENCHMARK(BM_StereoDelay);
BENCHMARK(BM_Flanger);
BENCHMARK(BM_PatternDelay)->Arg(0)->Arg(1);
BENCHMARK(BM_Chorus);
BENCHMARK(BM_StereoChorus);
BENCHMARK(BM_StereoDetune);
BENCHMARK(BM_StereoDetuneWorstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetuneSpliceSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TruePeakLimiter)
    ->Arg(static_cast<int>(veltrane::cpu::VectorLevel::Scalar))
    ->Arg(static_cast<int>(veltrane::cpu::VectorLevel::Avx2));
BENCHMARK(BM_OctaveSynth);
BENCHMARK(BM_Equalizer);
BENCHMARK(BM_CompressorKinds)->DenseRange(0, 3);
BENCHMARK(BM_Expander)->DenseRange(0, 3);
BENCHMARK(BM_TransientShaper);
BENCHMARK(BM_EnvelopeFilter);
BENCHMARK(BM_PlateReverb);
BENCHMARK(BM_RoomReverb);
BENCHMARK(BM_AcousticRoom);
BENCHMARK(BM_StereoTremolo);
BENCHMARK(BM_AutoPan);
BENCHMARK(BM_HarmonicTremolo);
BENCHMARK(BM_Phaser);
BENCHMARK(BM_StereoPhaser);
BENCHMARK(BM_DriveKinds)->DenseRange(0, 2);
BENCHMARK(BM_OversamplerChain);
BENCHMARK(BM_MultibandCompressor);
BENCHMARK(BM_RotarySpeaker);
BENCHMARK(BM_NodeFootprint)->DenseRange(0, 33);

}  // namespace

BENCHMARK_MAIN();
