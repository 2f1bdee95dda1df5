/*
 * Reads Scala scale and keyboard-map texts into Scale and KeyboardMapping values and writes those
 * values back as text. Reading runs in stages: bytes are decoded to UTF-8, a ScalaLineReader hands
 * out trimmed lines without comments, and the first word of a line goes to a number or pitch
 * parser. The reader is the one piece of shared state and moves on with each line taken, so lines
 * must be asked for in file order. Views into the decoded text serve during parsing, while the
 * results own their data. Finished values pass the tuning validators, which the writers also run
 * before writing.
 */
#include "core/synth/tuning/scale_text.hpp"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace veltrane::synth {
namespace {

// The leading "!" makes this a comment line, so read_scala_line skips it when an exported text is
// read back.
constexpr std::string_view kExportHeader = "! Exported by dader-ivar\n";
constexpr std::string_view kTooLarge = "Scala file exceeds 1 MiB";

// For failures that belong to no single line, such as size, early end of text or a validator's
// message.
tl::unexpected<std::string> scala_fail(std::string message) {
  return tl::unexpected(std::move(message));
}
tl::unexpected<std::string> fail_at(std::uint64_t line_number, std::string_view message) {
  return tl::unexpected(scala_line_error(line_number, message));
}

// Plain comparisons, so a byte from 0x80 up, which may be negative as a char, simply counts as no
// digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The UTF-8 encodings of the white-space characters beyond ASCII.
constexpr std::array<std::string_view, 19> kWideWhiteSpace = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Byte length of the white-space character starting `text`, 0 when none.
std::size_t white_space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.front())) return 1;
  // No encoding in the table is a prefix of another, so the first match is the only possible one
  // and the order of the table does not matter.
  for (std::string_view space : kWideWhiteSpace) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

// Byte length of the white-space character ending `text`, 0 when none. In
// valid UTF-8 a matching suffix is always a whole character.
std::size_t white_space_suffix(std::string_view text) {
  if (text.empty()) return 0;
  if (is_ascii_white_space(text.back())) return 1;
  for (std::string_view space : kWideWhiteSpace) {
    if (text.ends_with(space)) return space.size();
  }
  return 0;
}

