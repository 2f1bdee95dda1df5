/*
 * Writes values into a DocumentBuffer with the binary_put functions, reads them back through a
 * DocumentCursor with the matching binary_take functions, and pins the exact bytes in between. The
 * cursor advances as it reads, so takes have to follow the order of the puts. Comparing with fixed
 * byte vectors keeps a mistake shared by writer and reader from cancelling out. Failures come back
 * as a CodecError: Invalid for malformed or short input, TooLarge for a limit passed.
 */
#include "core/binary/binary_document.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace veltrane::binary {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(BinaryDocument, IntegersAreLittleEndianWithoutPadding) {
  DocumentBuffer buffer;
  ASSERT_TRUE(binary_put_u8(buffer, 0xAB));
  // The writers take raw unsigned bits, so a signed value is cast going in and back out: -2 is
  // 0xFFFE, stored as FE FF.
  ASSERT_TRUE(binary_put_i16(buffer, static_cast<std::uint16_t>(-2)));
  ASSERT_TRUE(binary_put_i32(buffer, 0x01020304u));
  ASSERT_TRUE(binary_put_i64(buffer, 0x0102030405060708ull));
  ASSERT_TRUE(binary_put_bool(buffer, true));
  ASSERT_TRUE(binary_put_i32_i64(buffer, 7, static_cast<std::uint64_t>(-1)));
  EXPECT_EQ(buffer.bytes(), (Bytes{0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x08, 0x07, 0x06,
                                   0x05, 0x04, 0x03, 0x02, 0x01, 0x01, 7,    0,    0,    0,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  DocumentCursor cursor(buffer.bytes());
  EXPECT_EQ(*binary_take_u8(cursor), 0xAB);
  EXPECT_EQ(static_cast<std::int16_t>(*binary_take_i16(cursor)), -2);
  EXPECT_EQ(*binary_take_i32(cursor), 0x01020304u);
  EXPECT_EQ(*binary_take_i64(cursor), 0x0102030405060708ull);
  EXPECT_EQ(*binary_take_bool(cursor), true);
  EXPECT_EQ(*binary_take_i32_i64(cursor), (U32U64{7, UINT64_MAX}));
  EXPECT_TRUE(cursor.empty());
}

TEST(BinaryDocument, FloatBitPatternsSurviveUnchanged) {
  // The patterns include signalling NaNs such as 0xFFBFFFFF, which a floating-point conversion may
  // quieten, as well as infinities and -0.0. Bits are compared since NaN is unequal to itself and
  // -0.0 equals 0.0.
  const std::uint32_t f32_bits[] = {0x7FC00001u, 0xFFBFFFFFu, 0x7F800000u,
                                    0xFF800000u, 0x80000000u, 0x00000001u};
  const std::uint64_t f64_bits[] = {0x7FF0000000000001ull, 0xFFF8000000000123ull,
                                    0x7FF0000000000000ull, 0x8000000000000000ull};
  DocumentBuffer buffer;
  for (std::uint32_t bits : f32_bits)
    ASSERT_TRUE(binary_put_f32(buffer, std::bit_cast<float>(bits)));
  for (std::uint64_t bits : f64_bits)
    ASSERT_TRUE(binary_put_f64(buffer, std::bit_cast<double>(bits)));
  EXPECT_EQ(buffer.bytes()[0], 0x01);
  EXPECT_EQ(buffer.bytes()[3], 0x7F);
  DocumentCursor cursor(buffer.bytes());
  for (std::uint32_t bits : f32_bits) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*binary_take_f32(cursor)), bits);
  }
  for (std::uint64_t bits : f64_bits) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*binary_take_f64(cursor)), bits);
  }
}

TEST(BinaryDocument, TruncatedReadsAreInvalid) {
  // Each input is one byte shorter than its fixed-width read needs: 3 for 4, 7 for 8 and 11 for 4
  // + 8.
  const Bytes three = {1, 2, 3};
  const Bytes seven = {1, 2, 3, 4, 5, 6, 7};
  const Bytes eleven(11, 0);
  DocumentCursor empty(std::span<const std::uint8_t>{});
  EXPECT_EQ(binary_take_u8(empty).error(), CodecError::Invalid);
  DocumentCursor c3(three);
  EXPECT_EQ(binary_take_i32(c3).error(), CodecError::Invalid);
  DocumentCursor c7(seven);
  EXPECT_EQ(binary_take_f64(c7).error(), CodecError::Invalid);
  DocumentCursor c11(eleven);
  EXPECT_EQ(binary_take_i32_i64(c11).error(), CodecError::Invalid);
  DocumentCursor bytes(three);
  EXPECT_EQ(binary_take_bytes(bytes, 4).error(), CodecError::Invalid);
  // The refused take of 4 bytes left the cursor in place, as all 3 are still there to take.
  auto run = binary_take_bytes(bytes, 3);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->data(), three.data()) << "a byte run is borrowed, not copied";
}

