#include "app/plugin/processor/state_stream.hpp"

#include <algorithm>
#include <limits>

namespace veltrane::plugin {
namespace {

constexpr std::size_t kMaxChunk = std::numeric_limits<vst3::int32>::max();
// A document is read a block at a time, so a length that the stream does not
// hold costs memory only for the bytes it does hold.
constexpr std::size_t kReadBlock = std::size_t{1} << 16;

vst3::tresult write_all(vst3::IBStream& stream, const std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const auto chunk = static_cast<vst3::int32>(std::min(length, kMaxChunk));
    vst3::int32 written = 0;
    const vst3::tresult result = stream.write(const_cast<std::uint8_t*>(bytes), chunk, &written);
    if (result != vst3::kResultOk || written < 1 || written > chunk) return vst3::kResultFalse;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return vst3::kResultOk;
}

// kResultFalse is a host's way to say "fewer bytes than asked", so it is
// taken like kResultOk; only the count decides.
bool read_exactly(vst3::IBStream& stream, std::uint8_t* bytes, std::size_t length) {
  while (length > 0) {
    const auto chunk = static_cast<vst3::int32>(std::min(length, kMaxChunk));
    vst3::int32 read = 0;
    const vst3::tresult result = stream.read(bytes, chunk, &read);
    if (result != vst3::kResultOk && result != vst3::kResultFalse) return false;
    if (read < 1 || read > chunk) return false;
    bytes += read;
    length -= static_cast<std::size_t>(read);
  }
  return true;
}

}  // namespace

vst3::tresult state_stream_write(vst3::IBStream* stream, std::span<const std::uint8_t> bytes) {
  if (stream == nullptr || bytes.size() > kMaxStateStreamBytes) return vst3::kInvalidArgument;
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const std::uint8_t prefix[4] = {
      static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
      static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
  if (const vst3::tresult result = write_all(*stream, prefix, sizeof prefix);
      result != vst3::kResultOk) {
    return result;
  }
  return write_all(*stream, bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> state_stream_read(vst3::IBStream* stream) {
  if (stream == nullptr) return std::nullopt;
  std::uint8_t prefix[4] = {};
  if (!read_exactly(*stream, prefix, sizeof prefix)) return std::nullopt;
  const std::uint32_t length = std::uint32_t{prefix[0]} | std::uint32_t{prefix[1]} << 8 |
                               std::uint32_t{prefix[2]} << 16 | std::uint32_t{prefix[3]} << 24;
  if (length > kMaxStateStreamBytes) return std::nullopt;
  std::vector<std::uint8_t> document;
  while (document.size() < length) {
    const std::size_t at = document.size();
    const std::size_t block = std::min<std::size_t>(kReadBlock, length - at);
    // Doubling, but never past the announced length.
    if (document.capacity() < at + block) {
      document.reserve(std::min<std::size_t>(length, std::max(2 * at, at + block)));
    }
    document.resize(at + block);
    if (!read_exactly(*stream, document.data() + at, block)) return std::nullopt;
  }
  return document;
}

}  // namespace veltrane::plugin
