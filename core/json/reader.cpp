/*
 * Reads JSON from a text in place through one cursor, with typed reads, container steps, skipping
 * and generic values built on the same scanners. peek() takes any pending colon and whitespace and
 * classifies the next byte; the read methods then consume the value or return an error. Objects
 * run begin_object, next_key and a value in turn until no key comes, then end_object; arrays do
 * the same with next_element. next_key leaves the colon owed in colon_pending_, while enter() and
 * leave() track the depth, which also selects a container's first-item flag. ValueBuilder drives
 * these steps to make Value trees.
 */
#include "core/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "core/json/number_text.hpp"
#include "core/json/value.hpp"

namespace veltrane::json {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at p, or 0.
int utf8_sequence_length(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char lead = p[0];
  int length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // The second byte's range is narrowed where the full one would admit overlong forms (after
    // 0xe0 and 0xf0), surrogates (after 0xed) or code points above U+10FFFF (after 0xf4).
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (end - p < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xbf) return 0;
  }
  return length;
}

// Expects a code point up to 0x10ffff that is no surrogate, which scan_string() ensures. U+20AC
// takes the three-byte branch: 0xe0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2c give e2 82 ac.
void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3f)));
  }
}

// Whether an out-of-range decimal text lies above the range (rather than
// below it): the place of its leading digit's decimal point is positive.
bool decimal_overflows(std::string_view text) noexcept {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  // Whole digits count up from the first non-zero one, and zeros right after the point count down:
  // "123.4" gives 3 and "0.001" gives -2.
  long long place = 0;  // place of the decimal point relative to the first significant digit
  bool significant = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++place;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (significant) continue;
      if (text[i] != '0') {
        significant = true;
      } else {
        --place;
      }
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && is_digit(text[i]); ++i) {
      // Further digits are dropped once the value reaches 10^9, so an exponent of any length stays
      // below 10^10 and cannot overflow.
      if (exponent < 1'000'000'000LL) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // "0.001e400" gives -2 + 400, above the range; "1e-400" gives 1 - 400, below it.
  return place + exponent > 0;
}

// The nearest value of Float to the decimal text; nothing when the text lies
// beyond the binary64 range.
template <class Float>
std::optional<Float> nearest(std::string_view text) noexcept {
  // The text must be non-empty and already checked against the number grammar, because a failure
  // of from_chars is taken here as out of range.
  Float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc()) return value;
  const bool negative = text.front() == '-';
  // Too small to represent: the result is a zero that keeps the sign.
  if (!decimal_overflows(text)) return negative ? -Float(0) : Float(0);
  if constexpr (std::is_same_v<Float, float>) {
    // "1e39" exceeds binary32 but not binary64 and becomes infinity; "1e400" exceeds both and
    // gives nothing.
    if (!nearest<double>(text)) return std::nullopt;
    return negative ? -std::numeric_limits<float>::infinity()
                    : std::numeric_limits<float>::infinity();
  } else {
    return std::nullopt;
  }
}

}  // namespace

// Builds the "found" part of type and value errors. An integer too large for 64 bits arrives as
// Float, so 100000000000000000000 is reported as floating point `1e20`.
std::string found_text(const Number& number) {
  switch (number.type) {
    case Number::Type::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Type::Signed:
      return "integer `" + std::to_string(number.signed_value) + "`";
    case Number::Type::Float:
      return "floating point `" + binary64_text(number.float_value) + "`";
  }
  return {};
}

