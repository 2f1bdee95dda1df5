// The engine renders the same bytes on every system and at every vector
// level: the benchmark's voice, the base patch and the program's first sound,
// each under a full voice load, digested and compared with the digest the
// Linux build recorded. The
// Windows build runs the same test under wine, so a transcendental, a fused
// multiply-add or a kernel whose last bit depends on the C library or the
// compiler's target shows here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/sound/factory/factory_sounds.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/synth/engine/render/voice_load.hpp"

namespace veltrane::synth {
namespace {

// Recorded by the Linux build.
constexpr const char* kBenchVoiceDigest =
    "b39a77de5f5583d7223d7f253cf6aadb36f34b5f32a52222351e9498574af467";
constexpr const char* kBasePatchDigest =
    "3c0dd55147e07c37c7997810b584da5d90caec5b07f13038575f13c1115b2076";
constexpr const char* kFirstSoundDigest =
    "6f3352252b806991b81867777a76c8884f4572fe66541bbcb2ba8e943e0888ba";

// The sound the program opens with, as app/program_state's build_first_sound
// makes it: factory sound 4, its envelopes on the accurate law.
std::optional<SharedProgram> first_sound_program() {
  Patch patch = sound::build_factory_sound_document(4, std::nullopt);
  for (NodeSpec& node : patch.nodes) {
    if (node.kind.tag() == NodeKindTag::Envelope) node.envelope_law = RecurrenceLaw::Accurate;
  }
  auto program = compile_patch(patch);
  if (!program) return std::nullopt;
  return std::move(*program);
}

// The 64 notes held for a quarter of a second, then released and rendered
// to the end of their release.
std::optional<std::string> render_digest(const SharedProgram& program) {
  auto engine = voice_load::engine_of(program.clone());
  if (!engine) return std::nullopt;
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kBlocks = 120;
  constexpr std::size_t kRelease = 48;
  std::vector<float> left(kBlock), right(kBlock);
  digest::Sha256 hash;
  float peak = 0.0f;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    std::vector<TimedCommand> commands;
    if (block == 0) commands = voice_load::note_ons(0.8f);
    if (block == kRelease) {
      for (std::size_t n = 0; n < voice_load::kVoices; ++n) {
        commands.push_back({engine_command::Note{0, {NoteCommand::NoteOff{voice_load::key_of(n)}}},
                            static_cast<std::uint32_t>(n)});
      }
    }
    const BlockResult result = render_block(*engine, left, right, commands);
    if (!result.has_value() || result->status != BlockOutcome::Status::Completed) {
      return std::nullopt;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kBlock * 4));
  }
  // A silent render would match on any system: the notes must be heard.
  if (peak < 0.01f) return "silent";
  return digest::to_hex(hash.finish());
}

TEST(CrossSystemDigest, EachPatchRendersTheLinuxBytesAtEveryVectorLevel) {
  struct Case {
    const char* name;
    std::optional<SharedProgram> program;
    const char* digest;
  };
  const Case cases[] = {
      {"bench voice", voice_load::ladder_voice_program(), kBenchVoiceDigest},
      {"base patch", voice_load::base_patch_program(), kBasePatchDigest},
      {"first sound", first_sound_program(), kFirstSoundDigest},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.program.has_value()) << c.name;
    for (int level = 0; level <= static_cast<int>(cpu::detected_vector_level()); ++level) {
      const auto named = static_cast<cpu::VectorLevel>(level);
      const cpu::ScopedVectorLevelLimit limit(named);
      SCOPED_TRACE(std::string(c.name) + " at " + cpu::vector_level_name(named));
      EXPECT_EQ(render_digest(*c.program), std::optional<std::string>(c.digest));
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
