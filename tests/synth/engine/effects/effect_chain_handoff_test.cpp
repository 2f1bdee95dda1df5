/*
 * Replaces the effects of a running engine and checks what is heard, what state survives and who
 * owns the old parts. The control side prepares a replacement through the handle and publishes it;
 * the next rendered block installs or refuses it on the audio side, and the control side then
 * collects the returned object. Nothing changes in the engine between publishing and rendering, so
 * the tests depend on that order. The last test transfers state between chains directly, without
 * an engine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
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
using effect_test::gain_document;
using effect_test::render;
using effect_test::Rendered;

fx::EffectsSetup master_only(fx::EffectDocument doc) {
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::master(), std::move(doc)});
  return setup;
}

struct HandoffRig {
  SynthEngine engine;
  EffectHandoffHandle handle;
};

// Each track plays a constant 0.25, so two dry tracks sum to 0.5. The hand-off consumes the engine
// and gives it back, and the handle is then requested from the returned engine.
HandoffRig handoff_rig(const fx::EffectsSetup& setup, std::size_t tracks = 1) {
  EngineBuildConfig config;
  config.effects = setup;
  std::vector<veltrane::test::FakeSourceConfig> sources(tracks, constant_source(0.25f));
  auto fake = make_fake_engine(
      sources, [](EngineSpec&) {}, config);
  auto enabled = engine_enable_effect_handoff(std::move(fake.engine), 0);
  // A gtest ASSERT needs a function that returns void, so this helper uses EXPECT.
  EXPECT_TRUE(enabled.has_value());
  HandoffRig rig{std::move(*enabled), {}};
  rig.handle = *engine_effect_handoff_handle(rig.engine);
  return rig;
}

void publish_setup(HandoffRig& rig, const fx::EffectsSetup& setup, std::uint64_t request = 1) {
  // Preparation does the building and reserving on the control side, ahead of the audio block that
  // installs the result.
  auto replacement = prepare_effect_handoff_replacement(rig.handle, request, setup);
  ASSERT_TRUE(replacement.has_value()) << fx::fmt_effect_graph_error(replacement.error());
  ASSERT_TRUE(effect_handoff_publish(rig.handle, std::move(*replacement)).accepted);
}

// Takes ownership of what the audio side has given back. Dropping the returned vector destroys the
// old effects and releases their reservations.
std::vector<std::unique_ptr<EffectReplacement>> collect_returned(HandoffRig& rig) {
  std::vector<std::unique_ptr<EffectReplacement>> collected;
  effect_handoff_collect(
      rig.handle, [&](std::unique_ptr<EffectReplacement> r) { collected.push_back(std::move(r)); });
  return collected;
}

TEST(EffectChainHandoff, AGlideContinuesAcrossTheSwapTowardsTheNewDocument) {
  HandoffRig rig = handoff_rig(master_only(gain_document(1)));
  // The level starts to fall from 1 towards 0, and 256 frames take it only part of the way before
  // the swap.
  const TimedCommand down{
      engine_command::EffectParameter{EffectBus{EffectBus::Master{}}, {1, P::Level}, 0.0}, 0};
  const Rendered before = render(rig.engine, 256, {down});
  publish_setup(rig, master_only(gain_document(0.5)));
  const Rendered after = render(rig.engine, 256);
  ASSERT_EQ(collect_returned(rig).size(), 1u);
  // No jump at the block boundary: the level keeps gliding from where it
  // was, now towards the replacement's 0.5.
  EXPECT_LT(before.left.back(), 0.2f);
  EXPECT_NEAR(after.left[0], before.left.back(), 0.002f);
  // The replacement's target gives 0.5 * 0.25 = 0.125. A first sample above it shows that the
  // level was carried over and not reset to the new document's value.
  EXPECT_GT(after.left[0], 0.5f * 0.25f);
  const Rendered settled = render(rig.engine, 48000);
  EXPECT_NEAR(settled.left.back(), 0.125f, 1e-6);
}

TEST(EffectChainHandoff, ASetupWithoutBusesRemovesEveryEffect) {
  // Pan 1 on the master silences the left channel, which makes the removal easy to hear there.
  fx::EffectsSetup setup = master_only(gain_document(1, 1));
  setup.buses.push_back({fx::EffectBus::track_bus(1), gain_document(0.5)});
  HandoffRig rig = handoff_rig(setup, 2);
  EXPECT_EQ(render(rig.engine, 64).left.back(), 0.0f);
  publish_setup(rig, fx::EffectsSetup{});
  const Rendered after = render(rig.engine, 64);
  // A single block is enough to take out the master chain and the runtime held by track 1.
  EXPECT_EQ(rig.engine.effects, nullptr);
  EXPECT_EQ(rig.engine.tracks[1].effects, nullptr);
  EXPECT_EQ(rig.engine.telemetry->master_effect_latency.load(), 0u);
  // Both tracks are now dry, so the left channel carries 0.25 + 0.25.
  EXPECT_EQ(after.left.back(), 0.5f);
  auto collected = collect_returned(rig);
  ASSERT_EQ(collected.size(), 1u);
  // The old chain and runtimes went back inside the replacement.
  EXPECT_NE(collected[0]->chain, nullptr);
  EXPECT_NE(collected[0]->track_runtimes[1], nullptr);
  // The generation starts at 0 and the first successful install makes it 1.
  EXPECT_EQ(collected[0]->installed_generation, 1u);
}

TEST(EffectChainHandoff, AReplacementThatCannotTakeOverStateIsRefused) {
  HandoffRig rig = handoff_rig(master_only(gain_document(1, 1)));
  // The document itself is valid, so preparation succeeds; the mismatch is made by hand afterwards
  // and is found when the audio side compares the two chains.
  auto replacement =
      prepare_effect_handoff_replacement(rig.handle, 4, master_only(gain_document(1)));
  ASSERT_TRUE(replacement.has_value());
  // A node with the same id and kind whose parameters differ in shape.
  (*replacement)->chain->master->nodes[1].parameters.pop_back();
  ASSERT_TRUE(effect_handoff_publish(rig.handle, std::move(*replacement)).accepted);
  const Rendered after = render(rig.engine, 64);
  // The left channel stays silent, so the old graph with pan 1 is still running.
  EXPECT_EQ(after.left.back(), 0.0f);
  // A refused replacement doesn't advance the generation, which keeps control batches prepared
  // earlier from becoming stale.
  EXPECT_EQ(rig.handle.stream->generation.load(), 0u);
  auto collected = collect_returned(rig);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0]->outcome, EffectReplacementOutcome::IncompatibleState);
  // The object comes back with its status still Pending because it was never installed; the
  // outcome carries the reason.
  EXPECT_EQ(collected[0]->status, EffectReplacementStatus::Pending);
}

TEST(EffectChainHandoff, ATrackBusArrivesAtABlockBoundary) {
  HandoffRig rig = handoff_rig(fx::EffectsSetup{}, 2);
  EXPECT_EQ(render(rig.engine, 64).right.back(), 0.5f);
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::track_bus(0), gain_document(1, -1)});
  publish_setup(rig, setup);
  const Rendered after = render(rig.engine, 64);
  // Track 0 is panned left and gives nothing on the right, which leaves track 1's 0.25. The first
  // frame already shows this: a new bus has no earlier state to glide from.
  EXPECT_EQ(after.right.front(), 0.25f);
  EXPECT_EQ(after.left.front(), 0.5f);
}

TEST(EffectChainHandoff, ReservationsTravelBackToTheControlSide) {
  // The budget is 64 MiB and 10000 allocations, ample for the old and the new chain at the same
  // time.
  auto budget = storage::new_synthesis_budget({64 << 20, 10000});
  EngineSpec spec;
  TrackSpec track;
  // Under a budget every source needs a work model.
  veltrane::test::FakeSourceConfig source = constant_source(0.25f);
  source.work_model = engine_test::uniform_work(1);
  track.instrument.instrument = veltrane::test::make_fake_source(source).source;
  spec.tracks.push_back(std::move(track));
  EngineBuildConfig config;
  config.effects = master_only(gain_document(1, 1));
  auto built = build_engine(std::move(spec), config, 48000.0f, budget);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  auto enabled = engine_enable_effect_handoff(std::move(*built), 0);
  ASSERT_TRUE(enabled.has_value());
  HandoffRig rig{std::move(*enabled), {}};
  rig.handle = *engine_effect_handoff_handle(rig.engine);
  // The master pan has to glide from 1 to -1, so after 64 frames the right channel is still at
  // full level. What it shows is the new track bus: 0.25 * 0.5 = 0.125.
  fx::EffectsSetup wider = master_only(gain_document(1, -1));
  wider.buses.push_back({fx::EffectBus::track_bus(0), gain_document(0.5)});
  // Preparing the same setups again gives the expected sizes, which the budget's changes are then
  // compared with.
  const storage::StorageSize old_chain =
      prepare_effect_chain_units(master_only(gain_document(1, 1)), 1, 48000.0f)->size;
  const storage::StorageSize new_chain = prepare_effect_chain_units(wider, 1, 48000.0f)->size;
  const storage::StorageSize before = budget->retained();
  publish_setup(rig, wider);
  const storage::StorageSize both = budget->retained();
  // The new chain is reserved in full while the old one is still held, so a replacement needs room
  // for both.
  EXPECT_EQ(both.bytes, before.bytes + new_chain.bytes);
  // The install swaps reservations on the audio thread and releases nothing.
  EXPECT_EQ(render(rig.engine, 64).right.back(), 0.125f);
  EXPECT_EQ(budget->retained(), both);
  // The old chain's reservation goes with the returned replacement.
  ASSERT_EQ(collect_returned(rig).size(), 1u);
  // The collected vector was a temporary and is gone by now, and the old chain with it. What
  // remains reserved is the engine plus the new chain.
  EXPECT_EQ(budget->retained().bytes, both.bytes - old_chain.bytes);
  EXPECT_EQ(budget->retained().allocations, both.allocations - old_chain.allocations);
}

TEST(EffectChainHandoff, CompensationDelaysKeepTheirContentsOnlyWhenUnchanged) {
  // Track 0 is declared to have the given latency and track 1 none, so track 1 gets a compensation
  // delay of that many frames. The gain graph itself has no latency.
  const auto chain_with = [](std::uint64_t slowest) {
    fx::EffectsSetup setup;
    setup.buses.push_back({fx::EffectBus::track_bus(0), gain_document(1)});
    fx::EffectsSetupLatency latency;
    latency.track_count = 2;
    latency.track_latencies = {slowest, 0};
    latency.max_track_latency = slowest;
    auto prepared = prepare_effect_chain_for_latency(setup, 2, latency, 48000.0f);
    EXPECT_TRUE(prepared.has_value());
    auto built = build_effect_chain_from_prepared(std::move(*prepared), 2, nullptr);
    EXPECT_TRUE(built.has_value());
    return std::move(built->chain);
  };
  EffectChainBox running = chain_with(8);
  // One frame goes into track 1's delay, which gives the transfer something to keep or lose.
  alignment_process_frame(running->compensation[1], 0.5f, -0.5f);
  EffectChainBox same = chain_with(8);
  EffectChainBox longer = chain_with(9);
  // The new chain comes first and the running one second. With equal lengths of 8 the contents
  // move, so the old delay is empty afterwards.
  ASSERT_TRUE(effect_chains_transfer_state(*same, *running));
  EXPECT_TRUE(alignment_holds_samples(same->compensation[1]));
  EXPECT_FALSE(alignment_holds_samples(running->compensation[1]));
  // A length of 9 against 8 isn't an error: the transfer succeeds and the longer delay starts
  // empty.
  ASSERT_TRUE(effect_chains_transfer_state(*longer, *same));
  EXPECT_FALSE(alignment_holds_samples(longer->compensation[1]));
}

}  // namespace
}  // namespace veltrane::synth