std::string found_text(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string found_string_text(std::string_view text) { return "string " + debug_string(text); }

// Keeps pointers into the text without copying it, so the text must outlive the reader and the
// views into it.
Reader::Reader(std::string_view text) noexcept
    : text_(text), begin_(text.data()), cursor_(text.data()), end_(text.data() + text.size()) {}

Error Reader::error_at(ErrorKind kind, const char* where) const {
  Error error = syntax_error(kind);
  error.place(text_, static_cast<std::size_t>(where - begin_));
  return error;
}

// The byte that stopped reading counts as read.
Error Reader::peek_error(ErrorKind kind) const {
  return error_at(kind, cursor_ < end_ ? cursor_ + 1 : end_);
}

// Takes the cursor as it stands, which fits failures whose offending byte is already consumed;
// peek_error() adds that byte itself.
Error Reader::error_here(ErrorKind kind) const { return error_at(kind, cursor_); }

Error Reader::place(Error error) const {
  error.place(text_, offset());
  return error;
}

void Reader::skip_whitespace() noexcept {
  while (cursor_ < end_) {
    const char c = *cursor_;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++cursor_;
  }
}

// next_key() and read_variant_key() leave the colon unread, and it is taken here just before the
// value. Clearing the flag makes a second call harmless, so methods may call peek() again on the
// same value.
Status Reader::prepare_value() {
  if (colon_pending_) {
    skip_whitespace();
    if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
    if (*cursor_ != ':') return tl::unexpected(peek_error(ErrorKind::ExpectedColon));
    ++cursor_;
    colon_pending_ = false;
  }
  skip_whitespace();
  return {};
}

// Consumes the colon and whitespace but not the value, and judges by the first byte alone: "nope"
// counts as Null here and fails later in expect_literal().
Result<Next> Reader::peek() {
  if (auto prepared = prepare_value(); !prepared) return tl::unexpected(prepared.error());
  if (cursor_ == end_) return Next::End;
  switch (*cursor_) {
    case 'n':
      return Next::Null;
    case 't':
      return Next::True;
    case 'f':
      return Next::False;
    case '"':
      return Next::String;
    case '[':
      return Next::Array;
    case '{':
      return Next::Object;
    case '-':
      return Next::Number;
    default:
      return is_digit(*cursor_) ? Next::Number : Next::Other;
  }
}

// Called with the first letter already consumed, hence "ull" for null. The cursor passes a wrong
// byte before the error is made, so the position counts that byte.
Status Reader::expect_literal(std::string_view rest) {
  for (const char expected : rest) {
    if (cursor_ == end_) return tl::unexpected(error_here(ErrorKind::EofWhileParsingValue));
    if (*cursor_++ != expected) return tl::unexpected(error_here(ErrorKind::ExpectedIdent));
  }
  return {};
}

// At '-' or a digit. Whole numbers that fit 64 bits are kept exact; every
// other number is converted by the caller that needs it.
Result<Number> Reader::scan_number() {
  // Leaves the cursor right behind the number without judging what follows: "12x" yields 12 with
  // the cursor on the "x".
  const char* start = cursor_;
  const bool negative = *cursor_ == '-';
  if (negative) ++cursor_;
  if (cursor_ == end_) return tl::unexpected(error_here(ErrorKind::InvalidNumber));
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (*cursor_ == '0') {
    ++cursor_;
    // JSON allows no leading zeros, so "01" fails while "0", "0.5" and "0e1" go on.
    if (cursor_ < end_ && is_digit(*cursor_)) {
      return tl::unexpected(peek_error(ErrorKind::InvalidNumber));
    }
  } else if (is_digit(*cursor_)) {
    constexpr std::uint64_t kLimit = std::numeric_limits<std::uint64_t>::max();
    while (cursor_ < end_ && is_digit(*cursor_)) {
      const auto digit = static_cast<std::uint64_t>(*cursor_ - '0');
      // Tests whether magnitude * 10 + digit would exceed 2^64 - 1 before computing it. For
      // 18446744073709551615 the last step compares 1844674407370955161 with an equal (kLimit - 5)
      // / 10, so it fits; a final 6 would not. Once the flag is set, magnitude is not used.
      if (magnitude > (kLimit - digit) / 10) {
        overflow = true;
      } else {
        magnitude = magnitude * 10 + digit;
      }
      ++cursor_;
    }
  } else {
    ++cursor_;
    return tl::unexpected(error_here(ErrorKind::InvalidNumber));
  }
  // A fraction or an exponent makes the number Float even if its value is whole, as in "1.0" or
  // "1e2".
  bool whole = true;
  if (cursor_ < end_ && *cursor_ == '.') {
    whole = false;
    ++cursor_;
    if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
    if (!is_digit(*cursor_)) return tl::unexpected(peek_error(ErrorKind::InvalidNumber));
    while (cursor_ < end_ && is_digit(*cursor_)) ++cursor_;
  }
  if (cursor_ < end_ && (*cursor_ == 'e' || *cursor_ == 'E')) {
    whole = false;
    ++cursor_;
    if (cursor_ < end_ && (*cursor_ == '+' || *cursor_ == '-')) ++cursor_;
    if (cursor_ == end_) return tl::unexpected(error_here(ErrorKind::InvalidNumber));
    if (!is_digit(*cursor_)) {
      ++cursor_;
      return tl::unexpected(error_here(ErrorKind::InvalidNumber));
    }
    while (cursor_ < end_ && is_digit(*cursor_)) ++cursor_;
  }
  Number number;
  number.text = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
  constexpr std::uint64_t kSignedLimit = std::uint64_t{1} << 63;
  if (whole && !overflow && !negative) {
    number.type = Number::Type::Unsigned;
    number.unsigned_value = magnitude;
    return number;
  }
  // "-0" is kept out because an integer would lose its sign; it goes on to become the Float -0.0.
  // The bound lets -9223372036854775808 through as Signed, and lower whole numbers turn into
  // Float.
  if (whole && !overflow && magnitude != 0 && magnitude <= kSignedLimit) {
    number.type = Number::Type::Signed;
    number.signed_value = static_cast<std::int64_t>(0 - magnitude);  // wraps to -2^63 exactly
    return number;
  }
  number.type = Number::Type::Float;
  auto value = nearest<double>(number.text);
  // The cursor is already behind the number, and skip_value() relies on that to carry on after
  // this error.
  if (!value) return tl::unexpected(error_here(ErrorKind::NumberOutOfRange));
  number.float_value = *value;
  return number;
}

// After the opening quote. Escape-free strings are returned in place.
Result<std::string_view> Reader::scan_string() {
  // Marks the beginning of the run not yet copied. Without an escape that is the whole string;
  // after an escape it moves to the byte behind it.
  const char* start = cursor_;
  bool copied = false;
  for (;;) {
    if (cursor_ == end_) return tl::unexpected(error_at(ErrorKind::EofWhileParsingString, end_));
    const auto byte = static_cast<unsigned char>(*cursor_);
    if (byte == '"') {
      std::string_view text;
      // A view into scratch_ holds until the next string with an escape is scanned, which clears
      // the buffer; a view into the input is not affected.
      if (copied) {
        scratch_.append(start, cursor_);
        text = scratch_;
      } else {
        text = std::string_view(start, static_cast<std::size_t>(cursor_ - start));
      }
      ++cursor_;
      return text;
    }
    if (byte < 0x20) {
      ++cursor_;
      return tl::unexpected(error_here(ErrorKind::ControlCharacterInString));
    }
    // Non-ASCII bytes are checked but not decoded, so they reach the result unchanged.
    if (byte >= 0x80) {
      const int length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(cursor_),
                                              reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) return tl::unexpected(peek_error(ErrorKind::InvalidUnicodeCodePoint));
      cursor_ += length;
      continue;
    }
    if (byte != '\\') {
      ++cursor_;
      continue;
    }
    // Clears the buffer at the first escape alone; doing so again would lose the part already
    // decoded.
    if (!copied) {
      scratch_.clear();
      copied = true;
    }
    scratch_.append(start, cursor_);
    ++cursor_;
    if (cursor_ == end_) return tl::unexpected(error_at(ErrorKind::EofWhileParsingString, end_));
    const char escape = *cursor_++;
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        scratch_.push_back(escape);
        break;
      case 'b':
        scratch_.push_back('\b');
        break;
      case 'f':
        scratch_.push_back('\f');
        break;
      case 'n':
        scratch_.push_back('\n');
        break;
      case 'r':
        scratch_.push_back('\r');
        break;
      case 't':
        scratch_.push_back('\t');
        break;
      case 'u': {
        // Reads four hex digits into one 16-bit unit. The end of the text gives an end error, any
        // other byte an invalid escape.
        auto hex4 = [&]() -> Result<std::uint32_t> {
          std::uint32_t code = 0;
          for (int i = 0; i < 4; ++i) {
            if (cursor_ == end_)
              return tl::unexpected(error_at(ErrorKind::EofWhileParsingString, end_));
            const int digit = hex_value(*cursor_++);
            if (digit < 0) return tl::unexpected(error_here(ErrorKind::InvalidEscape));
            code = code * 16 + static_cast<std::uint32_t>(digit);
          }
          return code;
        };
        auto code = hex4();
        if (!code) return tl::unexpected(std::move(code.error()));
        if (*code >= 0xdc00 && *code <= 0xdfff) {
          return tl::unexpected(error_here(ErrorKind::InvalidUnicodeCodePoint));
        }
        if (*code >= 0xd800 && *code <= 0xdbff) {
          // A leading surrogate must be followed by an escaped trailing one.
          for (const char expected : {'\\', 'u'}) {
            if (cursor_ == end_) {
              return tl::unexpected(error_at(ErrorKind::EofWhileParsingString, end_));
            }
            if (*cursor_++ != expected) {
              return tl::unexpected(error_here(ErrorKind::InvalidUnicodeCodePoint));
            }
          }
          auto trailing = hex4();
          if (!trailing) return tl::unexpected(std::move(trailing.error()));
          if (*trailing < 0xdc00 || *trailing > 0xdfff) {
            return tl::unexpected(error_here(ErrorKind::InvalidUnicodeCodePoint));
          }
          *code = 0x10000 + ((*code - 0xd800) << 10) + (*trailing - 0xdc00);
        }
        append_utf8(scratch_, *code);
        break;
      }
      default:
        return tl::unexpected(error_here(ErrorKind::InvalidEscape));
    }
    start = cursor_;
  }
}

