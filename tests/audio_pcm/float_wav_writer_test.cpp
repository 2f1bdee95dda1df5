// The block writer of stereo float WAV files: its header, what reaches the
// file block by block, the refusals that write nothing, and two outside
// readers (sox and ffprobe) that read back what it wrote.
#include "core/pcm/float_wav_writer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/fs/atomic_file.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::pcm {
namespace {

namespace stdfs = std::filesystem;

// Gives each test an empty folder of its own. The process id and test name keep it apart from
// other tests and from other runs at the same time.
class FloatWavWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stdfs::temp_directory_path() /
           ("vt_float_wav_writer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::remove_all(dir_);
    stdfs::create_directories(dir_);
  }
  void TearDown() override { stdfs::remove_all(dir_); }

  static std::vector<std::uint8_t> file_bytes(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  stdfs::path dir_;
};

// The stereo header as the format lays it out, field by field.
std::vector<std::uint8_t> stereo_float_header(std::uint32_t rate, std::uint32_t data_bytes) {
  // Built apart from the writer, so the two can disagree. The layout is fixed to stereo, where a
  // frame takes 2 * 4 = 8 bytes.
  std::vector<std::uint8_t> h;
  h.reserve(68);
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<std::uint8_t>(four[i]));
  };
  auto u16 = [&](std::uint32_t v) {
    // The cast keeps the low 8 bits, so the low byte goes first, as WAV fields require.
    h.push_back(static_cast<std::uint8_t>(v));
    h.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  text("RIFF");
  // The RIFF size counts what follows its own field: 60 of the 68 header bytes, plus the data.
  u32(data_bytes + 60);
  text("WAVE");
  text("fmt ");
  u32(40);
  u16(0xFFFE);  // extensible
  u16(2);
  u32(rate);
  // The product must fit 32 bits. The highest rate used here, 536870911, gives 4294967288.
  u32(rate * 8);
  u16(8);
  u16(32);
  u16(22);
  u16(32);
  u32(0x3);
  const std::uint8_t ieee_float[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  for (std::uint8_t byte : ieee_float) h.push_back(byte);
  text("data");
  u32(data_bytes);
  return h;
}

// The index counts samples, not frames: frame i has its left sample at 2 * i and its right one at
// 2 * i + 1.
float sample_at(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  const std::uint8_t* at = bytes.data() + 68 + 4 * index;
  // The top byte is widened before its shift, since a negative sample sets the highest bit, which
  // a signed int cannot take. bit_cast then reads the bits as a float without converting the
  // value.
  return std::bit_cast<float>(static_cast<std::uint32_t>(at[0] | at[1] << 8 | at[2] << 16) |
                              std::uint32_t{at[3]} << 24);
}

TEST_F(FloatWavWriterTest, OneSecondIsTheHeaderAnd384000InterleavedBytes) {
  const stdfs::path path = dir_ / "second.wav";
  // The steps run in a fixed order: create the file, open the writer on it, write blocks, finish
  // the writer, commit the file. The writer works through the file object, so the file is declared
  // first and outlives it.
  auto file = veltrane::fs::AtomicFileWriter::create(path);
  ASSERT_TRUE(file) << file.error();
  auto writer = open_float_wav_writer(*file, 48000);
  ASSERT_TRUE(writer) << writer.error();
  // Blocks of uneven lengths, none among them, crossing the staging buffer.
  std::vector<float> left(48000), right(48000);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(i) / 48000.0f;
    right[i] = -static_cast<float>(i) / 96000.0f;
  }
  // The blocks add up to 29216 frames and begin at frames 0, 0, 1, 1024, 9215, 9216 and 9216. An
  // empty block is accepted and leaves the count as it was.
  const std::size_t lengths[] = {0, 1, 1023, 8191, 1, 0, 20000};
  std::size_t at = 0;
  for (std::size_t length : lengths) {
    ASSERT_TRUE(write_float_wav_block(*writer, std::span(left).subspan(at, length),
                                      std::span(right).subspan(at, length)));
    at += length;
    EXPECT_EQ(writer->frames_written(), at);
  }
  // 48000 - 29216 leaves 18784 frames for the last block.
  const std::size_t rest = left.size() - at;
  ASSERT_TRUE(write_float_wav_block(*writer, std::span(left).subspan(at, rest),
                                    std::span(right).subspan(at, rest)));
  // Finishing puts the final sizes into the header, so it has to come before the commit that
  // completes the file.
  ASSERT_TRUE(finish_float_wav_writer(std::move(*writer)));
  ASSERT_TRUE(file->commit());

  const auto bytes = file_bytes(path);
  ASSERT_EQ(bytes.size(), 68u + 384000u);
  EXPECT_TRUE(test::bytes_equal(stereo_float_header(48000, 384000), std::span(bytes).first(68)));
  // These are the first frames of blocks and the last frame of the stream, where a lost or
  // repeated sample at a join would show.
  for (std::size_t i : {0u, 1u, 1024u, 9215u, 9216u, 47999u}) {
    EXPECT_EQ(sample_at(bytes, 2 * i), left[i]) << "frame " << i;
    EXPECT_EQ(sample_at(bytes, 2 * i + 1), right[i]) << "frame " << i;
  }
}