// A nonzero length means those bytes are present in `text`, so each round shortens the view and
// the loop ends at the latest when it is empty.
std::string_view trim_start(std::string_view text) {
  while (std::size_t n = white_space_prefix(text)) text.remove_prefix(n);
  return text;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // Bounds for the second byte. It is the one continuation byte whose range depends on the lead
    // byte; the later ones take the full 0x80..0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      // After 0xE0 a second byte below 0xA0 would encode something that fits in two bytes; after
      // 0xED one above 0x9F would be a surrogate.
      if (b0 == 0xE0) low = 0xA0;
      if (b0 == 0xED) high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      // The same for four bytes: 0xF0 below 0x90 is overlong, and 0xF4 above 0x8F passes U+10FFFF,
      // as F4 90 80 80 would be U+110000.
      if (b0 == 0xF0) low = 0x90;
      if (b0 == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // Must come before the continuation bytes are read. Since i < n the subtraction cannot wrap,
    // and a sequence cut off by the end of the text is invalid.
    if (n - i < length) return false;
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b1 < low || b1 > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

// Each Latin-1 byte is its own code point, so bytes from 0x80 up become two UTF-8 bytes: 0xE9
// gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. The result is at most twice the input, which the
// reservation covers.
std::string latin1_to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      text.push_back(c);
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return text;
}

// Sign (if `allow_minus`, also "-") and decimal digits making up the whole
// word, read into T.
template <class T>
std::optional<T> read_integer_word(std::string_view word, bool allow_minus) {
  std::string_view digits = word;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    digits.remove_prefix(1);
  }
  // Refuses an empty word and a lone sign, and so guarantees that `word` has a first character to
  // look at below.
  if (digits.empty()) return std::nullopt;
  // Only one sign was removed, so "+-5" stops here at the minus, as does "-5" when `allow_minus`
  // is false.
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // from_chars reads a minus itself but no plus.
  const std::string_view text = word.front() == '+' ? digits : word;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // With digits alone left, the failure to expect is a value that does not fit T: "256" read as
  // std::uint8_t gives nothing rather than a wrapped number.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Folds ASCII letters of `text` only; `lower` must already be in lower case or it cannot match.
bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Whether a decimal text that from_chars found out of range is too large
// (rather than too small): its leading digit's decimal exponent is positive.
bool decimal_overflows(std::string_view digits) {
  // Works on a word that passed is_decimal_form, without its sign. "1e400" has one integer digit,
  // so 400 + 1 > 0 means too large; "0.001e-400" has two zeros after the point, so -400 - 2 means
  // too small.
  std::int64_t exponent = 0;
  std::size_t i = 0;
  std::int64_t integer_digits = 0;
  bool seen_nonzero = false;
  std::int64_t leading_zeros_after_point = 0;
  while (i < digits.size() && is_digit(digits[i])) {
    // Leading zeros of the integer part carry no magnitude, so "0012" counts two digits.
    if (digits[i] != '0' || seen_nonzero) {
      seen_nonzero = true;
      ++integer_digits;
    }
    ++i;
  }
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    while (i < digits.size() && is_digit(digits[i])) {
      if (!seen_nonzero) {
        if (digits[i] == '0') {
          ++leading_zeros_after_point;
        } else {
          seen_nonzero = true;
        }
      }
      ++i;
    }
  }
  if (i < digits.size() && (digits[i] == 'e' || digits[i] == 'E')) {
    std::string_view rest = digits.substr(i + 1);
    // from_chars accepts a minus but no plus, so "e+400" would otherwise leave the exponent at
    // zero.
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    // Saturate: an exponent beyond the range of the type is decided by its sign.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), exponent);
    if (error == std::errc::result_out_of_range) {
      // Half the limit leaves room for the digit count added below, so the sum cannot overflow.
      exponent = rest.starts_with('-') ? std::numeric_limits<std::int64_t>::min() / 2
                                       : std::numeric_limits<std::int64_t>::max() / 2;
    }
  }
  const std::int64_t magnitude = integer_digits > 0 ? integer_digits : -leading_zeros_after_point;
  return exponent + magnitude > 0;
}

// Digits with an optional point and exponent, nothing else (from_chars alone
// would also take "inf", "nan" and partial words).
bool is_decimal_form(std::string_view text) {
  // The caller has already removed the sign, so a sign here makes the word invalid.
  std::size_t i = 0;
  std::size_t mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  // A digit on either side of the point is enough: "5." and ".5" pass, while "." and "e5" do not.
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over after the number, as in "1.5x", refuses the whole word.
  return i == text.size();
}

// Length of the cents prefix: sign, digits, ".", digits, and an exponent
// only when it has at least one digit.
std::size_t cents_prefix_length(std::string_view word) {
  // Lets text stuck to a cents value be ignored: "701.955cents" gives 7, the length of "701.955".
  std::size_t i = 0;
  if (i < word.size() && (word[i] == '+' || word[i] == '-')) ++i;
  while (i < word.size() && is_digit(word[i])) ++i;
  ++i;  // the point, which the caller has seen
  while (i < word.size() && is_digit(word[i])) ++i;
  if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
    // `j` looks ahead and is taken over only once an exponent digit is found. "100.0e" therefore
    // keeps length 5 and reads as 100.0, while "100.0e2x" keeps the exponent and gives 7.
    std::size_t j = i + 1;
    if (j < word.size() && (word[j] == '+' || word[j] == '-')) ++j;
    const std::size_t digits_start = j;
    while (j < word.size() && is_digit(word[j])) ++j;
    if (j > digits_start) i = j;
  }
  return i;
}