// Reads the value that stands in place of the expected one in order to describe it. Scalars are
// consumed, so the error lies behind them, and a malformed one returns its own syntax error
// instead. Arrays and objects are named without being read, and the cursor stays on their opening
// bracket.
Error Reader::invalid_type_here(std::string_view expected) {
  auto next = peek();
  if (!next) return next.error();
  std::string found;
  switch (*next) {
    case Next::Null:
      ++cursor_;
      if (auto literal = expect_literal("ull"); !literal) return literal.error();
      found = "null";
      break;
    case Next::True:
      ++cursor_;
      if (auto literal = expect_literal("rue"); !literal) return literal.error();
      found = found_text(true);
      break;
    case Next::False:
      ++cursor_;
      if (auto literal = expect_literal("alse"); !literal) return literal.error();
      found = found_text(false);
      break;
    case Next::Number: {
      auto number = scan_number();
      if (!number) return number.error();
      found = found_text(*number);
      break;
    }
    case Next::String: {
      ++cursor_;
      auto text = scan_string();
      if (!text) return text.error();
      found = found_string_text(*text);
      break;
    }
    case Next::Array:
      found = "sequence";
      break;
    case Next::Object:
      found = "map";
      break;
    case Next::End:
      return peek_error(ErrorKind::EofWhileParsingValue);
    case Next::Other:
      return peek_error(ErrorKind::ExpectedValue);
  }
  return place(invalid_type(found, expected));
}