TEST_F(FloatWavWriterTest, RefusedBlocksWriteNothingAndLeaveTheCount) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The cases cover unequal lengths and a value that is not finite in either channel. In the
  // second case the first frame is fine, so the whole block must be checked before any of it is
  // written.
  const struct {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
  } cases[] = {
      {"lengths 4 and 5", {0, 0, 0, 0}, {0, 0, 0, 0, 0}},
      {"one NaN on the right", {0.5f, 0.5f}, {0.5f, nan}},
      {"an infinity on the left", {-inf}, {0.0f}},
      {"a left channel only", {0.5f}, {}},
  };
  const stdfs::path path = dir_ / "refused.wav";
  auto file = veltrane::fs::AtomicFileWriter::create(path);
  ASSERT_TRUE(file) << file.error();
  auto writer = open_float_wav_writer(*file, 44100);
  ASSERT_TRUE(writer) << writer.error();
  // One good frame goes in first, so the later checks can show that a refusal neither removes it
  // nor adds to it.
  const float kept[] = {0.25f, -0.25f};
  ASSERT_TRUE(write_float_wav_block(*writer, std::span(kept, 1), std::span(kept + 1, 1)));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = write_float_wav_block(*writer, c.left, c.right);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Float WAV block must be finite stereo within the RIFF size limit");
    EXPECT_EQ(writer->frames_written(), 1u);
  }

  // A block beyond the frame limit is refused before any of it is read or
  // written: 2 GiB of untouched zero pages stand in for each channel.
  const std::size_t frames = kFloatWavMostFrames + 1;
  // Anonymous pages take up memory when they are touched, and MAP_NORESERVE asks for no swap to be
  // set aside. Both channels view the same mapping.
  void* pages = ::mmap(nullptr, frames * sizeof(float), PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  const std::span<const float> huge(static_cast<const float*>(pages), frames);
  EXPECT_FALSE(write_float_wav_block(*writer, huge, huge));
  // This length would fit an empty file, but one frame is already written and the total would be
  // one too many. The limit therefore applies to the sum and not to the block alone.
  EXPECT_FALSE(write_float_wav_block(*writer, huge.first(kFloatWavMostFrames),
                                     huge.first(kFloatWavMostFrames)));
  ::munmap(pages, frames * sizeof(float));
  EXPECT_EQ(writer->frames_written(), 1u);

  // The writer can still be finished normally after refused blocks.
  ASSERT_TRUE(finish_float_wav_writer(std::move(*writer)));
  ASSERT_TRUE(file->commit());
  const auto bytes = file_bytes(path);
  // 68 header bytes and the 8 bytes of the single kept frame.
  ASSERT_EQ(bytes.size(), 76u);
  EXPECT_TRUE(test::bytes_equal(stereo_float_header(44100, 8), std::span(bytes).first(68)));
  EXPECT_EQ(sample_at(bytes, 0), 0.25f);
  EXPECT_EQ(sample_at(bytes, 1), -0.25f);
}

