// The reset epoch's end, and retired sessions freed only when the control
// side collects them.
#include <gtest/gtest.h>

#include <limits>

#include "core/synth_host/runtime/host_runtime.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth_host/runtime_fixture.hpp"

namespace veltrane::synth_host {
namespace {

using runtime_test::render;
using runtime_test::RuntimeFixture;
using runtime_test::StereoBlock;
using test::FakeBlockInput;
using veltrane::test::RealTimeScope;

TEST(HostSessionTail, ResetEpochEndsAtAllOnes) {
  RuntimeFixture f;
  constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
  // The epoch counts up by one and does not wrap: after all ones it becomes empty, and a further
  // reset leaves it empty. Wrapping to 0 would make a new epoch look like an old one.
  const struct {
    std::optional<std::uint64_t> before, after;
  } cases[] = {
      {0, 1}, {kAllOnes - 1, kAllOnes}, {kAllOnes, std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    // The starting value is set directly because nobody can reach the end of 64 bits by resetting.
    renderer_reset_epoch_set_for_testing(f.renderer(), c.before);
    {
      RealTimeScope real_time;
      renderer_reset(f.renderer());
    }
    EXPECT_EQ(f.renderer().reset_epoch(), c.after);
  }
}

TEST(HostSessionTail, RetiredSessionsDieOnTheControlSide) {
  RuntimeFixture f;
  const auto retained = [&] { return f.budget->retained().bytes; };
  // A session of another document holds a program of its own.
  auto other = runtime_test::prepare(runtime_test::sine_state(false), f.budget);
  ASSERT_TRUE(host_session_replace(f.owner(), other, 2048, 48000.0));
  // Drops the test's own hold on the prepared state, so the bytes still counted belong to the
  // runtime's sessions.
  other = PreparedHostState{};
  const std::uint64_t two_programs = retained();
  ASSERT_GT(two_programs, 0u);
  StereoBlock out(64);
  FakeBlockInput input;
  {
    RealTimeScope real_time;
    ASSERT_TRUE(render(f.renderer(), out, input));
  }
  EXPECT_EQ(retained(), two_programs) << "the retired session still lives in its slot";
  // Rendering only swapped the sessions, which is why the bytes had not changed. This call on the
  // owner frees the old one.
  EXPECT_EQ(collect_retired(f.owner()), 1u);
  EXPECT_LT(retained(), two_programs);
}

}  // namespace
}  // namespace veltrane::synth_host