// Apart from a failed peek(), this reports ExpectedValue whatever stands here, even a valid value;
// the end of the text gives its own kind.
Error Reader::expected_value_here() {
  auto next = peek();
  if (!next) return next.error();
  return peek_error(*next == Next::End ? ErrorKind::EofWhileParsingValue
                                       : ErrorKind::ExpectedValue);
}

Status Reader::read_null(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::Null) return tl::unexpected(invalid_type_here(expected));
  ++cursor_;
  return expect_literal("ull");
}

Result<bool> Reader::read_bool(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next == Next::True || *next == Next::False) {
    ++cursor_;
    const bool value = *next == Next::True;
    if (auto literal = expect_literal(value ? "rue" : "alse"); !literal) {
      return tl::unexpected(literal.error());
    }
    return value;
  }
  return tl::unexpected(invalid_type_here(expected));
}

Result<Number> Reader::read_number(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::Number) return tl::unexpected(invalid_type_here(expected));
  return scan_number();
}

Result<std::string_view> Reader::read_string(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::String) return tl::unexpected(invalid_type_here(expected));
  ++cursor_;
  return scan_string();
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return tl::unexpected(std::move(number.error()));
  // scan_number() makes Signed for negative integers alone, so that case is a value error without
  // a comparison. With max 255, both 256 and -1 are invalid values, while 2.0 is an invalid type.
  switch (number->type) {
    case Number::Type::Unsigned:
      if (number->unsigned_value <= max) return number->unsigned_value;
      return tl::unexpected(place(invalid_value(found_text(*number), expected)));
    case Number::Type::Signed:
      return tl::unexpected(place(invalid_value(found_text(*number), expected)));
    case Number::Type::Float:
      break;
  }
  return tl::unexpected(place(invalid_type(found_text(*number), expected)));
}

