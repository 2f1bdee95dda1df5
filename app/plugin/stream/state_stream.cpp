/*
 * Writes and reads one length-prefixed document through a host stream, with the text held as
 * characters. Both directions check the stream pointer and the size limit, then hand the four
 * prefix bytes and the body in turn to a loop that repeats the host call until the part is
 * complete. Nothing is shared between calls, and the stream's own position carries the order, so
 * the prefix must go first.
 */
#include "app/plugin/stream/state_stream.hpp"

#include <algorithm>
#include <cstdint>

namespace veltrane::plugin {
namespace {

// The stream takes its count as a signed 32-bit number, so a longer part is split into calls of at
// most this size.
constexpr std::size_t kLargestCall = 2147483647;

vst3::tresult write_all(vst3::IBStream& stream, const char* bytes, std::size_t count) {
  while (count > 0) {
    const auto chunk = static_cast<vst3::int32>(std::min(count, kLargestCall));
    vst3::int32 written = 0;
    const vst3::tresult result = stream.write(const_cast<char*>(bytes), chunk, &written);
    // A count of 0 would loop forever, and one above the chunk would move the pointer past the
    // data and wrap the remaining count.
    if (result != vst3::kResultOk || written < 1 || written > chunk) return vst3::kResultFalse;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return vst3::kResultOk;
}

// kResultFalse is how some hosts answer a read that reached the end with
// bytes still delivered, so it is not a failure by itself.
bool read_all(vst3::IBStream& stream, char* bytes, std::size_t count) {
  while (count > 0) {
    const auto chunk = static_cast<vst3::int32>(std::min(count, kLargestCall));
    vst3::int32 read = 0;
    const vst3::tresult result = stream.read(bytes, chunk, &read);
    if (result != vst3::kResultOk && result != vst3::kResultFalse) return false;
    if (read < 1 || read > chunk) return false;
    bytes += read;
    count -= static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

vst3::tresult state_stream_write(vst3::IBStream* stream, std::string_view document) {
  if (stream == nullptr || document.size() > kMaxStateStreamBytes) return vst3::kInvalidArgument;
  const auto length = static_cast<std::uint32_t>(document.size());
  // Lowest byte first, whatever the machine's own order: a length of 258 (0x102) gives 02 01 00
  // 00.
  const char prefix[4] = {
      static_cast<char>(length & 0xFFu), static_cast<char>((length >> 8) & 0xFFu),
      static_cast<char>((length >> 16) & 0xFFu), static_cast<char>((length >> 24) & 0xFFu)};
  if (write_all(*stream, prefix, 4) != vst3::kResultOk) return vst3::kResultFalse;
  return write_all(*stream, document.data(), document.size());
}

std::optional<std::string> state_stream_read(vst3::IBStream* stream) {
  if (stream == nullptr) return std::nullopt;
  // Unsigned, so a byte of 0x80 or more widens without sign extension when the length is put
  // together.
  unsigned char prefix[4] = {};
  if (!read_all(*stream, reinterpret_cast<char*>(prefix), 4)) return std::nullopt;
  const std::uint32_t length = std::uint32_t{prefix[0]} | (std::uint32_t{prefix[1]} << 8) |
                               (std::uint32_t{prefix[2]} << 16) | (std::uint32_t{prefix[3]} << 24);
  if (length > kMaxStateStreamBytes) return std::nullopt;
  std::string document(length, '\0');
  if (!read_all(*stream, document.data(), length)) return std::nullopt;
  return document;
}

}  // namespace veltrane::plugin
