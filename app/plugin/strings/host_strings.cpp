/*
 * Converts text between UTF-8 and the fixed-size, zero-terminated fields of a plug-in host. Going
 * out, characters are decoded one at a time and stored as UTF-16 until the next would take the
 * terminator's place, with damaged bytes replaced; 8-bit fields get a plain byte copy. Coming in,
 * the string is measured within its fixed bound first, and damaged UTF-16 rejects the whole string
 * instead of being replaced. No state is kept between calls.
 */
#include "app/plugin/strings/host_strings.hpp"

#include <algorithm>
#include <cstring>

namespace veltrane::plugin {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kHostStringUnits = 128;

// Decodes one character at `at` and advances past it. Our texts are UTF-8;
// a malformed byte becomes U+FFFD so a field never ends early.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length = 0;
  char32_t code = 0;
  // The smallest code that needs this many bytes; a smaller result is an overlong form and is
  // refused below.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    ++at;
    return kReplacement;
  }
  // A sequence cut off by the end of the text costs one byte, so decoding resumes at the next: E2
  // 82 at the end gives two replacements.
  if (at + length > text.size()) {
    ++at;
    return kReplacement;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) {
      ++at;
      return kReplacement;
    }
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms, codes past Unicode's end and surrogates. C0 80 decodes to 0, below the
  // minimum 0x80, and each of its two bytes becomes a replacement.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return kReplacement;
  }
  at += length;
  return code;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

}  // namespace

std::size_t copy_utf8_to_sdk_string16(std::string_view text, char16_t* buffer, std::size_t n) {
  if (n == 0) return 0;
  std::fill_n(buffer, n, u'\0');
  std::size_t written = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const char32_t code = next_code_point(text, at);
    const std::size_t units = code >= 0x10000 ? 2 : 1;
    // Keeps one unit for the terminator. With n = 4 and 2 units written, a pair would need 2 + 2
    // >= 4 and the loop stops; a single unit still fits.
    if (written + units >= n) break;
    if (units == 2) {
      // U+1F600 gives offset 0xF600, stored as D83D DE00.
      const char32_t offset = code - 0x10000;
      buffer[written++] = static_cast<char16_t>(0xD800 + (offset >> 10));
      buffer[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
    } else {
      buffer[written++] = static_cast<char16_t>(code);
    }
  }
  return written;
}

std::size_t copy_str_to_sdk_char8(std::string_view text, char* buffer, std::size_t n) {
  if (n == 0) return 0;
  std::memset(buffer, 0, n);
  // The cut counts bytes, so a long text may end inside a multi-byte character.
  const std::size_t count = std::min(text.size(), n - 1);
  std::memcpy(buffer, text.data(), count);
  return count;
}

std::optional<std::string> sdk_string16_to_utf8(const char16_t* text) {
  if (text == nullptr) return std::nullopt;
  std::size_t length = 0;
  while (length < kHostStringUnits && text[length] != u'\0') ++length;
  if (length == kHostStringUnits) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate in last place reads 0 here, which fails the range test like any other
      // missing partner.
      const char32_t low = i + 1 < length ? text[i + 1] : 0;
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step of i skips the low half
      // just used.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

}  // namespace veltrane::plugin
