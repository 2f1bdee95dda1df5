/*
 * Checks write_float_wav, which stores a whole PcmBuffer as a 32-bit float WAV file, against
 * headers and bytes built by hand. Accepted buffers are written into a fresh folder for each test
 * and read back raw, so the comparison does not depend on a decoder. Refused buffers give one
 * shared InvalidInput text and touch no file, while trouble with the target path gives an encode
 * error. The limits on sample count and rate are tested through float_wav_accepts, which takes
 * numbers and so needs no huge buffers.
 */
#include "core/pcm/float_wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/bytes.hpp"

namespace veltrane::pcm {
namespace {

namespace fs = std::filesystem;

// Each test works in its own folder, named after the running test, emptied before it starts and
// removed afterwards.
class FloatWavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vt_float_wav_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::vector<std::uint8_t> read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

// The header written out field by field, as the format describes it.
std::vector<std::uint8_t> expected_header(std::uint16_t channels, std::uint32_t rate,
                                          std::uint32_t data_bytes) {
  std::vector<std::uint8_t> h;
  h.reserve(kFloatWavHeaderBytes);
  auto text = [&](const char* four) {
    // Copies exactly four characters, so the terminating zero of the literal stays out of the
    // header.
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(four[i]));
  };
  // WAV fields are little-endian, low byte first: 0xBB80, the low half of 48000, is stored as 80
  // BB.
  auto u16 = [&](std::uint32_t v) {
    h.push_back(v & 0xFF);
    h.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("RIFF");
  // The RIFF size leaves out the first 8 bytes of the file: 68 - 8 = 60 header bytes, plus the
  // data.
  u32(data_bytes + 60);
  text("WAVE");
  text("fmt ");
  u32(40);
  u16(0xFFFE);
  u16(channels);
  u32(rate);
  // Bytes per second: 44100 Hz in stereo gives 44100 * 2 * 4 = 352800.
  u32(rate * channels * 4);
  u16(channels * 4);
  u16(32);
  u16(22);
  u16(32);
  // The speaker mask has one bit per channel: 1 for mono, 3 for stereo.
  u32(channels == 1 ? 1 : 3);
  const std::uint8_t guid[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  for (std::uint8_t byte : guid) h.push_back(byte);
  text("data");
  u32(data_bytes);
  return h;
}

TEST_F(FloatWavTest, EmptyBufferIsTheBare68ByteHeader) {
  const fs::path path = dir_ / "empty.wav";
  // An empty sample list is valid input and still needs a complete header, with a data size of 0.
  ASSERT_TRUE(write_float_wav(path, PcmBuffer{Stereo{}, {}, 44100}));
  const auto bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 68u);
  EXPECT_TRUE(test::bytes_equal(expected_header(2, 44100, 0), bytes));
}

TEST_F(FloatWavTest, OneMonoSampleGivesThe72ByteGoldenFile) {
  const fs::path path = dir_ / "one.wav";
  ASSERT_TRUE(write_float_wav(path, PcmBuffer{Mono{}, {0.5f}, 48000}));
  // RIFF size 64, byte rate 192000, block alignment 4, mask 1, data size 4.
  const std::vector<std::uint8_t> golden = {
      'R',  'I',  'F',  'F',  0x40, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
      ' ',  0x28, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x01, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x00, 0xEE,
      0x02, 0x00, 0x04, 0x00, 0x20, 0x00, 0x16, 0x00, 0x20, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71,
      'd',  'a',  't',  'a',  0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F};
  // The literal bytes do not pass through expected_header, so a mistake in that helper cannot hide
  // a wrong file here.
  EXPECT_TRUE(test::bytes_equal(golden, read_all(path)));
}

TEST_F(FloatWavTest, PlanarIsWrittenInterleavedAndBitsSurviveExactly) {
  // Subnormal values and negative zero would change if a sample went through arithmetic with
  // flushing to zero, or through an integer format.
  const float subnormal = std::numeric_limits<float>::denorm_min();
  const float smallest_normal_below = std::nextafter(std::numeric_limits<float>::min(), 0.0f);
  // Planar [L0, L1, R0, R1].
  PcmBuffer planar{Stereo{},
                   {-0.0f, subnormal, -subnormal, smallest_normal_below},
                   22050,
                   SampleArrangement::Planar};
  const fs::path path = dir_ / "planar.wav";
  ASSERT_TRUE(write_float_wav(path, planar));
  const auto bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 68u + 16u);
  EXPECT_TRUE(test::bytes_equal(expected_header(2, 22050, 16),
                                std::span(bytes.data(), kFloatWavHeaderBytes)));
  // On disk the order is L0, R0, L1, R1, so the second sample of the file is the third of the
  // planar buffer: -subnormal, 0x80000001.
  const std::uint32_t expected_bits[] = {0x80000000u, 0x80000001u, 0x00000001u, 0x007FFFFFu};
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* at = bytes.data() + 68 + 4 * i;
    // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more moved up
    // by 24 does not fit a signed int. Bits are compared instead of floats because -0.0f == 0.0f.
    const std::uint32_t bits = at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
    EXPECT_EQ(bits, expected_bits[i]) << "sample " << i;
  }
}

