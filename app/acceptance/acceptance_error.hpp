// Why an acceptance run failed: one English message, an engine error value,
// a rate that did not parse or an operating-system error. The program
// prints its debug form after "Error: ".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

namespace veltrane::engine {
class ErrorValue;
}
namespace veltrane::json {
class Error;
}

namespace veltrane::acceptance {

// Why a rate argument is not an unsigned 32-bit decimal number.
enum class RateParseError { Empty, InvalidDigit, TooLarge };

// An operating-system failure: its errno and, where one was named, the
// path it concerns.
struct OsError {
  OsError() = default;
  OsError(int error_code, std::string named_path = {})
      : code(error_code), path(std::move(named_path)) {}
  int code = 0;
  std::string path;
};

class AcceptanceError {
 public:
  AcceptanceError(std::string message) : error_(std::move(message)) {}
  AcceptanceError(const char* message) : error_(std::string(message)) {}
  AcceptanceError(const engine::ErrorValue& error);
  // A JSON error, handed on as an error value with its diagnostic text.
  AcceptanceError(const json::Error& error);
  AcceptanceError(RateParseError error) : error_(error) {}
  AcceptanceError(OsError error) : error_(error) {}

  // The message of a text error, else null.
  const std::string* text() const noexcept { return std::get_if<std::string>(&error_); }
  const engine::ErrorValue* error_value() const noexcept;
  const RateParseError* rate_error() const noexcept { return std::get_if<RateParseError>(&error_); }
  const OsError* os_error() const noexcept { return std::get_if<OsError>(&error_); }

  // A text quoted with the engine text form's escapes, an error value's
  // diagnostic text, InvalidRate(Kind), or Os { code: N, kind: Name,
  // message: "system text" } with `, path: "..."` before the brace when the
  // failure names a path.
  std::string debug_form() const;

 private:
  std::variant<std::string, std::shared_ptr<const engine::ErrorValue>, RateParseError, OsError>
      error_;
};

using AcceptanceResult = tl::expected<void, AcceptanceError>;

// The fixed name of an errno value's kind ("NotFound", "AlreadyExists", ...;
// "Other" for the rest).
std::string_view os_error_kind_name(int code) noexcept;

}  // namespace veltrane::acceptance
