// The benchmark's ladder voice and the base patch with 1, 3, 4, 5, 8, 17 and
// 64 voices, each started and released at its own frame inside a block,
// render the same bytes at every vector level the processor has: the
// scalar kernels define the voice, and no level's kernel may change a bit
// of it, whether a voice sounds alone or among others, starts or ends
// inside a block. Every block renders inside a real-time scope.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/engine/render/voice_load.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kStaggerBlock = 256;
constexpr std::size_t kStaggerBlocks = 24;

struct StaggeredRender {
  std::string digest;
  float peak = 0.0f;
};

// Voice n starts at frame 37 n + 11 (folded into the render's first half)
// and is released 1000 + (53 n mod 1500) frames later, so starts and
// releases fall at different frames of different blocks, all inside the
// render.
StaggeredRender render_staggered(std::optional<SharedProgram> (*program)(), std::size_t voices) {
  auto compiled = program();
  if (!compiled) {
    ADD_FAILURE() << "the patch does not compile";
    return {};
  }
  auto engine = voice_load::engine_of(std::move(*compiled));
  if (!engine) {
    ADD_FAILURE() << "the engine does not build";
    return {};
  }
  constexpr std::size_t kFrames = kStaggerBlock * kStaggerBlocks;
  std::vector<std::vector<TimedCommand>> commands(kStaggerBlocks);
  for (std::size_t n = 0; n < voices; ++n) {
    const std::size_t start = (37 * n + 11) % (kFrames / 2);
    const std::size_t release = start + 1000 + (53 * n) % 1500;
    const std::uint8_t key = voice_load::key_of(n);
    commands[start / kStaggerBlock].push_back(
        {engine_command::Note{0, {NoteCommand::NoteOn{key, 0.0f, 0.9f}}}, start % kStaggerBlock});
    commands[release / kStaggerBlock].push_back(
        {engine_command::Note{0, {NoteCommand::NoteOff{key}}}, release % kStaggerBlock});
  }
  std::vector<float> left(kStaggerBlock), right(kStaggerBlock);
  digest::Sha256 hash;
  StaggeredRender out;
  for (std::size_t block = 0; block < kStaggerBlocks; ++block) {
    {
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      render_block(*engine, left, right, commands[block]);
    }
    for (const float sample : left) out.peak = std::max(out.peak, std::fabs(sample));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kStaggerBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kStaggerBlock * 4));
  }
  out.digest = digest::to_hex(hash.finish());
  return out;
}

TEST(StaggeredVoices, EveryVectorLevelRendersTheScalarBytes) {
  struct Patch {
    const char* name;
    std::optional<SharedProgram> (*program)();
  };
  const Patch patches[] = {{"ladder voice", voice_load::ladder_voice_program},
                           {"base patch", voice_load::base_patch_program}};
  const int detected = static_cast<int>(cpu::detected_vector_level());
  for (const Patch& patch : patches) {
    for (const std::size_t voices : {1, 3, 4, 5, 8, 17, 64}) {
      SCOPED_TRACE(std::string(patch.name) + ", " + std::to_string(voices) + " voices");
      StaggeredRender scalar;
      {
        cpu::ScopedVectorLevelLimit limit(cpu::VectorLevel::Scalar);
        scalar = render_staggered(patch.program, voices);
      }
      EXPECT_GT(scalar.peak, 0.001f);
      for (int level = 1; level <= detected; ++level) {
        const auto named = static_cast<cpu::VectorLevel>(level);
        cpu::ScopedVectorLevelLimit limit(named);
        EXPECT_EQ(render_staggered(patch.program, voices).digest, scalar.digest)
            << cpu::vector_level_name(named);
      }
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
