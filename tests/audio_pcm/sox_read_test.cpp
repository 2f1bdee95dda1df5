// Reads a written file back with sox, a reader this project does not control.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "core/pcm/float_wav.hpp"

namespace veltrane::pcm {
namespace {

namespace fs = std::filesystem;

// sox prints "wave header missing extended part of fmt chunk" for every
// extensible float file (it looks for a second extension after the one it
// read); that warning goes to standard error, which only `stat` needs.
bool run(const std::string& command, std::string& output, bool with_errors = false) {
  std::FILE* pipe = ::popen((command + (with_errors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  return ::pclose(pipe) == 0;
}

std::string field_after(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return {};
  const auto end = text.find('\n', at);
  std::string value = text.substr(at + label.size(), end - at - label.size());
  value.erase(0, value.find_first_not_of(" :\t"));
  return value;
}

TEST(SoxReadsFloatWav, SineSecondHasItsRateChannelsDurationAndPeak) {
  std::string ignored;
  if (!run("command -v sox && command -v soxi", ignored)) {
    GTEST_SKIP() << "sox cannot be started from this program's shell (scripts/setup installs it); "
                    "external check skipped";
  }
  constexpr std::uint32_t kRate = 48000;
  PcmBuffer sine{Stereo{}, {}, kRate};
  for (std::uint32_t i = 0; i < kRate; ++i) {
    const double phase = 2.0 * std::numbers::pi * 440.0 * i / kRate;
    sine.samples.push_back(static_cast<float>(0.5 * std::sin(phase)));
    sine.samples.push_back(static_cast<float>(-0.25 * std::sin(phase)));
  }
  const fs::path path = fs::temp_directory_path() / "vt_sox_sine.wav";
  ASSERT_TRUE(write_float_wav(path, sine));

  std::string info;
  ASSERT_TRUE(run("soxi '" + path.string() + "'", info)) << info;
  EXPECT_EQ(field_after(info, "Sample Rate"), "48000");
  EXPECT_EQ(field_after(info, "Channels"), "2");
  EXPECT_EQ(field_after(info, "Sample Encoding"), "32-bit Floating Point PCM");
  EXPECT_EQ(field_after(info, "Duration"), "00:00:01.00 = 48000 samples ~ 75 CDDA sectors");
  std::string seconds;
  ASSERT_TRUE(run("soxi -D '" + path.string() + "'", seconds)) << seconds;
  EXPECT_DOUBLE_EQ(std::stod(seconds), 1.0);

  std::string stat;
  ASSERT_TRUE(run("sox '" + path.string() + "' -n stat", stat, true)) << stat;
  // 440 Hz at 48 kHz reaches its crest within 0.0001 of 0.5.
  EXPECT_NEAR(std::stod(field_after(stat, "Maximum amplitude")), 0.5, 1e-4) << stat;
  EXPECT_NEAR(std::stod(field_after(stat, "Minimum amplitude")), -0.5, 1e-4) << stat;
  fs::remove(path);
}

}  // namespace
}  // namespace veltrane::pcm
