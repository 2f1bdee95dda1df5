// The byte source the decoder reads: a file (or memory) frozen at the length
// it had when opened, with an optional four-byte correction laid over the
// bytes read, and seeks confined to the snapshot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <tl/expected.hpp>

#include "core/pcm/audio_codec_error.hpp"

namespace veltrane::codec {

inline constexpr std::string_view kSnapshotSeekText =
    "audio decoder attempted to seek outside the inspected file snapshot";

enum class SnapshotErrc {
  SeekOutsideSnapshot = 1,
  UnexpectedEnd = 2,
};
const std::error_category& snapshot_category() noexcept;
std::error_code make_error_code(SnapshotErrc code) noexcept;

// Positioned reads of the underlying bytes.
class SnapshotBytes {
 public:
  virtual ~SnapshotBytes() = default;
  // Fewer bytes than asked only at the end; an error as an error_code.
  virtual tl::expected<std::size_t, std::error_code> read_at(std::uint64_t offset,
                                                             std::span<std::byte> buffer) = 0;
};

struct SizeCorrection {
  std::uint64_t position = 0;
  std::array<std::byte, 4> bytes{};
};

enum class SeekFrom : std::uint8_t { Start, Current, End };

class SnapshotSource {
 public:
  SnapshotSource(SnapshotBytes& bytes, std::uint64_t length) noexcept
      : bytes_(&bytes), length_(length) {}

  std::uint64_t length() const noexcept { return length_; }
  std::uint64_t position() const noexcept { return position_; }
  void set_correction(std::optional<SizeCorrection> correction) noexcept {
    correction_ = correction;
  }

  // At most the bytes left before the snapshot's end; 0 there.
  tl::expected<std::size_t, std::error_code> read(std::span<std::byte> buffer);
  // Exactly `buffer.size()` bytes, or UnexpectedEnd.
  tl::expected<void, std::error_code> read_exact(std::span<std::byte> buffer);
  tl::expected<std::uint64_t, std::error_code> seek(std::int64_t offset, SeekFrom from);

 private:
  SnapshotBytes* bytes_;
  std::uint64_t length_;
  std::uint64_t position_ = 0;
  std::optional<SizeCorrection> correction_;
};

// Walks an AIFF or AIFF-C file's chunks up to its sound data and refuses a
// malformed layout. Returns the correction that would make the sound chunk's
// size count sound bytes only, nothing for a file that is not AIFF; leaves
// the source at position 0.
tl::expected<std::optional<SizeCorrection>, pcm::AudioCodecError> inspect_aiff(
    SnapshotSource& source);

// Walks a RIFF WAVE file's chunks up to its data and returns the refusal of
// a file that ends before a chunk does (the data chunk's size of unknown
// length, 0xFFFFFFFF, excepted): "the file ends early: its data chunk
// declares N bytes and M are present". Nothing for a whole file or one that
// is not WAVE; an error only when reading fails. Leaves the source at
// position 0.
tl::expected<std::optional<pcm::AudioCodecError>, pcm::AudioCodecError> inspect_wav(
    SnapshotSource& source);

// The same for an MP3 file whose first frame (after any ID3v2 tag) carries a
// frame table ("Xing" or "Info") with the stream's byte count: "the file
// ends early: its frame table declares N bytes and M are present".
tl::expected<std::optional<pcm::AudioCodecError>, pcm::AudioCodecError> inspect_mp3(
    SnapshotSource& source);

}  // namespace veltrane::codec

template <>
struct std::is_error_code_enum<veltrane::codec::SnapshotErrc> : std::true_type {};
