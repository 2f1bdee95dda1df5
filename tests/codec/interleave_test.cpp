/*
 * Checks the conversion of decoded buffers to interleaved float, the accumulator that joins those
 * buffers into one result, and the check of a declared frame count. The conversion tests wrap
 * plain vectors as DecodedBuffer views and compare the output bit by bit. The accumulator tests
 * feed StereoFrames buffers through add and, in some cases, close with finish. Errors are compared
 * as full text, so the limit that refuses an input matters as much as the refusal. Many cases sit
 * exactly on a limit and then one frame past it.
 */
#include "core/codec/interleaved/interleave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace veltrane::codec {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// T must be the storage type that the format stands for, because the buffer carries only an
// untyped pointer. The values go in as one mono, non-planar channel, so each value is one frame
// and the output has the same length.
template <class T>
std::vector<float> convert(SampleFormat format, const std::vector<T>& values) {
  const void* plane = values.data();
  DecodedBuffer buffer{format, false, 48000, 1, values.size(), values.size(), &plane};
  std::vector<float> out(values.size());
  convert_to_interleaved(buffer, out.data());
  return out;
}

// Comparing bits lets a NaN match itself and tells -0.0f from 0.0f; operator== would do neither.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The size assertion returns from this helper before the loop could index past the shorter vector,
// but the calling test carries on.
void expect_converted(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_TRUE(same_bits(actual[i], expected[i]))
        << "index " << i << ": " << actual[i] << " != " << expected[i];
  }
}

TEST(SampleConversion, EveryFormatMapsItsRangeOntoUnit) {
  expect_converted(convert<std::uint8_t>(SampleFormat::U8, {0, 128, 255}),
                   {-1.0f, 0.0f, 127.0f / 128.0f});
  expect_converted(convert<std::uint16_t>(SampleFormat::U16, {0, 32768, 65535}),
                   {-1.0f, 0.0f, 32767.0f / 32768.0f});
  // A 24-bit sample sits in a 32-bit word, so the word can exceed the range: 0xFFFFFFFF is clamped
  // to 16777215 and gives the same float as that value.
  expect_converted(convert<std::uint32_t>(SampleFormat::U24, {0, 8388608, 16777215, 0xFFFFFFFFu}),
                   {-1.0f, 0.0f, 8388607.0f / 8388608.0f, 8388607.0f / 8388608.0f});
  // Computed in double, rounded once: 2^31 + 1 is just above the middle.
  expect_converted(
      convert<std::uint32_t>(SampleFormat::U32, {0, 2147483648u, 2147483649u, 0xFFFFFFFFu}),
      {-1.0f, 0.0f, static_cast<float>(0x1p-31), 1.0f});
  expect_converted(convert<std::int8_t>(SampleFormat::S8, {-128, 0, 127}),
                   {-1.0f, 0.0f, 127.0f / 128.0f});
  expect_converted(convert<std::int16_t>(SampleFormat::S16, {-32768, -1, 0, 32767}),
                   {-1.0f, -0x1p-15f, 0.0f, 32767.0f / 32768.0f});
  // Values outside 24 bits clamp at both ends: -9000000 becomes -8388608, hence -1, and 9000000
  // becomes 8388607.
  expect_converted(
      convert<std::int32_t>(SampleFormat::S24, {-8388608, -9000000, INT32_MIN, 8388607, 9000000}),
      {-1.0f, -1.0f, -1.0f, 8388607.0f / 8388608.0f, 8388607.0f / 8388608.0f});
  // INT32_MAX / 2^31 is 1 - 2^-31, which has no exact float and rounds to 1.0f, whereas the
  // narrower integer formats stay just below 1.
  expect_converted(convert<std::int32_t>(SampleFormat::S32, {INT32_MIN, 0, INT32_MAX, 1}),
                   {-1.0f, 0.0f, 1.0f, static_cast<float>(0x1p-31)});
  // Floats pass through unchanged: 3.5f is not clamped to the unit range, and the subnormal 1e-45f
  // is not flushed to zero.
  expect_converted(convert<float>(SampleFormat::F32, {kNaN, kInf, -kInf, -0.0f, 1e-45f, 3.5f}),
                   {kNaN, kInf, -kInf, -0.0f, 1e-45f, 3.5f});
  // Doubles are only narrowed, so 1e300, beyond the range of float, becomes infinity.
  expect_converted(
      convert<double>(SampleFormat::F64, {std::numeric_limits<double>::quiet_NaN(),
                                          -std::numeric_limits<double>::infinity(), 0.1, 1e300}),
      {kNaN, -kInf, 0.1f, kInf});
}

