/*
 * Follows a batch of effect parameter changes from validation to the audio thread. The control
 * side checks the updates against a setup and prepares a shared batch through the hand-off handle;
 * the audio thread then checks engine, generation, topology and values before it changes a target.
 * A batch is applied as a whole or not at all, and once committed it can't be used again. The
 * tests read the smoothers' targets to see what was applied.
 */
#include "core/synth/engine/effects/effect_controls.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/fx/runtime/effect_runtime_node.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/effects/effect_insert_chain.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

using engine_test::constant_source;
using engine_test::make_fake_engine;
using P = fx::EffectParameterId;
using Bus = EffectControlBusKind;

// The graph is a chain of input 0, gain 1 and stereo width 2. The tests rely on these ids and on
// the nodes standing in the same positions.
fx::EffectDocument gain_width_document(double level) {
  fx::EffectDocument doc;
  doc.schema_version = 18;
  doc.nodes.push_back({0, fx::effect_kind(fx::EffectKindId::Input), {}, {}});
  doc.nodes.push_back(
      {1, fx::effect_kind(fx::EffectKindId::Gain), {{P::Level, level}}, {{0, 1.0}}});
  // No parameters are listed for this node, yet updates to its ImageMonitor key pass validation. A
  // document need not name a parameter to make it controllable.
  doc.nodes.push_back({2, fx::effect_kind(fx::EffectKindId::StereoWidth), {}, {{1, 1.0}}});
  doc.output = 2;
  return doc;
}

// The order matters to the refusal test, which edits the first entry as the master and removes the
// last one, track 1.
fx::EffectsSetup master_and_tracks() {
  fx::EffectsSetup setup;
  setup.buses.push_back({fx::EffectBus::master(), gain_width_document(1)});
  setup.buses.push_back({fx::EffectBus::track_bus(0), gain_width_document(1)});
  setup.buses.push_back({fx::EffectBus::track_bus(1), gain_width_document(1)});
  return setup;
}

EffectControlUpdate update(std::uint32_t node, P key, double value, Bus bus = Bus::Master,
                           std::uint8_t track = 0) {
  return {node, key, value, bus, track};
}

// Turns a result into text so that one table can hold successes and failures, and a mismatch
// prints the message.
std::string text_of(const tl::expected<void, EffectControlError>& result) {
  return result ? "ok" : fmt_effect_control_error(result.error());
}

TEST(EffectControlBatch, ValidationNamesTheFirstProblem) {
  constexpr const char* kCount = "effect control batch must contain 1..=256 updates";
  constexpr const char* kDuplicate = "effect control batch contains a duplicate target";
  constexpr const char* kUnknown = "effect control address is unavailable";
  constexpr const char* kValue = "effect control value is outside its portable physical domain";
  struct Case {
    const char* name;
    std::vector<EffectControlUpdate> updates;
    const char* expected;
  };
  // One more than the maximum of 256. The updates are identical, so the expected count message
  // also shows that the size is checked before duplicates.
  const std::vector<EffectControlUpdate> too_many(257, update(1, P::Level, 1));
  // Updates are checked one after another, not in one pass per rule: an unknown bus in the first
  // update wins over a duplicate in the second. Within an update the duplicate check comes before
  // the value check, as the repeated target with NaN shows. A target consists of bus, track, node
  // and key, so the same node and key on two tracks are distinct.
  const Case cases[] = {
      {"empty", {}, kCount},
      {"257 updates", too_many, kCount},
      {"same master node and key twice",
       {update(1, P::Level, 1), update(1, P::Level, 0.5)},
       kDuplicate},
      {"same node and key on two track buses",
       {update(1, P::Level, 1, Bus::Track, 0), update(1, P::Level, 1, Bus::Track, 1)},
       "ok"},
      {"duplicate before its value is checked",
       {update(1, P::Level, 1), update(1, P::Level, NAN)},
       kDuplicate},
      {"unknown bus before a later duplicate",
       {update(1, P::Level, 1, Bus::Track, 5), update(1, P::Level, 1, Bus::Track, 5)},
       kUnknown},
      {"track without a bus", {update(1, P::Level, 1, Bus::Track, 2)}, kUnknown},
      {"unknown node", {update(9, P::Level, 1)}, kUnknown},
      {"key of another kind", {update(1, P::Width, 1)}, kUnknown},
      {"NaN", {update(1, P::Level, NAN)}, kValue},
      {"above the range", {update(1, P::Level, 1e9)}, kValue},
      {"fraction of a whole-number parameter", {update(2, P::ImageMonitor, 0.5)}, kValue},
      {"whole number in range", {update(2, P::ImageMonitor, 2)}, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(validate_effect_control_batch(master_and_tracks(), c.updates)), c.expected)
        << c.name;
  }
}

