// The resolved wide pass against the node-by-node wide epoch: for the
// every-kind wide program (native and adapted kernels) and the factory's
// first sound (binary64 signals, four times oversampled), the same outputs
// and the same signal slots bit for bit, epoch by epoch and block by block,
// the resolved side inside the real-time scope (no allocation, no lock).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/runtime/wide/wide_epoch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/every_kind_patches.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

struct WidePassCase {
  std::string name;
  Patch patch;
};

std::array<WidePassCase, 2> wide_pass_cases() {
  return {
      WidePassCase{"every kind", test::every_kind_program(/*wide=*/true, false, false)},
      WidePassCase{"factory first sound", sound::build_factory_sound_document(4, std::nullopt)}};
}

void expect_same_slots(const ModularVoice& got, const ModularVoice& expected,
                       const std::string& where) {
  for (std::size_t s = 0; s < got.wide->slots.size(); ++s) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got.wide->slots[s]),
              std::bit_cast<std::uint64_t>(expected.wide->slots[s]))
        << where << " slot " << s;
  }
}

// The detected level runs the pass built for FMA where the processor has
// it; the baseline level runs the other form.
std::array<cpu::VectorLevel, 2> wide_pass_levels() {
  return {cpu::detected_vector_level(), cpu::VectorLevel::Scalar};
}

TEST(WideResolvedPass, StepsAsTheNodeByNodeEpoch) {
  for (const auto& [level, c] : [] {
         std::vector<std::pair<cpu::VectorLevel, WidePassCase>> all;
         for (const cpu::VectorLevel level : wide_pass_levels()) {
           for (WidePassCase& c : wide_pass_cases()) all.emplace_back(level, std::move(c));
         }
         return all;
       }()) {
    SCOPED_TRACE(c.name + " at " + cpu::vector_level_name(level));
    cpu::ScopedVectorLevelLimit limit(level);
    test::VoiceFixture f(c.patch);
    ModularVoice fast = f.voice();
    ModularVoice plain = f.voice();
    ModularVoice checked = f.voice();
    ASSERT_NE(fast.wide, nullptr);
    ASSERT_FALSE(fast.wide->history.has_value());
    for (ModularVoice* v : {&fast, &plain, &checked}) start_voice_note(*v, 57, 0.0f, 0.9f);
    // Resolved again for each block of 256 epochs, as a render resolves it.
    auto pass = std::make_unique<WidePass>();
    for (int epoch = 0; epoch < 4096; ++epoch) {
      if (epoch == 2500) {
        for (ModularVoice* v : {&fast, &plain, &checked}) release_voice(*v);
      }
      const WideEpochResult got = [&] {
        veltrane::test::RealTimeScope scope;
        if (epoch % 256 == 0) {
          EXPECT_TRUE(resolve_wide_pass(fast, *pass));
        }
        return wide_epoch_resolved(fast, *pass);
      }();
      const WideEpochResult unchecked = wide_epoch(plain, nullptr);
      const WideEpochResult expected = wide_epoch_checked(checked, nullptr);
      const auto* a = std::get_if<WideEpochResult::Rendered>(&got.outcome);
      const auto* u = std::get_if<WideEpochResult::Rendered>(&unchecked.outcome);
      const auto* b = std::get_if<WideEpochResult::Rendered>(&expected.outcome);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(u, nullptr);
      ASSERT_NE(b, nullptr) << "epoch " << epoch;
      for (const auto* other : {u, b}) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a->left), std::bit_cast<std::uint32_t>(other->left))
            << "epoch " << epoch;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(a->right),
                  std::bit_cast<std::uint32_t>(other->right))
            << "epoch " << epoch;
      }
      const std::string where = "epoch " + std::to_string(epoch);
      expect_same_slots(fast, plain, where);
      expect_same_slots(fast, checked, where);
      if (HasFatalFailure()) return;
    }
  }
}

// The block render, which resolves the pass for each block, against the
// checked frame step, frame by frame through a release and the tail.
TEST(WideResolvedPass, BlockRendersAsTheCheckedFrameStep) {
  for (const WidePassCase& c : wide_pass_cases()) {
    SCOPED_TRACE(c.name);
    test::VoiceFixture f(c.patch);
    ModularVoice fast = f.voice();
    ModularVoice checked = f.voice();
    start_voice_note(fast, 62, 0.0f, 0.8f);
    start_voice_note(checked, 62, 0.0f, 0.8f);
    std::array<float, 200> left{};
    std::array<float, 200> right{};
    for (int block = 0; block < 40; ++block) {
      if (block == 12) {
        release_voice(fast);
        release_voice(checked);
      }
      const std::size_t produced = [&] {
        veltrane::test::RealTimeScope scope;
        return render_voice_block(fast, left, right);
      }();
      for (std::size_t i = 0; i < left.size(); ++i) {
        float l = 0.0f;
        float r = 0.0f;
        const VoiceStepResult step = modular_graph_render_step(checked, l, r, nullptr);
        const auto* rendered = std::get_if<VoiceStepResult::Rendered>(&step.outcome);
        ASSERT_NE(rendered, nullptr) << "block " << block << " frame " << i;
        if (!rendered->rendered) {
          ASSERT_EQ(produced, i) << "block " << block;
          break;
        }
        ASSERT_LT(i, produced) << "block " << block;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(l))
            << "block " << block << " frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(r))
            << "block " << block << " frame " << i;
      }
      expect_same_slots(fast, checked, "block " + std::to_string(block));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
