/*
 * Covers the effect chain an engine holds: buses on the master and on single tracks, and the
 * delays that keep tracks aligned when their effects differ in latency. A setup is first prepared,
 * which yields sizes and delay lengths, then built, and finally installed in an engine that hasn't
 * rendered yet. Some tests supply latencies by hand in place of effects that have them. The
 * remaining tests cover memory accounting, one-time installation and when an engine counts as
 * silent.
 */
#include "core/synth/engine/effects/effect_insert_chain.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/replacement/track/replacement_commit.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/effects/effect_test_support.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using P = fx::EffectParameterId;
using effect_test::gain_document;
using effect_test::render;
using effect_test::Rendered;

fx::EffectBusSpec track_bus(std::uint8_t track, fx::EffectDocument doc) {
  return {fx::EffectBus::track_bus(track), std::move(doc)};
}

TEST(EffectInsertChain, WithoutBusesThereIsNoChain) {
  auto fake = make_fake_engine({constant_source(0.25f)});
  // An engine without buses holds no chain object at all, and its reported latency is zero.
  EXPECT_EQ(fake.engine.effects, nullptr);
  EXPECT_EQ(fake.engine.telemetry->master_effect_latency.load(), 0u);
  const Rendered out = render(fake.engine, 64);
  EXPECT_EQ(out.left.back(), 0.25f);
}

TEST(EffectInsertChain, ATrackBusActsOnItsTrackOnly) {
  // Track 0's bus silences its left channel; track 1 plays dry.
  EngineBuildConfig config;
  config.effects.buses.push_back(track_bus(0, gain_document(1, 1)));
  auto with_bus = make_fake_engine(
      {constant_source(0.25f), constant_source(0.125f)}, [](EngineSpec&) {}, config);
  // Serves as the reference for the left channel: a silent track 0 sounds like a track 0 whose
  // left side is panned away. The engine without effects is the reference for the right channel.
  auto only_track_1 = make_fake_engine({constant_source(0.0f), constant_source(0.125f)});
  auto dry = make_fake_engine({constant_source(0.25f), constant_source(0.125f)});
  ASSERT_NE(with_bus.engine.effects, nullptr);
  // A chain can exist without a master graph. The runtime of a track bus is held by its track, and
  // a track without a bus has none.
  EXPECT_EQ(with_bus.engine.effects->master, nullptr);
  EXPECT_NE(with_bus.engine.tracks[0].effects, nullptr);
  EXPECT_EQ(with_bus.engine.tracks[1].effects, nullptr);
  const Rendered a = render(with_bus.engine, 300);
  EXPECT_EQ(a.left, render(only_track_1.engine, 300).left);
  EXPECT_EQ(a.right, render(dry.engine, 300).right);
}

TEST(EffectInsertChain, TrackBusParameterCommandsReachTheirTrack) {
  EngineBuildConfig config;
  config.effects.buses.push_back(track_bus(1, gain_document(1, 0)));
  auto fake = make_fake_engine(
      {constant_source(0.25f), constant_source(0.125f)}, [](EngineSpec&) {}, config);
  const TimedCommand silence{
      engine_command::EffectParameter{EffectBus{EffectBus::Track{1}}, {1, P::Level}, 0.0}, 0};
  // Track 0 has no bus, so this command finds no target and the sum stays 0.25 + 0.125 = 0.375.
  const TimedCommand missing{
      engine_command::EffectParameter{EffectBus{EffectBus::Track{0}}, {1, P::Level}, 0.0}, 0};
  render(fake.engine, 64, {missing});
  EXPECT_EQ(render(fake.engine, 8).left.back(), 0.375f);
  render(fake.engine, 48000, {silence});
  // Track 1 has faded out and track 0's 0.25 remains; the tolerance covers the end of the glide.
  EXPECT_NEAR(render(fake.engine, 8).left.back(), 0.25f, 1e-6);
}

