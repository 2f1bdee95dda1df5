/*
 * Assembles the text form piece by piece in text_ and turns floats and strings into literals.
 * Callers pair each open call with its close; first_ holds one flag per open record or list, which
 * field and element use to place commas. f32 and f64 either format the value through append_float
 * or, when floats_ is set, store it there and leave a # in the text. append_float takes digits and
 * exponent from shortest_digits and lays out the decimal point itself, so the notation does not
 * depend on the standard library's choice.
 */
#include "engine/text_form/text_writer.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/base/internal_error.hpp"

namespace veltrane::engine {

namespace text_writer_detail {

// Shortest scientific digits of a finite non-zero value, without sign: the
// significant digits and the decimal exponent of the first one.
struct ShortestDigits {
  // For 0.00125 the digits are 125 and the exponent is -3.
  std::string digits;
  int exponent = 0;
};

// T stays the caller's width, because the shortest digits that read back as the same value differ
// between float and double. The argument must be finite, as the parsing below relies on an
// exponent being present.
template <class T>
ShortestDigits shortest_digits(T magnitude) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (result.ec != std::errc{}) base::internal_error("float text fits its buffer");
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = text.find('e');
  ShortestDigits out;
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  int exponent = 0;
  const std::string_view exponent_text = text.substr(e + 1);
  // std::from_chars accepts no leading plus, so the sign is skipped here and put back by hand:
  // e-03 is read as 3 and becomes -3.
  std::size_t at = (exponent_text.front() == '+' || exponent_text.front() == '-') ? 1 : 0;
  std::from_chars(exponent_text.data() + at, exponent_text.data() + exponent_text.size(), exponent);
  out.exponent = exponent_text.front() == '-' ? -exponent : exponent;
  return out;
}

// The order of the tests matters. NaN comes before the sign, so it never prints a minus; infinity
// and zero come after it, giving -inf and -0.0.
template <class T>
void append_float(T value, std::string& out) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (std::isinf(value)) {
    out += "inf";
    return;
  }
  const T magnitude = std::fabs(value);
  if (magnitude == T(0)) {
    out += "0.0";
    return;
  }
  const ShortestDigits shortest = shortest_digits(magnitude);
  const std::string& digits = shortest.digits;
  const int exponent = shortest.exponent;
  // The limits as values of the width itself.
  const bool decimal = magnitude >= static_cast<T>(1e-4) && magnitude < static_cast<T>(1e16);
  // Very small and very large values keep an exponent, without plus sign or padding: 1.5e-7, and
  // 1e16 with no point after a single digit.
  if (!decimal) {
    out.push_back(digits.front());
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
    return;
  }
  const auto count = static_cast<int>(digits.size());
  // For 0.00125 the exponent -3 asks for two zeros after the point, then 125. The lower limit
  // above keeps this to three zeros at most.
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  // All digits lie before the point: 1200 has digits 12 and exponent 3, so two zeros are added.
  // The closing .0 marks the value as a float.
  if (count <= exponent + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
    out += ".0";
    return;
  }
  // The point falls inside the digits: 12.5 has digits 125 and exponent 1, so two digits go before
  // it.
  out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
  out.push_back('.');
  out.append(digits, static_cast<std::size_t>(exponent + 1));
}

void append_hex_escape(std::uint32_t code, std::string& out) {
  char buffer[16];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, code, 16);
  out += "\\u{";
  out.append(buffer, result.ptr);
  out.push_back('}');
}

}  // namespace text_writer_detail

// Separate overloads keep a float from widening: 0.1f prints 0.1, but as a double it would print
// 0.10000000149011612.
void append_float_text(float value, std::string& out) {
  text_writer_detail::append_float(value, out);
}
void append_float_text(double value, std::string& out) {
  text_writer_detail::append_float(value, out);
}
std::string float_text(float value) {
  std::string out;
  append_float_text(value, out);
  return out;
}
std::string float_text(double value) {
  std::string out;
  append_float_text(value, out);
  return out;
}

void append_quoted_text(std::string_view text, std::string& out) {
  out.push_back('"');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // char may be signed, which would make bytes from 0x80 up negative and break the range tests
    // below.
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '\\':
        out += "\\\\";
        // Continues the loop over the text, so an escaped byte skips the range tests after the
        // switch.
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (byte < 0x20 || byte == 0x7F) {
      text_writer_detail::append_hex_escape(byte, out);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080..=U+009F, the C1 controls, in their two-byte UTF-8 form.
      text_writer_detail::append_hex_escape(static_cast<unsigned char>(text[i + 1]), out);
      ++i;
    } else {
      // Other bytes pass unchanged, so accented letters and other printable UTF-8 stay readable.
      out.push_back(text[i]);
    }
  }
  out.push_back('"');
}

// Looks only at the innermost open record or list. The first item clears its flag and later ones
// get the separator; with nothing open, none is written.
void TextWriter::separate(std::string_view separator) {
  if (first_.empty()) return;
  if (first_.back()) {
    first_.back() = false;
  } else {
    text_.append(separator);
  }
}

void TextWriter::name(std::string_view name) { text_.append(name); }

// Pushes no flag, since a wrapper holds a single value and needs no commas.
void TextWriter::open_wrapper(std::string_view name) {
  text_.append(name);
  text_.push_back('(');
}
void TextWriter::close_wrapper() { text_.push_back(')'); }

void TextWriter::open_record(std::string_view name) {
  text_.append(name);
  text_ += " { ";
  first_.push_back(true);
}
void TextWriter::field(std::string_view name) {
  separate(", ");
  text_.append(name);
  text_ += ": ";
}
// Dropping the flag brings back the enclosing level, whose next field then gets its comma. Needs a
// matching open_record, as first_ must not be empty.
void TextWriter::close_record() {
  first_.pop_back();
  text_ += " }";
}

void TextWriter::open_list() {
  text_.push_back('[');
  first_.push_back(true);
}
void TextWriter::element() { separate(", "); }
void TextWriter::close_list() {
  first_.pop_back();
  text_.push_back(']');
}

void TextWriter::none() { text_ += "None"; }
void TextWriter::boolean(bool value) { text_ += value ? "true" : "false"; }
void TextWriter::unsigned_integer(std::uint64_t value) { text_ += std::to_string(value); }
void TextWriter::signed_integer(std::int64_t value) { text_ += std::to_string(value); }
void TextWriter::unsigned_wide(unsigned __int128 value) {
  // The largest 128-bit value has 39 digits. They are filled in from the end because division
  // yields the lowest digit first.
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* at = end;
  // Runs at least once, so zero prints as 0.
  do {
    *--at = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  text_.append(at, end);
}
void TextWriter::f32(float value) {
  // With floats_ set, the text holds only the structure and the numbers sit in floats_ in the
  // order written, so both can be compared separately.
  if (floats_ != nullptr) {
    floats_->push_back(value);
    text_.push_back('#');
    return;
  }
  append_float_text(value, text_);
}
void TextWriter::f64(double value) {
  if (floats_ != nullptr) {
    floats_->push_back(value);
    text_.push_back('#');
    return;
  }
  append_float_text(value, text_);
}
void TextWriter::quoted(std::string_view text) { append_quoted_text(text, text_); }

}  // namespace veltrane::engine