TEST(SampleConversion, PlanarAndPackedBothInterleave) {
  const std::vector<std::int16_t> left = {1, 2, 3};
  const std::vector<std::int16_t> right = {-1, -2, -3};
  // Planar input has one pointer per channel, packed input a single pointer; the frame count is 3
  // per channel in both, and both must give the same six floats.
  const void* planes[] = {left.data(), right.data()};
  std::vector<float> out(6);
  convert_to_interleaved(DecodedBuffer{SampleFormat::S16, true, 44100, 2, 3, 3, planes},
                         out.data());
  const float s = 0x1p-15f;
  expect_converted(out, {1 * s, -1 * s, 2 * s, -2 * s, 3 * s, -3 * s});

  const std::vector<std::int16_t> packed = {1, -1, 2, -2, 3, -3};
  const void* plane = packed.data();
  convert_to_interleaved(DecodedBuffer{SampleFormat::S16, false, 44100, 2, 3, 3, &plane},
                         out.data());
  expect_converted(out, {1 * s, -1 * s, 2 * s, -2 * s, 3 * s, -3 * s});
}

// A stereo f32 buffer of `frames` frames at `rate`.
struct StereoFrames {
  explicit StereoFrames(std::uint64_t frames, std::uint32_t rate = 44100,
                        std::uint64_t channels = 2)
      : samples(frames * channels, 0.25f), plane(samples.data()) {
    buffer = DecodedBuffer{SampleFormat::F32, false, rate, channels, frames, frames, &plane};
  }
  // Declared before plane because members are initialised in declaration order and plane takes its
  // address from this vector.
  std::vector<float> samples;
  const void* plane;
  // Points at this object's own plane member, so a copy of the struct would still refer to the
  // original; the tests use each object in place.
  DecodedBuffer buffer;
};

std::string failure(const tl::expected<void, pcm::AudioCodecError>& result) {
  return result ? "ok" : pcm::fmt_audio_codec_error(result.error());
}

TEST(PcmAccumulator, RunningLimits) {
  DecodeLimits limits = kSampleDecodeLimits;
  {
    // 1048576 stereo frames are exactly 2097152 samples, so the limit is inclusive and a single
    // further frame breaks it.
    PcmAccumulator sample(limits);
    StereoFrames half(1048576);
    EXPECT_EQ(failure(sample.add(half.buffer)), "ok");
    StereoFrames one(1);
    EXPECT_EQ(failure(sample.add(one.buffer)),
              "audio decoded sample count exceeds its limit (2097154 > 2097152)");
  }
  {
    PcmAccumulator changed(limits);
    StereoFrames first(10, 44100);
    StereoFrames second(10, 48000);
    ASSERT_EQ(failure(changed.add(first.buffer)), "ok");
    EXPECT_EQ(failure(changed.add(second.buffer)),
              "decode failed: decoded stream changed sample rate or channel count between packets");
  }
  {
    // One accumulator takes three refused buffers in a row. Each reports its own fault, not a
    // stream change, although rate or channel count differs from the buffer before.
    PcmAccumulator accumulator(limits);
    StereoFrames slow(10, 4000);
    EXPECT_EQ(failure(accumulator.add(slow.buffer)),
              "invalid input: decoded sample rate 4000 Hz is outside 8000..=384000 Hz");
    StereoFrames wide(10, 44100, 3);
    EXPECT_EQ(failure(accumulator.add(wide.buffer)),
              "audio decoded channel count exceeds its limit (3 > 2)");
    StereoFrames none(10, 44100, 0);
    EXPECT_EQ(failure(accumulator.add(none.buffer)),
              "invalid input: decoded audio contains no channels");
  }
  {
    // One second at 8000 Hz allows 8000 frames in total, so the limit counts across packets, not
    // within one.
    DecodeLimits short_limits = limits;
    short_limits.max_duration_seconds = 1;
    PcmAccumulator accumulator(short_limits);
    StereoFrames second(8000, 8000);
    ASSERT_EQ(failure(accumulator.add(second.buffer)), "ok");
    StereoFrames more(1, 8000);
    EXPECT_EQ(failure(accumulator.add(more.buffer)),
              "audio decoded duration frame count exceeds its limit (8001 > 8000)");
  }
  {
    PcmAccumulator accumulator(kWavetableDecodeLimits);
    StereoFrames big(65537, 44100, 1);
    // Refused on its capacity, before a sample is copied.
    EXPECT_EQ(failure(accumulator.add(big.buffer)),
              "audio decoded packet frame capacity exceeds its limit (65537 > 65536)");
    EXPECT_EQ(accumulator.sample_capacity(), 0u);
  }
}

