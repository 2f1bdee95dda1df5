// Samples and wavetables imported from audio files that the ffmpeg
// command-line tool makes here, through the real decoder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/codec/decode.hpp"
#include "engine/files/source_import.hpp"
#include "tests/engine/files/files_fixture.hpp"

namespace veltrane::engine {
namespace {

using files_test::fs::path;
using Channel = sound::WavetableChannel;

// At 48 kHz a 375 Hz sine repeats every 128 samples, so the frames cut from it would all be alike.
// The slow ramp makes each one different, and frames in the wrong order are then noticed.
constexpr const char* kLeftExpression = "0.5*sin(2*PI*375*t)+0.1*t";
// Differs from the left channel in pitch, level and sign, so a swapped channel or a wrong mix
// cannot pass.
constexpr const char* kRightExpression = "-0.25*sin(2*PI*750*t)";

bool run_quietly(const std::string& command) {
  // True when the shell reports exit status 0. The redirection is added to the end of the text, so
  // in a compound command it would cover just the last part.
  return std::system((command + " > /dev/null 2>&1").c_str()) == 0;
}

class SourceImportAudioTest : public files_test::FilesFolderTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, and it comes before the base class sets
    // up its part.
    if (!run_quietly("command -v ffmpeg"))
      GTEST_SKIP()
          << "ffmpeg cannot be started from this program's shell (scripts/setup installs it)";
    files_test::FilesFolderTest::SetUp();
  }

  // `samples` frames at 48 kHz of one or two channels as 32-bit float WAV.
  path audio_file(const std::string& name, std::uint64_t samples, bool stereo) const {
    // ffmpeg generates two seconds, 96000 samples, and atrim cuts them to the exact count, so
    // `samples` must not exceed that. The bar between the expressions separates the channels. The
    // quotes keep the shell from acting on the bar, the stars and the parentheses.
    const path out = folder_ / name;
    const std::string expressions =
        stereo ? std::string(kLeftExpression) + "|" + kRightExpression : kLeftExpression;
    EXPECT_TRUE(run_quietly("ffmpeg -nostdin -y -loglevel error -f lavfi -i 'aevalsrc=exprs=" +
                            expressions + ":s=48000:d=2' -af atrim=end_sample=" +
                            std::to_string(samples) + " -c:a pcm_f32le '" + out.string() + "'"))
        << name;
    return out;
  }

  // Picks one channel out of the interleaved samples: lane 0 is left, lane 1 is right, and the
  // step is the channel count. The expected values come from the same decoder as the import, so
  // the tests judge what the import does with the samples.
  static std::vector<float> decoded_channel(const path& file, std::uint64_t lane) {
    auto decoded = codec::decode_audio_file(file, codec::kSampleDecodeLimits);
    EXPECT_TRUE(decoded);
    const std::uint64_t channels = pcm::channel_count(decoded->layout);
    std::vector<float> values;
    for (std::size_t i = lane; i < decoded->samples.size(); i += channels) {
      values.push_back(decoded->samples[i]);
    }
    return values;
  }

  // Runs the whole import: seals the patch, opens an edit session on it, begins a transaction,
  // hands that to the job and takes the patch out of the new document. A job that leaves the
  // document unchanged is turned into an error, so a success here means that something was
  // imported.
  tl::expected<synth::Patch, std::string> imported(const path& file,
                                                   SourceImportRequest request) const {
    const sound::SoundEditSession session =
        sound::open_sound_edit_session(files_test::sealed_sound(patch_, false), 0, 0);
    auto result = run_source_import_job(
        sound::begin_sound_edit_transaction(session, "Import source"), file, request);
    if (!result) return tl::unexpected(std::move(result.error()));
    if (!result->document) return tl::unexpected(std::string("document unchanged"));
    return sound::program_patch(*result->document->patch());
  }

  // Joins the frames in their order, so one comparison checks both the values and where the cuts
  // fall.
  static std::vector<float> flattened(const synth::WavetableSpec& table) {
    std::vector<float> values;
    for (const auto& frame : table.frames) values.insert(values.end(), frame.begin(), frame.end());
    return values;
  }

  // Each import seals this patch afresh and does not change it, so a bank imported by one case is
  // not there for the next.
  synth::Patch patch_ = files_test::named_patch("Audio import");
};

