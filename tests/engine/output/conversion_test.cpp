/*
 * Checks the exact numbers that float samples turn into for each of the ten device formats. A
 * scripted source feeds a fixed list of inputs through the same fill routine that serves a device,
 * and the raw storage is then read back in the format's own type. Results are compared as long
 * double without a tolerance, so one table type serves integer and float formats alike. A second
 * test writes silence directly, without a source.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/output/output_callback.hpp"
#include "tests/engine/output/test_sources.hpp"

namespace veltrane::engine::output {
namespace {

using audio::SampleFormat;

// NaN and both infinities must come out as silence, not as full scale, in each format of the
// table.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kBelowOne = 0.99999994f;  // the largest binary32 below 1
// Starting from the float literal keeps its rounding error. A plain 0.001L would differ from what
// the F32 and F64 rows read back.
constexpr long double kMilli = 1e-3f;     // the binary32 nearest 0.001, exactly

// Inputs of the table, in order.
const std::vector<float> kInputs = {1.0f, -1.0f, 1.5f,  -1.5f,     kNaN,  kInf,  -kInf,
                                    0.0f, 0.5f,  -0.5f, kBelowOne, 1e-3f, -1e-3f};

// One format and its codes, matched to `kInputs` by position, so a new input needs a new entry in
// each row. For example, 0.001 in I16 is 32.768, cut to 32, and U16 adds 32768 to give 32800;
// -0.001 gives 32736. An input of 1.0 would scale to 32768 and is held at 32767. The float formats
// are held to -1..1, so 1.5 becomes 1. The 64-bit limits need a long double with a 64-bit
// significand to be told apart from their neighbours.
struct FormatRow {
  SampleFormat format;
  // Expected codes for kInputs, written as the unsigned bits of the device sample.
  std::vector<long double> expected;
};

// Full scale from the format's definition: v × 2^(bits−1), truncated toward
// zero, held to the signed range; the unsigned forms add 2^(bits−1).
const FormatRow kRows[] = {
    {SampleFormat::I8, {127, -128, 127, -128, 0, 0, 0, 0, 64, -64, 127, 0, 0}},
    {SampleFormat::U8, {255, 0, 255, 0, 128, 128, 128, 128, 192, 64, 255, 128, 128}},
    {SampleFormat::I16, {32767, -32768, 32767, -32768, 0, 0, 0, 0, 16384, -16384, 32767, 32, -32}},
    {SampleFormat::U16,
     {65535, 0, 65535, 0, 32768, 32768, 32768, 32768, 49152, 16384, 65535, 32800, 32736}},
    {SampleFormat::I32,
     {2147483647.0L, -2147483648.0L, 2147483647.0L, -2147483648.0L, 0, 0, 0, 0, 1073741824.0L,
      -1073741824.0L, 2147483520.0L, 2147483.0L, -2147483.0L}},
    {SampleFormat::U32,
     {4294967295.0L, 0, 4294967295.0L, 0, 2147483648.0L, 2147483648.0L, 2147483648.0L,
      2147483648.0L, 3221225472.0L, 1073741824.0L, 4294967168.0L, 2149631131.0L, 2145336165.0L}},
    {SampleFormat::I64,
     {9223372036854775807.0L, -9223372036854775808.0L, 9223372036854775807.0L,
      -9223372036854775808.0L, 0, 0, 0, 0, 4611686018427387904.0L, -4611686018427387904.0L,
      9223371487098961920.0L, 9223372474941440.0L, -9223372474941440.0L}},
    {SampleFormat::U64,
     {18446744073709551615.0L, 0, 18446744073709551615.0L, 0, 9223372036854775808.0L,
      9223372036854775808.0L, 9223372036854775808.0L, 9223372036854775808.0L,
      13835058055282163712.0L, 4611686018427387904.0L, 18446743523953737728.0L,
      9232595409329717248.0L, 9214148664379834368.0L}},
    {SampleFormat::F32, {1, -1, 1, -1, 0, 0, 0, 0, 0.5, -0.5, 0x1.fffffep-1L, kMilli, -kMilli}},
    {SampleFormat::F64, {1, -1, 1, -1, 0, 0, 0, 0, 0.5, -0.5, 0x1.fffffep-1L, kMilli, -kMilli}},
};

// Reads one sample from the raw storage. The index counts samples of the given type, not 64-bit
// words, and the word-based vector gives suitable alignment even for the 8-byte types.
template <class Sample>
long double read_as_number(const std::vector<std::uint64_t>& storage, std::size_t index) {
  return static_cast<long double>(reinterpret_cast<const Sample*>(storage.data())[index]);
}

// Picks the C++ type that belongs to the format and widens the sample to long double. The signed
// types keep their sign, so I8 full scale down reads as -128, not as 128.
long double sample_at(SampleFormat format, const std::vector<std::uint64_t>& storage,
                      std::size_t index) {
  switch (format) {
    case SampleFormat::I8:
      return read_as_number<std::int8_t>(storage, index);
    case SampleFormat::I16:
      return read_as_number<std::int16_t>(storage, index);
    case SampleFormat::I32:
      return read_as_number<std::int32_t>(storage, index);
    case SampleFormat::I64:
      return read_as_number<std::int64_t>(storage, index);
    case SampleFormat::U8:
      return read_as_number<std::uint8_t>(storage, index);
    case SampleFormat::U16:
      return read_as_number<std::uint16_t>(storage, index);
    case SampleFormat::U32:
      return read_as_number<std::uint32_t>(storage, index);
    case SampleFormat::U64:
      return read_as_number<std::uint64_t>(storage, index);
    case SampleFormat::F32:
      return read_as_number<float>(storage, index);
    case SampleFormat::F64:
      return read_as_number<double>(storage, index);
  }
  // Reached only by a value that is none of the ten formats.
  return 0;
}

// Every format through the whole fill path: the table's inputs on the left
// channel of a stereo device, silence (0) on the right.
TEST(SampleConversion, GoldenTableForAllTenFormats) {
  for (const FormatRow& row : kRows) {
    SCOPED_TRACE(audio::sample_format_name(row.format));
    const std::size_t frames = kInputs.size();
    // The chunk size equals the number of inputs, so the whole table fits in a single render.
    auto handover = make_output_handover(
        PreparedOutput{std::make_unique<test::ScriptedSource>(
            [](std::size_t i) { return kInputs[i]; }, [](std::size_t) { return 0.0f; })},
        static_cast<std::uint32_t>(frames), 2, 48000, false);
    // One 64-bit word per sample is enough for the widest format. The non-zero fill makes a sample
    // that was never written show up as a wrong code, since zero is a valid result in many rows.
    std::vector<std::uint64_t> storage(frames * 2, 0xA5A5A5A5A5A5A5A5u);
    // The length is given in samples over both channels, 13 frames x 2 = 26, not in frames or
    // bytes.
    const audio::DeviceBuffer buffer{row.format, storage.data(), frames * 2};
    fill_device_buffer(buffer, handover->state, std::nullopt, 48000);
    // Entry 7 belongs to the input 0.0, so it is the format's silence code. It must be kept in
    // step if the inputs are reordered.
    const long double zero_code = row.expected[7];
    for (std::size_t i = 0; i < frames; ++i) {
      // Samples are interleaved: input i sits at 2i on the left, and the right channel follows at
      // 2i + 1.
      EXPECT_EQ(sample_at(row.format, storage, 2 * i), row.expected[i]) << "input " << kInputs[i];
      EXPECT_EQ(sample_at(row.format, storage, 2 * i + 1), zero_code);
    }
  }
}

// Signed and float formats rest at 0, the unsigned ones at the middle of their range, such as 128
// for U8. Writing 0 to an unsigned device would be full negative scale instead.
TEST(SampleConversion, SilenceValues) {
  const std::pair<SampleFormat, long double> cases[] = {
      {SampleFormat::I8, 0},  {SampleFormat::U8, 128},
      {SampleFormat::I16, 0}, {SampleFormat::U16, 32768},
      {SampleFormat::I32, 0}, {SampleFormat::U32, 2147483648.0L},
      {SampleFormat::I64, 0}, {SampleFormat::U64, 9223372036854775808.0L},
      {SampleFormat::F32, 0}, {SampleFormat::F64, 0}};
  for (const auto& [format, silence] : cases) {
    // The fill pattern differs from each silence value in the list, so a sample left alone fails
    // the comparison.
    std::vector<std::uint64_t> storage(5, 0x5A5A5A5A5A5A5A5Au);
    write_silence(audio::DeviceBuffer{format, storage.data(), 5});
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(sample_at(format, storage, i), silence) << audio::sample_format_name(format);
    }
  }
}

}  // namespace
}  // namespace veltrane::engine::output
