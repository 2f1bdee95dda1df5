/*
 * Serves reads and seeks over a byte range of fixed length, and inspects AIFF, WAV and MP3 headers
 * through that same source. Reading goes through read(), which clips to the length, fetches from
 * the underlying bytes and lays the size correction over the result; read_exact() loops on it. The
 * inspectors share the source's cursor: they start reading wherever it stands, so it must be at 0
 * on entry, and they rewind it when they finish. An inspector's outer error means the inspection
 * itself failed, while inspect_wav() and inspect_mp3() hand back a truncated file as an ordinary
 * value.
 */
#include "core/codec/source/snapshot_source.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace veltrane::codec {
namespace {

class SnapshotCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "audio snapshot"; }
  std::string message(int code) const override {
    switch (static_cast<SnapshotErrc>(code)) {
      case SnapshotErrc::SeekOutsideSnapshot:
        return std::string(kSnapshotSeekText);
      case SnapshotErrc::UnexpectedEnd:
        return "failed to fill whole buffer";
    }
    // Reached for a value outside the enum, such as 0, because the switch has no default label.
    return "audio snapshot error";
  }
};

// Assembles the value byte by byte, so neither host byte order nor alignment matters: 00 00 04 00
// gives 1024. The caller must supply four readable bytes.
std::uint32_t big_endian_u32(const std::byte* bytes) {
  return (std::to_integer<std::uint32_t>(bytes[0]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[1]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[2]) << 8) | std::to_integer<std::uint32_t>(bytes[3]);
}

// The mirror of the reader above, for RIFF sizes: 00 04 00 00 gives 1024.
std::uint32_t little_endian_u32(const std::byte* bytes) {
  return (std::to_integer<std::uint32_t>(bytes[3]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[2]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[1]) << 8) | std::to_integer<std::uint32_t>(bytes[0]);
}

// A RIFF chunk size that streaming writers leave when the length is not
// known yet: the data runs to the end of the file.
constexpr std::uint32_t kUnknownRiffSize = 0xFFFFFFFFu;

pcm::AudioCodecError io_error(std::error_code code) { return {pcm::CodecIoError{code}}; }
pcm::AudioCodecError bad_chunk() { return {pcm::DecodeError{"invalid or truncated AIFF chunk"}}; }

}  // namespace

const std::error_category& snapshot_category() noexcept {
  // Error codes compare their categories by address, so every code must refer to this one
  // instance.
  static const SnapshotCategory category;
  return category;
}

// Found by argument-dependent lookup when a SnapshotErrc converts to std::error_code, which the
// is_error_code_enum specialisation in the header enables.
std::error_code make_error_code(SnapshotErrc code) noexcept {
  return {static_cast<int>(code), snapshot_category()};
}

tl::expected<std::size_t, std::error_code> SnapshotSource::read(std::span<std::byte> buffer) {
  if (position_ >= length_ || buffer.empty()) return 0;
  // Cannot wrap, because the test above has established that position_ is below length_.
  const std::uint64_t left = length_ - position_;
  if (buffer.size() > left) buffer = buffer.first(static_cast<std::size_t>(left));
  const auto got = bytes_->read_at(position_, buffer);
  // A failed read leaves position_ where it was.
  if (!got) return got;
  if (correction_) {
    // Overlay whichever of the four corrected bytes this read covered.
    const std::uint64_t start = position_;
    const std::uint64_t end = position_ + *got;
    // Reads may split the corrected field anywhere. With the correction at 42 and a read covering
    // 40 to 43, bytes 42 and 43 are replaced here and 44 and 45 by the next read.
    for (std::uint64_t i = 0; i < correction_->bytes.size(); ++i) {
      const std::uint64_t at = correction_->position + i;
      if (at >= start && at < end)
        buffer[static_cast<std::size_t>(at - start)] = correction_->bytes[i];
    }
  }
  position_ += *got;
  return got;
}

// Loops because read() may return less than asked. On failure the bytes already read stay
// consumed, so the position may have moved.
tl::expected<void, std::error_code> SnapshotSource::read_exact(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto got = read(buffer);
    if (!got) return tl::unexpected(got.error());
    // A zero count with room left in the buffer means no progress is possible; without this test
    // the loop would not end.
    if (*got == 0) return tl::unexpected(make_error_code(SnapshotErrc::UnexpectedEnd));
    buffer = buffer.subspan(*got);
  }
  return {};
}

// Works in unsigned 64-bit arithmetic and checks each step before taking it, so no offset can wrap
// into the valid range. Landing exactly on length_ is allowed, and a refused seek leaves the
// position unchanged.
tl::expected<std::uint64_t, std::error_code> SnapshotSource::seek(std::int64_t offset,
                                                                  SeekFrom from) {
  const auto outside = tl::unexpected(make_error_code(SnapshotErrc::SeekOutsideSnapshot));
  std::uint64_t base = 0;
  if (from == SeekFrom::Current) base = position_;
  if (from == SeekFrom::End) base = length_;
  std::uint64_t target = 0;
  if (offset >= 0) {
    const auto forward = static_cast<std::uint64_t>(offset);
    if (forward > std::numeric_limits<std::uint64_t>::max() - base) return outside;
    target = base + forward;
  } else {
    // The magnitude of INT64_MIN fits in u64 only through this form.
    const std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
    if (back > base) return outside;
    target = base - back;
  }
  if (target > length_) return outside;
  position_ = target;
  return target;
}

