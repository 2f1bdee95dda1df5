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
    return "audio snapshot error";
  }
};

std::uint32_t big_endian_u32(const std::byte* bytes) {
  return (std::to_integer<std::uint32_t>(bytes[0]) << 24) |
         (std::to_integer<std::uint32_t>(bytes[1]) << 16) |
         (std::to_integer<std::uint32_t>(bytes[2]) << 8) | std::to_integer<std::uint32_t>(bytes[3]);
}

pcm::AudioCodecError io_error(std::error_code code) { return {pcm::CodecIoError{code}}; }
pcm::AudioCodecError bad_chunk() { return {pcm::DecodeError{"invalid or truncated AIFF chunk"}}; }

}  // namespace

const std::error_category& snapshot_category() noexcept {
  static const SnapshotCategory category;
  return category;
}

std::error_code make_error_code(SnapshotErrc code) noexcept {
  return {static_cast<int>(code), snapshot_category()};
}

tl::expected<std::size_t, std::error_code> SnapshotSource::read(std::span<std::byte> buffer) {
  if (position_ >= length_ || buffer.empty()) return 0;
  const std::uint64_t left = length_ - position_;
  if (buffer.size() > left) buffer = buffer.first(static_cast<std::size_t>(left));
  const auto got = bytes_->read_at(position_, buffer);
  if (!got) return got;
  if (correction_) {
    // Overlay whichever of the four corrected bytes this read covered.
    const std::uint64_t start = position_;
    const std::uint64_t end = position_ + *got;
    for (std::uint64_t i = 0; i < correction_->bytes.size(); ++i) {
      const std::uint64_t at = correction_->position + i;
      if (at >= start && at < end)
        buffer[static_cast<std::size_t>(at - start)] = correction_->bytes[i];
    }
  }
  position_ += *got;
  return got;
}

tl::expected<void, std::error_code> SnapshotSource::read_exact(std::span<std::byte> buffer) {
  while (!buffer.empty()) {
    const auto got = read(buffer);
    if (!got) return tl::unexpected(got.error());
    if (*got == 0) return tl::unexpected(make_error_code(SnapshotErrc::UnexpectedEnd));
    buffer = buffer.subspan(*got);
  }
  return {};
}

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
      const std::uint64_t form_size = big_endian_u32(header.data() + 4);
      if (source.length() < form_size + 8) return tl::unexpected(bad_chunk());
      if (form_size <= 11) return tl::unexpected(bad_chunk());
      std::uint64_t offset = 12;
      bool common_seen = false;
      bool sound_found = false;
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
          if (size < 8 || !common_seen) return tl::unexpected(bad_chunk());
          const auto sound_bytes = static_cast<std::uint32_t>(size - 8);
          correction = SizeCorrection{offset + 4,
                                      {std::byte(sound_bytes >> 24), std::byte(sound_bytes >> 16),
                                       std::byte(sound_bytes >> 8), std::byte(sound_bytes)}};
          sound_found = true;
          break;
        }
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

}  // namespace veltrane::codec
