// The block path against one frame at a time: every graph of the table is
// rendered both ways, with live parameter changes landing inside blocks, a
// tempo change, a hand-over to a replacement graph and a reset between
// blocks, and a silent tail; the outputs, every node's last frame and the
// silence query must agree bit for bit at every block size.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx::block_path {
namespace {

using P = EffectParameterId;

constexpr std::uint32_t kFrames = 6000;
constexpr std::uint32_t kHandOver = 2048;
constexpr std::uint32_t kReset = 3500;
// From here on the input is silent.
constexpr std::uint32_t kSilence = 4600;

EffectGraphRuntime build(const EffectDocument& doc) {
  auto compiled = compile_effect_graph(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// The settings a kind needs where its defaults do not validate.
EffectKind kind_of(EffectKindId id) {
  if (id == EffectKindId::Echo) return EffectKind{EchoKind{1000}};
  if (id == EffectKindId::Phaser) return EffectKind{PhaserKind{6}};
  return effect_kind(id);
}

// A tone pair with a deterministic noise floor, silent from `kSilence`.
StereoFrame input_frame(std::uint32_t n) {
  if (n >= kSilence) return {0, 0};
  // Now and then a sample the entry must clamp.
  if (n % 997 == 500) return {std::numeric_limits<float>::quiet_NaN(), 3e7f};
  if (n % 1013 == 7) return {-2e6f, -std::numeric_limits<float>::infinity()};
  std::uint32_t seed = n * 2654435761u + 12345u;
  seed ^= seed >> 13;
  seed *= 1274126177u;
  const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.1;
  const double t = static_cast<double>(n) / 48000.0;
  return {static_cast<float>(0.6 * std::sin(2 * 3.141592653589793 * 180 * t) + noise),
          static_cast<float>(0.4 * std::sin(2 * 3.141592653589793 * 2900 * t) - noise)};
}

// The same document with every third parameter authored elsewhere in its
// range, for the replacement.
EffectDocument replacement_of(EffectDocument doc) {
  for (EffectNodeSpec& spec : doc.nodes) {
    const std::vector<EffectParameterDescriptor> descriptors =
        effect_kind_parameter_descriptors(spec.kind);
    for (std::size_t i = 0; i < descriptors.size(); i += 3) {
      const EffectParameterDescriptor& d = descriptors[i];
      const double value = d.minimum + 0.55 * (d.maximum - d.minimum);
      spec.parameters[d.key] = d.integer ? std::round(value) : value;
    }
  }
  return doc;
}

// A live change at `frame`: a share of the range for the parameters whose
// slot falls on `stride` from `first`.
struct Change {
  std::uint32_t frame;
  std::size_t first;
  std::size_t stride;
  double share;
};

constexpr Change kChanges[] = {{37, 0, 2, 0.3},   {300, 1, 2, 0.7},   {301, 0, 3, 0.45},
                               {1111, 0, 1, 0.2}, {2500, 2, 3, 0.85}, {3900, 0, 2, 0.6}};

void apply_change(EffectGraphRuntime& runtime, const Change& change) {
  for (const EffectRuntimeNode& node : runtime.nodes) {
    for (std::size_t i = change.first; i < node.parameters.size(); i += change.stride) {
      const EffectParameterDescriptor& d = node.parameters[i].descriptor;
      effect_runtime_set_parameter(runtime, node.id, d.key,
                                   d.minimum + change.share * (d.maximum - d.minimum));
    }
  }
}

struct Render {
  std::vector<float> left;
  std::vector<float> right;
  std::vector<StereoFrame> last_outputs;
  bool quiescent = false;
};

// Renders the document with the events above; `block` 0 runs one frame at a
// time through the frame path, otherwise blocks of at most `block` frames
// through the block path, cut where an event lands.
Render render(const EffectDocument& doc, std::uint32_t block) {
  EffectGraphRuntime running = build(doc);
  EffectGraphRuntime replacement = build(replacement_of(doc));
  EffectGraphRuntime* runtime = &running;
  effect_runtime_set_tempo(*runtime, 132);
  std::vector<std::uint32_t> events = {kHandOver, kReset, 900};
  for (const Change& change : kChanges) events.push_back(change.frame);
  std::sort(events.begin(), events.end());

  Render out;
  out.left.resize(kFrames);
  out.right.resize(kFrames);
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    const StereoFrame x = input_frame(n);
    out.left[n] = x[0];
    out.right[n] = x[1];
  }
  const auto at_event = [&](std::uint32_t n) {
    for (const Change& change : kChanges) {
      if (change.frame == n) apply_change(*runtime, change);
    }
    if (n == 900) effect_runtime_set_tempo(*runtime, 97.5);
    if (n == kHandOver) {
      EXPECT_TRUE(effect_runtime_transfer_state(replacement, *runtime));
      runtime = &replacement;
    }
    if (n == kReset) effect_runtime_reset(*runtime);
  };
  std::uint32_t n = 0;
  while (n < kFrames) {
    at_event(n);
    std::uint32_t end = block == 0 ? n + 1 : std::min(kFrames, n + block);
    for (const std::uint32_t e : events) {
      if (e > n && e < end) end = e;
    }
    if (block == 0) {
      const StereoFrame y = effect_graph_process_frame(*runtime, out.left[n], out.right[n]);
      out.left[n] = y[0];
      out.right[n] = y[1];
    } else {
      test::RealTimeScope real_time;
      effect_graph_process_block(*runtime, std::span<float>(out.left.data() + n, end - n),
                                 std::span<float>(out.right.data() + n, end - n));
    }
    n = end;
  }
  out.last_outputs = runtime->outputs;
  out.quiescent = effect_runtime_is_quiescent(*runtime);
  return out;
}

void expect_same_bits(const Render& frame, const Render& block, const std::string& what) {
  std::size_t first_difference = frame.left.size();
  for (std::size_t i = 0; i < frame.left.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(frame.left[i]) !=
            std::bit_cast<std::uint32_t>(block.left[i]) ||
        std::bit_cast<std::uint32_t>(frame.right[i]) !=
            std::bit_cast<std::uint32_t>(block.right[i])) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, frame.left.size()) << what << ": first differing frame";
  ASSERT_EQ(frame.last_outputs.size(), block.last_outputs.size()) << what;
  for (std::size_t i = 0; i < frame.last_outputs.size(); ++i) {
    for (std::size_t c = 0; c < 2; ++c) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(frame.last_outputs[i][c]),
                std::bit_cast<std::uint32_t>(block.last_outputs[i][c]))
          << what << ": last output of node " << i;
    }
  }
  EXPECT_EQ(frame.quiescent, block.quiescent) << what;
}

