// Short offline renders of the integrated wavetable fixture as a track's
// instrument through the engine's staged loop: two overlapping notes, the
// float output's SHA-256 recorded from this build, rendering without
// allocating.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/synth/patch/patch_json.hpp"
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

}  // namespace
}  // namespace veltrane::synth::moment_golden_render_test
