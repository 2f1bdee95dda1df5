// Short offline renders of programs playing the wavefolder, the comb
// resonator and the FM operator, and of the preset built on them: the float
// output's SHA-256 is recorded from this build, so any change that moves a
// bit of these kernels shows here. Rendering allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/storage/audio_thread.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/synth/compile/graph_test_patches.hpp"
#include "tests/synth/patch/patch_builders.hpp"

namespace veltrane::synth {
namespace {

struct ShapingRendered {
  std::string digest;
  float peak = 0.0f;
};

ShapingRendered render(const Patch& patch) {
  auto program = compile_patch(patch);
  if (!program) {
    ADD_FAILURE() << fmt_patch_document_error(program.error());
    return {};
  }
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, 4};
  track.sequence =
      PlaybackSequence{{{0, 9000, 0.0f, 0.8f, 45}, {6000, 9000, 0.0f, 0.6f, 57}}, 48000};
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) {
    ADD_FAILURE() << engine.error().message;
    return {};
  }
  constexpr std::size_t kBlock = 256;
  constexpr std::size_t kBlocks = 80;
  std::vector<float> left(kBlock), right(kBlock);
  digest::Sha256 hash;
  float peak = 0.0f;
  const std::vector<TimedCommand> commands;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    {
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
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(left.data()), kBlock * 4));
    hash.update(std::span(reinterpret_cast<const std::uint8_t*>(right.data()), kBlock * 4));
  }
  return {digest::to_hex(hash.finish()), peak};
}

// Output 0 hears node 2, which hears the FM operator 1 (on the note's
// frequency) on its input 0.
Patch operator_into(NodeKindTag tag) {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::node_of(1, NodeKindTag::FmOperator));
  patch.nodes.push_back(test::node_of(2, tag));
  patch.cables = {test::cable(1, 0, 2, 0), test::cable(2, 0, 0, 0), test::cable(2, 0, 0, 1)};
  return patch;
}

Patch fm_alone() {
  Patch patch = test::minimal_patch();
  patch.nodes.push_back(test::with_value(test::node_of(1, NodeKindTag::FmOperator),
                                         ParameterKind::PhaseModDepth, 1.5f));
  patch.nodes.push_back(test::node_of(2, NodeKindTag::FmOperator));
  patch.cables = {test::cable(2, 0, 1, 3), test::cable(1, 0, 0, 0), test::cable(1, 0, 0, 1)};
  return patch;
}

Patch comb(CombMode mode) {
  Patch patch = operator_into(NodeKindTag::CombResonator);
  auto& kind = std::get<NodeKind::CombResonator>(patch.nodes[2].kind.payload);
  kind.minimum_frequency_hz = 40;
  kind.mode = mode;
  return patch;
}

TEST(ShapingGoldenRender, ProgramsRenderTheirRecordedBytes) {
  struct Case {
    const char* what;
    std::function<Patch()> patch;
    const char* digest;
  };
  const Case cases[] = {
      {"fm operator pair", fm_alone,
       "3209a8279ba44f48f2617dadc77a41e98015b6887741890cc0215c623bd2f3c0"},
      {"wavefolder", [] { return operator_into(NodeKindTag::Wavefolder); },
       "6ead7f8d06e6840ea0839287d384c48ed913e77772ce3cf9de7ff3ae888dda08"},
      {"comb feedback", [] { return comb(CombMode::Feedback); },
       "37b4ed597596dad8fdc67aac40ac59fbf811c9ad0c38ea9d20c94d021295d787"},
      {"comb decay", [] { return comb(CombMode::DecayNegative); },
       "ba1faa1ac0528fd26d467968270ba3b923e75706a28401e4629fd28a357f6bc6"},
      {"Modular phase bell", build_preset_modular_phase_bell,
       "177b00be1f9be1cb85b0ed806c56c45ac319b243df78607130127a4aeb9b059b"},
  };
  for (const Case& c : cases) {
    const ShapingRendered first = render(c.patch());
    const ShapingRendered second = render(c.patch());
    EXPECT_EQ(first.digest, second.digest) << c.what;
    EXPECT_EQ(first.digest, c.digest) << c.what;
    EXPECT_GT(first.peak, 0.01f) << c.what;
    EXPECT_LT(first.peak, 4.0f) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::synth