EffectNodeSpec spec(std::uint32_t id, EffectKindId kind, std::vector<EffectConnection> inputs,
                    EffectParameters values = {}) {
  return {id, kind_of(kind), std::move(values), std::move(inputs)};
}

struct Graph {
  std::string name;
  EffectDocument doc;
};

std::vector<Graph> graphs() {
  std::vector<Graph> table;
  for (std::size_t k = 1; k < kEffectKindCount; ++k) {
    const auto kind = static_cast<EffectKindId>(k);
    table.push_back({std::string(effect_kind_name(kind)),
                     {18, {spec(0, EffectKindId::Input, {}), spec(1, kind, {{0, 1.0}})}, 1}});
  }
  // A full pan zeroes the left channel with the input's sign, and a mix of
  // weight 1 makes those zeros positive.
  table.push_back(
      {"signed_zeros",
       {18,
        {spec(0, EffectKindId::Input, {}), spec(1, EffectKindId::Gain, {{0, 1.0}}, {{P::Pan, 1.0}}),
         spec(2, EffectKindId::Mixer, {{1, 1.0}})},
        2}});
  // The entry's clamped peaks raised past the limit by a level above 1.
  table.push_back({"loud_unit_mixer",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::Mixer, {{0, 1.0}}, {{P::Level, 1.9}})},
                    1}});
  // The harmonic drive heard as what its drive adds.
  table.push_back({"harmonic_drive_added",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::HarmonicDrive, {{0, 1.0}}, {{P::DriveMonitor, 1.0}})},
                    1}});
  table.push_back({"soft_clipper_tanh",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     {1, EffectKind{SoftClipperKind{SoftClipperMode::Tanh}}, {}, {{0, 1.0}}}},
                    1}});
  // The detune's input filters with the low cut off run one filter a channel.
  table.push_back({"stereo_detune_no_low_cut",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::StereoDetune, {{0, 1.0}}, {{P::LowCutHz, 0.0}})},
                    1}});
  // Dynamics with their channels' own detectors and gains, and the bus
  // compressor on from the start.
  table.push_back({"compressor_unlinked",
                   {18,
                    {spec(0, EffectKindId::Input, {}), spec(1, EffectKindId::Compressor, {{0, 1.0}},
                                                            {{P::StereoLink, 0.0}, {P::Mix, 0.6}})},
                    1}});
  table.push_back({"multiband_unlinked_half_mix",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::MultibandCompressor, {{0, 1.0}},
                          {{P::StereoLink, 0.0}, {P::Mix, 0.5}, {P::LowThresholdDb, -40}})},
                    1}});
  table.push_back(
      {"linked_bus_compressor_on",
       {18,
        {spec(0, EffectKindId::Input, {}),
         spec(1, EffectKindId::LinkedBusDynamics, {{0, 1.0}}, {{P::CompressorEnabled, 1.0}})},
        1}});
  // An expander whose threshold the tone's level crosses, so its gates
  // close, hold and open again.
  table.push_back({"expander_at_the_tone",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::Expander, {{0, 1.0}},
                          {{P::ThresholdDb, -7.0}, {P::HoldMs, 2.0}, {P::StereoLink, 0.5}})},
                    1}});
  table.push_back({"expander_long_lookahead",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     {1, EffectKind{ExpanderKind{ExpanderLookahead::Long}}, {}, {{0, 1.0}}}},
                    1}});
  // Two paths of different latency into one mixer: the short one is delayed
  // by a compensation ring, and the input feeds the mixer a third time.
  table.push_back(
      {"diamond",
       {18,
        {spec(0, EffectKindId::Input, {}), spec(1, EffectKindId::TruePeakLimiter, {{0, 1.0}}),
         spec(2, EffectKindId::Equalizer, {{0, 0.8}}),
         spec(3, EffectKindId::Mixer, {{1, 0.5}, {2, -0.75}, {0, 0.25}})},
        3}});
  const EffectKindId chain[] = {EffectKindId::Equalizer, EffectKindId::Compressor,
                                EffectKindId::Chorus,    EffectKindId::Saturation,
                                EffectKindId::Echo,      EffectKindId::StereoWidth,
                                EffectKindId::Gain,      EffectKindId::TruePeakLimiter,
                                EffectKindId::Reverb,    EffectKindId::Mixer};
  Graph ten{"chain_of_ten", {18, {spec(0, EffectKindId::Input, {})}, 10}};
  for (std::uint32_t i = 0; i < 10; ++i) {
    ten.doc.nodes.push_back(spec(i + 1, chain[i], {{i, 1.0}}));
  }
  table.push_back(std::move(ten));
  // Connection gains above 1 and mixer levels that push the sums past the
  // sample limit.
  Graph loud{"loud_mixers", {18, {spec(0, EffectKindId::Input, {})}, 9}};
  for (std::uint32_t i = 0; i < 8; ++i) {
    loud.doc.nodes.push_back(
        spec(i + 1, EffectKindId::Mixer, {{i, i % 2 == 0 ? 4.0 : -3.5}}, {{P::Level, 1.9}}));
  }
  loud.doc.nodes[8].inputs.push_back({0, 2.5});
  // A quiet last mixer shows whether its input was clamped.
  loud.doc.nodes.push_back(spec(9, EffectKindId::Mixer, {{8, 4.0}}, {{P::Level, 0.2}}));
  loud.doc.output = 9;
  table.push_back(std::move(loud));
  // Gains and mixers behind single inputs of gain below 1, exactly 1 and
  // above it, at levels and balances on both sides of 1.
  table.push_back({"scaled_single_inputs",
                   {18,
                    {spec(0, EffectKindId::Input, {}),
                     spec(1, EffectKindId::Gain, {{0, -0.9}}, {{P::Level, 0.7}, {P::Pan, -0.4}}),
                     spec(2, EffectKindId::Mixer, {{1, 0.6}}, {{P::Level, 1.6}}),
                     spec(3, EffectKindId::Gain, {{2, 1.0}}, {{P::Level, 1.0}, {P::Pan, 0.3}}),
                     spec(4, EffectKindId::Mixer, {{3, 1.0}}, {{P::Level, 0.45}}),
                     spec(5, EffectKindId::Gain, {{4, 2.5}}, {{P::Level, 1.8}})},
                    5}});
  return table;
}

