/*
 * Encodes and decodes the values of a binary document, with fixed-width numbers in little-endian
 * order. The put functions end in DocumentBuffer::append, which enforces the size limit, and the
 * take functions end in DocumentCursor::take, which enforces the input's end. Larger records are
 * built from the smaller codecs, and the first failure returns at once through the codec macros.
 * No field names or padding are stored, so a put function and its take function must list the same
 * fields in the same order.
 */
#include "core/binary/binary_document.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <new>
#include <stdexcept>

#include "core/binary/codec_try.hpp"

// GCC 12 at -O2 reports the unused storage of an empty optional pair, copied
// whole into the result, as maybe uninitialised; it is never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace veltrane::binary {
namespace {

// Shifting, unlike copying memory, gives the same bytes on any host: the 16-bit value 0x0102 is
// stored as 02 01. T must be an unsigned integer; signed values and floats arrive here as their
// bit patterns.
template <typename T>
CodecStatus put_le(DocumentBuffer& buffer, T value) {
  std::array<std::uint8_t, sizeof(T)> bytes{};
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return buffer.append(bytes);
}

// Reverses put_le: bytes 02 01 give 0x02 | 0x01 << 8 = 0x0102. The whole width is taken before any
// byte is used, so a short input fails without moving the cursor.
template <typename T>
CodecResult<T> take_le(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const auto bytes, cursor.take(sizeof(T)));
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<T>(value | (static_cast<T>(bytes[i]) << (8 * i)));
  }
  return value;
}

// The byte in front of every optional value: 0 for absent, 1 for present. Other bytes are refused,
// so an optional has just one accepted encoding.
CodecResult<bool> take_option_tag(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const std::uint8_t tag, binary_take_u8(cursor));
  if (tag > 1) return tl::make_unexpected(CodecError::Invalid);
  return tag == 1;
}

}  // namespace

// Room is reserved before anything is inserted, so a refused allocation is caught while the
// contents are still unchanged.
CodecStatus DocumentBuffer::append(std::span<const std::uint8_t> data) {
  // Subtracting from the limit cannot wrap, because the size never passes it. A document of
  // exactly the limit is still accepted.
  if (data.size() > kDocumentLimit - bytes_.size()) {
    return tl::make_unexpected(CodecError::TooLarge);
  }
  const std::size_t needed = bytes_.size() + data.size();
  if (needed > bytes_.capacity()) {
    // Doubling keeps appends amortised; the cap keeps the reservation within
    // the limit, so a full-size document never asks for twice its size.
    const std::size_t grown = std::max(needed, std::min(bytes_.capacity() * 2, kDocumentLimit));
    // Both exceptions become TooLarge, so callers have a single failure to handle when a document
    // cannot grow.
    try {
      bytes_.reserve(grown);
    } catch (const std::bad_alloc&) {
      return tl::make_unexpected(CodecError::TooLarge);
    } catch (const std::length_error&) {
      return tl::make_unexpected(CodecError::TooLarge);
    }
  }
  bytes_.insert(bytes_.end(), data.begin(), data.end());
  return {};
}

// The returned span points into the caller's input and copies nothing, so that input must outlive
// it. A count of zero succeeds with an empty span, even at the end.
CodecResult<std::span<const std::uint8_t>> DocumentCursor::take(std::size_t count) noexcept {
  if (count > remaining_) return tl::make_unexpected(CodecError::Invalid);
  const std::span<const std::uint8_t> run(position_, count);
  position_ += count;
  remaining_ -= count;
  return run;
}

CodecStatus binary_put_u8(DocumentBuffer& buffer, std::uint8_t value) {
  return put_le(buffer, value);
}
CodecStatus binary_put_bool(DocumentBuffer& buffer, bool value) {
  return put_le<std::uint8_t>(buffer, value ? 1 : 0);
}
CodecStatus binary_put_i16(DocumentBuffer& buffer, std::uint16_t bits) {
  return put_le(buffer, bits);
}
CodecStatus binary_put_i32(DocumentBuffer& buffer, std::uint32_t bits) {
  return put_le(buffer, bits);
}
CodecStatus binary_put_i64(DocumentBuffer& buffer, std::uint64_t bits) {
  return put_le(buffer, bits);
}
// Stores the exact bits without rounding: 1.0f is 0x3F800000, written as 00 00 80 3F.
CodecStatus binary_put_f32(DocumentBuffer& buffer, float value) {
  return put_le(buffer, std::bit_cast<std::uint32_t>(value));
}
CodecStatus binary_put_f64(DocumentBuffer& buffer, double value) {
  return put_le(buffer, std::bit_cast<std::uint64_t>(value));
}
CodecStatus binary_put_bytes(DocumentBuffer& buffer, std::span<const std::uint8_t> data) {
  return buffer.append(data);
}

