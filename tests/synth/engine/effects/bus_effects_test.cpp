/*
 * Renders whole engines with an effect graph on the master bus and compares them with engines that
 * lack it. A small document builder makes an input and gain graph, with_master wraps it in a build
 * configuration, and the tests change node 1 when they need another effect. Most comparisons are
 * bit-exact, which works because both engines play the same constant source. The last test covers
 * graphs that the engine build must reject.
 */
#include "core/synth/engine/effects/bus_effects.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/effects/effect_test_support.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using P = fx::EffectParameterId;
using effect_test::render;
using effect_test::Rendered;

// Node 0 is the input and feeds node 1 at a connection gain of 1.0. Node 1 is the output and the
// node that the tests address or replace, so its id and position matter to them.
fx::EffectDocument master_gain_document(double level, double pan) {
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back(
      {1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, level}, {P::Pan, pan}}, {{0, 1.0}}});
  doc.output = 1;
  return doc;
}

EngineBuildConfig with_master(fx::EffectDocument doc) {
  EngineBuildConfig config;
  config.effects.buses.push_back({fx::EffectBus::master(), std::move(doc)});
  return config;
}

TEST(MasterEffects, RunBeforeMasterGainAndSaturation) {
  // A constant of 3 saturates at the master: the bits match only when the
  // graph's halving comes first.
  for (float value : {0.3f, 3.0f}) {
    // This engine halves through its master gain and the other one halves inside the graph.
    // Scaling by 0.5 is exact in binary floating point here, so the outputs can be compared for
    // equality.
    auto plain =
        make_fake_engine({constant_source(value)}, [](EngineSpec& s) { s.master_gain = 0.5f; });
    auto with_effects = make_fake_engine(
        {constant_source(value)}, [](EngineSpec&) {}, with_master(master_gain_document(0.5, 0)));
    const Rendered a = render(plain.engine, 256);
    const Rendered b = render(with_effects.engine, 256);
    EXPECT_EQ(a.left, b.left) << value;
    EXPECT_EQ(a.right, b.right) << value;
  }
}

TEST(MasterEffects, PanOneSilencesTheLeftExactly) {
  auto fake = make_fake_engine(
      {constant_source(0.5f)}, [](EngineSpec&) {}, with_master(master_gain_document(1, 1)));
  const Rendered out = render(fake.engine, 512);
  // The comparison is with exact zero from the first frame on, so a pan given in the document
  // applies at once and does not glide in from the centre.
  for (std::size_t i = 0; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
  EXPECT_GT(out.right.back(), 0.4f);
}

TEST(MasterEffects, ParameterCommandGlidesAndMissingTargetsDoNothing) {
  auto fake = make_fake_engine(
      {constant_source(0.5f)}, [](EngineSpec&) {}, with_master(master_gain_document(1, 0)));
  const auto parameter = [](EffectBus bus, std::uint32_t node, P key, double value) {
    return TimedCommand{engine_command::EffectParameter{bus, {node, key}, value}, 0};
  };
  const EffectBus master{EffectBus::Master{}};
  const EffectBus track{EffectBus::Track{0}};
  const Rendered before = render(fake.engine, 64);
  // The three commands miss in different ways: track 0 has no bus, the master graph has no node 7,
  // and a gain node has no Width parameter. Each is dropped without an effect on the sound.
  const Rendered ignored =
      render(fake.engine, 64,
             {parameter(track, 1, P::Pan, -1), parameter(master, 7, P::Pan, -1),
              parameter(master, 1, P::Width, 0)});
  // Comparing two successive blocks is valid because the source is constant.
  EXPECT_EQ(ignored.right, before.right);
  const Rendered gliding = render(fake.engine, 480, {parameter(master, 1, P::Pan, -1)});
  // The first frame is already quieter but keeps more than 0.4 of the old level, which rules out
  // both a command that was ignored and a jump to silence.
  EXPECT_LT(gliding.right[0], before.right[0]);
  EXPECT_GT(gliding.right[0], 0.4f * before.right[0]);
  // Panning to the left lowers the right channel and leaves the left one bit-identical throughout
  // the glide.
  EXPECT_EQ(gliding.left, std::vector<float>(480, before.left[0]));
  // The long block gives the glide time to finish; a small tolerance remains because the smoothed
  // value approaches its target.
  const Rendered settled = render(fake.engine, 48000);
  EXPECT_NEAR(settled.right.back(), 0.0f, 1e-7);
}

// The look-ahead limiter on the master bus: the telemetry's effect latency is
// the delay the output shows against the same engine without it.
TEST(MasterEffects, LimiterLatencyIsReportedAndHeard) {
  fx::EffectDocument limiter = master_gain_document(1, 0);
  limiter.nodes[1].kind = fx::effect_kind(fx::EffectKindId::TruePeakLimiter);
  // Level and Pan were set for the gain kind, so they are removed when the node becomes a limiter.
  limiter.nodes[1].parameters.clear();
  auto plain = make_fake_engine({constant_source(0.3f)}, [](EngineSpec&) {});
  auto limited = make_fake_engine(
      {constant_source(0.3f)}, [](EngineSpec&) {}, with_master(limiter));
  // Gives the index of the first non-zero left sample, or -1 for silence. A silent limited engine
  // would make the difference below negative and fail the test.
  const auto first_sound = [](const Rendered& out) {
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      if (out.left[i] != 0.0f) return static_cast<std::int64_t>(i);
    }
    return std::int64_t{-1};
  };
  // Both engines are measured from their own first frame, so a start delay they share cancels out
  // in the subtraction.
  const std::int64_t plain_onset = first_sound(render(plain.engine, 1024));
  const std::int64_t limited_onset = first_sound(render(limited.engine, 1024));
  ASSERT_GE(plain_onset, 0);
  EXPECT_EQ(limited.engine.telemetry->master_effect_latency.load(), 384u);
  EXPECT_EQ(limited_onset - plain_onset, 384);
}