// Hops from chunk header to chunk header without reading the sound itself. It reads through the
// source, so a correction set beforehand would already show in the sizes seen here.
tl::expected<std::optional<SizeCorrection>, pcm::AudioCodecError> inspect_aiff(
    SnapshotSource& source) {
  std::optional<SizeCorrection> correction;
  if (source.length() >= 12) {
    std::array<std::byte, 12> header{};
    if (auto read = source.read_exact(header); !read) return tl::unexpected(io_error(read.error()));
    const bool aiff = std::memcmp(header.data(), "FORM", 4) == 0 &&
                      std::memcmp(header.data() + 8, "AIF", 3) == 0 &&
                      (header[11] == std::byte{'F'} || header[11] == std::byte{'C'});
    if (aiff) {
      // Held in 64 bits so that adding 8 and the chunk sizes below cannot overflow. The FORM size
      // leaves out its own 8-byte header, hence the repeated form_size + 8.
      const std::uint64_t form_size = big_endian_u32(header.data() + 4);
      if (source.length() < form_size + 8) return tl::unexpected(bad_chunk());
      // The form must hold at least its 4-byte type and one 8-byte chunk header, 12 bytes
      // together.
      if (form_size <= 11) return tl::unexpected(bad_chunk());
      std::uint64_t offset = 12;
      bool common_seen = false;
      bool sound_found = false;
      // Equivalent to offset + 8 <= form_size + 8, meaning a whole chunk header still fits inside
      // the form.
      while (offset <= form_size) {
        if (auto seek = source.seek(static_cast<std::int64_t>(offset), SeekFrom::Start); !seek) {
          return tl::unexpected(io_error(seek.error()));
        }
        std::array<std::byte, 8> chunk{};
        if (auto read = source.read_exact(chunk); !read) {
          return tl::unexpected(io_error(read.error()));
        }
        const std::uint64_t size = big_endian_u32(chunk.data() + 4);
        const std::uint64_t end = offset + 8 + size;
        if (end > form_size + 8) return tl::unexpected(bad_chunk());
        if (std::memcmp(chunk.data(), "COMM", 4) == 0 && size >= 18) {
          std::array<std::byte, 6> common{};
          if (auto read = source.read_exact(common); !read) {
            return tl::unexpected(io_error(read.error()));
          }
          common_seen = true;
        } else if (std::memcmp(chunk.data(), "SSND", 4) == 0) {
          // The sound chunk starts with 8 bytes of offset and block size, so a smaller size is
          // malformed. The common chunk has to come first, and one shorter than 18 bytes does not
          // count as seen.
          if (size < 8 || !common_seen) return tl::unexpected(bad_chunk());
          // A declared size of 1008 becomes 1000. The correction targets offset + 4, the size
          // field after the four-byte chunk name, and is stored big-endian like the field it
          // covers.
          const auto sound_bytes = static_cast<std::uint32_t>(size - 8);
          correction = SizeCorrection{offset + 4,
                                      {std::byte(sound_bytes >> 24), std::byte(sound_bytes >> 16),
                                       std::byte(sound_bytes >> 8), std::byte(sound_bytes)}};
          sound_found = true;
          break;
        }
        // Chunks are padded to even length and the pad byte is not in the size: a chunk at 38 with
        // size 19 ends at 65, and the next starts at 66.
        offset = end + (size & 1);
      }
      if (!sound_found) return tl::unexpected(bad_chunk());
    }
  }
  if (auto rewind = source.seek(0, SeekFrom::Start); !rewind) {
    return tl::unexpected(io_error(rewind.error()));
  }
  return correction;
}