// The buses themselves have no latency; the measured latency is given, as
// a latency kind of 10 and one of 4 frames would.
PreparedEffectChain injected_chain(std::uint64_t tracks) {
  fx::EffectsSetup setup;
  setup.buses.push_back(track_bus(0, gain_document(1, 0)));
  setup.buses.push_back(track_bus(1, gain_document(1, 0)));
  fx::EffectsSetupLatency latency;
  latency.track_count = tracks;
  // Further tracks get a latency of 0. At least two tracks are needed, because the first two
  // entries are written next.
  latency.track_latencies.assign(tracks, 0);
  latency.track_latencies[0] = 10;
  latency.track_latencies[1] = 4;
  // Has to be the largest of the values above, since the delay lengths are counted from it.
  latency.max_track_latency = 10;
  auto prepared = prepare_effect_chain_for_latency(setup, tracks, latency, 48000.0f);
  EXPECT_TRUE(prepared.has_value());
  return std::move(*prepared);
}

TEST(EffectInsertChain, CompensationDelaysLineTracksUpBehindTheSlowestBus) {
  const PreparedEffectChain prepared = injected_chain(3);
  EXPECT_EQ(prepared.latency, 10u);
  // A track is delayed by the maximum minus its own latency: 10 - 10 = 0, 10 - 4 = 6 and 10 - 0 =
  // 10. A track without a bus is delayed the most.
  ASSERT_EQ(prepared.track_delays.size(), 3u);
  EXPECT_EQ(prepared.track_delays[0].length, 0u);
  EXPECT_EQ(prepared.track_delays[1].length, 6u);
  EXPECT_EQ(prepared.track_delays[2].length, 10u);

  // One impulse per track, each of its own height: each arrives delayed by
  // its track's compensation.
  std::vector<veltrane::test::FakeSourceConfig> sources;
  // The heights differ so that an arrival identifies its track, and they are exact binary
  // fractions so that they can be compared for equality.
  for (float height : {0.125f, 0.25f, 0.375f}) {
    veltrane::test::FakeSourceConfig source;
    source.output = veltrane::test::FakeSourceConfig::Output::Impulse;
    source.value = height;
    sources.push_back(source);
  }
  auto fake = make_fake_engine(sources);
  // The chain is prepared a second time because the build consumes its input and the first one is
  // const.
  auto built = build_effect_chain_from_prepared(injected_chain(3), 3, nullptr);
  ASSERT_TRUE(built.has_value());
  install_effect_chain(fake.engine, std::move(*built));
  EXPECT_EQ(fake.engine.telemetry->master_effect_latency.load(), 10u);
  std::vector<TimedCommand> notes;
  for (std::uint8_t t = 0; t < 3; ++t) {
    notes.push_back({engine_command::Note{t, NoteCommand{NoteCommand::NoteOn{60, 0.0f, 1.0f}}}, 0});
  }
  const Rendered out = render(fake.engine, 64, notes);
  std::vector<std::pair<std::size_t, float>> arrivals;
  for (std::size_t i = 0; i < out.left.size(); ++i) {
    if (out.left[i] != 0.0f) arrivals.emplace_back(i, out.left[i]);
  }
  ASSERT_EQ(arrivals.size(), 3u);
  // Arrivals are measured from the first impulse, so a delay common to the whole engine doesn't
  // matter. Nothing in this chain delays track 0 by its declared 10 frames, which is why it
  // arrives first.
  const std::size_t first = arrivals[0].first;
  EXPECT_EQ(arrivals[0], std::make_pair(first, 0.125f));
  EXPECT_EQ(arrivals[1], std::make_pair(first + 6, 0.25f));
  EXPECT_EQ(arrivals[2], std::make_pair(first + 10, 0.375f));
  EXPECT_EQ(out.right, out.left);
}

TEST(EffectInsertChain, TheBuildAllocatesItsFootprintAndReservesIt) {
  fx::EffectsSetup setup;
  fx::EffectDocument width = gain_document(1, 0);
  width.nodes.push_back({2, fx::effect_kind(fx::EffectKindId::StereoWidth), {}, {{1, 1.0}}});
  // The mixer takes the widened signal and the untouched input at half gain each, so the graph
  // also has a branch and a node with two inputs.
  width.nodes.push_back({3, fx::effect_kind(fx::EffectKindId::Mixer), {}, {{2, 0.5}, {0, 0.5}}});
  width.output = 3;
  setup.buses.push_back({fx::EffectBus::master(), width});
  setup.buses.push_back(track_bus(1, gain_document(1, 0)));
  auto prepared = prepare_effect_chain_units(setup, 2, 48000.0f);
  ASSERT_TRUE(prepared.has_value());
  // The size is copied now because the build below moves the prepared chain away.
  const storage::StorageSize size = prepared->size;
  {
    veltrane::test::AllocationCounter counter;
    auto built = build_effect_chain_from_prepared(std::move(*prepared), 2, nullptr);
    ASSERT_TRUE(built.has_value());
    // The count and the bytes must match exactly: the size is what gets reserved, so a difference
    // would make the budget wrong.
    EXPECT_EQ(counter.allocations(), size.allocations);
    EXPECT_EQ(counter.bytes_allocated(), size.bytes);
  }

  // The budget fits one chain. The first one stays alive in its variable and keeps its
  // reservation, so the second build fails with a resource error.
  auto budget = storage::new_synthesis_budget({size.bytes, size.allocations});
  auto fitting = build_effect_chain_parts(setup, 2, 48000.0f, budget);
  ASSERT_TRUE(fitting.has_value());
  ASSERT_TRUE(fitting->reservation.has_value());
  EXPECT_EQ(fitting->reservation->size(), size);
  auto refused = build_effect_chain_parts(setup, 2, 48000.0f, budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind(), fx::EffectGraphError::Kind::Resource);
}