TEST_F(SourceImportAudioTest, AWavetableIsCutIntoFramesOfTheChosenChannelInFileOrder) {
  const path mono = audio_file("mono.wav", 4096, false);
  const path stereo = audio_file("stereo.wav", 4096, true);
  const std::vector<float> left = decoded_channel(stereo, 0);
  const std::vector<float> right = decoded_channel(stereo, 1);
  std::vector<float> mean;
  // Computed in float, sum first and then half, because the mix is compared for exact equality.
  for (std::size_t i = 0; i < left.size(); ++i) mean.push_back((left[i] + right[i]) / 2.0f);
  struct Case {
    path file;
    std::uint64_t frame_size;
    Channel channel;
    std::size_t frames;
    std::vector<float> values;
  };
  // The frame count is 4096 divided by the frame size: 2048 gives 2 frames and 256 gives 16.
  // Mixing a mono file gives back its one channel.
  const Case cases[] = {
      {mono, 2048, Channel::Left, 2, decoded_channel(mono, 0)},
      {mono, 1024, Channel::Left, 4, decoded_channel(mono, 0)},
      {mono, 4096, Channel::Mix, 1, decoded_channel(mono, 0)},
      {stereo, 1024, Channel::Left, 4, left},
      {stereo, 256, Channel::Right, 16, right},
      {stereo, 4096, Channel::Mix, 1, mean},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " " + std::to_string(c.frame_size));
    auto patch =
        imported(c.file, {SourceImportRequest::Wavetable{false, 3, c.frame_size, c.channel}});
    ASSERT_TRUE(patch) << patch.error();
    ASSERT_EQ(patch->wavetables.size(), 1u);
    const synth::WavetableSpec& table = patch->wavetables[0];
    EXPECT_EQ(table.id, 3u);
    EXPECT_EQ(table.frames.size(), c.frames);
    EXPECT_EQ(table.frames[0].size(), c.frame_size);
    EXPECT_EQ(flattened(table), c.values);
  }
}

