// A compiled patch on one track plays a fixed note sequence offline: the
// float output is the same bytes on every run, and rendering it allocates
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"

namespace veltrane::synth {
namespace {

// Recorded from this build; any change to the voice, the compiler or the
// render loop that moves a single bit shows here.
constexpr const char* kGoldenDigest =
    "7e0c2f0fbf2578718064be39c21f1e5b81f438138c6726b2e7cd4b110fcdb815";

// On a patch that does not compile this records the error and returns an empty program. It uses
// ADD_FAILURE because gtest's ASSERT macros need a function that returns void.
SharedProgram fixture_program() {
  std::ifstream file(std::string(VT_ENGINE_FIXTURES) + "/saw_ladder_voice.json");
  std::stringstream text;
  text << file.rdbuf();
  auto program = load_patch_json_and_compile(text.str());
  if (!program) {
    ADD_FAILURE() << "fixture patch does not compile: "
                  << fmt_patch_document_error(program.error());
    return {};
  }
  return std::move(*program);
}

struct Rendered {
  std::string digest;
  float peak = 0.0f;
};

Rendered render_fixture() {
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{fixture_program()}, 8};
  // The first two notes overlap from frame 6000 to 12000, and the third starts at 24000, after the
  // second ends at 15000.
  track.sequence = PlaybackSequence{
      {{0, 12000, 0.0f, 0.8f, 48}, {6000, 9000, 0.0f, 0.6f, 55}, {24000, 20000, 5.0f, 1.0f, 60}},
      48000};
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    // An empty digest never equals the recorded one, so a failed build also fails the golden
    // comparison.
    return {};
  }
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kBlocks = 300;
  std::vector<float> left(kBlock), right(kBlock);
  digest::Sha256 hash;
  float peak = 0.0f;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    std::vector<TimedCommand> commands;
    // Block 40 starts at frame 40 * 256 = 10240, so this note enters at 10257 over the sequence's
    // own notes, and the gain change falls at 10440. Both offsets lie inside the block, and they
    // are pushed in rising order.
    if (block == 40) {
      commands.push_back({engine_command::Note{0, {NoteCommand::NoteOn{67, 0.0f, 0.9f}}}, 17});
      commands.push_back({engine_command::TrackGain{0, 0.5f}, 200});
    }
    if (block == 120) {
      commands.push_back({engine_command::Note{0, {NoteCommand::NoteOff{67}}}, 3});
    }
    {
      // The commands are pushed before the counter starts, so the vector's own heap use is not
      // held against the render.
      veltrane::test::AllocationCounter render_counter;
      veltrane::test::RealTimeScope real_time;
      storage::AudioThreadScope audio_thread;
      const BlockResult result = render_block(*engine, left, right, commands);
      EXPECT_TRUE(result.has_value() && result->status == BlockOutcome::Status::Completed);
      EXPECT_TRUE(render_counter.untouched()) << "block " << block;
    }
    for (std::size_t i = 0; i < kBlock; ++i) {
      peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    // Each block feeds 1024 raw bytes of left, then 1024 of right. The digest therefore depends on
    // kBlock and on this order as well as on the samples, and it tells -0.0 from 0.0.
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kBlock * 4));
  }
  return {digest::to_hex(hash.finish()), peak};
}

// The two runs are compared with each other before the record, so a render that varies from run to
// run can be told from one that has changed but is still repeatable.
TEST(GoldenRender, CompiledPatchRendersTheSameBytesEveryRun) {
  const Rendered first = render_fixture();
  const Rendered second = render_fixture();
  EXPECT_EQ(first.digest, second.digest);
  EXPECT_EQ(first.digest, kGoldenDigest);
  // The notes are heard, and stay inside the saturation's range.
  EXPECT_GT(first.peak, 0.05f);
  EXPECT_LT(first.peak, 1.0f);
}

}  // namespace
}  // namespace veltrane::synth
