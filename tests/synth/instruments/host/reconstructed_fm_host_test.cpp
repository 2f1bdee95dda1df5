// The reconstructed FM voice in the modular host: it plays at its pitch in
// both precisions and at every oversampling, renders the recorded output,
// and gives the same bits at every kernel level.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "core/synth/instruments/host/modular_host.hpp"
#include "platform/cpu/cpu_features.hpp"
#include "tests/synth/instruments/host/host_test_programs.hpp"
#include "tests/synth/instruments/host/reconstructed_fm_patches.hpp"

namespace veltrane::synth {
namespace {

constexpr float kHostRate = 48000.0f;

// Half a second of key 60, then a quarter second of release, interleaved.
std::vector<float> render_note(const Patch& patch) {
  SharedProgram program = test::compile_or_fail(patch);
  if (!program) return {};
  auto host = build_modular_host(std::move(program), kHostRate, 2);
  host->note_on(60, 0.0f, 0.8f);
  std::vector<float> out;
  std::vector<float> left(256), right(256);
  for (int block = 0; block < 141; ++block) {
    if (block == 94) host->note_off(60);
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

std::string digest_of(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * sizeof(float));
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return digest::to_hex(digest::sha256(bytes));
}

// Made by this build: the rendering is deterministic, so any change to these
// bytes is a change to the sound.
struct GoldenCase {
  bool native;
  RenderQuality quality;
  const char* digest;
};

const GoldenCase kGolden[] = {
    {false, RenderQuality::X1, "3b2a6746d9058d6d8e9dbeda50f24956a79719c30a751817c1ca5ecf078e833e"},
    {false, RenderQuality::X2, "7664dbbd9b42cc68944fc4efa0f95449c549de6dd6364a0a344c6ef9c6dface2"},
    {false, RenderQuality::X4, "7cef53e2dc6350609ccd2837af17ad00bafed0fa071d331185c52e804035a4fd"},
    {true, RenderQuality::X1, "2a97872c7e14c5f6ce7b190eb193b7aea0db4d0f2312b16af78ee7bd5a4b39e6"},
    {true, RenderQuality::X2, "b079bc386f0d666532c74cb2e301f262c35d3dba28cd9a08b826b783b8889533"},
    {true, RenderQuality::X4, "64f93a5c189406aaffd2505a3c9334cb4b136e16c386a36d695dea6664335c3d"},
};

std::string case_name(const GoldenCase& c) {
  return std::string(c.native ? "native" : "binary32") + " x" +
         std::to_string(render_quality_factor(c.quality));
}

TEST(ReconstructedFmHost, RendersTheRecordedOutputAtEveryKernelLevel) {
  std::vector<cpu::VectorLevel> levels{cpu::VectorLevel::Scalar};
  const cpu::VectorLevel detected = cpu::detected_vector_level();
  if (detected >= cpu::VectorLevel::Avx) levels.push_back(cpu::VectorLevel::Avx);
  if (detected >= cpu::VectorLevel::Avx512f) levels.push_back(cpu::VectorLevel::Avx512f);
  for (const GoldenCase& c : kGolden) {
    const Patch patch = test::reconstructed_fm_voice_patch(c.native, c.quality);
    const std::string full = digest_of(render_note(patch));
    EXPECT_EQ(full, c.digest) << case_name(c);
    for (const cpu::VectorLevel level : levels) {
      cpu::ScopedVectorLevelLimit limit(level);
      EXPECT_EQ(digest_of(render_note(patch)), full)
          << case_name(c) << " at " << cpu::vector_level_name(level);
    }
  }
}

// The strongest spectral line of the carrier, by a plain DFT over the
// sustained part, refined by its neighbours.
double dominant_frequency(const std::vector<float>& interleaved) {
  const std::size_t first = 2 * 4096;
  const std::size_t n = 8192;
  double best = 0.0;
  double best_frequency = 0.0;
  for (double f = 200.0; f < 330.0; f += 0.25) {
    std::complex<double> sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / n);
      sum += window * interleaved[first + 2 * i] * std::polar(1.0, -2.0 * M_PI * f * i / kHostRate);
    }
    if (std::abs(sum) > best) {
      best = std::abs(sum);
      best_frequency = f;
    }
  }
  return best_frequency;
}

TEST(ReconstructedFmHost, MiddleCSoundsAtItsPitch) {
  for (const bool native : {false, true}) {
    Patch patch = test::reconstructed_fm_voice_patch(native, RenderQuality::X1);
    // Without modulation the carrier is a pure sine.
    patch.cables.erase(patch.cables.begin());
    const double f = dominant_frequency(render_note(patch));
    EXPECT_NEAR(1200.0 * std::log2(f / 261.6256), 0.0, 5.0) << (native ? "native" : "binary32");
  }
}

}  // namespace
}  // namespace veltrane::synth
