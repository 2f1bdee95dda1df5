/*
 * Checks the text of each kind of codec error through both fmt_audio_codec_error and the fmt
 * formatter, and the decimal printing of 128-bit counts that the limit messages need.
 */
#include "core/pcm/audio_codec_error.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace veltrane::pcm {
namespace {

TEST(AudioCodecError, DisplaysEachKindWithItsFixedText) {
  // The operand is widened before the multiplication, which would otherwise wrap at 64 bits. The
  // product 3 * (2^64 - 1) needs 66 bits.
  const Uint128 beyond_64_bits = Uint128{std::numeric_limits<std::uint64_t>::max()} * 3;
  const struct {
    AudioCodecError error;
    std::string text;
  } cases[] = {
      {{CodecIoError{std::make_error_code(std::errc::no_such_file_or_directory)}},
       "io error: No such file or directory"},
      {{DecodeError{"No default track"}}, "decode failed: No default track"},
      {{EncodeError{"disk full"}}, "encode failed: disk full"},
      {{UnsupportedChannelLayout{"5.1"}}, "unsupported channel layout: 5.1"},
      {{InvalidInput{"x"}}, "invalid input: x"},
      {{LimitExceeded{"decoded frame count", 65537, 65536}},
       "audio decoded frame count exceeds its limit (65537 > 65536)"},
      // The product of two 64-bit counts that no longer fits 64 bits.
      {{LimitExceeded{"decoded sample count", beyond_64_bits, 2097152}},
       "audio decoded sample count exceeds its limit (55340232221128654845 > 2097152)"},
      {{AllocationFailed{"decoded audio samples", 8388608}},
       "audio allocation failed for decoded audio samples (8388608 bytes requested)"},
      {{BackendUnavailable{"none"}}, "backend unavailable: none"},
  };
  for (const auto& c : cases) {
    // The direct function and the formatter have to give the same text, so callers may use either.
    EXPECT_EQ(fmt_audio_codec_error(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

TEST(AudioCodecError, DecimalTextCoversTheWholeRange) {
  EXPECT_EQ(decimal_text(0), "0");
  // All 128 bits set is 2^128 - 1, the largest value, with 39 digits. Zero is the other edge,
  // where a loop that stops at zero would print nothing.
  EXPECT_EQ(decimal_text(~Uint128{0}), "340282366920938463463374607431768211455");
}

}  // namespace
}  // namespace veltrane::pcm