TEST(PcmAccumulator, StorageNeverGrowsPastTheLimitsCeiling) {
  DecodeLimits limits = kWavetableDecodeLimits;  // 131072 samples
  PcmAccumulator accumulator(limits);
  StereoFrames block(4096, 44100, 1);
  // 16 blocks of 4096 frames fill the 65536-frame limit exactly; a 17th would make 69632.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(failure(accumulator.add(block.buffer)), "ok");
  // Mono: the ceiling is 65536 frames, not the 131072-sample limit.
  EXPECT_EQ(accumulator.sample_capacity(), 65536u);
  EXPECT_EQ(failure(accumulator.add(block.buffer)),
            "audio decoded frame count exceeds its limit (69632 > 65536)");
  // The refused block left nothing behind: finish still returns the 65536 samples accepted before
  // it.
  const auto result = accumulator.finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->samples.size(), 65536u);
  EXPECT_EQ(result->layout, pcm::ChannelLayout{pcm::Mono{}});
}

TEST(PcmAccumulator, NothingDecodedIsAnEmptyStereoBufferAt44100) {
  PcmAccumulator accumulator(kSampleDecodeLimits);
  const auto result = accumulator.finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->layout, pcm::ChannelLayout{pcm::Stereo{}});
  EXPECT_EQ(result->sample_rate, 44100u);
  EXPECT_TRUE(result->samples.empty());

  // The stereo default is held to the limits too, so finish fails when only one channel is
  // allowed.
  DecodeLimits mono_only = kSampleDecodeLimits;
  mono_only.max_channels = 1;
  PcmAccumulator refused(mono_only);
  EXPECT_EQ(pcm::fmt_audio_codec_error(refused.finish().error()),
            "audio decoded channel count exceeds its limit (2 > 1)");
}

TEST(DeclaredFrames, ChecksInOrder) {
  const DecodeLimits limits = kSampleDecodeLimits;
  auto text = [&](std::uint64_t frames, std::optional<std::uint32_t> rate,
                  std::optional<std::uint64_t> channels, const DecodeLimits& l) {
    return failure(check_declared_frames(frames, rate, channels, l));
  };
  EXPECT_EQ(text(1048577, 44100, 2, limits),
            "audio decoded sample count exceeds its limit (2097154 > 2097152)");
  EXPECT_EQ(text(65537, 44100, 1, kWavetableDecodeLimits),
            "audio decoded frame count exceeds its limit (65537 > 65536)");
  // Without a channel count or rate, the sample and duration limits cannot be worked out, so the
  // count refused above as stereo passes here.
  EXPECT_EQ(text(1048577, std::nullopt, std::nullopt, limits), "ok");
  // Three times UINT64_MAX would wrap to 18446744073709551613 in 64 bits, which is under the limit
  // and would be accepted.
  DecodeLimits wide = limits;
  wide.max_samples = UINT64_MAX;
  wide.max_frames = UINT64_MAX;
  // The product is exact beyond 64 bits.
  EXPECT_EQ(text(UINT64_MAX, std::nullopt, 3, wide),
            "audio decoded sample count exceeds its limit (55340232221128654845 > "
            "18446744073709551615)");
  // The frame and sample limits are raised out of the way so that duration decides: 263 s at 8000
  // Hz is 2104000 frames.
  DecodeLimits long_frames = limits;
  long_frames.max_frames = 4000000;
  long_frames.max_samples = 8000000;
  EXPECT_EQ(text(263 * 8000 + 1, 8000, 1, long_frames),
            "audio decoded duration frame count exceeds its limit (2104001 > 2104000)");
}

}  // namespace
}  // namespace veltrane::codec
