/*
 * Turns base64 text back into bytes and reads little-endian numbers out of them.
 */
#include "tests/support/vst3_host/ardour/session_chunk.hpp"

namespace veltrane::test::vst3_host {

std::optional<std::string> base64_decode(std::string_view text) {
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (c == '=' || c == '\n' || c == ' ' || c == '\r') continue;
    if (value < 0) return std::nullopt;
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    count += 6;
    // In "TWFu", T (19) and W (22) give 12 bits, 1238; shifting out the 4 spare bits leaves 77,
    // 'M'. Older bits above are masked off.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

// The caller must keep at + width within bytes. Bytes 01 02 give 0x0201, 513.
std::uint64_t little(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace veltrane::test::vst3_host
