/*
 * Converts text both ways by decoding one code point at a time and encoding it again in the other
 * form. next_code_point moves the index owned by utf16_from_utf8, while utf8_from_utf16 joins
 * surrogate pairs itself and hands each point to append_utf8. Malformed input is replaced in the
 * output and conversion goes on.
 */
#include "core/base/utf16.hpp"

#include <cstdint>

namespace veltrane::base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point starting at `text[at]`, advancing `at` past it.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  // Needs `at < text.size()`. This byte is consumed whatever follows, so the caller's loop moves
  // on even over bad input.
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t point = 0;
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1;
    point = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2;
    point = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3;
    point = lead & 0x07;
    least = 0x10000;
  } else {
    return kReplacement;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (at >= text.size()) return kReplacement;
    const auto follower = static_cast<unsigned char>(text[at]);
    // The offending byte is not consumed and starts the next sequence: C3 41 gives U+FFFD, then
    // 'A'.
    if ((follower & 0xC0) != 0x80) return kReplacement;
    point = (point << 6) | (follower & 0x3F);
    ++at;
  }
  // Overlong forms, surrogates and values past Unicode's range.
  if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
    return kReplacement;
  }
  return point;
}

// Does no checking: callers have already replaced surrogates.
void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

}  // namespace

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence yields more units than it has bytes.
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t point = next_code_point(text, at);
    if (point < 0x10000) {
      out += static_cast<char16_t>(point);
    } else {
      // U+1F600 leaves offset 0xF600, which splits into D83D and DE00.
      const char32_t offset = point - 0x10000;
      out += static_cast<char16_t>(0xD800 + (offset >> 10));
      out += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    }
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char16_t unit = text[at];
    char32_t point = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[at + 1] - 0xDC00);
        // Skips the low half, which would otherwise be read again as unpaired.
        ++at;
      } else {
        point = kReplacement;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      point = kReplacement;
    }
    append_utf8(out, point);
  }
  return out;
}

}  // namespace veltrane::base
