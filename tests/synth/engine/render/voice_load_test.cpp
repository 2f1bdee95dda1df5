// The voice load the engine's voice benchmark measures: the base patch and
// the benchmark's ladder voice, each holding 64 distinct keys, sound 64
// voices through the whole render, with no voice refused and a finite,
// audible output; every block renders inside a real-time scope.
#include "tests/synth/engine/render/voice_load.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

struct VoiceLoadCase {
  const char* name;
  std::optional<SharedProgram> (*program)();
};

TEST(VoiceLoad, SixtyFourDistinctKeysSoundSixtyFourVoices) {
  const VoiceLoadCase cases[] = {
      {"base patch", voice_load::base_patch_program},
      {"ladder voice", voice_load::ladder_voice_program},
  };
  for (const VoiceLoadCase& load : cases) {
    SCOPED_TRACE(load.name);
    auto program = load.program();
    ASSERT_TRUE(program);
    auto engine = voice_load::engine_of(std::move(*program));
    ASSERT_TRUE(engine);
    const std::vector<TimedCommand> notes = voice_load::note_ons();
    constexpr std::size_t kBlock = 256;
    // Past the attack and decay of both patches, so the voices have settled.
    constexpr std::size_t kBlocks = 80;
    std::vector<float> left(kBlock), right(kBlock);
    float peak = 0.0f;
    bool finite = true;
    for (std::size_t block = 0; block < kBlocks; ++block) {
      {
        veltrane::test::RealTimeScope real_time;
        storage::AudioThreadScope audio_thread;
        render_block(
            *engine, left, right,
            block == 0 ? std::span<const TimedCommand>(notes) : std::span<const TimedCommand>());
      }
      ASSERT_EQ(voice_load::active_voices(*engine), voice_load::kVoices) << "block " << block;
      for (const float sample : left) {
        finite = finite && std::isfinite(sample);
        peak = std::max(peak, std::fabs(sample));
      }
    }
    EXPECT_EQ(engine->telemetry->voices_refused.load(), 0u);
    EXPECT_TRUE(finite);
    EXPECT_GT(peak, 0.01f);
  }
}

}  // namespace
}  // namespace veltrane::synth