// `digits_start` is 1 after a sign and otherwise 0, and `digits_end` closes the first run of
// digits. "3/2" becomes the ratio 3/2, and a bare "2" becomes 2/1, which is 1200 cents. Text after
// the digits is ignored, so "3/2x" still reads as 3/2.
ScalaResult<Interval> parse_ratio(std::uint64_t line_number, std::string_view word,
                                  std::size_t digits_start, std::size_t digits_end) {
  if (digits_end == digits_start) return fail_at(line_number, "expected a ratio or decimal cents");
  const bool negative = digits_start > 0 && word.front() == '-';
  std::uint64_t numerator = 0;
  const auto numerator_read =
      std::from_chars(word.data() + digits_start, word.data() + digits_end, numerator);
  // The run holds nothing but digits, so a read error here means a numerator beyond 64 bits. A
  // minus sign is reported the same way.
  if (negative || numerator_read.ec != std::errc{}) {
    return fail_at(line_number, "invalid ratio numerator");
  }
  std::uint64_t denominator = 1;
  if (digits_end < word.size() && word[digits_end] == '/') {
    const std::size_t start = digits_end + 1;
    std::size_t end = start;
    while (end < word.size() && is_digit(word[end])) ++end;
    // Tested before the empty denominator, so "3//2" is reported as having two slashes rather than
    // a missing number.
    if (end < word.size() && word[end] == '/') {
      return fail_at(line_number, "ratio has more than one slash");
    }
    if (end == start) return fail_at(line_number, "invalid ratio denominator");
    const auto read = std::from_chars(word.data() + start, word.data() + end, denominator);
    if (read.ec != std::errc{}) return fail_at(line_number, "invalid ratio denominator");
  }
  Interval interval{Interval::Ratio{numerator, denominator}};
  // Two 64-bit integers give a quotient within 2^-64..2^64, or 76800 cents either way, which stays
  // inside the interval limit. A failure here therefore comes from a zero, as the message says.
  if (!interval_to_cents(interval)) {
    return fail_at(line_number, "ratio requires positive numerator and denominator");
  }
  return interval;
}

}  // namespace

ScalaResult<void> check_scala_file_size(std::string_view text) {
  if (text.size() > kScalaFileLimitBytes) return scala_fail(std::string(kTooLarge));
  return {};
}

// The choice is made for the whole text: one invalid UTF-8 sequence makes every byte Latin-1. The
// limit applies to the raw bytes here, and since Latin-1 text can grow in conversion, the parse
// functions measure the decoded text again.
ScalaResult<std::string> decode_scala_bytes(std::string_view bytes) {
  if (bytes.size() > kScalaFileLimitBytes) return scala_fail(std::string(kTooLarge));
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return latin1_to_utf8(bytes);
}

// The reader holds a view, so the characters behind `text` must outlive it and every ScalaLine
// taken from it.
ScalaLineReader make_scala_line_reader(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return ScalaLineReader{text, 0, 0};
}

std::string_view trim_scala_white_space(std::string_view text) {
  text = trim_start(text);
  while (std::size_t n = white_space_suffix(text)) text.remove_suffix(n);
  return text;
}

// Skipped lines advance `position` and `line_number` too, so error messages name the line a user
// sees in an editor. A line feed at the very end of the text starts no further line.
std::optional<ScalaLine> read_scala_line(ScalaLineReader& reader, bool keep_blank) {
  while (reader.position < reader.text.size()) {
    const std::string_view rest = reader.text.substr(reader.position);
    const std::size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    // The last line may lack a line feed; then the position moves exactly to the end instead of
    // one past it.
    reader.position += feed == std::string_view::npos ? rest.size() : feed + 1;
    ++reader.line_number;
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    line = trim_scala_white_space(line);
    // Tested after trimming, so an indented "!" also starts a comment, and before the blank test,
    // so comments are skipped even when `keep_blank` is set.
    if (line.starts_with('!')) continue;
    if (line.empty() && !keep_blank) continue;
    return ScalaLine{reader.line_number, line};
  }
  return std::nullopt;
}

