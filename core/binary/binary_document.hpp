// The shared pieces of every binary document the system writes: a bounded
// output buffer, a borrowing input cursor, the little-endian encodings of
// integers, floats, booleans, optional values and length-prefixed blocks, and
// the two failure kinds that each document format maps onto its own error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

namespace veltrane::binary {

enum class CodecError : std::uint8_t {
  // The document would pass its size limit, an allocation failed, or a count
  // or length read from a file passes the format's maximum.
  TooLarge,
  // Truncated input, a tag or enumeration byte out of range, or a broken
  // format rule.
  Invalid,
};

template <typename T>
using CodecResult = tl::expected<T, CodecError>;
using CodecStatus = tl::expected<void, CodecError>;

// The largest length any document may reach, inclusive.
inline constexpr std::size_t kDocumentLimit = 268435456;

class DocumentBuffer {
 public:
  DocumentBuffer() = default;

  const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }
  // Hands the finished document out and leaves the buffer empty.
  std::vector<std::uint8_t> release() noexcept { return std::exchange(bytes_, {}); }

  // Appends all of `data` or nothing: TooLarge when the result would pass the
  // limit or the allocator refuses the room.
  CodecStatus append(std::span<const std::uint8_t> data);

 private:
  std::vector<std::uint8_t> bytes_;
};

// A borrowed byte run read from the front. After any failed read the caller
// rejects the whole document and drops the cursor.
class DocumentCursor {
 public:
  explicit DocumentCursor(std::span<const std::uint8_t> input) noexcept
      : position_(input.data()), remaining_(input.size()) {}

  std::size_t remaining() const noexcept { return remaining_; }
  bool empty() const noexcept { return remaining_ == 0; }
  const std::uint8_t* position() const noexcept { return position_; }

  // Borrows the next `count` bytes, or fails with Invalid when fewer remain
  // (consuming nothing).
  CodecResult<std::span<const std::uint8_t>> take(std::size_t count) noexcept;

 private:
  const std::uint8_t* position_;
  std::size_t remaining_;
};

// A tag 0..=2; for tags 1 and 2 two 4-byte values follow in the record. Tag 0
// carries no data, so its values read back as zero.
struct TaggedPair {
  std::uint8_t tag = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const TaggedPair&, const TaggedPair&) = default;
};

// Carries engine command data; its users give the fields their meaning.
struct ControlFlags {
  std::uint8_t mode = 0;    // 0..=2
  std::uint8_t option = 0;  // 0..=1
  bool first_flag = false;
  bool second_flag = false;
  TaggedPair pair;
  friend bool operator==(const ControlFlags&, const ControlFlags&) = default;
};

using U32Pair = std::pair<std::uint32_t, std::uint32_t>;
using U64Pair = std::pair<std::uint64_t, std::uint64_t>;
using U32U64 = std::pair<std::uint32_t, std::uint64_t>;

struct ControlRecord {
  std::optional<ControlFlags> flags;
  std::optional<U32Pair> first_pair;
  std::optional<U32Pair> second_pair;
  std::optional<std::uint64_t> value;
  friend bool operator==(const ControlRecord&, const ControlRecord&) = default;
};

// Write side: each appends the whole encoding or nothing.
CodecStatus binary_put_u8(DocumentBuffer& buffer, std::uint8_t value);
CodecStatus binary_put_bool(DocumentBuffer& buffer, bool value);
CodecStatus binary_put_i16(DocumentBuffer& buffer, std::uint16_t bits);
CodecStatus binary_put_i32(DocumentBuffer& buffer, std::uint32_t bits);
CodecStatus binary_put_i64(DocumentBuffer& buffer, std::uint64_t bits);
CodecStatus binary_put_f32(DocumentBuffer& buffer, float value);
CodecStatus binary_put_f64(DocumentBuffer& buffer, double value);
CodecStatus binary_put_bytes(DocumentBuffer& buffer, std::span<const std::uint8_t> data);
CodecStatus binary_put_i32_i64(DocumentBuffer& buffer, std::uint32_t first, std::uint64_t second);
// A u32 byte length, then the bytes; TooLarge when the block passes `maximum`.
CodecStatus binary_put_block(DocumentBuffer& buffer, std::span<const std::uint8_t> data,
                             std::size_t maximum);