// Takes 12 bytes with no padding between the two values, the same layout as a 4-byte put followed
// by an 8-byte put, which is how binary_take_i32_i64 reads it.
CodecStatus binary_put_i32_i64(DocumentBuffer& buffer, std::uint32_t first, std::uint64_t second) {
  // Checked as one run, so a failure leaves no half-written pair behind.
  std::array<std::uint8_t, 12> bytes{};
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(first >> (8 * i));
  for (std::size_t i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(second >> (8 * i));
  return buffer.append(bytes);
}

// The maximum belongs to the format and counts only the data, not the 4-byte length. The
// UINT32_MAX test keeps the cast of the length below from dropping high bits.
CodecStatus binary_put_block(DocumentBuffer& buffer, std::span<const std::uint8_t> data,
                             std::size_t maximum) {
  if (data.size() > maximum || data.size() > UINT32_MAX) {
    return tl::make_unexpected(CodecError::TooLarge);
  }
  // Tests length and data together before writing either, so a block that would pass the limit
  // leaves no stray length behind. The first test also guards the second: with only 2 bytes left,
  // subtracting 4 more would wrap to a huge number and let the block through.
  if (buffer.size() + 4 > kDocumentLimit || data.size() > kDocumentLimit - buffer.size() - 4) {
    return tl::make_unexpected(CodecError::TooLarge);
  }
  VT_CODEC_TRY(binary_put_i32(buffer, static_cast<std::uint32_t>(data.size())));
  return buffer.append(data);
}

// An absent value takes one byte and a present one takes two; the other optional codecs follow the
// same pattern with wider values.
CodecStatus binary_put_option_u8(DocumentBuffer& buffer, std::optional<std::uint8_t> value) {
  VT_CODEC_TRY(binary_put_bool(buffer, value.has_value()));
  // VT_CODEC_TRY is a single do/while statement, so it can be the body of an unbraced `if`.
  // VT_CODEC_TAKE expands to several statements and cannot.
  if (value) VT_CODEC_TRY(binary_put_u8(buffer, *value));
  return {};
}
CodecStatus binary_put_option_i64(DocumentBuffer& buffer, std::optional<std::uint64_t> value) {
  VT_CODEC_TRY(binary_put_bool(buffer, value.has_value()));
  if (value) VT_CODEC_TRY(binary_put_i64(buffer, *value));
  return {};
}
CodecStatus binary_put_option_i32_pair(DocumentBuffer& buffer, std::optional<U32Pair> value) {
  VT_CODEC_TRY(binary_put_bool(buffer, value.has_value()));
  if (value) {
    VT_CODEC_TRY(binary_put_i32(buffer, value->first));
    VT_CODEC_TRY(binary_put_i32(buffer, value->second));
  }
  return {};
}
CodecStatus binary_put_option_i64_pair(DocumentBuffer& buffer, std::optional<U64Pair> value) {
  VT_CODEC_TRY(binary_put_bool(buffer, value.has_value()));
  if (value) {
    VT_CODEC_TRY(binary_put_i64(buffer, value->first));
    VT_CODEC_TRY(binary_put_i64(buffer, value->second));
  }
  return {};
}
CodecStatus binary_put_option_i32_i64(DocumentBuffer& buffer, std::optional<U32U64> value) {
  VT_CODEC_TRY(binary_put_bool(buffer, value.has_value()));
  if (value) VT_CODEC_TRY(binary_put_i32_i64(buffer, value->first, value->second));
  return {};
}

// Takes 1 byte for tag 0 and 9 bytes otherwise. With tag 0, `first` and `second` are dropped, so
// nonzero values there do not survive a round trip. The caller keeps the tag within 0..=2, as the
// reader refuses larger ones.
CodecStatus binary_put_tagged_pair(DocumentBuffer& buffer, const TaggedPair& pair) {
  VT_CODEC_TRY(binary_put_u8(buffer, pair.tag));
  if (pair.tag != 0) {
    VT_CODEC_TRY(binary_put_i32(buffer, pair.first));
    VT_CODEC_TRY(binary_put_i32(buffer, pair.second));
  }
  return {};
}

// Takes 5 bytes with tag 0 in the pair, or 13 with its values. `mode` and `option` are written as
// given; their ranges are checked on reading.
CodecStatus binary_put_control_flags(DocumentBuffer& buffer, const ControlFlags& flags) {
  VT_CODEC_TRY(binary_put_u8(buffer, flags.mode));
  VT_CODEC_TRY(binary_put_u8(buffer, flags.option));
  VT_CODEC_TRY(binary_put_bool(buffer, flags.first_flag));
  VT_CODEC_TRY(binary_put_bool(buffer, flags.second_flag));
  return binary_put_tagged_pair(buffer, flags.pair);
}

CodecStatus binary_put_option_control_flags(DocumentBuffer& buffer,
                                            const std::optional<ControlFlags>& flags) {
  VT_CODEC_TRY(binary_put_bool(buffer, flags.has_value()));
  if (flags) VT_CODEC_TRY(binary_put_control_flags(buffer, *flags));
  return {};
}

// Each member carries its own presence byte, so a present record with nothing in it takes 5 bytes
// and stays distinct from an absent record, which takes 1. A full record takes 42.
CodecStatus binary_put_option_control_record(DocumentBuffer& buffer,
                                             const std::optional<ControlRecord>& record) {
  VT_CODEC_TRY(binary_put_bool(buffer, record.has_value()));
  if (record) {
    VT_CODEC_TRY(binary_put_option_control_flags(buffer, record->flags));
    VT_CODEC_TRY(binary_put_option_i32_pair(buffer, record->first_pair));
    VT_CODEC_TRY(binary_put_option_i32_pair(buffer, record->second_pair));
    VT_CODEC_TRY(binary_put_option_i64(buffer, record->value));
  }
  return {};
}

CodecResult<std::uint8_t> binary_take_u8(DocumentCursor& cursor) noexcept {
  return take_le<std::uint8_t>(cursor);
}
// Reading through the enumeration check refuses bytes above 1 instead of treating them as true.
CodecResult<bool> binary_take_bool(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const std::uint8_t byte, binary_take_enum(cursor, 1));
  return byte == 1;
}
// `last` is inclusive, and the values from 0 up to it must be contiguous, as there is only this
// one comparison.
CodecResult<std::uint8_t> binary_take_enum(DocumentCursor& cursor, std::uint8_t last) noexcept {
  VT_CODEC_TAKE(const std::uint8_t byte, binary_take_u8(cursor));
  if (byte > last) return tl::make_unexpected(CodecError::Invalid);
  return byte;
}
CodecResult<std::uint16_t> binary_take_i16(DocumentCursor& cursor) noexcept {
  return take_le<std::uint16_t>(cursor);
}
CodecResult<std::uint32_t> binary_take_i32(DocumentCursor& cursor) noexcept {
  return take_le<std::uint32_t>(cursor);
}
CodecResult<std::uint64_t> binary_take_i64(DocumentCursor& cursor) noexcept {
  return take_le<std::uint64_t>(cursor);
}
// Every bit pattern is accepted, NaN and infinities included, so a caller that needs a finite
// number must check for it.
CodecResult<float> binary_take_f32(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const std::uint32_t bits, binary_take_i32(cursor));
  return std::bit_cast<float>(bits);
}
CodecResult<double> binary_take_f64(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const std::uint64_t bits, binary_take_i64(cursor));
  return std::bit_cast<double>(bits);
}
CodecResult<std::span<const std::uint8_t>> binary_take_bytes(DocumentCursor& cursor,
                                                             std::size_t count) noexcept {
  return cursor.take(count);
}
CodecResult<U32U64> binary_take_i32_i64(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const std::uint32_t first, binary_take_i32(cursor));
  VT_CODEC_TAKE(const std::uint64_t second, binary_take_i64(cursor));
  return U32U64{first, second};
}