ScalaResult<ScalaLine> next_scala_line(ScalaLineReader& reader) {
  if (auto line = read_scala_line(reader, false)) return *line;
  return scala_fail("unexpected end of Scala file");
}

// Whatever follows the first word acts as a remark: "2/1 octave" gives "2/1". Stepping by bytes
// cannot match inside a character of valid UTF-8, because each wide encoding starts with a lead
// byte.
std::string_view first_scala_word(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && white_space_prefix(line.substr(i)) == 0) ++i;
  return line.substr(0, i);
}

std::string scala_line_error(std::uint64_t line_number, std::string_view message) {
  return fmt::format("line {}: {}", line_number, message);
}

ScalaResult<std::uint64_t> parse_scala_count(std::uint64_t line_number, std::string_view line) {
  if (auto value = read_integer_word<std::uint64_t>(first_scala_word(line), false)) return *value;
  return fail_at(line_number, "invalid integer");
}

// The type admits 0..255. The narrower key range is checked by validate_keyboard_mapping once the
// whole map is read, so that error carries no line number.
ScalaResult<std::uint8_t> parse_scala_key(std::uint64_t line_number, std::string_view line) {
  if (auto value = read_integer_word<std::uint8_t>(first_scala_word(line), false)) return *value;
  return fail_at(line_number, "invalid integer");
}

ScalaResult<std::int32_t> parse_scala_signed(std::uint64_t line_number, std::string_view line) {
  if (auto value = read_integer_word<std::int32_t>(first_scala_word(line), true)) return *value;
  return fail_at(line_number, "invalid integer");
}

// Infinity and NaN are returned as ordinary values, so a caller has to check the range itself. The
// parsers here leave that to interval_to_cents and validate_keyboard_mapping.
std::optional<double> read_scala_decimal(std::string_view word) {
  bool negative = false;
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) {
    negative = word.front() == '-';
    word.remove_prefix(1);
  }
  double value = 0.0;
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equals_ignoring_case(word, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // Must come before from_chars, which would accept a leading number and a second minus sign, as
    // in "+-5".
    if (!is_decimal_form(word)) return std::nullopt;
    const auto [end, error] =
        std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
      // from_chars does not say which end of the range was missed and leaves `value` unchanged, so
      // the text itself decides between infinity and zero.
      value = decimal_overflows(word) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (error != std::errc{} || end != word.data() + word.size()) {
      return std::nullopt;
    }
  }
  // Applied last so that it also covers the special values: "-1e999" gives minus infinity.
  return negative ? -value : value;
}

// A whole value comes out without a point, 1200.0 as "1200", so write_scala_scale has to add one.
std::string write_scala_decimal(double value) {
  // Fixed notation of a double needs at most 1079 characters (the smallest
  // subnormal); the shortest form is far below that for values in range.
  std::array<char, 1100> buffer{};
  const auto [end, error] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (error != std::errc{}) return {};
  return std::string(buffer.data(), end);
}

// The character after the first run of digits decides the kind: a point means cents, anything else
// a ratio. "1200.0" is an octave in cents, but "1200" is the ratio 1200/1, about 12275 cents.
ScalaResult<Interval> parse_scala_pitch(std::uint64_t line_number, std::string_view line) {
  const std::string_view word = first_scala_word(line);
  const std::size_t digits_start = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
  if (word.size() == digits_start) return fail_at(line_number, "expected a ratio or decimal cents");
  std::size_t digits_end = digits_start;
  while (digits_end < word.size() && is_digit(word[digits_end])) ++digits_end;
  if (digits_end < word.size() && word[digits_end] == '.') {
    const auto cents = read_scala_decimal(word.substr(0, cents_prefix_length(word)));
    if (!cents) return fail_at(line_number, "invalid cents");
    Interval interval{Interval::Cents{*cents}};
    // Catches cents beyond the interval limit, including "1.0e999", which was read as infinity.
    if (!interval_to_cents(interval)) return fail_at(line_number, "invalid cents range");
    return interval;
  }
  return parse_ratio(line_number, word, digits_start, digits_end);
}