TEST(FloatWavFrameLimit, BoundariesOfTheRiffSize) {
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
  // The pairs with the 64-bit maximum would wrap to 0 if they were simply added, and would then
  // seem to fit. A count already past the limit is refused even with an empty block.
  const struct {
    std::uint64_t written;
    std::uint64_t block;
    bool fits;
  } cases[] = {
      {0, 536870895, true},  {0, 536870896, false}, {1, 536870894, true},
      {1, 536870895, false}, {536870895, 0, true},  {536870895, 1, false},
      {536870896, 0, false}, {kMost, 1, false},     {1, kMost, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_wav_frames_fit(c.written, c.block), c.fits) << c.written << " + " << c.block;
  }
  // The largest file's data and RIFF sizes still fit their 32-bit fields.
  EXPECT_EQ(kFloatWavMostFrames * 8, 4294967160u);
  // 4294967160 + 60 = 4294967220, which is below 2^32.
  EXPECT_LE(kFloatWavMostFrames * 8 + 60, 0xFFFFFFFFu);
}

TEST_F(FloatWavWriterTest, RatesOutsideTheRangeWriteNothing) {
  // The rate must be nonzero and eight times it must fit 32 bits: 536870912 * 8 is exactly 2^32.
  for (std::uint32_t rate : {0u, 536870912u, 4294967295u}) {
    SCOPED_TRACE(rate);
    const stdfs::path path = dir_ / "rate.wav";
    auto file = veltrane::fs::AtomicFileWriter::create(path);
    ASSERT_TRUE(file) << file.error();
    auto writer = open_float_wav_writer(*file, rate);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error(), "Float WAV requires a valid rate");
    // The file can still be committed after the writer was refused, and its size of 0 shows that
    // no header bytes reached it.
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(stdfs::file_size(path), 0u);
  }
  const stdfs::path path = dir_ / "fastest.wav";
  auto file = veltrane::fs::AtomicFileWriter::create(path);
  ASSERT_TRUE(file) << file.error();
  // Opening and finishing at once leaves the bare header. value() throws if the highest valid rate
  // is refused, which fails the test.
  ASSERT_TRUE(finish_float_wav_writer(open_float_wav_writer(*file, 536870911).value()));
  ASSERT_TRUE(file->commit());
  // The whole file is compared here, not just its first 68 bytes, so stray data would show as
  // well.
  EXPECT_TRUE(test::bytes_equal(stereo_float_header(536870911, 0), file_bytes(path)));
}

TEST_F(FloatWavWriterTest, ADroppedWriterStillPatchesItsSizes) {
  const stdfs::path path = dir_ / "dropped.wav";
  auto file = veltrane::fs::AtomicFileWriter::create(path);
  ASSERT_TRUE(file) << file.error();
  {
    // The writer lives in this inner block, so its destructor runs before the commit. Nothing
    // calls finish_float_wav_writer, and the sizes must be right all the same.
    auto writer = open_float_wav_writer(*file, 8000);
    ASSERT_TRUE(writer) << writer.error();
    const std::vector<float> silence(10, 0.0f);
    ASSERT_TRUE(write_float_wav_block(*writer, silence, silence));
  }
  ASSERT_TRUE(file->commit());
  const auto bytes = file_bytes(path);
  // Ten stereo frames of 8 bytes give the 80 data bytes that the header must name.
  ASSERT_EQ(bytes.size(), 68u + 80u);
  EXPECT_TRUE(test::bytes_equal(stereo_float_header(8000, 80), std::span(bytes).first(68)));
}

