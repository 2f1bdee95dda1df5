// An oversampled voice rendered a block at a time, written and added,
// against the same voice stepped frame by frame: the same bytes in both
// channels, with notes released and stopped (a fade that resets the voice)
// inside blocks, for binary32 and binary64 voices at two and four times
// the output rate; the block side inside the real-time scope.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/presets/voicing_presets.hpp"
#include "core/synth/runtime/modular_voice.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

struct OversampledCase {
  std::string name;
  Patch patch;
};

// Only the warm poly patch has its quality set here; the other two keep whatever their builders
// give them.
std::vector<OversampledCase> oversampled_cases() {
  Patch twice = build_preset_modular_warm_poly();
  twice.quality = RenderQuality::X2;
  std::vector<OversampledCase> cases;
  cases.push_back({"spectral voice, four times", build_preset_modular_spectral_voice()});
  cases.push_back({"warm poly, twice", twice});
  cases.push_back(
      {"factory first sound, binary64", sound::build_factory_sound_document(4, std::nullopt)});
  return cases;
}

// Comparing bit patterns is stricter than float equality: 0.0f and -0.0f compare equal as floats
// but differ here, and a NaN can match itself.
std::uint32_t oversampled_bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(OversampledBlock, BlocksRenderAsTheFrameStep) {
  // Block 7 begins at frame 700, so both voices get the release or stop after exactly 700 frames.
  constexpr std::size_t kBlock = 100;
  for (const OversampledCase& c : oversampled_cases()) {
    for (const bool add : {false, true}) {
      for (const bool stops : {false, true}) {
        SCOPED_TRACE(c.name + (add ? ", added" : ", written") +
                     (stops ? ", stopped" : ", released"));
        test::VoiceFixture f(c.patch);
        ModularVoice block = f.voice();
        ModularVoice stepped = f.voice();
        start_voice_note(block, 57, 0.0f, 0.7f);
        start_voice_note(stepped, 57, 0.0f, 0.7f);
        std::array<float, kBlock> left{};
        std::array<float, kBlock> right{};
        bool ended = false;
        // The cap of 400 blocks, 40,000 frames, keeps a voice that never falls silent from looping
        // forever; the check on `ended` then fails.
        for (int b = 0; b < 400 && !ended; ++b) {
          if (b == 7) {
            if (stops) {
              block.stop();
              stepped.stop();
            } else {
              release_voice(block);
              release_voice(stepped);
            }
          }
          // When adding, the base cycles through about -0.1, 0.025 and 0.15, so the mix meets
          // different existing content. When writing, 3.0 is a marker that would show up in any
          // frame left unwritten. The right channel gets the opposite sign, so swapped channels
          // cannot pass.
          const float base = add ? 0.125f * static_cast<float>(b % 3) - 0.1f : 3.0f;
          left.fill(base);
          right.fill(-base);
          // The lambda ends the real-time scope as soon as the block is rendered, keeping the
          // frame steps and the assertions, which may allocate, outside it.
          const std::size_t produced = [&] {
            veltrane::test::RealTimeScope scope;
            return add ? mix_voice_block(block, left, right)
                       : render_voice_block(block, left, right);
          }();
          for (std::size_t i = 0; i < kBlock; ++i) {
            float l = 0.0f;
            float r = 0.0f;
            const VoiceStepResult step = modular_graph_render_step(stepped, l, r, nullptr);
            const auto* rendered = std::get_if<VoiceStepResult::Rendered>(&step.outcome);
            ASSERT_NE(rendered, nullptr) << "block " << b << " frame " << i;
            if (!rendered->rendered) {
              // The first frame the stepped voice declines must be the block's frame count. If it
              // renders frames 0 to 36 and declines 37, `produced` must be 37; an end exactly on a
              // block boundary gives 0 in the next block.
              ASSERT_EQ(produced, i) << "block " << b;
              ended = true;
              break;
            }
            ASSERT_LT(i, produced) << "block " << b;
            // The expected sum is one float addition per channel onto the base, since a different
            // grouping of additions could round differently and break the bit match.
            const float want_left = add ? base + l : l;
            const float want_right = add ? -base + r : r;
            ASSERT_EQ(oversampled_bits(left[i]), oversampled_bits(want_left))
                << "block " << b << " frame " << i;
            ASSERT_EQ(oversampled_bits(right[i]), oversampled_bits(want_right))
                << "block " << b << " frame " << i;
          }
          // Frames after the voice's end keep the fill value in both modes: a written block is not
          // padded with zeros.
          for (std::size_t i = produced; i < kBlock; ++i) {
            ASSERT_EQ(oversampled_bits(left[i]), oversampled_bits(base)) << "block " << b;
          }
        }
        EXPECT_TRUE(ended);
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