ScalaResult<Scale> parse_scala_scale_text(std::string_view text) {
  if (auto size = check_scala_file_size(text); !size) return tl::unexpected(size.error());
  ScalaLineReader reader = make_scala_line_reader(text);
  // Blank lines count here because a scale may have an empty description. Skipping one would take
  // the degree count for the description and shift every later line.
  const auto description = read_scala_line(reader, true);
  if (!description) return scala_fail("missing scale description");
  const auto count_line = next_scala_line(reader);
  if (!count_line) return tl::unexpected(count_line.error());
  const auto count = parse_scala_count(count_line->number, count_line->text);
  if (!count) return tl::unexpected(count.error());
  // Must precede the reservation below, so that a huge declared count cannot ask for a huge
  // allocation.
  if (*count > kScalaEntryLimit) return fail_at(count_line->number, "scale exceeds 4096 degrees");
  Scale scale{std::string(description->text), {}};
  scale.intervals.reserve(static_cast<std::size_t>(*count));
  for (std::uint64_t i = 0; i < *count; ++i) {
    const auto line = next_scala_line(reader);
    if (!line) return tl::unexpected(line.error());
    auto pitch = parse_scala_pitch(line->number, line->text);
    if (!pitch) return tl::unexpected(pitch.error());
    scale.intervals.push_back(*pitch);
  }
  // Comments and blank lines may follow the last pitch; anything else means that the declared
  // count and the list disagree.
  if (const auto extra = read_scala_line(reader, false)) {
    return fail_at(extra->number, "data after declared scale size");
  }
  // The count and each pitch have been checked by now, so what this adds is the limit on the
  // description's length.
  if (auto valid = validate_scale(scale); !valid) return scala_fail(valid.error().message);
  return scale;
}

ScalaResult<KeyboardMapping> parse_scala_keyboard_map_text(std::string_view text) {
  if (auto size = check_scala_file_size(text); !size) return tl::unexpected(size.error());
  ScalaLineReader reader = make_scala_line_reader(text);
  KeyboardMapping mapping;

  const auto size_line = next_scala_line(reader);
  if (!size_line) return tl::unexpected(size_line.error());
  const auto size = parse_scala_count(size_line->number, size_line->text);
  if (!size) return tl::unexpected(size.error());
  if (*size > kScalaEntryLimit) {
    return fail_at(size_line->number, "keyboard map exceeds 4096 entries");
  }

  // The order of this list is the order of the lines in the file; the four values share one type,
  // so a swap would compile and silently mix up the keys.
  for (std::uint8_t* key :
       {&mapping.first_key, &mapping.last_key, &mapping.middle_key, &mapping.reference_key}) {
    const auto line = next_scala_line(reader);
    if (!line) return tl::unexpected(line.error());
    const auto value = parse_scala_key(line->number, line->text);
    if (!value) return tl::unexpected(value.error());
    *key = *value;
  }

  const auto hz_line = next_scala_line(reader);
  if (!hz_line) return tl::unexpected(hz_line.error());
  // "inf" and "nan" pass this step and are refused by the range check in validate_keyboard_mapping
  // at the end.
  const auto hz = read_scala_decimal(first_scala_word(hz_line->text));
  if (!hz) return fail_at(hz_line->number, "invalid reference frequency");
  mapping.reference_hz = *hz;

  const auto octave_line = next_scala_line(reader);
  if (!octave_line) return tl::unexpected(octave_line.error());
  const auto octave = parse_scala_signed(octave_line->number, octave_line->text);
  if (!octave) return tl::unexpected(octave.error());
  mapping.formal_octave = *octave;

  // All entries start unmapped, so a file may stop before its declared size: with size 12 and 7
  // entry lines, the last 5 stay unmapped. Size 0 leaves the list empty, which key_degree treats
  // as a linear map.
  mapping.degrees.assign(static_cast<std::size_t>(*size), std::nullopt);
  for (auto& entry : mapping.degrees) {
    const auto line = read_scala_line(reader, false);
    if (!line) break;
    const std::string_view word = first_scala_word(line->text);
    if (word == "x" || word == "X") continue;
    const auto degree = parse_scala_signed(line->number, line->text);
    if (!degree) return tl::unexpected(degree.error());
    entry = *degree;
  }
  if (const auto extra = read_scala_line(reader, false)) {
    return fail_at(extra->number, "data after declared map size");
  }
  if (auto valid = validate_keyboard_mapping(mapping); !valid)
    return scala_fail(valid.error().message);
  return mapping;
}

