// The mirror a runtime republishes after every block, the snapshot taken
// from it, and the editor's private controls through the live bank.
#include "core/synth_host/runtime/live_mirror.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "core/synth/params/parameter_values.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using Update = PrivateControlUpdate;

// Slots can be empty, so each is tested before its target is looked at. The answer is empty when
// the registry has no parameter control.
std::optional<std::uint32_t> first_parameter_slot(const ControlRegistry& registry) {
  for (std::uint32_t slot = 0; slot < registry.slots.size(); ++slot) {
    const auto& control = registry.slots[slot];
    if (control && std::holds_alternative<Target::Parameter>(control->target.kind)) return slot;
  }
  return std::nullopt;
}

// The result points into the catalog passed in and is valid only as long as that catalog; it is
// null when no control targets a parameter.
const LiveControl* first_parameter_control(const LiveCatalog& catalog) {
  for (const LiveControl& control : catalog.controls) {
    if (std::holds_alternative<Target::Parameter>(control.target.kind)) return &control;
  }
  return nullptr;
}

Update attack(double ms) { return Update{Update::Global{GlobalControlId::Attack, ms}}; }

// The batch is sent with the owner's current authoring revision, so an error is about the updates
// or the binding and not about a stale revision. An empty text means the batch was admitted.
std::string_view admit_error(RuntimeFixture& f, std::vector<Update> updates) {
  auto admitted = private_control_batch_apply(f.owner(), f.owner().authoring(), updates);
  return admitted ? std::string_view() : admitted.error().invalid_text();
}

TEST(LiveMirrorSnapshot, CarriesHostAutomationIntoTheDocument) {
  RuntimeFixture fixture;
  const Session& session = fixture.renderer().session();
  const auto slot = first_parameter_slot(session.registry);
  ASSERT_TRUE(slot.has_value());
  const LiveControl& control = *registry_control_at(session.registry, *slot);
  // A value other than the slot's own: the slot's value sent back
  // unchanged leaves the document as it is.
  ASSERT_NE(session.slots[*slot].normalized, 0.375);
  FakeBlockInput input;
  input.queues = {{*slot, {{0, 0.375}}}};
  StereoBlock out(64);
  ASSERT_TRUE(render(fixture.renderer(), out, input));

  auto state = host_state_snapshot(fixture.owner());
  ASSERT_TRUE(state) << host_error_text(state.error());
  // Compared as bits, which is fair here because 0.375 is 3/8 and has an exact binary form.
  EXPECT_EQ(state->normalized_bits[*slot], std::bit_cast<std::uint64_t>(0.375));
  const auto& key = std::get<Target::Parameter>(control.target.kind).key;
  // The automated value must also arrive in the patch itself, so the control's key is followed to
  // its node and then to the stored parameter.
  const auto node = std::find_if(state->patch.nodes.begin(), state->patch.nodes.end(),
                                 [&](const auto& each) { return each.id == key.node; });
  ASSERT_NE(node, state->patch.nodes.end());
  const auto stored = synth::parameter_values_get(node->parameters, key.parameter);
  ASSERT_TRUE(stored.has_value());
  // The document stores this parameter in binary32, so the expected value is narrowed to float
  // first and widened again. Without that step the two could differ in the low digits.
  EXPECT_EQ(stored->widened(),
            static_cast<double>(static_cast<float>(live_control_plain_value(control, 0.375))));
}

TEST(LiveMirrorSnapshot, RetriesWhileAPublicationIsUnderWay) {
  RuntimeFixture fixture;
  LiveMirror& mirror = *fixture.owner().mirror();
  // Opens a publication and leaves it open, which on one thread stands in for an audio thread
  // caught in the middle of a block.
  live_mirror_publication_begin(mirror);
  // The retry limits make the call give up with an error. An unlimited wait would hang here, as
  // the publication is closed by this same thread further down.
  const auto busy = live_mirror_snapshot(mirror, SnapshotRetry{32, 32, 0});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().invalid_text(), "state is being processed; retry the snapshot");
  live_mirror_publication_end(mirror);
  const auto calm = live_mirror_snapshot(mirror);
  ASSERT_TRUE(calm);
  // One attempt is enough once the publication has ended, so the failed snapshot left nothing
  // behind that slows the next.
  EXPECT_EQ(calm->attempts, 1u);
}

