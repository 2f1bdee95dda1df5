/*
 * Sorts error kinds into categories, words their messages and turns a byte offset into a line and
 * column. The builder functions fill in only a kind and a finished message; `place` adds the
 * position later, and `text` joins the two each time it is called. Messages are composed into
 * owned strings at once, so the views passed in need to live only through the call. No state is
 * kept outside the Error objects.
 */
#include "core/json/error.hpp"

#include <fmt/format.h>

namespace veltrane::json {

ErrorCategory error_category(ErrorKind kind) noexcept {
  // Without a default label, a compiler that warns about unhandled enumerators can point out a new
  // kind that has not been sorted here.
  switch (kind) {
    case ErrorKind::EofWhileParsingList:
    case ErrorKind::EofWhileParsingObject:
    case ErrorKind::EofWhileParsingString:
    case ErrorKind::EofWhileParsingValue:
      return ErrorCategory::Eof;
    case ErrorKind::ExpectedColon:
    case ErrorKind::ExpectedListCommaOrEnd:
    case ErrorKind::ExpectedObjectCommaOrEnd:
    case ErrorKind::ExpectedIdent:
    case ErrorKind::ExpectedValue:
    case ErrorKind::InvalidEscape:
    case ErrorKind::InvalidNumber:
    // Syntax covers limits as well as malformed text: this kind and RecursionLimitExceeded can
    // come from text that follows the grammar.
    case ErrorKind::NumberOutOfRange:
    case ErrorKind::InvalidUnicodeCodePoint:
    case ErrorKind::ControlCharacterInString:
    case ErrorKind::KeyMustBeAString:
    case ErrorKind::TrailingComma:
    case ErrorKind::TrailingCharacters:
    case ErrorKind::RecursionLimitExceeded:
      return ErrorCategory::Syntax;
    case ErrorKind::InvalidType:
    case ErrorKind::InvalidValue:
    case ErrorKind::InvalidLength:
    case ErrorKind::UnknownVariant:
    case ErrorKind::UnknownField:
    case ErrorKind::MissingField:
    case ErrorKind::DuplicateField:
    case ErrorKind::Custom:
      return ErrorCategory::Data;
    case ErrorKind::Write:
      return ErrorCategory::Write;
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return ErrorCategory::Data;
}

std::string_view syntax_error_text(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::EofWhileParsingList:
      return "EOF while parsing a list";
    case ErrorKind::EofWhileParsingObject:
      return "EOF while parsing an object";
    case ErrorKind::EofWhileParsingString:
      return "EOF while parsing a string";
    case ErrorKind::EofWhileParsingValue:
      return "EOF while parsing a value";
    case ErrorKind::ExpectedColon:
      return "expected `:`";
    case ErrorKind::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case ErrorKind::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case ErrorKind::ExpectedIdent:
      return "expected ident";
    case ErrorKind::ExpectedValue:
      return "expected value";
    case ErrorKind::InvalidEscape:
      return "invalid escape";
    case ErrorKind::InvalidNumber:
      return "invalid number";
    case ErrorKind::NumberOutOfRange:
      return "number out of range";
    case ErrorKind::InvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case ErrorKind::ControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorKind::KeyMustBeAString:
      return "key must be a string";
    case ErrorKind::TrailingComma:
      return "trailing comma";
    case ErrorKind::TrailingCharacters:
      return "trailing characters";
    case ErrorKind::RecursionLimitExceeded:
      return "recursion limit exceeded";
    // Kinds worded from their arguments have no fixed text. A syntax kind added without a case
    // also lands here and gets an empty message, with no compiler warning.
    default:
      return {};
  }
}

Position position_at(std::string_view text, std::size_t offset) noexcept {
  // An offset past the end counts as the end, which keeps the scan below inside the text.
  if (offset > text.size()) offset = text.size();
  Position position;
  position.offset = offset;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++position.line;
      line_start = i + 1;
    }
  }
  position.column = offset - line_start;
  return position;
}

std::string Error::text() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

void Error::place(std::string_view text, std::size_t offset) {
  // Testing first also spares the scan from the start of the text when an error already placed is
  // passed outwards.
  if (!position_) position_ = position_at(text, offset);
}

Error syntax_error(ErrorKind kind) { return Error(kind, std::string(syntax_error_text(kind))); }

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(ErrorKind::InvalidType,
               fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(ErrorKind::InvalidValue,
               fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  // A list bounded at 2 that meets a third element yields "invalid length 3, expected shorter
  // array".
  return Error(ErrorKind::InvalidLength,
               fmt::format("invalid length {}, expected {}", length, expected));
}

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::string_view* names, std::size_t count) {
  // Callers must deal with a count of zero themselves; here it would give "one of " with no names
  // after it.
  if (count == 1) return fmt::format("`{}`", names[0]);
  if (count == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

Error unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  if (count == 0) {
    return Error(ErrorKind::UnknownVariant,
                 fmt::format("unknown variant `{}`, there are no variants", name));
  }
  return Error(ErrorKind::UnknownVariant,
               fmt::format("unknown variant `{}`, expected {}", name, name_list(names, count)));
}

Error unknown_field(std::string_view name, const std::string_view* names, std::size_t count) {
  // Reached for a tagged record whose value carries no fields; `names` is not read, so it may be
  // null.
  if (count == 0) {
    return Error(ErrorKind::UnknownField,
                 fmt::format("unknown field `{}`, there are no fields", name));
  }
  return Error(ErrorKind::UnknownField,
               fmt::format("unknown field `{}`, expected {}", name, name_list(names, count)));
}

Error missing_field(std::string_view name) {
  return Error(ErrorKind::MissingField, fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
  return Error(ErrorKind::DuplicateField, fmt::format("duplicate field `{}`", name));
}

Error custom_error(std::string message) { return Error(ErrorKind::Custom, std::move(message)); }

Error write_error(std::string message) { return Error(ErrorKind::Write, std::move(message)); }

Error nested_error(const Error& inner) { return Error(ErrorKind::Custom, inner.text()); }

std::string struct_with_elements(std::string_view struct_text, std::size_t count) {
  // Only a count of exactly 1 is singular; zero reads "0 elements".
  return fmt::format("{} with {} element{}", struct_text, count, count == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

}  // namespace veltrane::json
