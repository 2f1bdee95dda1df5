// The test suite's WAV reader, which judges Ardour's exports: a file it
// builds itself, and the malformed ones it must refuse.
#include "tests/support/riff_wave.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace veltrane::test {
namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Shifting writes the low byte first whatever the byte order of the machine, as RIFF requires.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_tag(std::vector<std::uint8_t>& out, const char* tag) {
  // Exactly four characters go in, without the string's closing zero.
  out.insert(out.end(), tag, tag + 4);
}

// Stereo 16-bit at 48 kHz, with an odd-sized chunk before the data.
std::vector<std::uint8_t> riff_stereo16(const std::vector<std::int16_t>& interleaved) {
  std::vector<std::uint8_t> body;
  put_tag(body, "WAVE");
  put_tag(body, "fmt ");
  put32(body, 16);
  // Format 1 is plain PCM, followed by two channels. The byte rate below is 48000 frames of 4
  // bytes, two channels of two bytes each, and the same 4 is the block alignment.
  put16(body, 1);
  put16(body, 2);
  put32(body, 48000);
  put32(body, 48000 * 4);
  put16(body, 4);
  put16(body, 16);
  put_tag(body, "LIST");
  // The size says 3 though 4 bytes follow, since RIFF doesn't count the padding byte. A reader
  // that skips just 3 bytes looks for the data chunk one byte too early.
  put32(body, 3);
  body.insert(body.end(), {'a', 'b', 'c', 0});  // padded to even
  put_tag(body, "data");
  put32(body, static_cast<std::uint32_t>(interleaved.size() * 2));
  for (const std::int16_t s : interleaved) put16(body, static_cast<std::uint16_t>(s));
  std::vector<std::uint8_t> file;
  put_tag(file, "RIFF");
  // The RIFF size covers everything after itself, so it leaves out the first 8 bytes of the file.
  // The body is built first to know it.
  put32(file, static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Samples are divided by 32768, so 16384 gives 0.5 and -32768 gives -1, while 32767 stays just
// under 1. The four samples are two frames, and each channel takes every second one.
TEST(RiffWave, ReadsInterleavedPcmIntoScaledChannels) {
  const auto audio = read_riff_wave(riff_stereo16({16384, -32768, 0, 32767}));
  ASSERT_TRUE(audio.has_value()) << audio.error();
  EXPECT_EQ(audio->sample_rate, 48000u);
  EXPECT_EQ(audio->bits, 16);
  ASSERT_EQ(audio->channels.size(), 2u);
  EXPECT_EQ(audio->channels[0], (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(audio->channels[1], (std::vector<float>{-1.0f, 32767.0f / 32768.0f}));
}

TEST(RiffWave, RefusesMalformedFiles) {
  // This file is 64 bytes long and valid; the cases below, apart from the empty one, each spoil
  // one thing in a copy of it.
  const std::vector<std::uint8_t> good = riff_stereo16({1, 2, 3, 4});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  auto magic = good;
  magic[0] = 'X';
  cases.push_back({"wrong magic", magic});
  // Three of the eight sample bytes are gone while the data chunk still announces eight.
  cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 3)});
  auto chunk = good;
  chunk[16] = 0xFF;  // fmt size past the end
  cases.push_back({"chunk past the end", chunk});
  auto bits = good;
  // Byte 34 is the low byte of the bits per sample: the fmt contents start at 20 and this field
  // lies 14 bytes in.
  bits[34] = 12;
  cases.push_back({"12-bit samples", bits});
  auto no_data = good;
  // The data tag is at 48, after the 12-byte head, 24 bytes of fmt chunk and 12 of LIST with its
  // padding. Its size stays right, so the reader can walk all the chunks and still finds no
  // samples.
  std::memcpy(no_data.data() + 48, "junk", 4);
  cases.push_back({"no data chunk", no_data});
  for (const Case& c : cases) {
    EXPECT_FALSE(read_riff_wave(c.bytes).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace veltrane::test