// The maximum is tested before the remaining bytes, so an oversized length reports TooLarge even
// in a truncated document. The block borrows from the input, as with DocumentCursor::take.
CodecResult<std::span<const std::uint8_t>> binary_take_block(DocumentCursor& cursor,
                                                             std::size_t maximum) noexcept {
  VT_CODEC_TAKE(const std::uint32_t length, binary_take_i32(cursor));
  if (length > maximum) return tl::make_unexpected(CodecError::TooLarge);
  return cursor.take(length);
}

CodecResult<std::uint32_t> binary_take_count(DocumentCursor& cursor, std::uint32_t maximum,
                                             std::size_t min_element_size,
                                             CodecError over_maximum) noexcept {
  VT_CODEC_TAKE(const std::uint32_t count, binary_take_i32(cursor));
  if (count > maximum) return tl::make_unexpected(over_maximum);
  // Dividing avoids the overflow that count times size could reach. With 10 bytes left and
  // elements of at least 4, two fit, so a count of 3 is Invalid. An element size of 0 turns this
  // test off, leaving `maximum` as the only bound.
  const std::size_t fits = min_element_size == 0 ? SIZE_MAX : cursor.remaining() / min_element_size;
  if (count > fits) return tl::make_unexpected(CodecError::Invalid);
  return count;
}