ScalaResult<Scale> read_scala_scale(std::string_view bytes) {
  auto text = decode_scala_bytes(bytes);
  if (!text) return tl::unexpected(text.error());
  // The parser works on views into `text`, which lives until this call returns; the Scale it gives
  // back holds its own copy of the name.
  return parse_scala_scale_text(*text);
}

ScalaResult<KeyboardMapping> read_scala_keyboard_map(std::string_view bytes) {
  auto text = decode_scala_bytes(bytes);
  if (!text) return tl::unexpected(text.error());
  return parse_scala_keyboard_map_text(*text);
}

ScalaResult<std::string> write_scala_scale(const Scale& scale) {
  if (auto valid = validate_scale(scale); !valid) return scala_fail(valid.error().message);
  // A line break would push part of the name into the count line, and a leading "!" would make the
  // reader skip the name as a comment. White space is trimmed first because the reader does so
  // before its own test.
  if (scale.name.find_first_of("\r\n") != std::string::npos ||
      trim_start(scale.name).starts_with('!')) {
    return scala_fail("description cannot be a comment or contain line breaks");
  }
  std::string text(kExportHeader);
  text += scale.name;
  text += '\n';
  text += fmt::format("{}\n", scale.intervals.size());
  for (const Interval& interval : scale.intervals) {
    if (const auto* ratio = std::get_if<Interval::Ratio>(&interval.payload)) {
      // The slash is written even for whole ratios, so an octave becomes "2/1".
      text += fmt::format("{}/{}\n", ratio->numerator, ratio->denominator);
    } else {
      std::string cents = write_scala_decimal(std::get<Interval::Cents>(interval.payload).value);
      // Without a point the line would read back as a ratio.
      if (cents.find('.') == std::string::npos) cents += ".0";
      text += cents;
      text += '\n';
    }
    // Stops building as soon as the limit is passed; the check after the loop turns this into the
    // error.
    if (text.size() > kScalaFileLimitBytes) break;
  }
  if (text.size() > kScalaFileLimitBytes) return scala_fail(std::string(kTooLarge));
  return text;
}

ScalaResult<std::string> write_scala_keyboard_map(const KeyboardMapping& mapping) {
  if (auto valid = validate_keyboard_mapping(mapping); !valid)
    return scala_fail(valid.error().message);
  std::string text(kExportHeader);
  // The line order must match parse_scala_keyboard_map_text: size, first, last, middle and
  // reference key, then frequency, formal octave and entries.
  text += fmt::format("{}\n{}\n{}\n{}\n{}\n", mapping.degrees.size(), mapping.first_key,
                      mapping.last_key, mapping.middle_key, mapping.reference_key);
  text += write_scala_decimal(mapping.reference_hz);
  text += fmt::format("\n{}\n", mapping.formal_octave);
  for (const auto& entry : mapping.degrees) {
    if (entry) {
      text += fmt::format("{}\n", *entry);
    } else {
      text += "x\n";
    }
  }
  if (text.size() > kScalaFileLimitBytes) return scala_fail(std::string(kTooLarge));
  return text;
}

}  // namespace veltrane::synth