// Saturation on the master bus: its oversampling latency is reported and is
// exactly the delay its latency-matched dry path shows.
TEST(MasterEffects, SaturationLatencyIsReportedAndHeard) {
  fx::EffectDocument saturation = master_gain_document(1, 0);
  saturation.nodes[1].kind = fx::effect_kind(fx::EffectKindId::Saturation);
  // With Mix at 0 the output is the dry path alone, which must be delayed as much as the
  // oversampled path.
  saturation.nodes[1].parameters = {{P::Mix, 0}};
  auto plain = make_fake_engine({constant_source(0.3f)}, [](EngineSpec&) {});
  auto saturated = make_fake_engine(
      {constant_source(0.3f)}, [](EngineSpec&) {}, with_master(saturation));
  const Rendered dry = render(plain.engine, 1024);
  const Rendered wet = render(saturated.engine, 1024);
  EXPECT_EQ(saturated.engine.telemetry->master_effect_latency.load(), 42u);
  for (std::size_t i = 0; i < dry.left.size(); ++i) {
    // The first 42 frames are silent and then the dry signal follows bit for bit; frame 50, for
    // example, equals dry frame 8.
    ASSERT_EQ(wet.left[i], i < 42 ? 0.0f : dry.left[i - 42]) << i;
  }
}

TEST(MasterEffects, BuildRefusals) {
  struct Case {
    const char* name;
    EngineBuildConfig config;
    const char* message;
  };
  // A graph whose output names no node.
  fx::EffectDocument invalid = master_gain_document(1, 0);
  // The document holds nodes 0 and 1, so an output of 9 can't be resolved.
  invalid.output = 9;
  EngineBuildConfig track_bus;
  track_bus.effects.buses.push_back({fx::EffectBus::track_bus(0), invalid});
  const Case cases[] = {
      {"invalid graph", with_master(invalid), "invalid effect graph: unknown output identity"},
      {"invalid graph on a track bus", track_bus, "invalid effect graph: unknown output identity"},
  };
  // A new spec and source are made for each case because build_engine takes the spec by move.
  for (const Case& c : cases) {
    EngineSpec spec;
    TrackSpec t;
    t.instrument.instrument = veltrane::test::make_fake_source(constant_source()).source;
    spec.tracks.push_back(std::move(t));
    auto engine = build_engine(std::move(spec), c.config, 48000.0f);
    ASSERT_FALSE(engine.has_value()) << c.name;
    // The kind is checked besides the text, since callers can tell a graph error from other build
    // errors by it.
    EXPECT_EQ(engine.error().kind, EngineBuildError::Kind::EffectGraph) << c.name;
    EXPECT_EQ(engine.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::synth
