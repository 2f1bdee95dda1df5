// The integrated wavetable voice in the modular host: it renders through the
// staged path with its cold twin, plays at its pitch, renders the recorded
// output poly and mono at oversampling 1 and 2, and a frame whose source
// cannot be certified fails with the source's text and rolls back.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "platform/cpu/float_control.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"
#include "tests/synth/instruments/host/moment_wavetable_patches.hpp"

namespace veltrane::synth::moment_host_test {
namespace {

// Renders notes of an integrated wavetable patch through the modular host and checks the samples
// by digest, by pitch and by bitwise comparison. The digest and pitch tests go through
// render_note, which builds a new host on each call, so no voice state passes between renders. The
// rollback test drives two hosts frame by frame through their staged views, with step followed by
// accept or rollback, and expects them to end with equal bits.
constexpr float kHostRate = 48000.0f;

// Returns null when the patch does not compile, so callers test the result before use. A program
// the host does not admit is recorded as a failure, but the build still goes ahead.
std::unique_ptr<ModularHostInstrument> moment_host(const Patch& patch) {
  SharedProgram program = test::compile_or_fail(patch);
  if (!program) return nullptr;
  EXPECT_TRUE(modular_host_admits(*program));
  return build_modular_host(std::move(program), kHostRate, 2);
}

// `blocks` blocks of 256 frames of key `key`, released before `release`,
// interleaved.
std::vector<float> render_note(const Patch& patch, int blocks, int release, std::uint8_t key = 60) {
  // Built inside the call, so a vector level limit held by the caller covers the building of the
  // host as well as its rendering.
  auto host = moment_host(patch);
  if (!host) return {};
  host->note_on(key, 0.0f, 0.8f);
  std::vector<float> out;
  std::vector<float> left(256), right(256);
  for (int block = 0; block < blocks; ++block) {
    // The release comes before the block is rendered: with release 5 of 8 blocks, 1280 frames are
    // held and 768 follow the note off. A release at or beyond `blocks` is never reached, so the
    // key stays down.
    if (block == release) host->note_off(key);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    host->render(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
      out.push_back(left[i]);
      out.push_back(right[i]);
    }
  }
  return out;
}

// Hashes the raw float bytes, so even a change in the last bit of one sample, or in the sign of a
// zero, gives another digest.
std::string digest_of(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return digest::to_hex(digest::sha256(bytes));
}

// Made by this build: the rendering is deterministic, so any change to these
// bytes is a change to the sound.
struct GoldenCase {
  bool mono;
  RenderQuality quality;
  const char* digest;
};

const GoldenCase kGolden[] = {
    {false, RenderQuality::X1, "6a5839b6702bb1e45906b5a97377929450c6c3c3ccfe3dbc122d80e668cbb0b0"},
    {false, RenderQuality::X2, "1b337e4f95c603964628bd73b92de1ffb543db05d1f83c2b8cb994e4655b376b"},
    {true, RenderQuality::X1, "c578ec8ce977460cc11c178b7c15af5d7c902c9344e6e9ff20fb9d4c145dc691"},
    {true, RenderQuality::X2, "f30e8716e86c7670148dad22cfe1f8b6901220c7c4e0c42aeb7c5bca7fada02a"},
};

TEST(MomentWavetableHost, RendersTheRecordedOutputPolyAndMono) {
  for (const GoldenCase& c : kGolden) {
    // Two frames with a limit of three harmonics give frames of one and two harmonics, and having
    // more than one frame also makes the patch set the position to 0.4.
    const Patch patch = test::moment_wavetable_voice_patch(c.quality, 2, 3, c.mono);
    const std::vector<float> out = render_note(patch, 8, 5);
    double energy = 0.0;
    for (const float v : out) {
      ASSERT_TRUE(std::isfinite(v));
      energy += static_cast<double>(v) * v;
    }
    // Keeps a silent or nearly silent rendering from passing just because its digest was the one
    // recorded.
    EXPECT_GT(energy, 1.0);
    EXPECT_EQ(digest_of(out), c.digest)
        << (c.mono ? "mono" : "poly") << " x" << render_quality_factor(c.quality);
  }
}

// Every kernel level (the packed enclosure kernels, the prefilter's and the
// decimators' vector forms) gives the same bits.
TEST(MomentWavetableHost, EveryKernelLevelRendersTheSameBits) {
  const GoldenCase& c = kGolden[0];
  const Patch patch = test::moment_wavetable_voice_patch(c.quality, 2, 3, c.mono);
  std::vector<cpu::VectorLevel> levels{cpu::VectorLevel::Scalar};
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  // Only levels the processor reports are added, since a limit above the detected level would
  // exercise nothing new.
  if (detected >= cpu::VectorLevel::Avx) levels.push_back(cpu::VectorLevel::Avx);
  if (detected >= cpu::VectorLevel::Avx2) levels.push_back(cpu::VectorLevel::Avx2);
  for (const cpu::VectorLevel level : levels) {
    cpu::ScopedVectorLevelLimit limit(level);
    EXPECT_EQ(digest_of(render_note(patch, 8, 5)), c.digest) << cpu::vector_level_name(level);
  }
}

// The strongest spectral line of the left channel over 4096 frames from
// `first`, by a plain DFT refined to a quarter hertz.
double dominant_frequency(const std::vector<float>& interleaved, std::size_t first, double low,
                          double high) {
  // The samples must reach frame first + 4096. With first = 1536 that is frame 5632, within the
  // 6144 frames that 24 blocks give.
  const std::size_t n = 4096;
  double best = 0.0;
  double best_frequency = 0.0;
  for (double f = low; f < high; f += 0.25) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      // A Hann window, which lowers the leakage from other lines that could shift the peak.
      const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
      sum +=
          window * interleaved[2 * (first + i)] * std::polar(1.0, -2.0 * M_PI * f * i / kHostRate);
    }
    if (std::abs(sum) > best) {
      best = std::abs(sum);
      best_frequency = f;
    }
  }
  return best_frequency;
}