TEST(LivePrivateControls, AdmissionRefusals) {
  RuntimeFixture free_controls(false);
  const LiveControl* parameter =
      first_parameter_control(free_controls.owner().mirror()->bank().catalog());
  ASSERT_NE(parameter, nullptr);
  const auto key = std::get<Target::Parameter>(parameter->target.kind).key;
  struct Case {
    const char* what;
    std::vector<Update> updates;
    std::string_view error;
  };
  // Some rows break two rules, and the expected text fixes which is reported. The 257 updates also
  // repeat one target, but size comes first. The binary32 and binary64 pair also holds an update
  // of the wrong width, as the fourth row shows, but the duplicate comes first.
  const Case cases[] = {
      {"257 updates", std::vector<Update>(257, attack(10.0)),
       "private control batch exceeds its bounded capacity"},
      {"binary32 and binary64 of one parameter",
       {Update{Update::Parameter{key, 1.0f}}, Update{Update::Parameter64{key, 1.0}}},
       "duplicate private control target"},
      {"a missing macro",
       {Update{Update::Macro{99, 0.5f}}},
       "private control references a missing target"},
      {"binary64 update of a binary32 parameter",
       {Update{Update::Parameter64{key, 1.0}}},
       "binary64 physical update requires a binary64 target law"},
      {"attack below its range", {attack(0.0)}, "invalid nominal private control value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(admit_error(free_controls, c.updates), c.error);
    // The rows share one runtime, so this also shows that no refused batch took a queue position
    // that the next row would inherit.
    EXPECT_EQ(free_controls.owner().mirror()->bank().private_position(), 0u);
  }

  RuntimeFixture bound(true);
  // The same attack update that a free runtime admits is refused once its controls are bound to
  // the host, so the binding alone decides.
  EXPECT_EQ(admit_error(bound, {attack(10.0)}), "host-bound controls require host gestures");
  EXPECT_FALSE(private_control_batch_apply(bound.owner(), AuthoringRevision{0, 1}, {}));
}

TEST(LivePrivateControls, GlobalUpdatesOfOneBlockCoalesceAndReachTheFence) {
  RuntimeFixture fixture(false);
  PrivateControlFence fence;
  // No block is rendered between the three batches, so all wait together at positions 1, 2 and 3,
  // and fence keeps the last.
  for (const double ms : {10.0, 20.0, 30.0}) {
    const std::vector<Update> one = {attack(ms)};
    auto admitted = private_control_batch_apply(fixture.owner(), fixture.owner().authoring(), one);
    ASSERT_TRUE(admitted) << host_error_text(admitted.error());
    fence = *admitted;
  }
  EXPECT_EQ(fence.through, 3u);
  const LiveControlBank& bank = fixture.owner().mirror()->bank();
  // Admission is not application: the bank has not yet applied position 3, so whoever waits on the
  // fence must go on waiting until a block has run.
  EXPECT_FALSE(private_control_fence_reached(
      fence, PrivateControlFence{bank.identity(), bank.applied_position()}));
  StereoBlock out(64);
  FakeBlockInput input;
  ASSERT_TRUE(render(fixture.renderer(), out, input));
  EXPECT_TRUE(private_control_fence_reached(
      fence, PrivateControlFence{bank.identity(), bank.applied_position()}));
  // The three updates share one target, and the latest, 30 ms, is what the block leaves in the
  // session.
  EXPECT_EQ(fixture.renderer().session().globals.voice.envelope.attack_ms, 30.0f);
  auto state = host_state_snapshot(fixture.owner());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->patch.voice.envelope.attack_ms, 30.0f);
  // Position 3 would satisfy the fence, but the revision does not match. Positions count only
  // within one session, so an equal number from another session must not pass.
  EXPECT_FALSE(private_control_fence_reached(
      fence, PrivateControlFence{SessionRevision{bank.identity().owner, 99}, 3}));
}

// Unbound parameter controls of a patch with many oscillators, each set to
// its current value.
std::vector<Update> many_parameter_updates(const LiveCatalog& catalog, std::size_t count) {
  std::vector<Update> updates;
  for (const LiveControl& control : catalog.controls) {
    // Stops at count, but returns fewer when the catalog runs out, so the caller has to check the
    // size.
    if (updates.size() == count) break;
    if (const auto* target = std::get_if<Target::Parameter>(&control.target.kind)) {
      updates.push_back(
          Update{Update::Parameter{target->key, static_cast<float>(control.current_value)}});
    }
  }
  return updates;
}

TEST(LivePrivateControls, QueueTakesWholeBatchesUpToItsCapacity) {
  synth::Patch patch = runtime_test::sine_patch();
  // Adds 78 oscillators, ids 2 to 79, so that the catalog has at least 300 different parameters.
  // Different ones are needed because a batch may not name a target twice.
  for (synth::NodeId id = 2; id < 80; ++id) {
    synth::NodeSpec oscillator;
    oscillator.id = id;
    oscillator.kind = synth::NodeKind{synth::NodeKind::Oscillator{synth::Waveform::Saw}};
    patch.nodes.push_back(std::move(oscillator));
  }
  auto validated = initial_host_state_with_default_effects(patch, testing::explicit_of({}));
  ASSERT_TRUE(validated) << host_error_text(validated.error());
  auto budget = runtime_test::test_budget();
  auto started =
      host_runtime_new(runtime_test::prepare(validated->state, budget), 2048, 48000.0, budget);
  ASSERT_TRUE(started) << host_error_text(started.error());
  RuntimeOwner& owner = started->owner;
  const LiveCatalog& catalog = owner.mirror()->bank().catalog();
  const std::vector<Update> updates = many_parameter_updates(catalog, 300);
  ASSERT_EQ(updates.size(), 300u);
  // Hands out a window of updates without copying; from + count must stay within the 300 entries.
  const auto batch = [&](std::size_t from, std::size_t count) {
    return private_control_batch_apply(owner, owner.authoring(),
                                       std::span<const Update>(updates.data() + from, count));
  };

  auto full = batch(0, 256);
  ASSERT_TRUE(full) << host_error_text(full.error());
  EXPECT_EQ(full->through, 256u);
  StereoBlock out(64);
  FakeBlockInput input;
  ASSERT_TRUE(render(started->renderer, out, input));
  // A single block applies the whole full queue, which empties it for the second half of the test.
  EXPECT_EQ(owner.mirror()->bank().applied_position(), 256u);

  // Positions run on from 256 to 456, with 200 updates now waiting. Another 100 would make 300 and
  // does not fit.
  ASSERT_TRUE(batch(0, 200));
  const auto refused = batch(200, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().invalid_text(), "private control queue is full");
  // Still 456: the refused batch was not taken in part, though some of its updates would have
  // fitted.
  EXPECT_EQ(owner.mirror()->bank().private_position(), 456u);
  // 200 + 56 = 256 waiting updates, the number the first batch showed to fit, so the remaining
  // room can be used to the last place.
  auto rest = batch(200, 56);
  ASSERT_TRUE(rest) << host_error_text(rest.error());
  EXPECT_EQ(rest->through, 512u);
}

}  // namespace
}  // namespace veltrane::synth_host