TEST_F(FloatWavTest, RefusedBuffersCreateNoFileAndLeaveAnExistingOneAlone) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each buffer breaks one rule: whole frames, finite samples, a nonzero rate, one or two
  // channels, or a byte rate that fits 32 bits. At 536870912 Hz stereo needs exactly 2^32 bytes
  // per second, one too many.
  const struct {
    const char* name;
    PcmBuffer buffer;
  } cases[] = {
      {"three stereo samples", {Stereo{}, {0.f, 0.f, 0.f}, 48000}},
      {"one NaN", {Mono{}, {0.f, nan, 0.f}, 48000}},
      {"an infinity", {Stereo{}, {-inf, 0.f}, 48000}},
      {"rate 0", {Mono{}, {0.f}, 0}},
      {"three channels", {Multichannel{3}, {0.f, 0.f, 0.f}, 48000}},
      {"zero channels", {Multichannel{0}, {}, 48000}},
      {"byte rate beyond 32 bits", {Stereo{}, {}, 536870912}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / "refused.wav";
    auto result = write_float_wav(path, c.buffer);
    ASSERT_FALSE(result);
    // All refusals share this text, so the traced case name is what tells a failing case apart.
    EXPECT_EQ(fmt_audio_codec_error(result.error()),
              "invalid input: Float WAV requires finite mono/stereo PCM at a valid rate within "
              "the RIFF size limit");
    EXPECT_FALSE(fs::exists(path));

    const fs::path existing = dir_ / "existing.wav";
    // The temporary stream closes at the end of the statement, so the four bytes are in the file
    // before the refused write begins.
    std::ofstream(existing) << "keep";
    ASSERT_FALSE(write_float_wav(existing, c.buffer));
    EXPECT_EQ(fs::file_size(existing), 4u);
  }
}

TEST(FloatWavAcceptance, CountAndRateBoundaries) {
  // The largest mono count, 1073741791, makes 4294967164 data bytes. Stereo needs an even count,
  // so its largest is 1073741790. Multichannel with one or two channels is treated like mono and
  // stereo, and 3 samples in two channels fail as a broken frame. For the rate, 1073741823 * 4 =
  // 4294967292 still fits 32 bits, and one more gives 2^32.
  const struct {
    ChannelLayout layout;
    std::uint64_t samples;
    std::uint32_t rate;
    bool accepted;
  } cases[] = {
      {Mono{}, 1073741791, 48000, true},
      {Mono{}, 1073741792, 48000, false},
      {Stereo{}, 1073741790, 48000, true},
      {Stereo{}, 1073741792, 48000, false},
      {Multichannel{1}, 2, 48000, true},
      {Multichannel{2}, 2, 48000, true},
      {Multichannel{2}, 3, 48000, false},
      // Byte rate: rate × channels × 4 must fit 32 bits.
      {Mono{}, 0, 1073741823, true},
      {Mono{}, 0, 1073741824, false},
      {Stereo{}, 0, 536870911, true},
      {Stereo{}, 0, 536870912, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_wav_accepts(c.layout, c.samples, c.rate), c.accepted)
        << channel_count(c.layout) << " channels, " << c.samples << " samples at " << c.rate;
  }
}

TEST_F(FloatWavTest, FailuresOfTheFileAreEncodeErrors) {
  // The buffer itself is valid, so the missing folder is the one cause of failure. The write does
  // not create parent folders.
  auto result = write_float_wav(dir_ / "missing" / "x.wav", PcmBuffer{Mono{}, {0.f}, 8000});
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_audio_codec_error(result.error()),
            "encode failed: cannot create a temporary file in " + (dir_ / "missing").string() +
                ": No such file or directory");
}

// A device is refused before anything is written to it (a full disk is
// among the failed writes of float_wav_replace_test.cpp).
TEST_F(FloatWavTest, ADeviceIsRefusedWithAnEncodeError) {
  // The device does not exist on every system, so the test is skipped instead of failing there.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  auto result = write_float_wav("/dev/full", PcmBuffer{Mono{}, std::vector<float>(40000), 8000});
  ASSERT_FALSE(result);
  EXPECT_EQ(fmt_audio_codec_error(result.error()),
            "encode failed: cannot write /dev/full: it is a character device, and only a regular "
            "file is written");
}

TEST_F(FloatWavTest, ExistingFileIsTruncated) {
  const fs::path path = dir_ / "again.wav";
  // The first file has 68 + 4000 bytes and the second 68 + 4. Any tail of the longer one would
  // show in the size.
  ASSERT_TRUE(write_float_wav(path, PcmBuffer{Stereo{}, std::vector<float>(1000, 0.25f), 8000}));
  ASSERT_TRUE(write_float_wav(path, PcmBuffer{Mono{}, {0.5f}, 48000}));
  EXPECT_EQ(fs::file_size(path), 72u);
}

}  // namespace
}  // namespace veltrane::pcm