// min must not be above zero nor max below it: non-negative numbers are compared with max alone,
// negative ones with min alone, and max is cast to unsigned.
Result<std::int64_t> Reader::read_signed(std::int64_t min, std::int64_t max,
                                         std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return tl::unexpected(std::move(number.error()));
  switch (number->type) {
    case Number::Type::Unsigned:
      if (number->unsigned_value <= static_cast<std::uint64_t>(max)) {
        return static_cast<std::int64_t>(number->unsigned_value);
      }
      return tl::unexpected(place(invalid_value(found_text(*number), expected)));
    case Number::Type::Signed:
      if (number->signed_value >= min) return number->signed_value;
      return tl::unexpected(place(invalid_value(found_text(*number), expected)));
    case Number::Type::Float:
      break;
  }
  return tl::unexpected(place(invalid_type(found_text(*number), expected)));
}

// Values above the binary32 range but within binary64 come back as infinity, not as an error.
Result<float> Reader::read_binary32(std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return tl::unexpected(std::move(number.error()));
  // Rounded once from the text, not through binary64.
  auto value = nearest<float>(number->text);
  if (!value) return tl::unexpected(error_here(ErrorKind::NumberOutOfRange));
  return *value;
}

Result<double> Reader::read_binary64(std::string_view expected) {
  auto number = read_number(expected);
  if (!number) return tl::unexpected(std::move(number.error()));
  switch (number->type) {
    case Number::Type::Unsigned:
    case Number::Type::Signed:
      break;
    case Number::Type::Float:
      return number->float_value;
  }
  // Dereferenced without a check because a whole number that fits 64 bits lies far inside the
  // binary64 range.
  return *nearest<double>(number->text);
}

// Spends one level of depth; at the limit it gives the level back, so a failed call needs no
// leave(). Callers step over the bracket afterwards, which lets peek_error() point at the bracket.
Status Reader::enter() {
  if (--remaining_depth_ == 0) {
    ++remaining_depth_;
    return tl::unexpected(peek_error(ErrorKind::RecursionLimitExceeded));
  }
  // The slot depends on the remaining depth, so an inner container does not disturb the flag of
  // the one around it.
  first_[kMaxNestingDepth + 1 - remaining_depth_] = true;
  return {};
}

Status Reader::begin_object(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::Object) return tl::unexpected(invalid_type_here(expected));
  if (auto entered = enter(); !entered) return entered;
  ++cursor_;
  return {};
}

// Yields no key at "}" and leaves the brace for the caller to consume, for instance through
// end_object(). The key may be a view into scratch_, so it has to be used before a string with
// escapes is read.
Result<std::optional<std::string_view>> Reader::next_key() {
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
  if (*cursor_ == '}') return std::optional<std::string_view>();
  bool& first = first_[kMaxNestingDepth + 1 - remaining_depth_];
  if (first) {
    first = false;
  } else if (*cursor_ == ',') {
    ++cursor_;
    skip_whitespace();
  } else {
    return tl::unexpected(peek_error(ErrorKind::ExpectedObjectCommaOrEnd));
  }
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  if (*cursor_ == '"') {
    ++cursor_;
    auto key = scan_string();
    if (!key) return tl::unexpected(std::move(key.error()));
    // The value must now be read or skipped before the next key, since prepare_value() is what
    // takes the colon.
    colon_pending_ = true;
    return std::optional<std::string_view>(*key);
  }
  if (*cursor_ == '}') return tl::unexpected(peek_error(ErrorKind::TrailingComma));
  return tl::unexpected(peek_error(ErrorKind::KeyMustBeAString));
}

// Takes the outcome of the caller's member handling. An error that already has a position passes
// through unchanged; one without is placed behind the closing brace if that comes next, otherwise
// at the next byte that is not whitespace.
Status Reader::end_object(Status status) {
  if (!status) {
    Error error = std::move(status.error());
    if (!error.position()) {
      // The failure may have come between a key and its value, so the colon owed must not carry
      // over to the next read.
      colon_pending_ = false;
      skip_whitespace();
      if (cursor_ < end_ && *cursor_ == '}') ++cursor_;
      error = place(std::move(error));
    }
    leave();
    return tl::unexpected(std::move(error));
  }
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingObject));
  if (*cursor_ == '}') {
    ++cursor_;
    leave();
    return {};
  }
  return tl::unexpected(
      peek_error(*cursor_ == ',' ? ErrorKind::TrailingComma : ErrorKind::TrailingCharacters));
}

Status Reader::begin_array(std::string_view expected) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::Array) return tl::unexpected(invalid_type_here(expected));
  if (auto entered = enter(); !entered) return entered;
  ++cursor_;
  return {};
}

