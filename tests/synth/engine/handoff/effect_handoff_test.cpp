/*
 * Replaces an engine's audio effects while it renders, and checks each stage of the handover. A
 * replacement is prepared against a handle, published as pending, installed when the engine takes
 * a lease, and handed back to its owner by collection. The handle and the engine share a stream
 * whose generation goes up by one per install, so the tests read it to tell whether an install
 * took place. The handoff has to be enabled before the first block is rendered, and lease slots
 * become free again only through collection.
 */
#include "core/synth/engine/handoff/effect_handoff.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// Enabling after a render and enabling a second time are both refused with this same message.
constexpr const char* kTooLate =
    "invalid effect graph: effect handoff must be enabled before rendering";

// Zero slots asks for the default, which the slot count test pins at 8.
SynthEngine enabled_engine(std::uint64_t slots = 0) {
  auto enabled = engine_enable_effect_handoff(engine_control_build(48000.0f, EngineSpec{}), slots);
  EXPECT_TRUE(enabled.has_value());
  return std::move(*enabled);
}

// The replacement is tied to the stream of the handle it was prepared with. Publishing it through
// another engine's handle is accepted, but the lease then ends in WrongStream.
std::unique_ptr<EffectReplacement> prepared(const EffectHandoffHandle& handle,
                                            std::uint64_t request) {
  auto replacement = prepare_effect_handoff_replacement(handle, request, fx::EffectsSetup{});
  EXPECT_TRUE(replacement.has_value());
  return std::move(*replacement);
}

// Takes ownership of what the engine has finished with since the last call, installed or refused.
// A replacement that is still waiting for its lease is not among them. Collecting also gives the
// lease slots back, so a test that needs a full set of slots must not call this early.
std::vector<std::unique_ptr<EffectReplacement>> collect(EffectHandoffHandle& handle) {
  std::vector<std::unique_ptr<EffectReplacement>> collected;
  effect_handoff_collect(
      handle, [&](std::unique_ptr<EffectReplacement> r) { collected.push_back(std::move(r)); });
  return collected;
}

// The engine is moved into the call, so a refusal has to carry it back in the error or the caller
// would lose it. The late engine returns without a handoff, while the one enabled twice still has
// its first.
TEST(EffectHandoff, EnablingAfterRenderingOrTwiceIsRefusedAndHandsTheEngineBack) {
  SynthEngine rendered = engine_control_build(48000.0f, EngineSpec{});
  // A block of empty spans is enough to count as rendering and to set rendering_started.
  ASSERT_TRUE(render_block(rendered, {}, {}, {}).has_value());
  auto late = engine_enable_effect_handoff(std::move(rendered), 4);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(late.error().error), kTooLate);
  EXPECT_TRUE(late.error().engine.rendering_started);
  EXPECT_EQ(late.error().engine.handoff, nullptr);

  auto twice = engine_enable_effect_handoff(enabled_engine(), 4);
  ASSERT_FALSE(twice.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(twice.error().error), kTooLate);
  EXPECT_NE(twice.error().engine.handoff, nullptr);
}

// Zero selects 8 slots and other requests are capped at 64: 1 stays 1, 65 becomes 64, and so does
// the largest 64-bit value.
TEST(EffectHandoff, LeaseSlotCountFollowsTheRequest) {
  struct Case {
    std::uint64_t requested;
    std::size_t slots;
  };
  for (const Case c : {Case{0, 8}, Case{1, 1}, Case{64, 64}, Case{65, 64}, Case{~0ull, 64}}) {
    SCOPED_TRACE(c.requested);
    SynthEngine engine = enabled_engine(c.requested);
    EXPECT_EQ(engine_effect_handoff_handle(engine)->producer->slot_count(), c.slots);
  }
  // An engine that never enabled the handoff yields an empty handle.
  EXPECT_FALSE(engine_effect_handoff_handle(engine_control_build(48000.0f, EngineSpec{})));
}

