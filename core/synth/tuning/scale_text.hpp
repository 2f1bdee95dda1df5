// The Scala tuning texts: scale files (".scl") and keyboard-map files
// (".kbm"), read from file bytes and written back. Pure functions for control
// and worker threads; every failure is one text and nothing partial returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/synth/tuning/tuning.hpp"

namespace veltrane::synth {

inline constexpr std::size_t kScalaFileLimitBytes = 1048576;
inline constexpr std::uint64_t kScalaEntryLimit = 4096;

template <class T>
using ScalaResult = tl::expected<T, std::string>;

// Walks the lines of a decoded text; `line_number` is the last physical line
// taken, counting comments and blank lines.
struct ScalaLineReader {
  std::string_view text;
  std::size_t position = 0;
  std::uint64_t line_number = 0;
};

// A significant line: its physical number and its text trimmed of white space.
struct ScalaLine {
  std::uint64_t number = 0;
  std::string_view text;
};

// Valid UTF-8 as it is, anything else as ISO-8859-1; refuses more than 1 MiB.
ScalaResult<std::string> decode_scala_bytes(std::string_view bytes);
ScalaResult<void> check_scala_file_size(std::string_view text);

// A reader over `text` placed after any leading byte order marks.
ScalaLineReader make_scala_line_reader(std::string_view text);
// The next line that is neither a comment nor (unless `keep_blank`) blank.
std::optional<ScalaLine> read_scala_line(ScalaLineReader& reader, bool keep_blank);
// As `read_scala_line` without blanks; the end of the text is an error.
ScalaResult<ScalaLine> next_scala_line(ScalaLineReader& reader);

// The first run of non-white-space characters of a trimmed line.
std::string_view first_scala_word(std::string_view line);
// Trims the white-space set of the text format at both ends.
std::string_view trim_scala_white_space(std::string_view text);

std::string scala_line_error(std::uint64_t line_number, std::string_view message);

ScalaResult<std::uint64_t> parse_scala_count(std::uint64_t line_number, std::string_view line);
ScalaResult<std::uint8_t> parse_scala_key(std::uint64_t line_number, std::string_view line);
ScalaResult<std::int32_t> parse_scala_signed(std::uint64_t line_number, std::string_view line);
ScalaResult<Interval> parse_scala_pitch(std::uint64_t line_number, std::string_view line);

// A whole word as a double: decimal digits with an optional sign ("+"
// included), point and exponent, or "inf"/"infinity"/"nan" in any case; no
// hexadecimal and no locale. Out-of-range magnitudes become infinity or zero.
std::optional<double> read_scala_decimal(std::string_view word);
// The shortest fixed-point text that reads back to `value`.
std::string write_scala_decimal(double value);

ScalaResult<Scale> parse_scala_scale_text(std::string_view text);
ScalaResult<KeyboardMapping> parse_scala_keyboard_map_text(std::string_view text);
ScalaResult<Scale> read_scala_scale(std::string_view bytes);
ScalaResult<KeyboardMapping> read_scala_keyboard_map(std::string_view bytes);

ScalaResult<std::string> write_scala_scale(const Scale& scale);
ScalaResult<std::string> write_scala_keyboard_map(const KeyboardMapping& mapping);

}  // namespace veltrane::synth
