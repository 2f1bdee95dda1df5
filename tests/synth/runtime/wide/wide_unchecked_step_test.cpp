// The wide epoch's unchecked node step against its checked one, which runs
// every adapted kernel through the binary32 dispatch with all its checks:
// the same outputs and the same signal slots, bit for bit, for a program
// holding every kind (native and adapted), and no allocation or lock.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <variant>

#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/every_kind_patches.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

TEST(WideUncheckedStep, EveryKindStepsAsTheCheckedDispatch) {
  test::VoiceFixture f(test::every_kind_program(/*wide=*/true, /*mono=*/false, /*timed=*/false));
  ModularVoice fast = f.voice();
  ModularVoice checked = f.voice();
  ASSERT_NE(fast.wide, nullptr);
  start_voice_note(fast, 57, 0.0f, 0.9f);
  start_voice_note(checked, 57, 0.0f, 0.9f);
  for (int epoch = 0; epoch < 3000; ++epoch) {
    if (epoch == 2000) {
      release_voice(fast);
      release_voice(checked);
    }
    const WideEpochResult got = [&] {
      veltrane::test::RealTimeScope scope;
      return wide_epoch(fast, nullptr);
    }();
    const WideEpochResult expected = wide_epoch_checked(checked, nullptr);
    const auto* a = std::get_if<WideEpochResult::Rendered>(&got.outcome);
    const auto* b = std::get_if<WideEpochResult::Rendered>(&expected.outcome);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr) << "epoch " << epoch;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a->left), std::bit_cast<std::uint32_t>(b->left))
        << "epoch " << epoch;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(a->right), std::bit_cast<std::uint32_t>(b->right))
        << "epoch " << epoch;
    for (std::size_t s = 0; s < fast.wide->slots.size(); ++s) {
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fast.wide->slots[s]),
                std::bit_cast<std::uint64_t>(checked.wide->slots[s]))
          << "epoch " << epoch << " slot " << s;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
