// Decoding real files that the ffmpeg command-line tool makes here from one
// source written by the project's float WAV writer, and bytes built by hand.
#include "core/codec/decode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <numbers>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/pcm/float_wav.hpp"
#include "tests/support/special_files.hpp"

namespace veltrane::codec {
namespace {

namespace fs = std::filesystem;
using pcm::PcmBuffer;

std::string text_of(const tl::expected<PcmBuffer, pcm::AudioCodecError>& result) {
  return result ? "ok" : pcm::fmt_audio_codec_error(result.error());
}

bool run(const std::string& command) {
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

// 0.25 s of a 441 Hz sine plus a ramp; the second channel is inverted and
// scaled so that swapped or mixed channels show.
PcmBuffer source_signal(std::uint32_t rate, std::uint64_t channels) {
  PcmBuffer buffer{pcm::layout_for_channels(channels), {}, rate};
  const std::uint64_t frames = rate / 4;
  for (std::uint64_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    const double value = 0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * t) + 0.3 * (4.0 * t - 0.5);
    buffer.samples.push_back(static_cast<float>(value));
    if (channels == 2) buffer.samples.push_back(static_cast<float>(-0.7 * value));
  }
  return buffer;
}

class DecodeFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new fs::path(fs::temp_directory_path() / ("vt-codec-" + std::to_string(::getpid())));
    fs::remove_all(*folder_);
    fs::create_directories(*folder_);
  }
  static void TearDownTestSuite() {
    fs::remove_all(*folder_);
    delete folder_;
  }
  void SetUp() override {
    if (!run("command -v ffmpeg"))
      GTEST_SKIP()
          << "ffmpeg cannot be started from this program's shell (scripts/setup installs it)";
  }