// Returns true with the cursor at an element and false at "]", which stays unread. For "[1,]" the
// second call takes the comma and then reports TrailingComma.
Result<bool> Reader::next_element() {
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingList));
  if (*cursor_ == ']') return false;
  bool& first = first_[kMaxNestingDepth + 1 - remaining_depth_];
  if (first) {
    first = false;
  } else if (*cursor_ == ',') {
    ++cursor_;
    skip_whitespace();
  } else {
    return tl::unexpected(peek_error(ErrorKind::ExpectedListCommaOrEnd));
  }
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  if (*cursor_ == ']') return tl::unexpected(peek_error(ErrorKind::TrailingComma));
  return true;
}

// Works like end_object(), but an error without a position is also moved past a comma and the
// whitespace behind it.
Status Reader::end_array(Status status) {
  if (!status) {
    Error error = std::move(status.error());
    if (!error.position()) {
      skip_whitespace();
      if (cursor_ < end_ && *cursor_ == ']') {
        ++cursor_;
      } else if (cursor_ < end_ && *cursor_ == ',') {
        ++cursor_;
        skip_whitespace();
      }
      error = place(std::move(error));
    }
    leave();
    return tl::unexpected(std::move(error));
  }
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingList));
  if (*cursor_ == ']') {
    ++cursor_;
    leave();
    return {};
  }
  // A caller that stops early can leave elements behind: after two reads, "[1,2,3]" gives
  // TrailingCharacters and "[1,2,]" gives TrailingComma.
  if (*cursor_ == ',') {
    ++cursor_;
    skip_whitespace();
    if (cursor_ < end_ && *cursor_ == ']') {
      return tl::unexpected(peek_error(ErrorKind::TrailingComma));
    }
  }
  return tl::unexpected(peek_error(ErrorKind::TrailingCharacters));
}

// For an object whose single key names a variant, as in {"name": value}. begin_object() must have
// read the brace, and close_variant_object() follows once the value is read. An empty object gives
// ExpectedValue.
Result<std::string_view> Reader::read_variant_key() {
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
  if (*cursor_ == '}') return tl::unexpected(peek_error(ErrorKind::ExpectedValue));
  if (*cursor_ != '"') return tl::unexpected(invalid_type_here("variant identifier"));
  ++cursor_;
  auto key = scan_string();
  if (!key) return key;
  colon_pending_ = true;
  return key;
}

Status Reader::close_variant_object() {
  skip_whitespace();
  if (cursor_ == end_) return tl::unexpected(error_here(ErrorKind::EofWhileParsingObject));
  // A comma fails here too, since a second member is not allowed.
  if (*cursor_ != '}') return tl::unexpected(error_here(ErrorKind::ExpectedValue));
  ++cursor_;
  leave();
  return {};
}

// Walks nested containers in a loop instead of recursing. In [1,{"a":2}] the array opens, 1 is
// read, the object opens, "a" and 2 are read, then the inner loop closes the object at next_key()
// and the array at next_element().
Status Reader::skip_value() {
  bool is_object[kMaxNestingDepth + 2];
  int open = 0;
  for (;;) {
    auto next = peek();
    if (!next) return tl::unexpected(next.error());
    switch (*next) {
      case Next::Null:
      case Next::True:
      case Next::False: {
        ++cursor_;
        const std::string_view rest =
            *next == Next::Null ? "ull" : (*next == Next::True ? "rue" : "alse");
        if (auto literal = expect_literal(rest); !literal) return literal;
        break;
      }
      case Next::Number: {
        // Skipped numbers are checked for syntax only, as they are never
        // converted; the cursor stands after the number either way.
        auto number = scan_number();
        if (!number && number.error().kind() != ErrorKind::NumberOutOfRange) {
          return tl::unexpected(std::move(number.error()));
        }
        break;
      }
      case Next::String: {
        ++cursor_;
        if (auto text = scan_string(); !text) return tl::unexpected(std::move(text.error()));
        break;
      }
      case Next::Array:
      case Next::Object:
        if (auto entered = enter(); !entered) return entered;
        ++cursor_;
        // The flag tells the inner loop which step method continues this container. A push follows
        // a successful enter(), so the depth limit also bounds the index.
        is_object[open++] = *next == Next::Object;
        break;
      case Next::End:
        return tl::unexpected(peek_error(ErrorKind::EofWhileParsingValue));
      case Next::Other:
        return tl::unexpected(peek_error(ErrorKind::ExpectedValue));
    }
    // Find the next value to read, closing the containers that end here.
    for (;;) {
      // The top-level value is complete, and the cursor stays right behind it without skipping
      // whitespace.
      if (open == 0) return {};
      if (is_object[open - 1]) {
        auto key = next_key();
        if (!key) return tl::unexpected(std::move(key.error()));
        if (*key) break;
      } else {
        auto more = next_element();
        if (!more) return tl::unexpected(std::move(more.error()));
        if (*more) break;
      }
      ++cursor_;
      leave();
      --open;
    }
  }
}

