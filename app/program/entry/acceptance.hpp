// The command-line acceptance mode: every argument list that does not start
// the editor comes here whole. One row table holds every command the mode
// knows: the engine-side commands first ("--help" and the timed-MIDI area),
// then the areas. A row is matched by argument count and whole option
// text; its rate argument, if it has one, is parsed before its run is
// called. A row whose area is not part of this build answers that it is
// not available.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

namespace veltrane::engine {
class ErrorValue;
}

namespace veltrane::app {

inline constexpr std::string_view kAcceptanceUsageError =
    "expected --help, --acceptance-create or --acceptance-replay";

// Why a rate argument is not an unsigned 32-bit decimal number.
enum class RateParseError { Empty, InvalidDigit, TooLarge };

// An operating-system failure: its errno.
struct OsError {
  int code = 0;
};

// Why an acceptance run failed: one English message, an engine error value,
// a rate that did not parse or an operating-system error.
class AcceptanceError {
 public:
  AcceptanceError(std::string message) : error_(std::move(message)) {}
  AcceptanceError(const char* message) : error_(std::string(message)) {}
  AcceptanceError(const engine::ErrorValue& error);
  AcceptanceError(RateParseError error) : error_(error) {}
  AcceptanceError(OsError error) : error_(error) {}

  // The message of a text error, else null.
  const std::string* text() const noexcept { return std::get_if<std::string>(&error_); }
  const engine::ErrorValue* error_value() const noexcept;
  const RateParseError* rate_error() const noexcept { return std::get_if<RateParseError>(&error_); }
  const OsError* os_error() const noexcept { return std::get_if<OsError>(&error_); }

  // The form the program prints after "Error: ": a text quoted with the
  // engine text form's escapes, an error value's diagnostic text,
  // InvalidRate(Kind), or Os { code: N, kind: Name }.
  std::string debug_form() const;

 private:
  std::variant<std::string, std::shared_ptr<const engine::ErrorValue>, RateParseError, OsError>
      error_;
};

using AcceptanceResult = tl::expected<void, AcceptanceError>;

// The fixed name of an errno value's kind ("NotFound", "AlreadyExists", ...;
// "Other" for the rest).
std::string_view os_error_kind_name(int code) noexcept;

// Decimal digits with at most one leading "+"; leading zeros are fine.
tl::expected<std::uint32_t, RateParseError> parse_acceptance_rate(std::string_view text);

// What a row's run is given: the arguments after the option, as text and in
// order (the rate's text included), and the parsed rate for a row that has
// one.
struct AcceptanceCall {
  std::span<const std::string> further;
  std::optional<std::uint32_t> rate;
};
using AcceptanceRun = AcceptanceResult (*)(const AcceptanceCall& call);

struct AcceptanceRow {
  std::size_t count = 0;
  std::string_view option;
  // The rate's index in the whole argument list (the option is 0); 0 for a
  // row without a rate.
  std::size_t rate_position = 0;
  // Null while the area is not part of this build.
  AcceptanceRun run = nullptr;
  // A last argument that must be exactly this text, or empty.
  std::string_view literal_last = {};
};

// The engine-side rows, then the area rows.
std::span<const AcceptanceRow> acceptance_rows() noexcept;
// How many of the leading rows `run_engine_cli_command` owns.
inline constexpr std::size_t kEngineCommandRows = 3;

// The usage text in the five pieces it is written in.
std::span<const std::string_view> acceptance_usage_pieces() noexcept;
// Writes the pieces to standard output.
void write_acceptance_usage();

enum class EngineCommandOutcome { Handled, NotHandled };
// The engine-side commands: handled, failed with their error, or not one of
// them.
tl::expected<EngineCommandOutcome, AcceptanceError> run_engine_cli_command(
    const std::vector<std::string>& arguments);

AcceptanceResult run_acceptance_command(const std::vector<std::string>& arguments);

// "Error: ", the debug form and a line feed.
std::string acceptance_error_line(const AcceptanceError& error);

}  // namespace veltrane::app