// Appends the command's standard output and throws its error output away. False means that the
// pipe could not be opened or that the command ended with a nonzero status, which is also how a
// missing tool is noticed.
bool run_tool(const std::string& command, std::string& output) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  return ::pclose(pipe) == 0;
}

// Removes newlines and spaces from the end alone, so line breaks inside an answer of several lines
// stay.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// 1.5 s at 44100 Hz, written in 1024-frame blocks with a shorter last one.
stdfs::path write_tone(const stdfs::path& path) {
  // ASSERT macros need a function that returns void, so errors here surface through value(), which
  // throws, and through EXPECT_TRUE.
  auto file = veltrane::fs::AtomicFileWriter::create(path).value();
  auto writer = open_float_wav_writer(file, 44100).value();
  std::vector<float> left(1024), right(1024);
  std::size_t frame = 0;
  while (frame < 66150) {
    // 66150 = 64 * 1024 + 614, so the last of the 65 blocks is short.
    const std::size_t n = std::min<std::size_t>(1024, 66150 - frame);
    for (std::size_t i = 0; i < n; ++i) {
      // The phase comes from the frame number in the whole tone, not in the block, so the sine
      // runs on smoothly across blocks.
      left[i] = static_cast<float>(0.5 * std::sin(0.06 * static_cast<double>(frame + i)));
      right[i] = -left[i];
    }
    // The last block passes just its first 614 samples, because the rest of each buffer still
    // holds the block before it.
    EXPECT_TRUE(write_float_wav_block(writer, std::span(left).first(n), std::span(right).first(n)));
    frame += n;
  }
  EXPECT_TRUE(finish_float_wav_writer(std::move(writer)));
  EXPECT_TRUE(file.commit());
  return path;
}

TEST_F(FloatWavWriterTest, SoxiReadsRateChannelsFloatFormatAndDuration) {
  std::string found;
  // The lookup comes before the tone is written, so a machine without the tool skips the test
  // early.
  if (!run_tool("command -v soxi", found)) {
    GTEST_SKIP() << "soxi is not installed (scripts/setup installs sox)";
  }
  const std::string path = write_tone(dir_ / "tone.wav").string();
  // The duration follows from the other fields: 66150 frames / 44100 Hz = 1.5 s. It comes out
  // right only if the data size in the header was filled in.
  const struct {
    const char* option;
    const char* expected;
  } fields[] = {{"-r", "44100"}, {"-c", "2"},       {"-b", "32"}, {"-e", "Floating Point PCM"},
                {"-s", "66150"}, {"-D", "1.500000"}};
  for (const auto& field : fields) {
    std::string value;
    // The path stands in single quotes for the shell, so it must not contain one itself.
    ASSERT_TRUE(run_tool(std::string("soxi ") + field.option + " '" + path + "'", value))
        << field.option;
    // The tool ends its answer with a newline, which has to go before the comparison.
    EXPECT_EQ(trimmed(value), field.expected) << field.option;
  }
}

TEST_F(FloatWavWriterTest, FfprobeReadsRateChannelsFloatFormatAndDuration) {
  std::string found;
  if (!run_tool("command -v ffprobe", found)) {
    GTEST_SKIP() << "ffprobe is not installed (scripts/setup installs ffmpeg)";
  }
  const std::string path = write_tone(dir_ / "tone.wav").string();
  std::string info;
  ASSERT_TRUE(
      run_tool("ffprobe -v error -show_entries "
               "stream=codec_name,sample_rate,channels,sample_fmt,duration_ts "
               "-of default=noprint_wrappers=1 '" +
                   path + "'",
               info));
  // The lines come in ffprobe's own order, not in the order of the request: sample_fmt was asked
  // for last and is printed second. The duration is given as a count of 66150, one for each frame.
  EXPECT_EQ(trimmed(info),
            "codec_name=pcm_f32le\nsample_fmt=flt\nsample_rate=44100\nchannels=2\n"
            "duration_ts=66150");
}

}  // namespace
}  // namespace veltrane::pcm