Result<std::string_view> Reader::capture_raw() {
  // Done first so that the view starts at the value, not at the colon or whitespace. The result is
  // a view of the input, with escapes left as written.
  if (auto prepared = prepare_value(); !prepared) return tl::unexpected(prepared.error());
  const char* start = cursor_;
  if (auto skipped = skip_value(); !skipped) return tl::unexpected(std::move(skipped.error()));
  return std::string_view(start, static_cast<std::size_t>(cursor_ - start));
}

Status Reader::finish() {
  skip_whitespace();
  if (cursor_ != end_) return tl::unexpected(peek_error(ErrorKind::TrailingCharacters));
  return {};
}

// Builds generic values. Elements and members of the open containers wait
// on two shared stacks so that every finished container is allocated once,
// at its exact size.
class ValueBuilder {
 public:
  explicit ValueBuilder(Reader& reader) : reader_(reader) {}

  // Recurses through build_array() and build_object(), whose enter() calls bound the depth. out
  // may already be set when a literal fails, so it counts just when the status is good.
  Status build(Value& out) {
    auto next = reader_.peek();
    if (!next) return tl::unexpected(next.error());
    switch (*next) {
      case Next::Null:
        ++reader_.cursor_;
        out = Value();
        return reader_.expect_literal("ull");
      case Next::True:
        ++reader_.cursor_;
        out = Value::boolean(true);
        return reader_.expect_literal("rue");
      case Next::False:
        ++reader_.cursor_;
        out = Value::boolean(false);
        return reader_.expect_literal("alse");
      case Next::Number: {
        auto number = reader_.scan_number();
        if (!number) return tl::unexpected(std::move(number.error()));
        out = from_number(*number);
        return {};
      }
      case Next::String: {
        ++reader_.cursor_;
        auto text = reader_.scan_string();
        if (!text) return tl::unexpected(std::move(text.error()));
        out = Value::string(*text);
        return {};
      }
      case Next::Array:
        return build_array(out);
      case Next::Object:
        return build_object(out);
      case Next::End:
        return tl::unexpected(reader_.peek_error(ErrorKind::EofWhileParsingValue));
      case Next::Other:
        return tl::unexpected(reader_.peek_error(ErrorKind::ExpectedValue));
    }
    return {};
  }

  // The elements after the current one of an open array (its "[" read).
  Status build_rest_of_array(Value& out) {
    // Items below base belong to arrays still open around this one. In [5,[1,2]] the inner call
    // starts with base 1, takes the two items above it and cuts the stack back to 1; then the
    // inner array itself is pushed next to 5.
    const std::size_t base = items_.size();
    for (;;) {
      auto more = reader_.next_element();
      if (!more) return tl::unexpected(std::move(more.error()));
      if (!*more) break;
      // Built in a local because nested arrays push to items_, which can move its elements.
      Value item;
      if (auto built = build(item); !built) return built;
      items_.push_back(std::move(item));
    }
    ++reader_.cursor_;
    reader_.leave();
    out = Value::array(std::span<Value>(items_.data() + base, items_.size() - base));
    items_.resize(base);
    return {};
  }

  // Lets read_tagged() collect the members of its own object on the same stack, below those of
  // nested objects.
  std::vector<Member>& members() { return members_; }

  static Value from_number(const Number& number) {
    switch (number.type) {
      case Number::Type::Unsigned:
        return Value::unsigned_integer(number.unsigned_value);
      case Number::Type::Signed:
        return Value::signed_integer(number.signed_value);
      case Number::Type::Float:
        break;
    }
    return Value::binary64(number.float_value);
  }

 private:
  Status build_array(Value& out) {
    if (auto entered = reader_.enter(); !entered) return entered;
    ++reader_.cursor_;
    return build_rest_of_array(out);
  }