TEST(MomentWavetableHost, MiddleCSoundsAtItsPitch) {
  const Patch patch = test::moment_wavetable_voice_patch(RenderQuality::X1);
  // Release 100 lies beyond the 24 blocks, so the note is held throughout the measured span.
  const std::vector<float> out = render_note(patch, 24, 100);
  const double f = dominant_frequency(out, 1536, 200.0, 330.0);
  // The error is in cents. Five cents here is about 0.76 Hz, or three steps of the quarter hertz
  // search, so the grid itself cannot fail the test.
  EXPECT_NEAR(1200.0 * std::log2(f / 261.6256), 0.0, 5.0);
}

TEST(MomentWavetableHost, AnUncertifiedFrameFailsWithTheSourcesTextAndRollsBack) {
  const Patch patch = test::moment_wavetable_voice_patch(RenderQuality::X1);
  auto host = moment_host(patch);
  auto reference = moment_host(patch);
  ASSERT_TRUE(host && reference);
  host->note_on(60, 0.0f, 0.8f);
  reference->note_on(60, 0.0f, 0.8f);
  StagedBlockRender* view = host->staged_renderer();
  StagedBlockRender* plain = reference->staged_renderer();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(plain, nullptr);
  view->begin(host->musical_clock(), 200);
  plain->begin(reference->musical_clock(), 200);
  for (std::size_t i = 0; i < 200; ++i) {
    if (i == 120) {
      // The flush is confined to the inner scope, so the control state is restored before the
      // rollback and the second attempt at frame 120.
      cpu::FloatControlState flush;
      flush.flush_to_zero = true;
      StagedStep failed;
      {
        const cpu::ScopedFloatControl scope(flush);
        failed = view->step();
      }
      ASSERT_TRUE(failed.fault.has_value());
      EXPECT_EQ(failed.fault->cause, SourceFaultCause::Phase);
      EXPECT_EQ(source_fault_message(*failed.fault),
                "moment source requires supported IEEE rounding and underflow controls");
      EXPECT_EQ(failed.work.values[0], 1u);
      view->rollback();
    }
    const StagedStep step = view->step();
    ASSERT_FALSE(step.fault) << source_fault_message(*step.fault);
    EXPECT_EQ(step.work.values[0], 1u);
    EXPECT_GT(step.work.values[1], 0u);
    view->accept();
    ASSERT_FALSE(plain->step().fault);
    plain->accept();
  }
  const StagedOutput a = view->staged_output();
  const StagedOutput b = plain->staged_output();
  ASSERT_EQ(a.left.size(), 200u);
  ASSERT_EQ(b.left.size(), 200u);
  // Compares bytes rather than values, so frame 120 and all that follow it must match the host
  // that never failed, down to the sign of zero.
  EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), 200 * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), 200 * sizeof(float)), 0);
}

}  // namespace
}  // namespace veltrane::synth::moment_host_test
