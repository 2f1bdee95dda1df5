/*
 * Saves a voice pool's state into a second pool of the same shape, its twin, and restores it so
 * that rendering can be repeated from the saved point. The save fills in one flag per voice
 * telling whether it was sounding, and the restore is given those same flags, so the two calls
 * form a pair around the render to be undone. Both run inside a real-time scope that must count no
 * violations. Pools that do not match make the calls throw an internal error.
 */
#include "core/synth/runtime/staged/frame_checkpoint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/runtime/voice_test_programs.hpp"

namespace veltrane::synth {
namespace {

// Voices of pools built from one fixture share its resources, which a twin needs in order to
// accept a sounding voice.
ModularVoicePool frame_pool_of(const test::VoiceFixture& fixture, std::uint64_t count) {
  std::vector<ModularVoice> voices;
  for (std::uint64_t i = 0; i < count; ++i) voices.push_back(fixture.voice(i));
  return ModularVoicePool(std::move(voices), false);
}

// Each call moves the pool on by 64 frames, so two calls in a row return different stretches of
// the sound unless the state is put back between them.
std::array<float, 64> frame_pool_render(ModularVoicePool& pool) {
  std::array<float, 64> left{}, right{};
  pool.render_voices(left, right);
  return left;
}

TEST(FrameTwin, AnAllSilentPoolSavesOnlyClocksAndOnlyWhenAsked) {
  test::VoiceFixture f(test::counter_patch(0.5f));
  ModularVoicePool host = frame_pool_of(f, 3);
  // Distinct clocks, 1000, 1001 and 1002, show that each voice's clock reaches the twin voice of
  // the same index.
  for (std::size_t i = 0; i < 3; ++i) host.voices()[i].clock.frames = 1000 + i;
  for (const bool copy_clocks : {false, true}) {
    ModularVoicePool twin = frame_pool_of(f, 3);
    // A marker that a copy of the silent host voice would overwrite.
    for (ModularVoice& voice : twin.voices()) voice.note = 12.5f;
    FrameSoundingFlags flags;
    // Starting from true proves that the save clears the flags of silent voices instead of leaving
    // them untouched.
    flags.fill(true);
    {
      veltrane::test::RealTimeScope real_time;
      save_frame_twin(host, twin, flags, copy_clocks);
      EXPECT_EQ(real_time.violations(), 0u);
    }
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_FALSE(flags[i]);
      const auto expected = copy_clocks ? 1000 + i : 0;
      EXPECT_EQ(twin.voices()[i].clock.frames, expected) << "copy clocks " << copy_clocks;
      EXPECT_EQ(twin.voices()[i].note, 12.5f) << "a silent voice keeps the rest of its twin";
    }
  }
}

TEST(FrameTwin, RestoringAfterASaveReplaysTheSameFramesBitForBit) {
  for (const Patch& patch : {test::counter_patch(0.5f), test::modulated_noise_patch()}) {
    test::VoiceFixture f(patch);
    ModularVoicePool host = frame_pool_of(f, 4);
    ModularVoicePool twin = frame_pool_of(f, 4);
    host.pool_note_on(60, 0.0f, 0.8f);
    host.pool_note_on(64, 0.0f, 0.5f);
    // Renders 64 frames first, so the save catches notes already under way, not freshly started
    // ones.
    frame_pool_render(host);
    FrameSoundingFlags flags{};
    {
      veltrane::test::RealTimeScope real_time;
      save_frame_twin(host, twin, flags, true);
      EXPECT_EQ(real_time.violations(), 0u);
    }
    EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 2);
    // This renders frames 64 to 127 and leaves the host at 128; after the restore the same call
    // must yield frames 64 to 127 again.
    const auto first = frame_pool_render(host);
    {
      veltrane::test::RealTimeScope real_time;
      restore_frame_twin(host, twin, flags, true);
      EXPECT_EQ(real_time.violations(), 0u);
    }
    EXPECT_EQ(frame_pool_render(host), first);
  }
}

TEST(FrameTwin, PoolsOfAnotherVoiceCountAreFatal) {
  test::VoiceFixture f(test::counter_patch(0.5f));
  ModularVoicePool four = frame_pool_of(f, 4);
  ModularVoicePool eight = frame_pool_of(f, 8);
  FrameSoundingFlags flags{};
  EXPECT_FALSE(pool_checkpoint_compatible(four, eight));
  EXPECT_TRUE(pool_checkpoint_compatible(four, frame_pool_of(f, 4)));
  // The message names the first argument's count before the second's, hence 4 and 8 here but 8 and
  // 4 for the restore with its pools swapped.
  EXPECT_THAT([&] { save_frame_twin(four, eight, flags, true); },
              veltrane::test::ThrowsInternalError("cold frame voice counts (4 and 8)"));
  EXPECT_THAT([&] { restore_frame_twin(eight, four, flags, true); },
              veltrane::test::ThrowsInternalError("cold frame voice counts (8 and 4)"));
  // A twin bound to other resources refuses a sounding voice.
  test::VoiceFixture other(test::counter_patch(0.5f));
  // Same patch and same voice count, so the count check passes and only the separate fixture's
  // resources can cause the refusal.
  ModularVoicePool foreign = frame_pool_of(other, 4);
  four.pool_note_on(60, 0.0f, 0.8f);
  EXPECT_FALSE(pool_checkpoint_compatible(four, foreign));
  EXPECT_THAT([&] { save_frame_twin(four, foreign, flags, true); },
              veltrane::test::ThrowsInternalError("private frame twins retain exact resources"));
}

}  // namespace
}  // namespace veltrane::synth