TEST(EffectBlockPath, EqualsTheFramePathBitForBit) {
  for (const Graph& graph : graphs()) {
    const Render reference = render(graph.doc, 0);
    for (const std::uint32_t block : {1u, 7u, 64u, 256u}) {
      expect_same_bits(reference, render(graph.doc, block),
                       graph.name + " in blocks of " + std::to_string(block));
    }
  }
}

TEST(EffectBlockPath, EveryVectorLevelGivesTheSameBits) {
  // The units that take the engine's functions over a block choose their
  // instruction set from the active vector level.
  const EffectKind kinds[] = {EffectKind{SoftClipperKind{SoftClipperMode::Tanh}},
                              kind_of(EffectKindId::Flanger),
                              kind_of(EffectKindId::StereoTremolo),
                              kind_of(EffectKindId::AutoPan),
                              kind_of(EffectKindId::HarmonicTremolo),
                              kind_of(EffectKindId::Phaser),
                              kind_of(EffectKindId::StereoDelay),
                              kind_of(EffectKindId::Chorus),
                              kind_of(EffectKindId::StereoPhaser),
                              kind_of(EffectKindId::StereoDetune),
                              kind_of(EffectKindId::Reverb),
                              kind_of(EffectKindId::RoomReverb),
                              kind_of(EffectKindId::AcousticRoom),
                              kind_of(EffectKindId::Echo),
                              kind_of(EffectKindId::PatternDelay),
                              kind_of(EffectKindId::StereoWidth),
                              kind_of(EffectKindId::Compressor),
                              kind_of(EffectKindId::MultibandCompressor),
                              kind_of(EffectKindId::LinkedBusDynamics),
                              kind_of(EffectKindId::TransientShaper),
                              kind_of(EffectKindId::DynamicEqualizer),
                              kind_of(EffectKindId::DeEsser),
                              kind_of(EffectKindId::Expander),
                              kind_of(EffectKindId::EnvelopeFilter),
                              kind_of(EffectKindId::StereoChorus),
                              kind_of(EffectKindId::RotarySpeaker)};
  for (const EffectKind& kind : kinds) {
    const EffectDocument doc = {
        18, {spec(0, EffectKindId::Input, {}), {1, kind, {}, {{0, 1.0}}}}, 1};
    // The scalar forms define the bits.
    const Render reference = [&] {
      const cpu::ScopedVectorLevelLimit scalar(cpu::VectorLevel::Scalar);
      return render(doc, 0);
    }();
    for (const cpu::VectorLevel level :
         {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41, cpu::VectorLevel::Avx,
          cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
      if (cpu::detected_vector_level() < level) continue;
      const cpu::ScopedVectorLevelLimit limit(level);
      for (const std::uint32_t block : {7u, 256u}) {
        expect_same_bits(reference, render(doc, block),
                         std::string(effect_kind_name(kind.id())) + " at " +
                             cpu::vector_level_name(level) + " in blocks of " +
                             std::to_string(block));
      }
    }
  }
}

// Renders `frames` frames of the test signal with no events, repeating its
// sounding part and ending in silence: `block` 0 frame by frame, otherwise
// through the block path.
Render render_settled(const EffectDocument& doc, std::uint32_t block, std::uint32_t frames) {
  EffectGraphRuntime runtime = build(doc);
  effect_runtime_set_tempo(runtime, 132);
  Render out;
  for (std::uint32_t n = 0; n < frames; ++n) {
    const StereoFrame x = n + 2000 < frames ? input_frame(n % kSilence) : StereoFrame{0, 0};
    out.left.push_back(x[0]);
    out.right.push_back(x[1]);
  }
  for (std::uint32_t n = 0; n < frames;) {
    const std::uint32_t end = block == 0 ? n + 1 : std::min(frames, n + block);
    if (block == 0) {
      const StereoFrame y = effect_graph_process_frame(runtime, out.left[n], out.right[n]);
      out.left[n] = y[0];
      out.right[n] = y[1];
    } else {
      test::RealTimeScope real_time;
      effect_graph_process_block(runtime, std::span<float>(out.left.data() + n, end - n),
                                 std::span<float>(out.right.data() + n, end - n));
    }
    n = end;
  }
  out.last_outputs = runtime.outputs;
  out.quiescent = effect_runtime_is_quiescent(runtime);
  return out;
}

TEST(EffectBlockPath, ModulationUnitsAtAuthoredSettingsStaySettledAndEqualTheFramePath) {
  // Parameters that glide keep a unit off its settled loop for a long time
  // after a change; authored settings are settled from the first frame, so
  // these run the units' block forms for whole cycles of their sweeps:
  // offsets that wrap below zero and past one, every count of voices and
  // of phaser lanes, rotors fast and stopped, and the detune without its
  // drift.
  struct Row {
    std::string name;
    EffectKind kind;
    EffectParameters values;
  };
  const Row rows[] = {
      {"harmonic_tremolo behind",
       kind_of(EffectKindId::HarmonicTremolo),
       {{P::StereoPhase, -150.0},
        {P::PulseWidth, 0.2},
        {P::TremoloBandPhase, 300.0},
        {P::LfoRateHz, 21.0},
        {P::TremoloLampMs, 0.0}}},
      {"harmonic_tremolo ahead",
       kind_of(EffectKindId::HarmonicTremolo),
       {{P::StereoPhase, 170.0}, {P::PulseWidth, 0.8}, {P::WaveShape, 1.0}, {P::LfoRateHz, 9.0}}},
      {"harmonic_tremolo symmetric without lamp",
       kind_of(EffectKindId::HarmonicTremolo),
       {{P::PulseWidth, 0.5}, {P::LfoRateHz, 17.0}, {P::TremoloLampMs, 0.0}}},
      {"stereo_tremolo",
       kind_of(EffectKindId::StereoTremolo),
       {{P::StereoPhase, 170.0}, {P::PulseWidth, 0.15}, {P::WaveShape, 0.6}, {P::LfoRateHz, 27.0}}},
      {"chorus of one",
       kind_of(EffectKindId::Chorus),
       {{P::Voices, 1.0}, {P::LfoRateHz, 11.0}, {P::Depth, 1.0}}},
      {"chorus of two",
       kind_of(EffectKindId::Chorus),
       {{P::Voices, 2.0}, {P::Spread, 0.0}, {P::BaseDelayMs, 1.0}, {P::MaxDepthMs, 12.0}}},
      {"chorus of four",
       kind_of(EffectKindId::Chorus),
       {{P::Voices, 4.0}, {P::LfoRateHz, 16.0}, {P::BaseDelayMs, 30.0}, {P::MaxDepthMs, 12.0}}},
      {"phaser of two", EffectKind{PhaserKind{2}}, {{P::LfoRateHz, 9.0}, {P::Feedback, -0.95}}},
      {"phaser of five", EffectKind{PhaserKind{5}}, {{P::LfoRateHz, 14.0}, {P::Mix, 1.0}}},
      {"phaser of twelve", EffectKind{PhaserKind{12}}, {{P::Mix, 0.0}}},
      {"phaser of seven", EffectKind{PhaserKind{7}}, {{P::LfoRateHz, 5.0}, {P::Depth, 1.0}}},
      {"stereo_chorus of one",
       kind_of(EffectKindId::StereoChorus),
       {{P::Voices, 1.0}, {P::Drift, 1.0}, {P::LfoRateHz, 12.0}}},
      {"stereo_chorus of four",
       kind_of(EffectKindId::StereoChorus),
       {{P::Voices, 4.0}, {P::WaveShape, 0.7}, {P::StereoPhase, 180.0}, {P::CycleBeats, 0.25}}},
      {"stereo_chorus all wet and narrow",
       kind_of(EffectKindId::StereoChorus),
       {{P::Mix, 1.0}, {P::Width, 0.0}, {P::LowCutHz, 0.0}, {P::GainDb, -7.0}}},
      {"stereo_chorus dry, wet stage wide",
       kind_of(EffectKindId::StereoChorus),
       {{P::Mix, 0.0}, {P::Width, 1.7}, {P::HighCutHz, 0.0}, {P::Voices, 2.0}}},
      {"rotary_speaker fast", kind_of(EffectKindId::RotarySpeaker), {{P::RotaryMode, 1.0}}},
      {"rotary_speaker far, half wet",
       kind_of(EffectKindId::RotarySpeaker),
       {{P::RotaryMode, 1.0}, {P::MicDistanceM, 2.4}, {P::Mix, 0.5}, {P::RotorBalance, -0.4}}},
      {"rotary_speaker near the lines' end",
       kind_of(EffectKindId::RotarySpeaker),
       {{P::MicDistanceM, 1.9}, {P::RotorBalance, 0.7}, {P::MicAngleDegrees, 180.0}}},
      {"rotary_speaker stopped", kind_of(EffectKindId::RotarySpeaker), {{P::RotaryMode, 2.0}}},
      {"stereo_phaser of four with bass protection",
       kind_of(EffectKindId::StereoPhaser),
       {{P::PhaserStages, 0.0}, {P::LowCutHz, 300.0}, {P::Feedback, -0.88}, {P::LfoRateHz, 9.0}}},
      {"stereo_phaser of eight, dry",
       kind_of(EffectKindId::StereoPhaser),
       {{P::PhaserStages, 2.0}, {P::Mix, 0.0}, {P::PhaserEnvelope, 0.6}}},
      {"stereo_phaser of twelve, wet, on the tempo",
       kind_of(EffectKindId::StereoPhaser),
       {{P::PhaserStages, 3.0},
        {P::Mix, 1.0},
        {P::CycleBeats, 0.5},
        {P::Feedback, 0.88},
        {P::PhaserSpread, 3.0},
        {P::GainDb, 6.0}}},
      {"stereo_detune without drift",
       kind_of(EffectKindId::StereoDetune),
       {{P::DetuneDriftCents, 0.0}}},
      {"stereo_detune drifting",
       kind_of(EffectKindId::StereoDetune),
       {{P::DetuneDriftCents, 12.0}, {P::LfoRateHz, 2.5}, {P::LowCutHz, 0.0}}},
  };
  constexpr std::uint32_t kLong = 30000;
  for (const Row& row : rows) {
    const EffectDocument doc = {
        18, {spec(0, EffectKindId::Input, {}), {1, row.kind, row.values, {{0, 1.0}}}}, 1};
    const Render reference = render_settled(doc, 0, kLong);
    for (const std::uint32_t block : {7u, 256u}) {
      expect_same_bits(reference, render_settled(doc, block, kLong),
                       row.name + " in blocks of " + std::to_string(block));
    }
  }
}

TEST(EffectBlockPath, DetectorUnitsAtAuthoredSettingsEqualTheFramePath) {
  // The envelope followers' units at settings the defaults leave untried,
  // settled from the first frame so that their block forms run throughout:
  // channels linked in part or not at all (each its own gain or cutoff),
  // the shaper's detector low cut, the filter's high-pass side, its
  // downward sweep and its sidechain listened to.
  struct Row {
    std::string name;
    EffectKind kind;
    EffectParameters values;
  };
  const Row rows[] = {
      {"transient_shaper half linked",
       kind_of(EffectKindId::TransientShaper),
       {{P::StereoLink, 0.35}, {P::LowCutHz, 120.0}, {P::SustainGainDb, -6.0}}},
      {"transient_shaper unlinked",
       kind_of(EffectKindId::TransientShaper),
       {{P::StereoLink, 0.0}, {P::AttackGainDb, -18.0}, {P::SustainGainDb, 18.0}, {P::Mix, 0.6}}},
      {"envelope_filter high-pass side downward",
       kind_of(EffectKindId::EnvelopeFilter),
       {{P::EnvelopeMorph, 0.7}, {P::EnvelopeDirection, 1.0}}},
      {"envelope_filter unlinked",
       kind_of(EffectKindId::EnvelopeFilter),
       {{P::StereoLink, 0.3}, {P::EnvelopeMorph, -1.0}, {P::RmsBlend, 0.9}}},
      {"envelope_filter listening",
       kind_of(EffectKindId::EnvelopeFilter),
       {{P::ListenKey, 1.0}, {P::Mix, 0.0}}},
      {"envelope_filter without its high cut",
       kind_of(EffectKindId::EnvelopeFilter),
       {{P::HighCutHz, 0.0}, {P::EnvelopeMorph, 0.2}}},
  };
  constexpr std::uint32_t kLong = 12000;
  for (const Row& row : rows) {
    const EffectDocument doc = {
        18, {spec(0, EffectKindId::Input, {}), {1, row.kind, row.values, {{0, 1.0}}}}, 1};
    const Render reference = render_settled(doc, 0, kLong);
    for (const std::uint32_t block : {7u, 256u}) {
      expect_same_bits(reference, render_settled(doc, block, kLong),
                       row.name + " in blocks of " + std::to_string(block));
    }
  }
}

TEST(EffectBlockPath, DetectorUnitsFedOneSignalOnBothSidesEqualTheFramePath) {
  // Both channels with one signal, as is or with its sign turned: the
  // detectors of the two sides agree frame by frame, the case a unit may
  // take once for both.
  struct Row {
    std::string name;
    EffectKind kind;
    EffectParameters values;
  };
  const Row rows[] = {
      {"transient_shaper", kind_of(EffectKindId::TransientShaper), {}},
      {"transient_shaper with a sustain gain",
       kind_of(EffectKindId::TransientShaper),
       {{P::SustainGainDb, -9.0}, {P::AttackGainDb, 12.0}, {P::Mix, 0.7}}},
      {"envelope_filter", kind_of(EffectKindId::EnvelopeFilter), {}},
      {"envelope_filter downward and shaped",
       kind_of(EffectKindId::EnvelopeFilter),
       {{P::EnvelopeDirection, 1.0}, {P::EnvelopeContour, 0.9}, {P::EnvelopeMorph, 0.4}}},
  };
  constexpr std::uint32_t kLong = 12000;
  for (const Row& row : rows) {
    const EffectDocument doc = {
        18, {spec(0, EffectKindId::Input, {}), {1, row.kind, row.values, {{0, 1.0}}}}, 1};
    for (const float sign : {1.0f, -1.0f}) {
      const auto render = [&](std::uint32_t block) {
        EffectGraphRuntime runtime = build(doc);
        Render out;
        for (std::uint32_t n = 0; n < kLong; ++n) {
          const float x = input_frame(n % kSilence)[0];
          out.left.push_back(x);
          out.right.push_back(sign * x);
        }
        for (std::uint32_t n = 0; n < kLong;) {
          const std::uint32_t end = block == 0 ? n + 1 : std::min(kLong, n + block);
          if (block == 0) {
            const StereoFrame y = effect_graph_process_frame(runtime, out.left[n], out.right[n]);
            out.left[n] = y[0];
            out.right[n] = y[1];
          } else {
            test::RealTimeScope real_time;
            effect_graph_process_block(runtime, std::span<float>(out.left.data() + n, end - n),
                                       std::span<float>(out.right.data() + n, end - n));
          }
          n = end;
        }
        out.last_outputs = runtime.outputs;
        out.quiescent = effect_runtime_is_quiescent(runtime);
        return out;
      };
      const Render reference = render(0);
      for (const std::uint32_t block : {7u, 256u}) {
        expect_same_bits(reference, render(block),
                         row.name + (sign < 0 ? " mirrored" : " mono") + " in blocks of " +
                             std::to_string(block));
      }
    }
  }
}

TEST(EffectBlockPath, LongSpansRunAsSeveralBlocks) {
  // 1000 frames in one call: four passes, the last one short.
  const EffectDocument doc = graphs().back().doc;
  EffectGraphRuntime by_frame = build(doc);
  EffectGraphRuntime by_block = build(doc);
  Render expected;
  Render got;
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const StereoFrame x = input_frame(n);
    const StereoFrame y = effect_graph_process_frame(by_frame, x[0], x[1]);
    expected.left.push_back(y[0]);
    expected.right.push_back(y[1]);
    got.left.push_back(x[0]);
    got.right.push_back(x[1]);
  }
  {
    test::RealTimeScope real_time;
    effect_graph_process_block(by_block, got.left, got.right);
  }
  expected.last_outputs = by_frame.outputs;
  got.last_outputs = by_block.outputs;
  expect_same_bits(expected, got, "one call of 1000 frames");
}

}  // namespace
}  // namespace veltrane::fx::block_path
