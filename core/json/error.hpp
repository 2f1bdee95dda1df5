// The error of reading or writing JSON: which rule was broken, its fixed
// text, and for reading errors the place where reading stopped. Building an
// error allocates: not for the audio thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace veltrane::json {

enum class ErrorKind : std::uint8_t {
  // Syntax of the text itself.
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedIdent,
  ExpectedValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterInString,
  KeyMustBeAString,
  TrailingComma,
  TrailingCharacters,
  RecursionLimitExceeded,
  // Well-formed text that does not fit the record being read.
  InvalidType,
  InvalidValue,
  InvalidLength,
  UnknownVariant,
  UnknownField,
  MissingField,
  DuplicateField,
  // A record's own message ("unknown parameter identity x", "duplicate parameter").
  Custom,
  // A value the writer refuses; carries no position.
  Write,
};

enum class ErrorCategory : std::uint8_t { Syntax, Eof, Data, Write };

ErrorCategory error_category(ErrorKind kind) noexcept;

// The fixed text of a syntax error ("EOF while parsing a list").
std::string_view syntax_error_text(ErrorKind kind) noexcept;

// A place in the text: byte offset, line counted from 1, column counted in
// bytes from the start of the line (the byte just read is column 1 when it
// opens a line).
struct Position {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

Position position_at(std::string_view text, std::size_t offset) noexcept;

class Error {
 public:
  Error(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind() const noexcept { return kind_; }
  ErrorCategory category() const noexcept { return error_category(kind_); }
  // The fixed text without the position.
  const std::string& message() const noexcept { return message_; }
  const std::optional<Position>& position() const noexcept { return position_; }
  // The full text: the message, then " at line L column C" when positioned.
  std::string text() const;

  // Sets the position unless one is set already (the innermost place wins).
  void place(std::string_view text, std::size_t offset);
  void place(Position position) {
    if (!position_) position_ = position;
  }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  ErrorKind kind_;
  std::string message_;
  std::optional<Position> position_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

// Error constructors with the fixed texts. None of them carries a position:
// the reader adds it where the error leaves the value or record being read.
Error syntax_error(ErrorKind kind);
// "invalid type: {found}, expected {expected}"
Error invalid_type(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
Error invalid_value(std::string_view found, std::string_view expected);
// "invalid length {n}, expected {expected}"
Error invalid_length(std::size_t length, std::string_view expected);
// "unknown variant `{name}`, expected ..." with the list forms.
Error unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);
// "unknown field `{name}`, expected ..." / ", there are no fields".
Error unknown_field(std::string_view name, const std::string_view* names, std::size_t count);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error custom_error(std::string message);
// A writer refusal ("indexed parameter exceeds its bound"); never positioned.
Error write_error(std::string message);
// An error of a value read on its own (a captured raw value) as the error of
// the enclosing document: its full text, position included, becomes the
// message; the enclosing reader adds its own position.
Error nested_error(const Error& inner);

// Expected texts of record arrays: "struct Cable with 4 elements",
// "struct Wide with 1 element"; "2 elements in sequence", "1 element in sequence".
std::string struct_with_elements(std::string_view struct_text, std::size_t count);
std::string elements_in_sequence(std::size_t count);

}  // namespace veltrane::json