// Only one replacement can be pending. Publishing request 12 pushes out request 11, which is
// reported as never decided and with installed generation 0, and the single install that follows
// takes the generation from 0 to 1.
TEST(EffectHandoff, TwoPublishesBeforeABlockInstallOnlyTheSecond) {
  SynthEngine engine = enabled_engine();
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  EffectPublication first = effect_handoff_publish(handle, prepared(handle, 11));
  ASSERT_TRUE(first.accepted);
  EXPECT_FALSE(first.superseded.has_value());
  EffectPublication second = effect_handoff_publish(handle, prepared(handle, 12));
  ASSERT_TRUE(second.accepted);
  EXPECT_EQ(second.superseded,
            (SupersededEffectReplacement{EffectReplacementStatus::Pending,
                                         EffectReplacementOutcome::Undecided, 0, 11}));

  // Declared outside the scope so that the checks, and the collection that grows a vector, run
  // after the real-time section has ended.
  std::optional<EffectHandoffSummary> summary;
  {
    veltrane::test::RealTimeScope real_time;
    summary = effect_handoff_take_lease(engine);
  }
  ASSERT_TRUE(summary.has_value());
  // These replacements were prepared without a session binding, so there is no session to report.
  EXPECT_FALSE(summary->session.has_value());
  EXPECT_EQ(handle.stream->generation.load(), 1u);
  auto collected = collect(handle);
  ASSERT_EQ(collected.size(), 1u);
  EXPECT_EQ(collected[0]->request, 12u);
  EXPECT_EQ(collected[0]->status, EffectReplacementStatus::Installed);
  EXPECT_EQ(collected[0]->installed_generation, 1u);
  // With nothing pending a lease returns no summary, which is the normal case for a block.
  EXPECT_FALSE(effect_handoff_take_lease(engine).has_value());
}

// Publishing does not look for either problem, so both replacements are accepted and the refusal
// comes at the lease. The lease then returns nothing, the generation keeps its value, and the
// replacement reaches the collector still marked Pending, with the outcome giving the reason.
TEST(EffectHandoff, RefusalsComeBackWithTheirOutcomeAndLeaveTheGeneration) {
  struct Case {
    const char* name;
    bool foreign;
    bool exhausted;
    EffectReplacementOutcome outcome;
  };
  for (const Case& c :
       {Case{"another engine's stream", true, false, EffectReplacementOutcome::WrongStream},
        Case{"generation exhausted", false, true, EffectReplacementOutcome::GenerationExhausted}}) {
    SCOPED_TRACE(c.name);
    SynthEngine engine = enabled_engine();
    SynthEngine other = enabled_engine();
    EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
    EffectHandoffHandle other_handle = *engine_effect_handoff_handle(other);
    auto replacement = prepared(c.foreign ? other_handle : handle, 3);
    const std::uint64_t start = c.exhausted ? kEffectGenerationExhausted : 0;
    // The generation is set only after the replacement was prepared, because preparation itself
    // refuses an exhausted generation.
    handle.stream->generation.store(start);
    ASSERT_TRUE(effect_handoff_publish(handle, std::move(replacement)).accepted);
    EXPECT_FALSE(effect_handoff_take_lease(engine).has_value());
    EXPECT_EQ(handle.stream->generation.load(), start);
    auto collected = collect(handle);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0]->status, EffectReplacementStatus::Pending);
    EXPECT_EQ(collected[0]->outcome, c.outcome);
  }
}

TEST(EffectHandoff, PreparationRefusesAnExhaustedGeneration) {
  SynthEngine engine = enabled_engine();
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  handle.stream->generation.store(kEffectGenerationExhausted);
  auto exhausted = prepare_effect_handoff_replacement(handle, 0, fx::EffectsSetup{});
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(exhausted.error()),
            "invalid effect graph: effect generation identities exhausted");
}

// Each install holds a slot until it is collected. With two slots, requests 0 and 1 fill them and
// bring the generation to 2. Request 9 is accepted but its lease returns nothing and it stays
// pending. Collecting returns the first two and frees their slots, so the next lease installs
// request 9 as generation 3 without a second publish.
TEST(EffectHandoff, WithEveryLeaseSlotAwaitingCollectionTheReplacementStaysPending) {
  SynthEngine engine = enabled_engine(2);
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  for (std::uint64_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(effect_handoff_publish(handle, prepared(handle, i)).accepted);
    ASSERT_TRUE(effect_handoff_take_lease(engine).has_value());
  }
  ASSERT_TRUE(effect_handoff_publish(handle, prepared(handle, 9)).accepted);
  EXPECT_FALSE(effect_handoff_take_lease(engine).has_value());
  EXPECT_EQ(handle.stream->generation.load(), 2u);
  EXPECT_EQ(collect(handle).size(), 2u);
  ASSERT_TRUE(effect_handoff_take_lease(engine).has_value());
  EXPECT_EQ(handle.stream->generation.load(), 3u);
  auto last = collect(handle);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0]->request, 9u);
}

