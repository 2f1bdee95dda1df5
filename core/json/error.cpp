#include "core/json/error.hpp"

#include <fmt/format.h>

namespace veltrane::json {

ErrorCategory error_category(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::kEofWhileParsingList:
    case ErrorKind::kEofWhileParsingObject:
    case ErrorKind::kEofWhileParsingString:
    case ErrorKind::kEofWhileParsingValue:
      return ErrorCategory::kEof;
    case ErrorKind::kExpectedColon:
    case ErrorKind::kExpectedListCommaOrEnd:
    case ErrorKind::kExpectedObjectCommaOrEnd:
    case ErrorKind::kExpectedIdent:
    case ErrorKind::kExpectedValue:
    case ErrorKind::kInvalidEscape:
    case ErrorKind::kInvalidNumber:
    case ErrorKind::kNumberOutOfRange:
    case ErrorKind::kInvalidUnicodeCodePoint:
    case ErrorKind::kControlCharacterInString:
    case ErrorKind::kKeyMustBeAString:
    case ErrorKind::kTrailingComma:
    case ErrorKind::kTrailingCharacters:
    case ErrorKind::kRecursionLimitExceeded:
      return ErrorCategory::kSyntax;
    case ErrorKind::kInvalidType:
    case ErrorKind::kInvalidValue:
    case ErrorKind::kInvalidLength:
    case ErrorKind::kUnknownVariant:
    case ErrorKind::kUnknownField:
    case ErrorKind::kMissingField:
    case ErrorKind::kDuplicateField:
    case ErrorKind::kCustom:
      return ErrorCategory::kData;
    case ErrorKind::kWrite:
      return ErrorCategory::kWrite;
  }
  return ErrorCategory::kData;
}

std::string_view syntax_error_text(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::kEofWhileParsingList:
      return "EOF while parsing a list";
    case ErrorKind::kEofWhileParsingObject:
      return "EOF while parsing an object";
    case ErrorKind::kEofWhileParsingString:
      return "EOF while parsing a string";
    case ErrorKind::kEofWhileParsingValue:
      return "EOF while parsing a value";
    case ErrorKind::kExpectedColon:
      return "expected `:`";
    case ErrorKind::kExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case ErrorKind::kExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case ErrorKind::kExpectedIdent:
      return "expected ident";
    case ErrorKind::kExpectedValue:
      return "expected value";
    case ErrorKind::kInvalidEscape:
      return "invalid escape";
    case ErrorKind::kInvalidNumber:
      return "invalid number";
    case ErrorKind::kNumberOutOfRange:
      return "number out of range";
    case ErrorKind::kInvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case ErrorKind::kControlCharacterInString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorKind::kKeyMustBeAString:
      return "key must be a string";
    case ErrorKind::kTrailingComma:
      return "trailing comma";
    case ErrorKind::kTrailingCharacters:
      return "trailing characters";
    case ErrorKind::kRecursionLimitExceeded:
      return "recursion limit exceeded";
    default:
      return {};
  }
}

Position position_at(std::string_view text, std::size_t offset) noexcept {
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
  if (!position_) position_ = position_at(text, offset);
}

Error syntax_error(ErrorKind kind) { return Error(kind, std::string(syntax_error_text(kind))); }

Error invalid_type(std::string_view found, std::string_view expected) {
  return Error(ErrorKind::kInvalidType,
               fmt::format("invalid type: {}, expected {}", found, expected));
}

Error invalid_value(std::string_view found, std::string_view expected) {
  return Error(ErrorKind::kInvalidValue,
               fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return Error(ErrorKind::kInvalidLength,
               fmt::format("invalid length {}, expected {}", length, expected));
}

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(const std::string_view* names, std::size_t count) {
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
    return Error(ErrorKind::kUnknownVariant,
                 fmt::format("unknown variant `{}`, there are no variants", name));
  }
  return Error(ErrorKind::kUnknownVariant,
               fmt::format("unknown variant `{}`, expected {}", name, name_list(names, count)));
}

Error unknown_field(std::string_view name, const std::string_view* names, std::size_t count) {
  if (count == 0) {
    return Error(ErrorKind::kUnknownField,
                 fmt::format("unknown field `{}`, there are no fields", name));
  }
  return Error(ErrorKind::kUnknownField,
               fmt::format("unknown field `{}`, expected {}", name, name_list(names, count)));
}

Error missing_field(std::string_view name) {
  return Error(ErrorKind::kMissingField, fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
  return Error(ErrorKind::kDuplicateField, fmt::format("duplicate field `{}`", name));
}

Error custom_error(std::string message) { return Error(ErrorKind::kCustom, std::move(message)); }

Error write_error(std::string message) { return Error(ErrorKind::kWrite, std::move(message)); }

Error nested_error(const Error& inner) { return Error(ErrorKind::kCustom, inner.text()); }

std::string struct_with_elements(std::string_view struct_text, std::size_t count) {
  return fmt::format("{} with {} element{}", struct_text, count, count == 1 ? "" : "s");
}

std::string elements_in_sequence(std::size_t count) {
  return fmt::format("{} element{} in sequence", count, count == 1 ? "" : "s");
}

}  // namespace veltrane::json
