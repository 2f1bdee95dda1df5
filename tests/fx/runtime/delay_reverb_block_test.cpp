// The delay, reverb and width kinds' block forms against one frame at a
// time, in scenes that keep them at rest long enough for their rest paths to
// run: short delay times whose taps fall inside a block, feedback, filters
// and widths switched on and off, moving times, resets and silent tails. Each
// scene is rendered by the frame path and through the block path in blocks
// of a fixed-seed mix of sizes, cut where an edit lands; outputs, the node's
// last frame and the silence query must agree bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/fx/runtime/effect_runtime_node.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::fx::delay_reverb_block {
namespace {

using P = EffectParameterId;

constexpr std::uint32_t kFrames = 9000;
// From here on the input is silent.
constexpr std::uint32_t kSilence = 6500;

struct Edit {
  std::uint32_t frame;
  EffectParameterId key;
  double value;
};

struct Scene {
  std::string name;
  EffectKind kind;
  EffectParameters values;
  std::vector<Edit> edits;
  // A reset at this frame, none at 0.
  std::uint32_t reset = 0;
};

EffectGraphRuntime build(const Scene& scene) {
  const EffectDocument doc = {
      18,
      {{0, effect_kind(EffectKindId::Input), {}, {}}, {1, scene.kind, scene.values, {{0, 1.0}}}},
      1};
  auto compiled = compile_effect_graph(doc, 48000);
  EXPECT_TRUE(compiled.has_value()) << fmt_effect_graph_error(compiled.error());
  auto runtime = build_effect_graph_runtime(std::move(*compiled));
  EXPECT_TRUE(runtime.has_value()) << fmt_effect_graph_error(runtime.error());
  return std::move(*runtime);
}

// Clicks, a tone and noise, with a stretch of exact silence in the middle
// and a silent tail.
StereoFrame input_frame(std::uint32_t n) {
  if (n >= kSilence || (n >= 2000 && n < 2600)) return {0, 0};
  if (n % 1500 == 3) return {0.9f, -0.7f};
  std::uint32_t seed = n * 2654435761u + 777u;
  seed ^= seed >> 15;
  seed *= 2246822519u;
  const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
  const double t = static_cast<double>(n) / 48000.0;
  return {static_cast<float>(0.5 * std::sin(2 * 3.141592653589793 * 330 * t) + noise),
          static_cast<float>(0.3 * std::sin(2 * 3.141592653589793 * 1270 * t) - noise)};
}

struct Render {
  std::vector<float> left;
  std::vector<float> right;
  StereoFrame last{};
  bool quiescent = false;
};

// `by_block` false: one frame at a time through the frame path.
Render render(const Scene& scene, bool by_block) {
  EffectGraphRuntime runtime = build(scene);
  effect_runtime_set_tempo(runtime, 124);
  Render out;
  out.left.resize(kFrames);
  out.right.resize(kFrames);
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    const StereoFrame x = input_frame(n);
    out.left[n] = x[0];
    out.right[n] = x[1];
  }
  std::uint32_t seed = 99;
  std::uint32_t n = 0;
  while (n < kFrames) {
    for (const Edit& edit : scene.edits) {
      if (edit.frame == n) {
        EXPECT_TRUE(effect_runtime_set_parameter(runtime, 1, edit.key, edit.value));
      }
    }
    if (scene.reset != 0 && n == scene.reset) effect_runtime_reset(runtime);
    seed = seed * 1664525u + 1013904223u;
    const std::uint32_t sizes[] = {1, 3, 17, 64, 100, 255, 256, 256};
    std::uint32_t end = by_block ? std::min(kFrames, n + sizes[seed >> 29]) : n + 1;
    for (const Edit& edit : scene.edits) {
      if (edit.frame > n && edit.frame < end) end = edit.frame;
    }
    if (scene.reset > n && scene.reset < end) end = scene.reset;
    if (by_block) {
      test::RealTimeScope real_time;
      effect_graph_process_block(runtime, std::span<float>(out.left.data() + n, end - n),
                                 std::span<float>(out.right.data() + n, end - n));
    } else {
      const StereoFrame y = effect_graph_process_frame(runtime, out.left[n], out.right[n]);
      out.left[n] = y[0];
      out.right[n] = y[1];
    }
    n = end;
  }
  out.last = runtime.outputs[1];
  out.quiescent = effect_runtime_is_quiescent(runtime);
  return out;
}