// The result has two layers: an error means bad input, while a successful empty optional means the
// value was stored as absent.
CodecResult<std::optional<std::uint8_t>> binary_take_option_u8(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<std::uint8_t>{};
  VT_CODEC_TAKE(const std::uint8_t value, binary_take_u8(cursor));
  return std::optional<std::uint8_t>{value};
}
CodecResult<std::optional<std::uint64_t>> binary_take_option_i64(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<std::uint64_t>{};
  VT_CODEC_TAKE(const std::uint64_t value, binary_take_i64(cursor));
  return std::optional<std::uint64_t>{value};
}
CodecResult<std::optional<U32Pair>> binary_take_option_i32_pair(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<U32Pair>{};
  VT_CODEC_TAKE(const std::uint32_t first, binary_take_i32(cursor));
  VT_CODEC_TAKE(const std::uint32_t second, binary_take_i32(cursor));
  return std::optional<U32Pair>{U32Pair{first, second}};
}
CodecResult<std::optional<U64Pair>> binary_take_option_i64_pair(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<U64Pair>{};
  VT_CODEC_TAKE(const std::uint64_t first, binary_take_i64(cursor));
  VT_CODEC_TAKE(const std::uint64_t second, binary_take_i64(cursor));
  return std::optional<U64Pair>{U64Pair{first, second}};
}
CodecResult<std::optional<U32U64>> binary_take_option_i32_i64(DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<U32U64>{};
  VT_CODEC_TAKE(const U32U64 value, binary_take_i32_i64(cursor));
  return std::optional<U32U64>{value};
}

CodecResult<TaggedPair> binary_take_tagged_pair(DocumentCursor& cursor) noexcept {
  TaggedPair pair;
  // The macro assigns to an existing member here instead of declaring a variable. The values stay
  // at their zero defaults for tag 0, which has no bytes to read.
  VT_CODEC_TAKE(pair.tag, binary_take_enum(cursor, 2));
  if (pair.tag != 0) {
    VT_CODEC_TAKE(pair.first, binary_take_i32(cursor));
    VT_CODEC_TAKE(pair.second, binary_take_i32(cursor));
  }
  return pair;
}

// The upper bounds, 2 for `mode` and 1 for `option`, are part of the format: a new value needs its
// bound raised here, or documents holding it are refused.
CodecResult<ControlFlags> binary_take_control_flags(DocumentCursor& cursor) noexcept {
  ControlFlags flags;
  VT_CODEC_TAKE(flags.mode, binary_take_enum(cursor, 2));
  VT_CODEC_TAKE(flags.option, binary_take_enum(cursor, 1));
  VT_CODEC_TAKE(flags.first_flag, binary_take_bool(cursor));
  VT_CODEC_TAKE(flags.second_flag, binary_take_bool(cursor));
  VT_CODEC_TAKE(flags.pair, binary_take_tagged_pair(cursor));
  return flags;
}

CodecResult<std::optional<ControlFlags>> binary_take_option_control_flags(
    DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<ControlFlags>{};
  VT_CODEC_TAKE(const ControlFlags flags, binary_take_control_flags(cursor));
  return std::optional<ControlFlags>{flags};
}

// Reads the members in the order binary_put_option_control_record writes them. The two pairs have
// the same encoding, so swapping their lines would raise no error and exchange their values.
CodecResult<std::optional<ControlRecord>> binary_take_option_control_record(
    DocumentCursor& cursor) noexcept {
  VT_CODEC_TAKE(const bool present, take_option_tag(cursor));
  if (!present) return std::optional<ControlRecord>{};
  ControlRecord record;
  VT_CODEC_TAKE(record.flags, binary_take_option_control_flags(cursor));
  VT_CODEC_TAKE(record.first_pair, binary_take_option_i32_pair(cursor));
  VT_CODEC_TAKE(record.second_pair, binary_take_option_i32_pair(cursor));
  VT_CODEC_TAKE(record.value, binary_take_option_i64(cursor));
  return std::optional<ControlRecord>{record};
}

}  // namespace veltrane::binary