  // The source as a float WAV, made once per rate and layout.
  static fs::path source_file(std::uint32_t rate, std::uint64_t channels) {
    const fs::path path =
        *folder_ / ("source-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
    if (!fs::exists(path)) {
      EXPECT_TRUE(pcm::write_float_wav(path, source_signal(rate, channels)));
    }
    return path;
  }

  // The channel count is stated: the writer marks a mono file's channel as
  // front left, which some encoders would otherwise widen to stereo.
  static fs::path encode(const fs::path& source, std::uint64_t channels, const std::string& name,
                         const std::string& arguments) {
    const fs::path out = *folder_ / name;
    EXPECT_TRUE(run("ffmpeg -nostdin -y -loglevel error -i '" + source.string() + "' -ac " +
                    std::to_string(channels) + " " + arguments + " '" + out.string() + "'"))
        << name;
    return out;
  }

  static fs::path* folder_;
};
fs::path* DecodeFiles::folder_ = nullptr;

TEST_F(DecodeFiles, LosslessFilesEqualTheSourceQuantisedToTheirFormat) {
  struct Case {
    const char* name;
    const char* arguments;
    std::uint32_t rate;
    std::uint64_t channels;
    double step;  // the format's quantisation step; 0 for float formats
  };
  const Case cases[] = {
      {"u8.wav", "-c:a pcm_u8", 8000, 1, 0x1p-7},
      {"s16.wav", "-c:a pcm_s16le", 44100, 2, 0x1p-15},
      {"s24.wav", "-c:a pcm_s24le", 22050, 1, 0x1p-23},
      {"f32.wav", "-c:a pcm_f32le", 48000, 2, 0},
      {"s16.aiff", "-c:a pcm_s16be", 16000, 2, 0x1p-15},
      {"s24.aiff", "-c:a pcm_s24be", 32000, 1, 0x1p-23},
      {"f32.aifc", "-c:a pcm_f32be -f aiff", 44100, 1, 0},
      {"s16.flac", "-c:a flac -sample_fmt s16", 44100, 2, 0x1p-15},
      {"s24.flac", "-c:a flac -sample_fmt s32", 11025, 1, 0x1p-23},
      {"alac.m4a", "-c:a alac -sample_fmt s16p", 44100, 2, 0x1p-15},
      {"s16.caf", "-c:a pcm_s16le", 48000, 1, 0x1p-15},
      {"f32.caf", "-c:a pcm_f32le", 24000, 2, 0},
      {"f32.mka", "-c:a pcm_f32le", 44100, 2, 0},
      {"s16.mka", "-c:a pcm_s16le", 8000, 1, 0x1p-15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PcmBuffer source = source_signal(c.rate, c.channels);
    const fs::path file = encode(source_file(c.rate, c.channels), c.channels, c.name, c.arguments);
    const auto decoded = decode_audio_file(file, kSampleDecodeLimits);
    ASSERT_TRUE(decoded) << text_of(decoded);
    EXPECT_EQ(decoded->sample_rate, c.rate);
    EXPECT_EQ(decoded->layout, pcm::layout_for_channels(c.channels));
    EXPECT_EQ(decoded->arrangement, pcm::SampleArrangement::Interleaved);
    ASSERT_EQ(decoded->samples.size(), source.samples.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < source.samples.size() && mismatches < 5; ++i) {
      const double got = decoded->samples[i];
      const double want = source.samples[i];
      if (c.step == 0) {
        if (got != want) ++mismatches;
        continue;
      }
      // On the format's grid and within one step of the source: the
      // encoder's rounding (nearest or toward minus infinity) is its own.
      const double steps = got / c.step;
      if (steps != std::floor(steps) || std::abs(got - want) > c.step) {
        ADD_FAILURE() << "sample " << i << ": " << got << " for " << want;
        ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// Signal-to-noise ratio in dB of `decoded` against the source, at the best
// alignment within `max_delay` frames (the encoder's delay stays in: gapless
// trimming is off).
double aligned_snr(const PcmBuffer& source, const PcmBuffer& decoded, std::uint64_t channels,
                   std::size_t max_delay) {
  const std::size_t frames = source.samples.size() / channels;
  const std::size_t decoded_frames = decoded.samples.size() / channels;
  double best = -1e9;
  for (std::size_t delay = 0; delay <= max_delay; ++delay) {
    double signal = 0.0;
    double noise = 0.0;
    // Skip the edges, where the codec's windows start and stop.
    if (frames - frames / 8 + delay > decoded_frames) break;
    for (std::size_t f = frames / 8; f < frames - frames / 8; ++f) {
      for (std::size_t c = 0; c < channels; ++c) {
        const double want = source.samples[f * channels + c];
        const double got = decoded.samples[(f + delay) * channels + c];
        signal += want * want;
        noise += (got - want) * (got - want);
      }
    }
    if (noise == 0.0) return 200.0;
    best = std::max(best, 10.0 * std::log10(signal / noise));
  }
  return best;
}

TEST_F(DecodeFiles, LossyFilesMatchWithinTheirNoiseAfterTheEncoderDelay) {
  struct Case {
    const char* name;
    const char* arguments;
    std::uint32_t rate;
    std::uint64_t channels;
    double min_snr_db;
  };
  const Case cases[] = {
      {"lossy.mp3", "-c:a libmp3lame -b:a 192k", 44100, 2, 25.0},
      {"lossy-8k.mp3", "-c:a libmp3lame -b:a 32k", 8000, 1, 20.0},
      {"lossy.m4a", "-c:a aac -b:a 192k", 48000, 2, 25.0},
      {"lossy.ogg", "-c:a libvorbis -q:a 6", 44100, 2, 35.0},
      {"ima.wav", "-c:a adpcm_ima_wav", 22050, 1, 30.0},
      {"ms.wav", "-c:a adpcm_ms", 16000, 2, 30.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PcmBuffer source = source_signal(c.rate, c.channels);
    const fs::path file = encode(source_file(c.rate, c.channels), c.channels, c.name, c.arguments);
    if (!fs::exists(file)) continue;  // this ffmpeg lacks the encoder; reported above
    const auto decoded = decode_audio_file(file, kSampleDecodeLimits);
    ASSERT_TRUE(decoded) << text_of(decoded);
    EXPECT_EQ(decoded->sample_rate, c.rate);
    EXPECT_EQ(decoded->layout, pcm::layout_for_channels(c.channels));
    // Never shorter than the source: delay and padding are kept.
    EXPECT_GE(decoded->samples.size(), source.samples.size());
    EXPECT_GE(aligned_snr(source, *decoded, c.channels, 4096), c.min_snr_db);
  }
}

TEST_F(DecodeFiles, MatroskaWithTwoAudioTracksDecodesTheDefaultOne) {
  const fs::path first = source_file(44100, 1);
  const fs::path second = source_file(44100, 2);
  const fs::path file = *DecodeFiles::folder_ / "two-tracks.mka";
  ASSERT_TRUE(
      run("ffmpeg -nostdin -y -loglevel error -i '" + first.string() + "' -i '" + second.string() +
          "' -map 0:a -map 1:a -c:a pcm_f32le -disposition:a:0 0 -disposition:a:1 default '" +
          file.string() + "'"));
  const auto decoded = decode_audio_file(file, kSampleDecodeLimits);
  ASSERT_TRUE(decoded) << text_of(decoded);
  EXPECT_EQ(decoded->layout, pcm::ChannelLayout{pcm::Stereo{}});
  EXPECT_EQ(decoded->samples, source_signal(44100, 2).samples);
}

// A file cut short is refused with what it declares and what it holds,
// never decoded as a shorter sound; the whole file still decodes.
TEST_F(DecodeFiles, TruncatedFilesAreRefusedWithWhatTheyHold) {
  struct Case {
    const char* name;
    const char* arguments;  // null: the project's float WAV itself
    std::uint32_t rate;
    std::uint64_t channels;
    std::size_t kept;  // bytes kept; 0 keeps half
    std::string expected_start;
    std::string expected_end;
  };
  const Case cases[] = {
      // 0.25 s of 16-bit mono at 48000 Hz, its first 1000 bytes kept.
      {"cut-s16.wav", "-c:a pcm_s16le", 48000, 1, 1000,
       "decode failed: the file ends early: its data chunk declares 24000 bytes and ",
       " are present"},
      // The project's own float WAV, cut after its header and one sample.
      {"cut-header.wav", nullptr, 44100, 2, 72,
       "decode failed: the file ends early: its data chunk declares 88200 bytes and 4 are present",
       ""},
      {"cut-f32.wav", nullptr, 44100, 2, 0,
       "decode failed: the file ends early: its data chunk declares 88200 bytes and ",
       " are present"},
      {"cut.flac", "-c:a flac -sample_fmt s16", 44100, 2, 0,
       "decode failed: the stream ends early: ", " of its 11025 frames were decoded"},
      {"cut.mp3", "-c:a libmp3lame -b:a 128k", 44100, 1, 0,
       "decode failed: the file ends early: its frame table declares ", " are present"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = source_file(c.rate, c.channels);
    const fs::path whole_file =
        c.arguments == nullptr
            ? source
            : encode(source, c.channels, std::string("whole-") + c.name, c.arguments);
    if (!fs::exists(whole_file)) continue;  // this ffmpeg lacks the encoder
    const auto whole = decode_audio_file(whole_file, kSampleDecodeLimits);
    ASSERT_TRUE(whole) << text_of(whole);
    std::string bytes;
    {
      std::ifstream in(whole_file, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    bytes.resize(c.kept == 0 ? bytes.size() / 2 : c.kept);
    const fs::path cut = *DecodeFiles::folder_ / c.name;
    std::ofstream(cut, std::ios::binary) << bytes;
    const std::string text = text_of(decode_audio_file(cut, kSampleDecodeLimits));
    EXPECT_TRUE(text.starts_with(c.expected_start)) << text;
    EXPECT_TRUE(text.ends_with(c.expected_end)) << text;
  }
}

TEST_F(DecodeFiles, CorruptMp3FrameIsDroppedAndDecodingGoesOn) {
  const fs::path clean = encode(source_file(44100, 1), 1, "clean.mp3", "-c:a libmp3lame -b:a 128k");
  std::string bytes;
  {
    std::ifstream in(clean, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto whole = decode_audio_file(clean, kSampleDecodeLimits);
  ASSERT_TRUE(whole) << text_of(whole);
  // Garble a frame near the middle: its header and its first data.
  std::size_t at = bytes.size() / 2;
  while (at + 1 < bytes.size() && !(static_cast<unsigned char>(bytes[at]) == 0xFF &&
                                    (static_cast<unsigned char>(bytes[at + 1]) & 0xE0) == 0xE0)) {
    ++at;
  }
  ASSERT_LT(at + 200, bytes.size());
  // A reserved sample-rate index makes the frame's header itself invalid.
  bytes[at + 2] = static_cast<char>(bytes[at + 2] | 0x0C);
  for (std::size_t i = at + 4; i < at + 200; ++i) bytes[i] = static_cast<char>(0xFF ^ (i * 37));
  const fs::path broken = *DecodeFiles::folder_ / "broken.mp3";
  std::ofstream(broken, std::ios::binary) << bytes;
  const auto decoded = decode_audio_file(broken, kSampleDecodeLimits);
  ASSERT_TRUE(decoded) << text_of(decoded);
  // The garbled frame goes, with the frames lost while the reader finds the
  // next header; decoding goes on to the end.
  EXPECT_LT(decoded->samples.size(), whole->samples.size());
  EXPECT_GE(decoded->samples.size() + 3 * 1152, whole->samples.size());
}

// --- Bytes built here -----------------------------------------------------

std::string le32(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}
std::string le16(std::uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }

// A 16-bit PCM WAV header declaring `frames` frames (in its data size and a
// 'fact' chunk, which a reader trusts when the data is cut short), followed
// by `present` frames of silence.
std::string wav_header(std::uint16_t channels, std::uint32_t rate, std::uint32_t frames,
                       std::uint32_t present) {
  const std::uint32_t data = frames * channels * 2;
  std::string out = "RIFF" + le32(48 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) +
                    le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16) +
                    "fact" + le32(4) + le32(frames) + "data" + le32(data);
  out.append(static_cast<std::size_t>(present) * channels * 2, '\0');
  return out;
}

tl::expected<PcmBuffer, pcm::AudioCodecError> decode_bytes(const std::string& bytes,
                                                           std::string_view extension,
                                                           const DecodeLimits& limits) {
  return decode_audio_bytes(
      std::span(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()), extension, limits);
}

TEST(DecodeBytes, DeclaredCountsFailBeforeAnyPacket) {
  // The data is absent: only the declared count can refuse these.
  EXPECT_EQ(text_of(decode_bytes(wav_header(1, 44100, 65537, 0), "wav", kWavetableDecodeLimits)),
            "audio decoded frame count exceeds its limit (65537 > 65536)");
  EXPECT_EQ(text_of(decode_bytes(wav_header(2, 44100, 1048577, 0), "wav", kSampleDecodeLimits)),
            "audio decoded sample count exceeds its limit (2097154 > 2097152)");
  EXPECT_EQ(text_of(decode_bytes(wav_header(1, 4000, 10, 10), "wav", kSampleDecodeLimits)),
            "invalid input: decoded sample rate 4000 Hz is outside 8000..=384000 Hz");
  EXPECT_EQ(text_of(decode_bytes(wav_header(3, 44100, 10, 10), "wav", kSampleDecodeLimits)),
            "audio decoded channel count exceeds its limit (3 > 2)");
  // Within the limits a header that declares more than the file holds is
  // refused with what it holds, never decoded as a shorter sound; one that
  // holds what it declares decodes.
  EXPECT_EQ(text_of(decode_bytes(wav_header(1, 44100, 65536, 100), "wav", kWavetableDecodeLimits)),
            "decode failed: the file ends early: its data chunk declares 131072 bytes and 200 "
            "are present");
  const auto fits = decode_bytes(wav_header(1, 44100, 100, 100), "wav", kWavetableDecodeLimits);
  ASSERT_TRUE(fits) << text_of(fits);
  EXPECT_EQ(fits->samples.size(), 100u);
}

TEST(DecodeBytes, EmptyStreamKeepsItsDeclaredRateAndLayout) {
  const auto empty = decode_bytes(wav_header(1, 22050, 0, 0), "wav", kSampleDecodeLimits);
  ASSERT_TRUE(empty) << text_of(empty);
  EXPECT_TRUE(empty->samples.empty());
  EXPECT_EQ(empty->sample_rate, 22050u);
  EXPECT_EQ(empty->layout, pcm::ChannelLayout{pcm::Mono{}});
}

TEST(DecodeBytes, MalformedInputs) {
  auto big = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const std::string common = "COMM" + big(18) + std::string(18, '\0');
  const std::string sound = "SSND" + big(12) + std::string(12, '\0');
  const std::string bad_aiff = "decode failed: invalid or truncated AIFF chunk";
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected_prefix;
  };
  const Case cases[] = {
      {"FORM size beyond the file", "FORM" + big(100) + "AIFF" + common + sound, bad_aiff},
      {"FORM size 11", "FORM" + big(11) + "AIFF" + std::string(12, '\0'), bad_aiff},
      {"SSND shorter than 8",
       "FORM" + big(4 + 26 + 15) + "AIFF" + common + "SSND" + big(7) + std::string(7, '\0'),
       bad_aiff},
      {"COMM after SSND", "FORM" + big(4 + 26 + 20) + "AIFF" + sound + common, bad_aiff},
      {"empty", "", "decode failed: Probe failed: "},
      {"text", "hello, this is not audio at all", "decode failed: Probe failed: "},
      {"truncated WAV header", wav_header(2, 44100, 10, 10).substr(0, 30),
       "decode failed: Probe failed: "},
      {"unsupported codec",
       [] {
         std::string h = wav_header(1, 8000, 10, 10);
         h[20] = 0x06;  // A-law: outside the accepted codecs
         return h;
       }(),
       "decode failed: Decoder creation failed: "},
  };
  for (const Case& c : cases) {
    const std::string text = text_of(decode_bytes(c.bytes, "", kSampleDecodeLimits));
    EXPECT_EQ(text.substr(0, c.expected_prefix.size()), c.expected_prefix)
        << c.name << ": " << text;
  }
}

TEST(DecodeBytes, RefusesInvalidLimits) {
  const std::string wav = wav_header(1, 8000, 1, 1);
  const std::string text =
      "invalid input: audio decode limits must be non-zero and have an ordered sample-rate range";
  DecodeLimits limits = kSampleDecodeLimits;
  for (int field = 0; field < 7; ++field) {
    DecodeLimits bad = limits;
    switch (field) {
      case 0:
        bad.max_encoded_bytes = 0;
        break;
      case 1:
        bad.max_channels = 0;
        break;
      case 2:
        bad.max_duration_seconds = 0;
        break;
      case 3:
        bad.max_frames = 0;
        break;
      case 4:
        bad.max_samples = 0;
        break;
      case 5:
        bad.min_sample_rate = 0;
        break;
      case 6:
        bad.min_sample_rate = bad.max_sample_rate + 1;
        break;
    }
    EXPECT_EQ(text_of(decode_bytes(wav, "wav", bad)), text) << field;
  }
}

class DecodePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vt-codec-paths-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(DecodePaths, LinkFolderAndFifoAreRefusedWithoutBlocking) {
  const fs::path target = folder_ / "real.wav";
  std::ofstream(target, std::ios::binary) << wav_header(1, 8000, 4, 4);
  fs::create_directory(folder_ / "folder.wav");
  std::vector<std::string> refused = {"folder.wav"};
  // Links and FIFOs where the system lets the test make them.
  std::error_code no_link;
  fs::create_symlink(target, folder_ / "link.wav", no_link);
  if (!no_link) refused.push_back("link.wav");
  if (test::make_fifo(folder_ / "fifo.wav")) refused.push_back("fifo.wav");
  for (const std::string& name : refused) {
    const fs::path path = folder_ / name;
    // A decoder that blocked would never answer; give it a generous while.
    auto pending = std::async(std::launch::async, [path] {
      return text_of(decode_audio_file(path, kSampleDecodeLimits));
    });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
    EXPECT_EQ(pending.get(),
              "invalid input: audio source '" + path.string() + "' is not a regular file");
  }
  EXPECT_EQ(text_of(decode_audio_file(target, kSampleDecodeLimits)), "ok");
  EXPECT_EQ(text_of(decode_audio_file(folder_ / "absent.wav", kSampleDecodeLimits)),
            "io error: No such file or directory");
}

TEST_F(DecodePaths, EncodedSizeLimitIsInclusive) {
  // Sparse files: the size check comes before any byte is read.
  for (std::uint64_t size : {16777216ull, 16777217ull}) {
    const fs::path path = folder_ / ("sparse-" + std::to_string(size) + ".wav");
    std::ofstream(path, std::ios::binary) << wav_header(1, 8000, 4, 4);
    fs::resize_file(path, size);
    const std::string text = text_of(decode_audio_file(path, kSampleDecodeLimits));
    if (size == 16777216) {
      EXPECT_EQ(text.find("encoded byte count"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "audio encoded byte count exceeds its limit (16777217 > 16777216)");
    }
  }
}

}  // namespace
}  // namespace veltrane::codec
