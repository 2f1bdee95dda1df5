/*
 * Walks the bytes in one pass and decodes afterwards. The chunk walk only notes the format fields
 * and a view of the sample bytes, so fmt and data may come in either order and chunks of other
 * kinds are stepped over. Once both are found and the format is accepted, the interleaved frames
 * are spread over one float vector per channel. The file variant loads the bytes and hands them to
 * the same parser.
 */
#include "tests/support/riff_wave.hpp"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace veltrane::test {
namespace {

// Little-endian whatever the host's order. Each byte is widened before its shift, since a byte of
// 0x80 or more shifted by 24 would not fit a signed int.
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
};

float sample_at(const std::uint8_t* p, const Format& format) {
  switch (format.bits) {
    case 16:
      // The divisor is the magnitude of the most negative value, so -32768 gives exactly -1 and
      // 32767 just under 1.
      return static_cast<float>(static_cast<std::int16_t>(u16(p))) / 32768.0f;
    case 24: {
      const auto value = static_cast<std::int32_t>(u32(p) << 8) >> 8;
      return static_cast<float>(static_cast<double>(value) / 8388608.0);
    }
    default:
      if (format.tag == kFormatFloat) return std::bit_cast<float>(u32(p));
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(u32(p))) /
                                2147483648.0);
  }
}

}  // namespace

tl::expected<WaveAudio, std::string> read_riff_wave(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
    return tl::unexpected(std::string("not a RIFF WAVE file"));
  }
  // The size field leaves out the tag and itself, eight bytes; the sum is 64-bit so that it cannot
  // wrap. Bytes after riff_end are ignored.
  const std::uint64_t riff_end = std::uint64_t{u32(bytes.data() + 4)} + 8;
  if (riff_end > bytes.size()) return tl::unexpected(std::string("RIFF size past the end"));
  std::optional<Format> format;
  std::span<const std::uint8_t> data;
  bool has_data = false;
  std::uint64_t at = 12;
  while (at + 8 <= riff_end) {
    const std::uint8_t* head = bytes.data() + at;
    const std::uint64_t size = u32(head + 4);
    if (size > riff_end - at - 8) return tl::unexpected(std::string("chunk size past the end"));
    const std::uint8_t* body = head + 8;
    if (std::memcmp(head, "fmt ", 4) == 0) {
      if (size < 16) return tl::unexpected(std::string("short fmt chunk"));
      Format f{u16(body), u16(body + 2), u32(body + 4), u16(body + 12), u16(body + 14)};
      // The extensible form keeps the real tag in the first two bytes of its sub-format field, at
      // offset 24. A shorter chunk keeps 0xFFFE and is refused below.
      if (f.tag == kFormatExtensible && size >= 40) f.tag = u16(body + 24);
      format = f;
    } else if (std::memcmp(head, "data", 4) == 0) {
      data = std::span<const std::uint8_t>(body, size);
      has_data = true;
    }
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  if (!format || !has_data) return tl::unexpected(std::string("missing fmt or data chunk"));
  const Format& f = *format;
  const bool pcm = f.tag == kFormatPcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool floats = f.tag == kFormatFloat && f.bits == 32;
  // Frames must be packed: stereo at 24 bits needs a block_align of 2 * 3 = 6. This also keeps the
  // divisor below from being zero.
  if ((!pcm && !floats) || f.channels == 0 || f.block_align != f.channels * (f.bits / 8)) {
    return tl::unexpected(std::string("unsupported sample format"));
  }
  WaveAudio audio;
  audio.sample_rate = f.rate;
  audio.bits = f.bits;
  // An incomplete last frame is dropped: 14 bytes at 4 per frame give 3 frames.
  const std::size_t frames = data.size() / f.block_align;
  audio.channels.assign(f.channels, std::vector<float>(frames));
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (std::size_t c = 0; c < f.channels; ++c) {
      audio.channels[c][frame] =
          sample_at(data.data() + frame * f.block_align + c * (f.bits / 8), f);
    }
  }
  return audio;
}

tl::expected<WaveAudio, std::string> read_riff_wave_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected("cannot open " + path);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  return read_riff_wave(bytes);
}

}  // namespace veltrane::test