TEST(EffectHandoff, ASessionBindingIsMarkedInstalledAndReported) {
  SynthEngine engine = enabled_engine();
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  auto replacement = prepared(handle, 1);
  auto binding = std::make_shared<EffectSessionBinding>();
  // The largest value is 15 * 7 = 105, so the bytes fit and are all different, and a reordered or
  // shortened identity would not compare equal.
  for (std::uint8_t i = 0; i < 16; ++i) binding->identity[i] = static_cast<std::uint8_t>(i * 7);
  // The test keeps its own share of the binding, since the replacement moves away on publishing
  // and the installed flag is read afterwards.
  replacement->session_binding = binding;
  ASSERT_TRUE(effect_handoff_publish(handle, std::move(replacement)).accepted);
  std::optional<EffectHandoffSummary> summary = effect_handoff_take_lease(engine);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->session, std::optional<SessionIdentity>(binding->identity));
  EXPECT_TRUE(binding->installed.load());
}

// Each call creates a binding with its own identity, even for equal setups on the same handle. The
// installed flag stays false through preparation and turns true at the lease, whose summary names
// the same identity.
TEST(EffectHandoff, ASessionReplacementCarriesAFreshBindingUntilInstalled) {
  SynthEngine engine = enabled_engine();
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  auto first = prepare_effect_replacement_for_session(handle, 1, fx::EffectsSetup{});
  auto second = prepare_effect_replacement_for_session(handle, 2, fx::EffectsSetup{});
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Copied before the replacement is moved into the publish call, after which it can no longer be
  // reached through second.
  const std::shared_ptr<EffectSessionBinding> binding = (*second)->session_binding;
  ASSERT_NE(binding, nullptr);
  ASSERT_NE((*first)->session_binding, nullptr);
  EXPECT_NE((*first)->session_binding->identity, binding->identity);
  EXPECT_FALSE(binding->installed.load());
  ASSERT_TRUE(effect_handoff_publish(handle, std::move(*second)).accepted);
  std::optional<EffectHandoffSummary> summary = effect_handoff_take_lease(engine);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->session, std::optional<SessionIdentity>(binding->identity));
  EXPECT_TRUE(binding->installed.load());
}

// A setup with a bus for track 3 is refused when 2 is passed as the second argument, while the
// empty setup passes with the same 2 and gets an identity.
TEST(EffectHandoff, ABindingNeedsASetupThatPrepares) {
  fx::EffectsSetup beyond;
  beyond.buses.push_back({fx::EffectBus::track_bus(3), fx::EffectDocument{}});
  auto refused = bind_session_effect_graph(48000.0f, 2, beyond);
  EXPECT_FALSE(refused.has_value());
  auto plain = bind_session_effect_graph(48000.0f, 2, fx::EffectsSetup{});
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE((*plain)->identity, SessionIdentity{});
}

// Serviced tells render_block that the lease for this block has been dealt with. The first block
// therefore leaves the pending replacement alone, keeping the generation at 0, and puts the state
// back to Enabled. The second block takes the lease and the generation becomes 1.
TEST(EffectHandoff, TheRenderLoopSkipsOneLeaseAfterTheRendererServicedIt) {
  SynthEngine engine = enabled_engine();
  EffectHandoffHandle handle = *engine_effect_handoff_handle(engine);
  ASSERT_TRUE(effect_handoff_publish(handle, prepared(handle, 1)).accepted);
  engine.handoff->state = EffectHandoffState::Serviced;
  ASSERT_TRUE(render_block(engine, {}, {}, {}).has_value());
  EXPECT_EQ(handle.stream->generation.load(), 0u);
  EXPECT_EQ(engine.handoff->state, EffectHandoffState::Enabled);
  ASSERT_TRUE(render_block(engine, {}, {}, {}).has_value());
  EXPECT_EQ(handle.stream->generation.load(), 1u);
}

// A handle may outlive its engine. After the engine is gone, preparing fails with the closed
// session message, and publishing a replacement that was prepared in time is refused.
TEST(EffectHandoff, ADroppedEngineClosesTheHandoff) {
  std::optional<EffectHandoffHandle> handle;
  std::unique_ptr<EffectReplacement> replacement;
  {
    SynthEngine engine = enabled_engine();
    handle = engine_effect_handoff_handle(engine);
    replacement = prepared(*handle, 5);
  }
  auto late = prepare_effect_handoff_replacement(*handle, 6, fx::EffectsSetup{});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(fx::fmt_effect_graph_error(late.error()),
            "invalid effect graph: audio effects session has closed");
  // The address is noted before the move so the test can show that the refusal returns the very
  // same object and that ownership goes back to the caller.
  const EffectReplacement* offered = replacement.get();
  EffectPublication published = effect_handoff_publish(*handle, std::move(replacement));
  EXPECT_FALSE(published.accepted);
  EXPECT_EQ(published.refused.get(), offered);
}

}  // namespace
}  // namespace veltrane::synth