// An engine of two constant tracks with the three buses and the hand-off.
struct ControlledEngine {
  SynthEngine engine;
  EffectHandoffHandle handle;
};

ControlledEngine controlled_engine() {
  EngineBuildConfig config;
  config.effects = master_and_tracks();
  auto fake = make_fake_engine(
      {constant_source(0.25f), constant_source(0.125f)}, [](EngineSpec&) {}, config);
  // The hand-off is enabled even though most tests install no replacement, because batches are
  // prepared through its handle.
  auto enabled = engine_enable_effect_handoff(std::move(fake.engine), 0);
  EXPECT_TRUE(enabled.has_value());
  ControlledEngine out{std::move(*enabled), {}};
  out.handle = *engine_effect_handoff_handle(out.engine);
  return out;
}

// The setup is the snapshot that travels with the batch. By default it matches the engine; the
// refusal test passes an altered one to provoke a topology mismatch.
std::shared_ptr<EffectControls> prepared(const ControlledEngine& rig,
                                         std::vector<EffectControlUpdate> updates,
                                         const fx::EffectsSetup& setup = master_and_tracks()) {
  auto controls = prepare_effect_controls(rig.handle, setup, updates);
  EXPECT_TRUE(controls.has_value());
  return *controls;
}

// Applies a batch under audio thread conditions and checks that no heap allocation or release took
// place. The error is returned as a value, and callers format it after the counter is gone, so
// building the message isn't counted.
tl::expected<void, EffectControlError> apply_on_audio_thread(SynthEngine& engine,
                                                             EffectControls& controls) {
  veltrane::test::AllocationCounter counter;
  tl::expected<void, EffectControlError> result;
  {
    // The inner block ends both scopes before the gtest check runs.
    veltrane::test::RealTimeScope real_time;
    storage::AudioThreadScope audio_thread;
    result = apply_effect_controls(engine, controls);
  }
  EXPECT_TRUE(counter.untouched());
  return result;
}

// Reads where a parameter is heading, not its current value, so a change is visible before a frame
// is rendered. A missing node or key gives NAN, which equals nothing and fails the comparison.
double target_of(const fx::EffectGraphRuntime& runtime, std::uint32_t node, P key) {
  for (const fx::EffectRuntimeNode& each : runtime.nodes) {
    if (each.id != node) continue;
    for (const fx::EffectParameterState& state : each.parameters) {
      if (state.descriptor.key == key) return state.smoother.target;
    }
  }
  return NAN;
}

TEST(EffectControlBatch, AppliesOnceAndGlides) {
  ControlledEngine rig = controlled_engine();
  // One batch addresses two buses. Track 0 has the same node and key and must keep its 1.0.
  auto controls = prepared(rig, {update(1, P::Level, 0.5, Bus::Track, 1), update(1, P::Level, 2)});
  ASSERT_EQ(text_of(apply_on_audio_thread(rig.engine, *controls)), "ok");
  // This flag makes the batch single use; a second application is refused by it.
  EXPECT_TRUE(controls->committed);
  EXPECT_EQ(target_of(*rig.engine.tracks[1].effects, 1, P::Level), 0.5);
  EXPECT_EQ(target_of(*rig.engine.tracks[0].effects, 1, P::Level), 1.0);
  EXPECT_EQ(target_of(*engine_master_effects(rig.engine), 1, P::Level), 2.0);
  // The level glides: the value has not jumped.
  EXPECT_EQ(rig.engine.tracks[1].effects->nodes[1].parameters[0].smoother.current, 1.0);
  EXPECT_EQ(text_of(apply_on_audio_thread(rig.engine, *controls)),
            "effect controls were already committed");
}

