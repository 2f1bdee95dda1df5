// A modular host with staged storage as one track of the engine's staged
// loop, beside a fake source that faults.
#include <gtest/gtest.h>

#include <vector>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/render/mix_tracks.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/engine_test_support.hpp"
#include "tests/synth/instruments/host/fixture_patches.hpp"

namespace veltrane::synth {
namespace {

// Builds a host on the fixture patch with keys 60 and 64 already held. Two calls give hosts in the
// same state, so one can serve as the untouched twin of the other. On failure it records a test
// failure and returns null, which the caller has to check.
std::unique_ptr<ModularHostInstrument> staged_track_host() {
  auto program = compile_patch(test::fixture_patch());
  if (!program) {
    ADD_FAILURE() << "fixture does not compile";
    return nullptr;
  }
  const auto budget = storage::new_synthesis_budget({1ull << 32, 1 << 20});
  auto host = build_modular_host_within_budget(std::move(*program), 48000.0f, 4, budget, true);
  if (!host) {
    ADD_FAILURE() << "host not built";
    return nullptr;
  }
  (*host)->note_on(60, 0.0f, 0.8f);
  (*host)->note_on(64, 0.0f, 0.7f);
  return std::move(*host);
}

std::vector<float> staged_track_plain(ModularHostInstrument& host, std::size_t frames) {
  std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
  host.render(left, right);
  return left;
}

TEST(StagedHostTrack, AFaultInAnotherTrackLeavesTheHostAtItsLastGoodFrame) {
  auto host = staged_track_host();
  auto reference = staged_track_host();
  ASSERT_TRUE(host && reference);
  // Taken before the host is moved into the engine's spec below: the move passes on ownership, not
  // the object, so the pointer stays good while the engine lives.
  ModularHostInstrument* played = host.get();
  veltrane::test::FakeSourceConfig faulting = engine_test::constant_source(0.5f);
  faulting.staged = true;
  // Inside the 64 frames probed below, so the segment is cut in its middle and not at either end.
  faulting.staged_fault_frame = 10;
  auto fake = engine_test::make_fake_engine(
      {engine_test::constant_source(), faulting},
      [&](EngineSpec& spec) { spec.tracks[0].instrument.instrument = std::move(host); });
  ASSERT_NE(fake.engine.tracks[0].source->staged_renderer(), nullptr);
  RenderWork work;
  StagedProbe probe;
  {
    veltrane::test::RealTimeScope real_time;
    probe = probe_staged_segment(fake.engine, 64, fake.engine.musical_clock, work);
    EXPECT_EQ(real_time.violations(), 0u);
  }
  EXPECT_EQ(probe.frames, 10u);
  ASSERT_TRUE(probe.fault.has_value());
  EXPECT_EQ(probe.track, 1u);

  // Frames 0 to 9 are kept, and the voices are as a plain render of ten
  // frames leaves them.
  const StagedOutput prefix = played->staged_renderer()->staged_output();
  const std::vector<float> expected = staged_track_plain(*reference, 10);
  EXPECT_EQ(std::vector<float>(prefix.left.begin(), prefix.left.end()), expected);
  // Two silent hosts would also compare equal, so the twin's ten frames must hold sound.
  EXPECT_NE(expected, std::vector<float>(10, 0.0f));
  // Both hosts now stand at frame 10. Comparing 512 more frames shows that the cut segment left no
  // trace in the voices, which the ten kept frames alone can't show.
  EXPECT_EQ(staged_track_plain(*played, 512), staged_track_plain(*reference, 512));
}

}  // namespace
}  // namespace veltrane::synth