TEST_F(SourceImportAudioTest, AudioThatBreaksAnImportRuleIsRefusedWithItsText) {
  const path mono = audio_file("mono.wav", 4096, false);
  // 4000 samples are 3 frames of 1024 and 928 left over, and the import must not drop or pad the
  // rest.
  const path short_of_a_frame = audio_file("short.wav", 4000, false);
  // 70000 samples are more than the 65536 a wavetable may have, but within what a sample may have,
  // so the same file is refused by one import and decodes for the other.
  const path too_long = audio_file("long.wav", 70000, false);
  const path not_audio = folder_ / "text.wav";
  files_test::write_bytes(not_audio, "no audio in here");
  // The first 1000 bytes of a whole file, and half of a FLAC stream: never
  // a shorter sound.
  const path cut_wav = folder_ / "cut.wav";
  // The header is among the bytes kept and still declares all 16384 bytes of samples, 4096 times
  // 4, so the cut can be detected.
  files_test::write_bytes(cut_wav, files_test::read_bytes(mono).substr(0, 1000));
  const path whole_flac = folder_ / "whole.flac";
  EXPECT_TRUE(run_quietly("ffmpeg -nostdin -y -loglevel error -i '" + too_long.string() +
                          "' -c:a flac -sample_fmt s16 '" + whole_flac.string() + "'"));
  const path cut_flac = folder_ / "cut.flac";
  const std::string flac_bytes = files_test::read_bytes(whole_flac);
  files_test::write_bytes(cut_flac, flac_bytes.substr(0, flac_bytes.size() / 2));
  const std::string frames_text =
      "sound design: wavetable input must contain 1..=32 complete periodic frames of 256..=4096 "
      "power-of-two samples, at most 65536 samples";
  // Asks the decoder itself for the expected message. The rows that use it demand that the import
  // passes the decoder's text on unchanged and works under the same limits.
  const auto decoder_text = [](const path& file, const codec::DecodeLimits& limits) {
    auto decoded = codec::decode_audio_file(file, limits);
    return decoded ? std::string("decoded") : pcm::fmt_audio_codec_error(decoded.error());
  };
  using Wavetable = SourceImportRequest::Wavetable;
  using Sample = SourceImportRequest::Sample;
  struct Case {
    const char* name;
    path file;
    SourceImportRequest request;
    std::string text;
  };
  // Id 9 is used with the replace flag set, on a patch that has no such bank: replacing must fail
  // and not add one.
  const Case cases[] = {
      {"right channel of a mono file",
       mono,
       {Wavetable{false, 1, 1024, Channel::Right}},
       "sound design: right channel requires stereo input"},
      {"a length that is no multiple",
       short_of_a_frame,
       {Wavetable{false, 1, 1024, Channel::Left}},
       frames_text},
      {"a frame size that is no power of two",
       mono,
       {Wavetable{false, 1, 1000, Channel::Left}},
       frames_text},
      {"beyond the wavetable decode limits",
       too_long,
       {Wavetable{false, 1, 1024, Channel::Left}},
       decoder_text(too_long, kWavetableImportLimits)},
      {"not audio",
       not_audio,
       {Wavetable{false, 1, 1024, Channel::Left}},
       decoder_text(not_audio, kWavetableImportLimits)},
      {"a wavetable to replace that does not exist",
       mono,
       {Wavetable{true, 9, 1024, Channel::Left}},
       "sound design: unknown wavetable bank"},
      {"a sample without a root",
       mono,
       {Sample{false, 1, 0.0f}},
       "sample import requires valid rate/root and finite +/-4 PCM"},
      {"a sample from a WAV cut short",
       cut_wav,
       {Sample{false, 1, 440.0f}},
       decoder_text(cut_wav, kSampleImportLimits)},
      {"a sample from a FLAC stream cut short",
       cut_flac,
       {Sample{false, 1, 440.0f}},
       decoder_text(cut_flac, kSampleImportLimits)},
      {"a sample to replace that does not exist",
       mono,
       {Sample{true, 9, 440.0f}},
       "sound design: unknown sample bank"},
  };
  for (const Case& c : cases) {
    auto patch = imported(c.file, c.request);
    ASSERT_FALSE(patch) << c.name;
    EXPECT_EQ(patch.error(), c.text) << c.name;
  }
  // The table compares the import with the decoder, so a wrong text from both would pass there.
  // These lines pin the wording itself, as far as the part that depends on the cut.
  EXPECT_TRUE(decoder_text(cut_wav, kSampleImportLimits)
                  .starts_with("decode failed: the file ends early: its data chunk declares 16384 "
                               "bytes and "))
      << decoder_text(cut_wav, kSampleImportLimits);
  EXPECT_EQ(decoder_text(cut_flac, kSampleImportLimits).substr(0, 38),
            "decode failed: the stream ends early: ");
  // The uncut stream decodes, so the refusal of its half is due to the cut and not to the format.
  EXPECT_EQ(decoder_text(whole_flac, kSampleImportLimits), "decoded");
  // The long file is within the sample limits, which are wider.
  EXPECT_EQ(decoder_text(too_long, kSampleImportLimits), "decoded");
}

TEST_F(SourceImportAudioTest, ASampleKeepsTheFilesFramesWithTheRequestedRootEdgeAndReduction) {
  // 6000 frames would not divide into wavetable frames of 256; a sample has to accept such a
  // length.
  const path stereo = audio_file("stereo.wav", 6000, true);
  auto patch =
      imported(stereo, {SourceImportRequest::Sample{false, 5, 261.5f, synth::SampleEdge::Periodic,
                                                    synth::SampleReduction::BalancedF64}});
  ASSERT_TRUE(patch) << patch.error();
  ASSERT_EQ(patch->samples.size(), 1u);
  const synth::SampleSpec& sample = patch->samples[0];
  EXPECT_EQ(sample.id, 5u);
  EXPECT_EQ(sample.channels, 2);
  EXPECT_EQ(sample.sample_rate, 48000u);
  // 261.5 is exact in a float, so plain equality is enough.
  EXPECT_EQ(sample.root_frequency, 261.5f);
  EXPECT_EQ(sample.edge, synth::SampleEdge::Periodic);
  EXPECT_EQ(sample.reduction, synth::SampleReduction::BalancedF64);
  auto decoded = codec::decode_audio_file(stereo, kSampleImportLimits);
  ASSERT_TRUE(decoded);
  // The samples must be the decoder's own values, unscaled and still interleaved: 6000 frames of
  // two channels make 12000.
  EXPECT_EQ(sample.pcm, decoded->samples);
  EXPECT_EQ(sample.pcm.size(), 12000u);
}

}  // namespace
}  // namespace veltrane::engine