TEST(EffectInsertChain, InstallsOnceWhileCold) {
  constexpr const char* kOnce =
      "invalid effect graph: effects must be installed once during cold construction";
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::master(), gain_document(0.5, 0)});
  auto fake = make_fake_engine({constant_source(0.25f)});
  ASSERT_TRUE(build_effect_insert_chain(fake.engine, setup).has_value());
  // The address is kept to show that the refused second call leaves the first chain in place.
  const EffectInsertChain* installed = fake.engine.effects.get();
  auto twice = build_effect_insert_chain(fake.engine, setup);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(twice.error()), kOnce);
  EXPECT_EQ(fake.engine.effects.get(), installed);

  auto rendered = make_fake_engine({constant_source(0.25f)});
  // Rendering a single short block ends the cold phase, even though no effects were installed
  // before it.
  render(rendered.engine, 16);
  auto late = build_effect_insert_chain(rendered.engine, setup);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(late.error()), kOnce);
  EXPECT_EQ(rendered.engine.effects, nullptr);
}

TEST(EffectInsertChain, QuiescenceWaitsForCompensationDelaysToDrain) {
  // The three default sources are silent, so the delays alone decide whether the engine is
  // quiescent.
  auto fake = make_fake_engine({veltrane::test::FakeSourceConfig{}, {}, {}});
  auto built = build_effect_chain_from_prepared(injected_chain(3), 3, nullptr);
  ASSERT_TRUE(built.has_value());
  install_effect_chain(fake.engine, std::move(*built));
  EXPECT_TRUE(engine_all_sources_quiescent(fake.engine));
  // Puts one frame straight into track 2's delay of 10 frames, past its silent source.
  alignment_process_frame(fake.engine.effects->compensation[2], 0.5f, -0.5f);
  EXPECT_FALSE(engine_all_sources_quiescent(fake.engine));
  const Rendered out = render(fake.engine, 16);
  // The direct call above was the delay's first step, so the frame comes out after nine more
  // rendered frames, at index 9 and not 10.
  EXPECT_EQ(out.left[9], 0.5f);
  EXPECT_EQ(out.right[9], -0.5f);
  // The sixteen rendered frames have pushed the last sample out, so nothing is pending.
  EXPECT_TRUE(engine_all_sources_quiescent(fake.engine));
}

TEST(EffectInsertChain, QuiescenceWaitsForTheMastersLastOutput) {
  EngineBuildConfig config;
  config.effects.buses.push_back({fx::EffectBus::master(), gain_document(1)});
  auto fake = make_fake_engine(
      {veltrane::test::FakeSourceConfig{}}, [](EngineSpec&) {}, config);
  EXPECT_TRUE(engine_all_sources_quiescent(fake.engine));
  // Drives the master graph by hand so that its last output is 0.25 while the sources stay silent.
  // That remaining output alone keeps the engine from being quiescent.
  fx::effect_graph_process_frame(*engine_master_effects(fake.engine), 0.25f, 0.0f);
  EXPECT_FALSE(engine_all_sources_quiescent(fake.engine));
  // One frame of silence is enough to bring the last output back to zero, as the gain graph has no
  // tail.
  render(fake.engine, 1);
  EXPECT_TRUE(engine_all_sources_quiescent(fake.engine));
}

}  // namespace
}  // namespace veltrane::synth