TEST(BinaryDocument, CheckedBytesAcceptOnlyTheirRange) {
  // A refused byte is still consumed. The first 2 fails as a bool, the second passes as an enum
  // with maximum 2, and 3 then fails; had the cursor stayed on the first 2, the second enum read
  // would have met a 2 and succeeded.
  const Bytes input = {0, 1, 2, 2, 3, 0xFF};
  DocumentCursor cursor(input);
  EXPECT_EQ(*binary_take_bool(cursor), false);
  EXPECT_EQ(*binary_take_bool(cursor), true);
  EXPECT_EQ(binary_take_bool(cursor).error(), CodecError::Invalid);
  EXPECT_EQ(*binary_take_enum(cursor, 2), 2);
  EXPECT_EQ(binary_take_enum(cursor, 2).error(), CodecError::Invalid);
  EXPECT_EQ(*binary_take_u8(cursor), 0xFF) << "a plain byte read accepts every value";
}

TEST(BinaryDocument, OptionalValuesRoundTripAndRejectBadTags) {
  DocumentBuffer buffer;
  ASSERT_TRUE(binary_put_option_u8(buffer, std::nullopt));
  ASSERT_TRUE(binary_put_option_u8(buffer, 0xEE));
  ASSERT_TRUE(binary_put_option_i64(buffer, 0x1122334455667788ull));
  ASSERT_TRUE(binary_put_option_i32_pair(buffer, U32Pair{1, 2}));
  ASSERT_TRUE(binary_put_option_i64_pair(buffer, U64Pair{3, 4}));
  ASSERT_TRUE(binary_put_option_i32_i64(buffer, U32U64{5, 6}));
  ASSERT_TRUE(binary_put_option_i32_i64(buffer, std::nullopt));
  // A present value costs one tag byte plus its payload and an absent one the tag alone: 1, 1 + 1,
  // 1 + 8, 1 + 8, 1 + 16, 1 + 12 and 1 make 52.
  EXPECT_EQ(buffer.size(), 1u + 2 + 9 + 9 + 17 + 13 + 1);
  EXPECT_EQ(buffer.bytes()[0], 0);
  EXPECT_EQ(buffer.bytes()[1], 1);
  EXPECT_EQ(buffer.bytes()[2], 0xEE);

  DocumentCursor cursor(buffer.bytes());
  EXPECT_EQ(*binary_take_option_u8(cursor), std::nullopt);
  EXPECT_EQ(*binary_take_option_u8(cursor), std::optional<std::uint8_t>{0xEE});
  EXPECT_EQ(*binary_take_option_i64(cursor), std::optional<std::uint64_t>{0x1122334455667788ull});
  EXPECT_EQ(*binary_take_option_i32_pair(cursor), (std::optional<U32Pair>{{1, 2}}));
  EXPECT_EQ(*binary_take_option_i64_pair(cursor), (std::optional<U64Pair>{{3, 4}}));
  EXPECT_EQ(*binary_take_option_i32_i64(cursor), (std::optional<U32U64>{{5, 6}}));
  EXPECT_EQ(*binary_take_option_i32_i64(cursor), std::nullopt);
  EXPECT_TRUE(cursor.empty());

  // Each reader with its full payload length: tag 2 and every cut payload fail.
  using Reader = bool (*)(DocumentCursor&);
  struct Case {
    Reader read;
    std::size_t payload;
  };
  const Case cases[] = {
      {[](DocumentCursor& c) { return binary_take_option_u8(c).has_value(); }, 1},
      {[](DocumentCursor& c) { return binary_take_option_i64(c).has_value(); }, 8},
      {[](DocumentCursor& c) { return binary_take_option_i32_pair(c).has_value(); }, 8},
      {[](DocumentCursor& c) { return binary_take_option_i64_pair(c).has_value(); }, 16},
      {[](DocumentCursor& c) { return binary_take_option_i32_i64(c).has_value(); }, 12},
  };
  for (const Case& c : cases) {
    Bytes input(1 + c.payload, 0);
    input[0] = 1;
    DocumentCursor whole(input);
    EXPECT_TRUE(c.read(whole));
    input[0] = 2;
    DocumentCursor tag_two(input);
    EXPECT_FALSE(c.read(tag_two)) << "payload " << c.payload;
    input[0] = 1;
    // The input holds 1 + payload bytes, so this keeps the tag and drops the last payload byte;
    // for the 8-byte value, 8 of 9 remain.
    DocumentCursor cut(std::span<const std::uint8_t>(input).first(c.payload));
    EXPECT_FALSE(c.read(cut)) << "payload " << c.payload;
  }
}