tl::expected<std::optional<pcm::AudioCodecError>, pcm::AudioCodecError> inspect_wav(
    SnapshotSource& source) {
  std::optional<pcm::AudioCodecError> cut_short;
  if (source.length() >= 12) {
    std::array<std::byte, 12> header{};
    if (auto read = source.read_exact(header); !read) return tl::unexpected(io_error(read.error()));
    if (std::memcmp(header.data(), "RIFF", 4) == 0 &&
        std::memcmp(header.data() + 8, "WAVE", 4) == 0) {
      std::uint64_t offset = 12;
      // The subtraction is unsigned, so offset must not exceed the length here; the check at the
      // bottom of the loop keeps that true.
      while (source.length() - offset >= 8) {
        if (auto seek = source.seek(static_cast<std::int64_t>(offset), SeekFrom::Start); !seek) {
          return tl::unexpected(io_error(seek.error()));
        }
        std::array<std::byte, 8> chunk{};
        if (auto read = source.read_exact(chunk); !read) {
          return tl::unexpected(io_error(read.error()));
        }
        const std::uint32_t size = little_endian_u32(chunk.data() + 4);
        const std::uint64_t present = source.length() - offset - 8;
        const bool data = std::memcmp(chunk.data(), "data", 4) == 0;
        // Must precede the size comparison, which would otherwise report a streamed file as cut
        // short.
        if (data && size == kUnknownRiffSize) break;
        // In a 1000-byte file with a chunk header at 36, 956 bytes are present, so a declared size
        // of 2000 is reported as an early end.
        if (size > present) {
          const std::string name(reinterpret_cast<const char*>(chunk.data()), 4);
          cut_short = pcm::AudioCodecError{pcm::DecodeError{
              "the file ends early: its " + (data ? std::string("data") : "\"" + name + "\"") +
              " chunk declares " + std::to_string(size) + " bytes and " + std::to_string(present) +
              " are present"}};
          break;
        }
        // Chunks after the data are not examined, so a cut in trailing metadata is not reported.
        if (data) break;
        offset += 8 + static_cast<std::uint64_t>(size) + (size & 1u);
        // A final odd-sized chunk whose pad byte is absent puts offset one past the end; stopping
        // here accepts the file.
        if (offset > source.length()) break;
      }
    }
  }
  if (auto rewind = source.seek(0, SeekFrom::Start); !rewind) {
    return tl::unexpected(io_error(rewind.error()));
  }
  return cut_short;
}

tl::expected<std::optional<pcm::AudioCodecError>, pcm::AudioCodecError> inspect_mp3(
    SnapshotSource& source) {
  std::optional<pcm::AudioCodecError> cut_short;
  // The ID3v2 tag, the first frame's header, its side information (at most
  // 32 bytes) and the frame table's tag, flags, frame and byte counts.
  std::array<std::byte, 10> tag{};
  std::uint64_t first_frame = 0;
  if (source.length() >= tag.size()) {
    if (auto read = source.read_exact(tag); !read) return tl::unexpected(io_error(read.error()));
    if (std::memcmp(tag.data(), "ID3", 3) == 0) {
      const auto syncsafe = [&](std::size_t at) {
        return std::to_integer<std::uint64_t>(tag[at] & std::byte{0x7F});
      };
      // Each size byte carries 7 bits: 00 00 02 01 gives (2 << 7) | 1 = 257. The size excludes the
      // 10-byte tag header and the optional 10-byte footer, both added below.
      const std::uint64_t size =
          (syncsafe(6) << 21) | (syncsafe(7) << 14) | (syncsafe(8) << 7) | syncsafe(9);
      const bool footer = (tag[5] & std::byte{0x10}) != std::byte{0};
      first_frame = 10 + size + (footer ? 10 : 0);
    }
  }
  std::array<std::byte, 4 + 32 + 16> frame{};
  // The full 52 bytes are required even when the side information is shorter; a file with less
  // than that after the tag is not checked.
  if (source.length() >= first_frame + frame.size()) {
    if (auto seek = source.seek(static_cast<std::int64_t>(first_frame), SeekFrom::Start); !seek) {
      return tl::unexpected(io_error(seek.error()));
    }
    if (auto read = source.read_exact(frame); !read) return tl::unexpected(io_error(read.error()));
    const auto byte = [&](std::size_t at) { return std::to_integer<unsigned>(frame[at]); };
    const unsigned version = (byte(1) >> 3) & 3u;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layer = (byte(1) >> 1) & 3u;    // 1: layer III
    const bool mono = (byte(3) >> 6) == 3u;
    // Accepts a frame with all eleven sync bits set, layer III and a version other than the
    // reserved value 1.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && version != 1 && layer == 1) {
      // The table follows the 4-byte header and the side information, whose length depends on
      // version and channel mode. For MPEG-1 stereo it starts at byte 36.
      const std::size_t side = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
      const std::byte* table = frame.data() + 4 + side;
      if (std::memcmp(table, "Xing", 4) == 0 || std::memcmp(table, "Info", 4) == 0) {
        const std::uint32_t flags = big_endian_u32(table + 4);
        const std::byte* counts = table + 8;
        // The frame count is present only when its flag is set, and it pushes the byte count four
        // bytes further on.
        if ((flags & 1u) != 0) counts += 4;
        if ((flags & 2u) != 0) {
          // The byte count runs from the first frame to the last one.
          const std::uint64_t declared = big_endian_u32(counts);
          const std::uint64_t present = source.length() - first_frame;
          if (declared > present) {
            cut_short = pcm::AudioCodecError{pcm::DecodeError{
                "the file ends early: its frame table declares " + std::to_string(declared) +
                " bytes and " + std::to_string(present) + " are present"}};
          }
        }
      }
    }
  }
  if (auto rewind = source.seek(0, SeekFrom::Start); !rewind) {
    return tl::unexpected(io_error(rewind.error()));
  }
  return cut_short;
}

}  // namespace veltrane::codec
