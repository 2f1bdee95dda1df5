// Short offline renders of the integrated wavetable fixture as a track's
// instrument through the engine's staged loop: two overlapping notes, the
// float output's SHA-256 recorded from this build, rendering without
// allocating.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/synth/engine/renderer/engine_renderer.hpp"
#include "core/synth/patch/patch_json.hpp"
#include "platform/cpu/float_control.hpp"
#include "tests/synth/engine/render/render_digest.hpp"

namespace veltrane::synth::moment_golden_render_test {
namespace {

Patch integrated_wavetable_fixture() {
  std::ifstream in(std::string(VT_PLAYED_FIXTURES) + "/integrated_wavetable.json",
                   std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto patch = decode_patch_json(text.str());
  if (!patch) {
    ADD_FAILURE() << "the integrated wavetable fixture does not decode";
    return Patch{};
  }
  return std::move(*patch);
}

TEST(MomentGoldenRender, TheIntegratedWavetableFixtureRendersItsRecordedBytes) {
  const Patch patch = integrated_wavetable_fixture();
  // Keys 60 and 67, the second entering while the first sounds.
  const test::RenderedDigest rendered = test::render_digest(
      patch, PlaybackSequence{{{0, 3000, 0.0f, 0.8f, 60}, {1500, 3000, 0.0f, 0.6f, 67}}, 48000},
      20);
  EXPECT_GT(rendered.peak, 0.1f);
  EXPECT_EQ(rendered.digest, "0e11b80f5be3b3fbbf071e1b19bcf0dbc42d5ba414fa12ba6cbac3e63ccca12e");
}

// Two tracks of the fixture, the first playing key 60 and the second key 67.
std::unique_ptr<SynthEngine> two_track_engine() {
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  for (const std::uint8_t key : {std::uint8_t{60}, std::uint8_t{67}}) {
    auto program = compile_patch(integrated_wavetable_fixture());
    if (!program) return nullptr;
    TrackSpec track;
    track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, 2};
    track.sequence = PlaybackSequence{{{0, 6000, 0.0f, 0.8f, key}}, 48000};
    spec.tracks.push_back(std::move(track));
  }
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    return nullptr;
  }
  return std::make_unique<SynthEngine>(std::move(*engine));
}

// A block rendered where the sources cannot certify a sample (flush-to-zero
// on) stops at its first frame with the source's message, and every track
// is rolled back: the blocks after it equal an engine that never faulted.
TEST(MomentGoldenRender, AnUncertifiedFrameStopsTheBlockAndRollsBackEveryTrack) {
  auto faulted = two_track_engine();
  auto reference = two_track_engine();
  ASSERT_TRUE(faulted && reference);
  constexpr std::size_t kBlock = 256;
  std::vector<float> left(kBlock), right(kBlock), ref_left(kBlock), ref_right(kBlock);
  const std::vector<TimedCommand> commands;
  for (int block = 0; block < 8; ++block) {
    if (block == 3) {
      cpu::FloatControlState flush;
      flush.flush_to_zero = true;
      BlockResult stopped;
      {
        const cpu::ScopedFloatControl scope(flush);
        stopped = render_block(*faulted, left, right, commands);
      }
      ASSERT_TRUE(stopped.has_value());
      EXPECT_EQ(stopped->status, BlockOutcome::Status::SourceFault);
      EXPECT_EQ(stopped->completed, 0u);
      ASSERT_TRUE(stopped->fault.has_value());
      EXPECT_EQ(stopped->fault->source.cause, SourceFaultCause::Phase);
      const std::string text = render_fault_text(stopped->fault->source);
      EXPECT_EQ(text.rfind("instrument render failed", 0), 0u) << text;
      const std::string message =
          ": moment source requires supported IEEE rounding and underflow controls";
      EXPECT_NE(text.find(" at node 1"), std::string::npos) << text;
      ASSERT_GE(text.size(), message.size());
      EXPECT_EQ(text.substr(text.size() - message.size()), message) << text;
    }
    const BlockResult a = render_block(*faulted, left, right, commands);
    const BlockResult b = render_block(*reference, ref_left, ref_right, commands);
    ASSERT_TRUE(a.has_value() && a->status == BlockOutcome::Status::Completed) << block;
    ASSERT_TRUE(b.has_value() && b->status == BlockOutcome::Status::Completed) << block;
    EXPECT_EQ(std::memcmp(left.data(), ref_left.data(), kBlock * sizeof(float)), 0) << block;
    EXPECT_EQ(std::memcmp(right.data(), ref_right.data(), kBlock * sizeof(float)), 0) << block;
  }
}

}  // namespace
}  // namespace veltrane::synth::moment_golden_render_test