void expect_same(const Render& frame, const Render& block, const std::string& what) {
  std::size_t first = frame.left.size();
  for (std::size_t i = 0; i < frame.left.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(frame.left[i]) !=
            std::bit_cast<std::uint32_t>(block.left[i]) ||
        std::bit_cast<std::uint32_t>(frame.right[i]) !=
            std::bit_cast<std::uint32_t>(block.right[i])) {
      first = i;
      break;
    }
  }
  EXPECT_EQ(first, frame.left.size()) << what << ": first differing frame";
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(frame.last[c]),
              std::bit_cast<std::uint32_t>(block.last[c]))
        << what << ": last frame";
  }
  EXPECT_EQ(frame.quiescent, block.quiescent) << what;
}

// Whether the wet signal is heard at all: a scene whose output equals its
// input would prove nothing.
bool changes_the_input(const Render& frame) {
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    const StereoFrame x = input_frame(n);
    if (frame.left[n] != x[0] || frame.right[n] != x[1]) return true;
  }
  return false;
}

std::vector<Scene> scenes() {
  const EffectKind echo{EchoKind{1000}};
  return {
      // Taps shorter than a block, a jumping time, ping-pong and an offset
      // that glides in, then a long time that glides for a while.
      {"echo_short",
       echo,
       {{P::DelayMs, 2.5}, {P::Feedback, 0.8}, {P::Mix, 0.6}, {P::SlewMs, 0}},
       {{1800, P::DelayMs, 0.3},
        {2300, P::PingPong, 1},
        {3000, P::StereoOffsetMs, 1.5},
        {4200, P::SlewMs, 20},
        {4200, P::DelayMs, 40},
        {5200, P::Feedback, 0.3}},
       5900},
      // Wet filters and width on, then off again.
      {"echo_filtered",
       echo,
       {{P::DelayMs, 9}, {P::Feedback, 0.6}, {P::Mix, 0.5}, {P::SlewMs, 0}, {P::LowCutHz, 300}},
       {{1200, P::LowCutHz, 0},
        {2100, P::HighCutHz, 3000},
        {3100, P::HighCutHz, 0},
        {3600, P::Width, 0.4},
        {4800, P::Width, 1},
        {5000, P::DampingHz, 900}}},
      // Size and predelay glide and come to rest, the decay is redesigned,
      // the modulation stops and starts, the low cut goes off.
      {"room_reverb",
       effect_kind(EffectKindId::RoomReverb),
       {{P::Mix, 0.7}, {P::PredelayMs, 0}},
       {{900, P::RoomSize, 0.5},
        {2400, P::PredelayMs, 12},
        {3300, P::DecaySeconds, 0.4},
        {3900, P::ModDepthMs, 0},
        {4500, P::ModDepthMs, 1.5},
        {4500, P::LowCutHz, 0},
        {5200, P::RoomSize, 2},
        {5600, P::Width, 0.3}},
       6100},
      // Size and predelay crossfade, the modulation stops (the tank's
      // unmodulated reads), widths and the ducker change.
      {"acoustic_room",
       effect_kind(EffectKindId::AcousticRoom),
       {{P::Mix, 0.8}, {P::ModDepthMs, 0}, {P::PredelayMs, 0}},
       {{700, P::RoomSize, 0.5},
        {1500, P::ModDepthMs, 0.7},
        {2400, P::PredelayMs, 30},
        {3000, P::EarlyWidth, 1.6},
        {3400, P::DecaySeconds, 0.3},
        {4100, P::RoomSize, 2},
        {4700, P::DuckDb, 0},
        {5300, P::LowCutHz, 0}},
       6000},
      // Wet filters and a width from the start, still throughout.
      {"echo_wet_stage",
       echo,
       {{P::DelayMs, 5},
        {P::Feedback, 0.5},
        {P::Mix, 0.5},
        {P::SlewMs, 0},
        {P::LowCutHz, 200},
        {P::HighCutHz, 6000},
        {P::Width, 1.5}},
       {}},
      // Still settings, so that the tank runs long at rest: a small room
      // without predelay, then a reset.
      {"room_reverb_still",
       effect_kind(EffectKindId::RoomReverb),
       {{P::Mix, 0.8}, {P::PredelayMs, 0}, {P::RoomSize, 0.5}, {P::DecaySeconds, 6}},
       {},
       5200},
      // Jumps of the unsmoothed predelay and size crossfade, then rest; the
      // tank unmodulated.
      {"acoustic_room_still",
       effect_kind(EffectKindId::AcousticRoom),
       {{P::Mix, 0.8}, {P::PredelayMs, 0}, {P::RoomSize, 0.5}, {P::ModDepthMs, 0}},
       {{3000, P::PredelayMs, 4}, {4400, P::RoomSize, 0.7}}},
      {"acoustic_room_modulated",
       effect_kind(EffectKindId::AcousticRoom),
       {{P::Mix, 0.8}, {P::RoomSize, 0.5}, {P::PredelayMs, 2}},
       {{3800, P::RoomSize, 0.6}}},
      // Diffusions glide, the predelay goes to 0, the wet filters and width
      // come and go, the mix goes to 0 and back.
      {"plate_reverb",
       effect_kind(EffectKindId::Reverb),
       {{P::Mix, 0.6}, {P::Decay, 0.9}},
       {{800, P::Diffusion, 0.2},
        {1300, P::TankDiffusion, 0.4},
        {1900, P::PredelayMs, 0},
        {2700, P::LowCutHz, 250},
        {3200, P::HighCutHz, 5000},
        {3800, P::Width, 1.7},
        {4300, P::LowCutHz, 0},
        {4300, P::HighCutHz, 0},
        {4300, P::Width, 1},
        {5000, P::Mix, 0},
        {5400, P::Mix, 0.5},
        {5800, P::Damping, 0.9}}},
      // Taps shorter than a block, levels and pans that change, another
      // feedback tap, a synced time, the wet filters and width on and off.
      {"pattern_delay",
       effect_kind(EffectKindId::PatternDelay),
       {{P::BaseDelayMs, 20}, {P::Mix, 0.7}, {P::Feedback, 0.8}, {P::TapATime, 0.125}},
       {{1000, P::TapALevel, 0},
        {1600, P::TapBPan, -0.9},
        {2100, P::PatternFeedbackTap, 0},
        {2700, P::TapALevel, 1},
        {3200, P::LowCutHz, 0},
        {3200, P::Width, 0.5},
        {3900, P::PatternDivision, 7},
        {4600, P::HighCutHz, 4000},
        {5100, P::Width, 1},
        {5100, P::HighCutHz, 0},
        {5600, P::PatternFeedbackLowHz, 0},
        {5600, P::DampingHz, 0}},
       6200},
      // The plain width at rest between a bass mono, a side shelf, the
      // monitor and a trim.
      {"stereo_width",
       effect_kind(EffectKindId::StereoWidth),
       {{P::Width, 1.6}},
       {{1200, P::ImageBassHz, 150},
        {1900, P::ImageBassHz, 0},
        {2700, P::SideShelfDb, 6},
        {3300, P::SideShelfDb, 0},
        {3800, P::ImageMonitor, 2},
        {4400, P::ImageMonitor, 0},
        {4900, P::Width, 0},
        {5500, P::GainDb, -3}}},
      // Times near the shortest, where the modulated reads reach into the
      // block, then crossfades to new times, synced times, no modulation,
      // ducking, a width and a dry mix.
      {"stereo_delay",
       effect_kind(EffectKindId::StereoDelay),
       {{P::LeftDelayMs, 1}, {P::RightDelayMs, 3}, {P::ModDepthMs, 0.5}, {P::Mix, 0.7}},
       {{900, P::LeftDelayMs, 40},
        {1700, P::RightBeats, 0.25},
        {2400, P::ModDepthMs, 0},
        {3000, P::DuckDb, 12},
        {3600, P::Width, 0.4},
        {4200, P::LfoRateHz, 6},
        {4200, P::ModDepthMs, 4},
        {4800, P::Mix, 0},
        {5300, P::Mix, 0.4},
        {5300, P::LowCutHz, 0}},
       6000},
  };
}

TEST(DelayReverbBlock, EveryBlockSizeGivesTheFramePathsBits) {
  for (const Scene& scene : scenes()) {
    const Render reference = render(scene, false);
    EXPECT_TRUE(changes_the_input(reference)) << scene.name;
    expect_same(reference, render(scene, true), scene.name);
  }
}

TEST(DelayReverbBlock, EveryVectorLevelGivesTheSameBits) {
  for (const Scene& scene : scenes()) {
    const Render reference = [&] {
      const cpu::ScopedVectorLevelLimit scalar(cpu::VectorLevel::Scalar);
      return render(scene, false);
    }();
    for (const cpu::VectorLevel level : {cpu::VectorLevel::Scalar, cpu::VectorLevel::Sse41,
                                         cpu::VectorLevel::Avx2, cpu::VectorLevel::Avx512f}) {
      if (cpu::detected_vector_level() < level) continue;
      const cpu::ScopedVectorLevelLimit limit(level);
      expect_same(reference, render(scene, true),
                  scene.name + " at " + std::string(cpu::vector_level_name(level)));
    }
  }
}

}  // namespace
}  // namespace veltrane::fx::delay_reverb_block