CodecStatus binary_put_option_u8(DocumentBuffer& buffer, std::optional<std::uint8_t> value);
CodecStatus binary_put_option_i64(DocumentBuffer& buffer, std::optional<std::uint64_t> value);
CodecStatus binary_put_option_i32_pair(DocumentBuffer& buffer, std::optional<U32Pair> value);
CodecStatus binary_put_option_i64_pair(DocumentBuffer& buffer, std::optional<U64Pair> value);
CodecStatus binary_put_option_i32_i64(DocumentBuffer& buffer, std::optional<U32U64> value);
CodecStatus binary_put_tagged_pair(DocumentBuffer& buffer, const TaggedPair& pair);
CodecStatus binary_put_control_flags(DocumentBuffer& buffer, const ControlFlags& flags);
CodecStatus binary_put_option_control_flags(DocumentBuffer& buffer,
                                            const std::optional<ControlFlags>& flags);
CodecStatus binary_put_option_control_record(DocumentBuffer& buffer,
                                             const std::optional<ControlRecord>& record);

// Read side: each returns the value or Invalid. Plain byte reads accept every
// value; the checked forms name their range.
CodecResult<std::uint8_t> binary_take_u8(DocumentCursor& cursor) noexcept;
// 0 or 1, else Invalid.
CodecResult<bool> binary_take_bool(DocumentCursor& cursor) noexcept;
// An enumeration byte no greater than `last`, else Invalid.
CodecResult<std::uint8_t> binary_take_enum(DocumentCursor& cursor, std::uint8_t last) noexcept;
CodecResult<std::uint16_t> binary_take_i16(DocumentCursor& cursor) noexcept;
CodecResult<std::uint32_t> binary_take_i32(DocumentCursor& cursor) noexcept;
CodecResult<std::uint64_t> binary_take_i64(DocumentCursor& cursor) noexcept;
CodecResult<float> binary_take_f32(DocumentCursor& cursor) noexcept;
CodecResult<double> binary_take_f64(DocumentCursor& cursor) noexcept;
CodecResult<std::span<const std::uint8_t>> binary_take_bytes(DocumentCursor& cursor,
                                                             std::size_t count) noexcept;
CodecResult<U32U64> binary_take_i32_i64(DocumentCursor& cursor) noexcept;
// TooLarge when the stored length passes `maximum`, Invalid when fewer bytes
// remain than it names.
CodecResult<std::span<const std::uint8_t>> binary_take_block(DocumentCursor& cursor,
                                                             std::size_t maximum) noexcept;
// The u32 count of a counted sequence, checked before anything is reserved:
// above `maximum` gives `over_maximum`, above what the remaining bytes can
// hold at `min_element_size` each gives Invalid.
CodecResult<std::uint32_t> binary_take_count(DocumentCursor& cursor, std::uint32_t maximum,
                                             std::size_t min_element_size,
                                             CodecError over_maximum) noexcept;

CodecResult<std::optional<std::uint8_t>> binary_take_option_u8(DocumentCursor& cursor) noexcept;
CodecResult<std::optional<std::uint64_t>> binary_take_option_i64(DocumentCursor& cursor) noexcept;
CodecResult<std::optional<U32Pair>> binary_take_option_i32_pair(DocumentCursor& cursor) noexcept;
CodecResult<std::optional<U64Pair>> binary_take_option_i64_pair(DocumentCursor& cursor) noexcept;
CodecResult<std::optional<U32U64>> binary_take_option_i32_i64(DocumentCursor& cursor) noexcept;
CodecResult<TaggedPair> binary_take_tagged_pair(DocumentCursor& cursor) noexcept;
CodecResult<ControlFlags> binary_take_control_flags(DocumentCursor& cursor) noexcept;
CodecResult<std::optional<ControlFlags>> binary_take_option_control_flags(
    DocumentCursor& cursor) noexcept;
CodecResult<std::optional<ControlRecord>> binary_take_option_control_record(
    DocumentCursor& cursor) noexcept;

}  // namespace veltrane::binary
