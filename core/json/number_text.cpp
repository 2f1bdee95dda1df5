/*
 * Turns float and double values into text, as JSON numbers or in the display and debug forms, and
 * quotes strings for messages. The number paths settle non-finite values, the sign and zero first,
 * then shortest_digits splits the magnitude into digits and a decimal point place. One of two
 * layout helpers, decimal or exponent, writes those digits. There is no shared state, and the
 * append functions add to the end of the caller's string.
 */
#include "core/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace veltrane::json {
namespace {

// The shortest round-trip digits of a finite non-zero magnitude, and the
// place of the decimal point: value = 0.DIGITS x 10^point.
struct Digits {
  // Plain characters without a terminator, so users must go by count.
  char digits[24];
  int count = 0;
  int point = 0;
};

// For 440.0 to_chars writes "4.4e+02": the digits become "44", the exponent 2 and point 3, since
// 0.44 x 10^3 is 440.
template <class Float>
Digits shortest_digits(Float magnitude) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  Digits out;
  const char* p = buffer;
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  int exponent = 0;
  // from_chars accepts a minus sign but no plus sign, so a "+" after the "e" is stepped over.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
  out.point = exponent + 1;
  return out;
}

void append_zeros(std::string& out, int count) {
  if (count > 0) out.append(static_cast<std::size_t>(count), '0');
}

void append_exponent_form(std::string& out, const Digits& d, bool plus_sign = false) {
  out.push_back(d.digits[0]);
  if (d.count > 1) {
    out.push_back('.');
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out.push_back('e');
  // A point of 1 or more means an exponent of zero or above; a negative one brings its own minus
  // from to_string.
  if (plus_sign && d.point >= 1) out.push_back('+');
  out += std::to_string(d.point - 1);
}

// Decimal point inside or after the digits; `whole_suffix` follows a whole
// number (".0" or nothing).
void append_decimal_form(std::string& out, const Digits& d, std::string_view whole_suffix) {
  // Digits "1" with point -2 give "0.", "00" and "1", which is 0.001.
  if (d.point <= 0) {
    out += "0.";
    append_zeros(out, -d.point);
    out.append(d.digits, static_cast<std::size_t>(d.count));
  } else if (d.point >= d.count) {
    // Digits "44" with point 3 get one zero and the suffix: "440.0".
    out.append(d.digits, static_cast<std::size_t>(d.count));
    append_zeros(out, d.point - d.count);
    out += whole_suffix;
  } else {
    out.append(d.digits, static_cast<std::size_t>(d.point));
    out.push_back('.');
    out.append(d.digits + d.point, static_cast<std::size_t>(d.count - d.point));
  }
}

template <class Float>
void append_json(std::string& out, Float value, int smallest_plain, int largest_plain,
                 bool plus_sign) {
  // Tested before the sign is written, so negative infinity gives "null" and not "-null".
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // signbit also catches -0.0, for which a comparison with zero would be false.
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out += "0.0";
    return;
  }
  const Digits d = shortest_digits(std::fabs(value));
  // Both bounds are inclusive. 1e16 has point 17 and so exponent 16, above the default limit of
  // 15, and takes the exponent form.
  const int exponent = d.point - 1;
  if (exponent >= smallest_plain && exponent <= largest_plain) {
    append_decimal_form(out, d, ".0");
  } else {
    append_exponent_form(out, d, plus_sign);
  }
}

template <class Float>
std::string display(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out.push_back('0');
    return out;
  }
  // No exponent form here, so the length grows with the value: 1e300 gives 301 digits.
  append_decimal_form(out, shortest_digits(std::fabs(value)), "");
  return out;
}

template <class Float>
std::string debug(Float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out += "0.0";
    return out;
  }
  const Float magnitude = std::fabs(value);
  const Digits d = shortest_digits(magnitude);
  // The limits are rounded to Float first, so a float is compared with the binary32 value nearest
  // to 1e-4.
  if (magnitude >= Float(1e-4) && magnitude < Float(1e16)) {
    append_decimal_form(out, d, ".0");
  } else {
    append_exponent_form(out, d);
  }
  return out;
}

}  // namespace

void append_binary64(std::string& out, double value, const NumberLayout& layout) {
  append_json(out, value, layout.binary64_smallest_plain, layout.binary64_largest_plain,
              layout.exponent_plus_sign);
}
void append_binary32(std::string& out, float value, const NumberLayout& layout) {
  append_json(out, value, layout.binary32_smallest_plain, layout.binary32_largest_plain,
              layout.exponent_plus_sign);
}

std::string binary64_text(double value, const NumberLayout& layout) {
  std::string out;
  append_binary64(out, value, layout);
  return out;
}

std::string binary32_text(float value, const NumberLayout& layout) {
  std::string out;
  append_binary32(out, value, layout);
  return out;
}

std::string display_binary64(double value) { return display(value); }
std::string display_binary32(float value) { return display(value); }
std::string debug_binary64(double value) { return debug(value); }
std::string debug_binary32(float value) { return debug(value); }

std::string debug_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the control character
    // test below; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace veltrane::json