TEST(BinaryDocument, ControlRecordHasFixedBytes) {
  ControlRecord record;
  record.flags = ControlFlags{2, 1, true, false, TaggedPair{1, 0x0A, 0x0B}};
  // No first pair is set, so it takes a single 0 in the output. The whole record comes to 1 + 5 +
  // 9 + 1 + 9 + 9 = 34 bytes.
  record.second_pair = U32Pair{0x0C, 0x0D};
  record.value = 0x0E;
  DocumentBuffer buffer;
  ASSERT_TRUE(binary_put_option_control_record(buffer, record));
  const Bytes expected = {1,                                 // record present
                          1, 2,    1, 1, 0,                  // flags present, mode, option, flags
                          1, 0x0A, 0, 0, 0, 0x0B, 0, 0, 0,   // tagged pair
                          0,                                 // first pair absent
                          1, 0x0C, 0, 0, 0, 0x0D, 0, 0, 0,   // second pair
                          1, 0x0E, 0, 0, 0, 0,    0, 0, 0};  // value
  EXPECT_EQ(buffer.bytes(), expected);
  DocumentCursor cursor(buffer.bytes());
  EXPECT_EQ(*binary_take_option_control_record(cursor), std::optional<ControlRecord>{record});
  EXPECT_TRUE(cursor.empty());

  DocumentBuffer tag_zero;
  ASSERT_TRUE(binary_put_tagged_pair(tag_zero, TaggedPair{}));
  EXPECT_EQ(tag_zero.bytes(), Bytes{0}) << "tag 0 carries no data";
}

TEST(BinaryDocument, ControlRecordRejectsEveryBadByteAndEveryCut) {
  // Offset 0 is the record's tag, 1 the flags' tag, 2 the mode, 6 to 14 the tagged pair, 15 and 16
  // the absent pairs, 17 the value's tag and 18 to 25 the value 9.
  const Bytes good = {1, 1, 2, 1, 1, 0, 2, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 1, 9, 0, 0, 0, 0, 0, 0, 0};
  {
    DocumentCursor cursor(good);
    ASSERT_TRUE(binary_take_option_control_record(cursor));
    EXPECT_TRUE(cursor.empty());
  }
  struct Case {
    std::size_t offset;
    std::uint8_t value;
  };
  // Each value is one past the largest accepted at its offset: offsets 2 and 6 take up to 2, the
  // others up to 1. The integer payload bytes are not among them.
  const Case bad[] = {{0, 2}, {1, 2}, {2, 3},  {3, 2},  {4, 2},
                      {5, 2}, {6, 3}, {15, 2}, {16, 2}, {17, 2}};
  for (const Case& c : bad) {
    Bytes input = good;
    input[c.offset] = c.value;
    DocumentCursor cursor(input);
    EXPECT_EQ(binary_take_option_control_record(cursor).error(), CodecError::Invalid)
        << "byte " << c.offset;
  }
  // The last field is present, so the record needs all 26 bytes and no shorter prefix is complete
  // in itself.
  for (std::size_t length = 0; length < good.size(); ++length) {
    DocumentCursor cursor(std::span<const std::uint8_t>(good.data(), length));
    EXPECT_EQ(binary_take_option_control_record(cursor).error(), CodecError::Invalid)
        << "cut at " << length;
  }
}

