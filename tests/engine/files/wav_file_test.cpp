/*
 * Checks that a WAV file replaces its target as a whole or leaves it as it was. The writer fills a
 * temporary file beside the target and then renames it, so each test also lists the folder to see
 * that no temporary stays behind. Errors carry either a system code with the path where it failed
 * or the audio codec's own error, and the tests hold their texts fixed.
 */
#include "engine/files/wav_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/riff_wave.hpp"

namespace veltrane::engine {
namespace {

namespace stdfs = std::filesystem;

class WavFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Tests within one
    // process share the path, so it is cleared before and after each of them.
    folder_ = stdfs::temp_directory_path() / ("vt-engine-wav-" + std::to_string(::getpid()));
    stdfs::remove_all(folder_);
    stdfs::create_directories(folder_);
  }
  void TearDown() override { stdfs::remove_all(folder_); }

  // Hidden files are listed too, which is what makes a leftover temporary visible, as its name
  // starts with a dot. Directory order is unspecified, hence the sort.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : stdfs::directory_iterator(folder_)) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // A file that cannot be opened reads as an empty string, so a lost target shows as a mismatch
  // with its old bytes.
  static std::string contents(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  stdfs::path folder_;
};

// Samples are interleaved, left rising and right falling from zero. Four frames give 0, 0, 0.25,
// -0.25, 0.5, -0.5, 0.75, -0.75, so swapped channels or shifted frames show.
pcm::PcmBuffer stereo_ramp(std::size_t frames, std::uint32_t rate) {
  pcm::PcmBuffer buffer;
  buffer.layout = pcm::Stereo{};
  buffer.sample_rate = rate;
  for (std::size_t i = 0; i < frames; ++i) {
    buffer.samples.push_back(static_cast<float>(i) / static_cast<float>(frames));
    buffer.samples.push_back(-static_cast<float>(i) / static_cast<float>(frames));
  }
  return buffer;
}

TEST_F(WavFileTest, ReplacesTheTargetWholeAndLeavesNoTemporary) {
  const stdfs::path target = folder_ / "preview.wav";
  {
    std::ofstream old(target, std::ios::binary);
    old << "old bytes";
  }
  const pcm::PcmBuffer buffer = stereo_ramp(1000, 44100);
  ASSERT_TRUE(write_wav_file_atomically(target, buffer));
  EXPECT_EQ(names(), std::vector<std::string>{"preview.wav"});
  const std::string bytes = contents(target);
  // 68 bytes beyond the samples, then 1000 frames of 2 channels with 4 bytes each: 8068 in all.
  ASSERT_EQ(bytes.size(), 68u + 1000 * 2 * 4);
  auto audio = test::read_riff_wave(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_EQ(audio->sample_rate, 44100u);
  ASSERT_EQ(audio->channels.size(), 2u);
  // Frame f of channel c sits at index 2 * f + c of the buffer: 2 * 500 = 1000 and 2 * 999 + 1 =
  // 1999. The values are compared exactly, since float samples are stored unrounded.
  EXPECT_EQ(audio->channels[0][500], buffer.samples[1000]);
  EXPECT_EQ(audio->channels[1][999], buffer.samples[1999]);
}

TEST_F(WavFileTest, FailuresLeaveTheTargetAndNoTemporary) {
  const stdfs::path target = folder_ / "kept.wav";
  {
    std::ofstream old(target, std::ios::binary);
    old << "old bytes";
  }
  // Both buffers are refused for their content, not for anything in the folder: one holds a NaN,
  // the other has a rate of zero.
  pcm::PcmBuffer non_finite = stereo_ramp(4, 44100);
  non_finite.samples[3] = std::numeric_limits<float>::quiet_NaN();
  pcm::PcmBuffer no_rate = stereo_ramp(4, 0);
  for (const pcm::PcmBuffer* buffer : {&non_finite, &no_rate}) {
    EXPECT_FALSE(write_wav_file_atomically(target, *buffer));
    EXPECT_EQ(contents(target), "old bytes");
    EXPECT_EQ(names(), std::vector<std::string>{"kept.wav"});
  }
  // A missing folder or a folder in the target's place: an error naming
  // where it failed, nothing created.
  const stdfs::path missing = folder_ / "absent" / "x.wav";
  auto refused = write_wav_file_atomically(missing, stereo_ramp(4, 44100));
  ASSERT_FALSE(refused);
  // The temporary file could not be created: the system's text and the
  // name it tried, in quotes.
  const std::string text = fmt_wav_file_error(refused.error());
  const std::string expected_start =
      "No such file or directory at path \"" + (missing.parent_path() / ".x.wav.").string();
  EXPECT_EQ(text.substr(0, expected_start.size()), expected_start) << text;
  // After the fixed start come eight characters that vary and the closing quote, nine in all.
  EXPECT_EQ(text.size(), expected_start.size() + 9) << text;
  EXPECT_EQ(text.back(), '"');
  const auto* io = std::get_if<WavFileError::Io>(&refused.error().kind);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->code, std::errc::no_such_file_or_directory);
  stdfs::create_directory(folder_ / "taken.wav");
  EXPECT_FALSE(write_wav_file_atomically(folder_ / "taken.wav", stereo_ramp(4, 44100)));
  EXPECT_TRUE(stdfs::is_directory(folder_ / "taken.wav"));
  EXPECT_EQ(names(), (std::vector<std::string>{"kept.wav", "taken.wav"}));
}

TEST(WavFileError, TextsNameThePathInQuotesOrKeepTheWritersOwn) {
  struct Case {
    WavFileError error;
    std::string text;
  };
  // With no text of its own an Io error shows the system's text for its code; a given text takes
  // its place, as in the second case. A codec error has no path to name.
  const Case cases[] = {
      {{WavFileError::Io{std::error_code(EACCES, std::generic_category()), {}, "/music/.a.wav.x"}},
       "Permission denied at path \"/music/.a.wav.x\""},
      {{WavFileError::Io{std::make_error_code(std::errc::file_exists),
                         std::string(kTooManyTemporaryFilesText), "/music"}},
       "too many temporary files exist at path \"/music\""},
      {{pcm::AudioCodecError{pcm::InvalidInput{"no rate"}}}, "invalid input: no rate"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmt_wav_file_error(c.error), c.text);
}

TEST_F(WavFileTest, AFailedRenameRemovesTheTemporaryAndNamesTheTarget) {
  const stdfs::path taken = folder_ / "taken.wav";
  stdfs::create_directory(taken);
  // The file inside makes the folder non-empty, and finding it afterwards shows that the failed
  // rename did not touch the target.
  std::ofstream(taken / "inside") << "kept";
  auto refused = write_wav_file_atomically(taken, stereo_ramp(4, 44100));
  ASSERT_FALSE(refused);
  const auto* io = std::get_if<WavFileError::Io>(&refused.error().kind);
  ASSERT_NE(io, nullptr) << fmt_wav_file_error(refused.error());
  // A failed rename names the target, whereas a temporary that cannot be created is named itself.
  EXPECT_EQ(io->path, taken);
  EXPECT_NE(fmt_wav_file_error(refused.error()).find("at path \"" + taken.string() + "\""),
            std::string::npos);
  EXPECT_EQ(names(), std::vector<std::string>{"taken.wav"});
  EXPECT_TRUE(stdfs::exists(taken / "inside"));
}

}  // namespace
}  // namespace veltrane::engine