  Status build_object(Value& out) {
    if (auto entered = reader_.enter(); !entered) return entered;
    ++reader_.cursor_;
    const std::size_t base = members_.size();
    for (;;) {
      auto key = reader_.next_key();
      if (!key) return tl::unexpected(std::move(key.error()));
      if (!*key) break;
      Member member;
      // The key goes into a Value before the member's value is built, since its view may lie in
      // scratch_, which a later string can overwrite.
      member.key = Value::string(**key);
      if (auto built = build(member.value); !built) return built;
      members_.push_back(std::move(member));
    }
    ++reader_.cursor_;
    reader_.leave();
    out = Value::object(std::span<Member>(members_.data() + base, members_.size() - base));
    members_.resize(base);
    return {};
  }

  Reader& reader_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

// The builder and its stacks last for one call, so after a failure the half-built items go with
// them. Text behind the value is left unread.
Result<Value> Reader::read_value() {
  ValueBuilder builder(*this);
  Value out;
  if (auto built = builder.build(out); !built) return tl::unexpected(std::move(built.error()));
  return out;
}

// Reads a variant written as an object with a tag member at any place, or as an array with the tag
// first. With tag_key "type", {"a":1,"type":"x"} gives the variant for "x" and rest {"a":1};
// ["x",1] gives rest [1].
Result<Reader::TaggedParts> Reader::read_tagged(std::string_view tag_key, std::string_view expected,
                                                TagResolver resolver, Value& rest) {
  auto next = peek();
  if (!next) return tl::unexpected(next.error());
  if (*next != Next::Object && *next != Next::Array) {
    return tl::unexpected(invalid_type_here(expected));
  }
  if (auto entered = enter(); !entered) return tl::unexpected(entered.error());
  ++cursor_;
  ValueBuilder builder(*this);
  auto read_tag = [&]() -> Result<std::size_t> {
    // The tag may be a view into scratch_, so it is resolved before anything else is read.
    auto tag = read_string("variant identifier");
    if (!tag) return tl::unexpected(std::move(tag.error()));
    auto variant = resolver.resolve(resolver.context, *tag);
    if (!variant) return tl::unexpected(place(std::move(variant.error())));
    return variant;
  };
  TaggedParts parts;
  if (*next == Next::Array) {
    parts.from_array = true;
    auto more = next_element();
    if (!more) return tl::unexpected(std::move(more.error()));
    if (!*more) {
      // An empty array has no tag; it is closed first so that the error lies behind the "]".
      ++cursor_;
      leave();
      return tl::unexpected(place(missing_field(tag_key)));
    }
    auto variant = read_tag();
    if (!variant) return tl::unexpected(std::move(variant.error()));
    parts.variant = *variant;
    if (auto built = builder.build_rest_of_array(rest); !built) {
      return tl::unexpected(std::move(built.error()));
    }
    return parts;
  }
  std::optional<std::size_t> variant;
  std::vector<Member>& members = builder.members();
  for (;;) {
    auto key = next_key();
    if (!key) return tl::unexpected(std::move(key.error()));
    if (!*key) break;
    if (**key == tag_key) {
      if (variant) {
        // The second tag's value is not read, so the owed colon is dropped and the error is placed
        // behind the key and any whitespace.
        colon_pending_ = false;
        skip_whitespace();
        return tl::unexpected(place(duplicate_field(tag_key)));
      }
      auto resolved = read_tag();
      if (!resolved) return tl::unexpected(std::move(resolved.error()));
      variant = *resolved;
      continue;
    }
    Member member;
    member.key = Value::string(**key);
    if (auto built = builder.build(member.value); !built) {
      return tl::unexpected(std::move(built.error()));
    }
    members.push_back(std::move(member));
  }
  ++cursor_;
  leave();
  // Known just now, because the tag may come last. rest stays untouched in this case.
  if (!variant) return tl::unexpected(place(missing_field(tag_key)));
  parts.variant = *variant;
  // Nested objects have cut the stack back to their base, so it holds this object's members alone,
  // in document order and without the tag.
  rest = Value::object(members);
  return parts;
}

Result<Value> parse_value(std::string_view text) {
  Reader reader(text);
  auto value = reader.read_value();
  if (!value) return value;
  // Without this step, "1 2" would be accepted as 1.
  if (auto finished = reader.finish(); !finished) return tl::unexpected(finished.error());
  return value;
}

// Accepts "1e400", which parse_value() rejects, since skip_value() lets numbers out of range pass.
// No Value is built.
Status check_syntax(std::string_view text) {
  Reader reader(text);
  if (auto skipped = reader.skip_value(); !skipped) return skipped;
  return reader.finish();
}

}  // namespace veltrane::json