TEST(EffectControlBatch, PreflightRefusalsChangeNothing) {
  ControlledEngine rig = controlled_engine();
  // Its effects are identical to the first engine's, so nothing but the engine's identity can
  // cause the refusal.
  ControlledEngine other = controlled_engine();
  struct Case {
    const char* name;
    std::shared_ptr<EffectControls> controls;
    const char* expected;
  };
  // The control side did not validate this one.
  auto unvalidated = prepared(rig, {update(1, P::Level, 0.5)});
  auto content = std::make_shared<SharedEffectsSetupCopy>();
  content->setup = unvalidated->content->setup;
  content->updates = unvalidated->content->updates;
  // The NaN stands behind a valid master update. If values were checked while being applied, the
  // master level would already be 0.5 when the NaN is found; the checks below expect it to remain
  // 1.0.
  content->updates.push_back(update(1, P::Pan, NAN, Bus::Track, 0));
  unvalidated->content = content;
  fx::EffectsSetup fewer = master_and_tracks();
  // Removes track 1's bus. The update addresses the master, yet the whole topology has to match.
  fewer.buses.pop_back();
  fx::EffectsSetup regained = master_and_tracks();
  // Only the gain of the connection from node 1 to node 2 changes, from 1.0 to 0.5; nodes and
  // links stay the same. Connection gains therefore count as topology.
  regained.buses[0].graph.nodes[2].inputs[0].gain = 0.5;
  const Case cases[] = {
      {"another engine", prepared(other, {update(1, P::Level, 0.5)}),
       "effect controls belong to a different engine"},
      {"NaN not validated", unvalidated,
       "effect control value is outside its portable physical domain"},
      {"a bus missing from the snapshot", prepared(rig, {update(1, P::Level, 0.5)}, fewer),
       "effect controls require the same complete routing topology"},
      {"a connection gain changed", prepared(rig, {update(1, P::Level, 0.5)}, regained),
       "effect controls require the same complete routing topology"},
  };
  // The cases share one engine, which works because a refused batch leaves it as it was.
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(apply_on_audio_thread(rig.engine, *c.controls)), c.expected) << c.name;
    EXPECT_FALSE(c.controls->committed) << c.name;
    EXPECT_EQ(target_of(*engine_master_effects(rig.engine), 1, P::Level), 1.0) << c.name;
    EXPECT_EQ(target_of(*rig.engine.tracks[0].effects, 1, P::Level), 1.0) << c.name;
  }
}

TEST(EffectControlBatch, AnInstalledHandoffMakesEarlierBatchesStale) {
  ControlledEngine rig = controlled_engine();
  auto controls = prepared(rig, {update(1, P::Level, 0.5)});
  // The replacement has the same setup as the engine, so the topology still matches and the
  // generation alone makes the batch stale.
  auto replacement = prepare_effect_handoff_replacement(rig.handle, 1, master_and_tracks());
  ASSERT_TRUE(replacement.has_value());
  ASSERT_TRUE(effect_handoff_publish(rig.handle, std::move(*replacement)).accepted);
  // Takes the published replacement directly, without rendering a block, and moves the generation
  // from 0 to 1.
  ASSERT_TRUE(effect_handoff_take_lease(rig.engine).has_value());
  EXPECT_EQ(text_of(apply_on_audio_thread(rig.engine, *controls)),
            "effect control source generation 0 is stale; current is 1");
  // A batch prepared after the install carries generation 1 and is accepted.
  auto fresh = prepared(rig, {update(1, P::Level, 0.5)});
  EXPECT_EQ(text_of(apply_on_audio_thread(rig.engine, *fresh)), "ok");
}

TEST(EffectControlBatch, TheSharedCopyIsReservedExactly) {
  const fx::EffectsSetup setup = master_and_tracks();
  const std::vector<EffectControlUpdate> updates = {update(1, P::Level, 0.5)};
  auto size = shared_effects_setup_copy_size(setup, updates);
  ASSERT_TRUE(size.has_value());
  // The budget has room for exactly one copy, in bytes and in allocations. A size reported too
  // small would make the first reservation fail.
  auto budget = storage::new_synthesis_budget({size->bytes, size->allocations});
  auto copy = reserve_shared_effects_setup_copy(setup, updates, budget);
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ((*copy)->setup, setup);
  EXPECT_EQ((*copy)->reservation->size(), *size);
  // The first copy is still alive and holds the entire budget.
  EXPECT_FALSE(reserve_shared_effects_setup_copy(setup, updates, budget).has_value());
  // Dropping the last owner destroys the copy and returns its reservation, so the same request
  // succeeds again.
  copy->reset();
  EXPECT_TRUE(reserve_shared_effects_setup_copy(setup, updates, budget).has_value());
}

}  // namespace
}  // namespace veltrane::synth