TEST(BinaryDocument, CountsAreCheckedAgainstMaximumThenRemainingBytes) {
  // The count says 10 and 45 bytes follow. A maximum of 9 gives the caller's error; 10 items of 5
  // bytes need 50 and give Invalid whatever error was passed; 10 items of 4 need 40 and fit, with
  // the count equal to its maximum.
  const Bytes count_10_with_45 = [] {
    Bytes b = {10, 0, 0, 0};
    b.resize(4 + 45);
    return b;
  }();
  DocumentCursor over_maximum(count_10_with_45);
  EXPECT_EQ(binary_take_count(over_maximum, 9, 1, CodecError::TooLarge).error(),
            CodecError::TooLarge);
  DocumentCursor over_remaining(count_10_with_45);
  EXPECT_EQ(binary_take_count(over_remaining, 100, 5, CodecError::TooLarge).error(),
            CodecError::Invalid);
  DocumentCursor fits(count_10_with_45);
  EXPECT_EQ(*binary_take_count(fits, 10, 4, CodecError::Invalid), 10u);
  // The count is within its maximum here but no bytes follow; refusing it spares a caller from
  // reserving room for 4294967295 items.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0xFF};
  DocumentCursor hostile(huge);
  EXPECT_EQ(binary_take_count(hostile, UINT32_MAX, 1, CodecError::TooLarge).error(),
            CodecError::Invalid);
}

TEST(BinaryDocument, BlocksCheckTheirMaximumAndLength) {
  const Bytes text = {'a', 'b', 'c'};
  DocumentBuffer buffer;
  EXPECT_EQ(binary_put_block(buffer, text, 2).error(), CodecError::TooLarge);
  EXPECT_EQ(buffer.size(), 0u);
  ASSERT_TRUE(binary_put_block(buffer, text, 3));
  EXPECT_EQ(buffer.bytes(), (Bytes{3, 0, 0, 0, 'a', 'b', 'c'}));
  DocumentCursor too_large(buffer.bytes());
  EXPECT_EQ(binary_take_block(too_large, 2).error(), CodecError::TooLarge);
  DocumentCursor ok(buffer.bytes());
  auto block = binary_take_block(ok, 3);
  ASSERT_TRUE(block);
  EXPECT_EQ(Bytes(block->begin(), block->end()), text);
  // The prefix promises 4 bytes and 1 follows. The maximum of 10 allows 4, so the missing bytes
  // decide and the error is Invalid.
  const Bytes short_block = {4, 0, 0, 0, 'a'};
  DocumentCursor truncated(short_block);
  EXPECT_EQ(binary_take_block(truncated, 10).error(), CodecError::Invalid);
}

TEST(BinaryDocument, WritesStopAtTheDocumentLimit) {
  DocumentBuffer buffer;
  const Bytes chunk(1 << 20, 0x5A);
  // Fills all but the last 1 MiB; the next two writes add 1 MiB less 8 bytes and then 8. The sum
  // meets the limit exactly as long as kDocumentLimit is a whole multiple of the chunk size.
  for (std::size_t i = 0; i < kDocumentLimit / chunk.size() - 1; ++i) {
    ASSERT_TRUE(binary_put_bytes(buffer, chunk));
  }
  ASSERT_TRUE(
      binary_put_bytes(buffer, std::span<const std::uint8_t>(chunk).first(chunk.size() - 8)));
  EXPECT_EQ(binary_put_i64(buffer, 1).has_value(), true);
  EXPECT_EQ(buffer.size(), kDocumentLimit);
  EXPECT_EQ(binary_put_u8(buffer, 0).error(), CodecError::TooLarge);
  EXPECT_EQ(binary_put_i32(buffer, 0).error(), CodecError::TooLarge);
  EXPECT_EQ(binary_put_bytes(buffer, chunk).error(), CodecError::TooLarge);
  EXPECT_EQ(buffer.size(), kDocumentLimit) << "a failed write leaves the buffer as it was";
  EXPECT_LE(buffer.bytes().capacity(), kDocumentLimit);

  DocumentBuffer almost;
  ASSERT_TRUE(binary_put_bytes(almost, chunk));
  // The span below claims SIZE_MAX / 2 bytes while chunk holds 1 MiB, so append has to refuse on
  // the length alone, before reading any data.
  const std::size_t before = almost.size();
  // Checked arithmetic: a length near SIZE_MAX must not wrap past the limit test.
  EXPECT_EQ(almost
                .append(std::span<const std::uint8_t>(chunk.data(),
                                                      std::numeric_limits<std::size_t>::max() / 2))
                .error(),
            CodecError::TooLarge);
  EXPECT_EQ(almost.size(), before);
}

}  // namespace
}  // namespace veltrane::binary
