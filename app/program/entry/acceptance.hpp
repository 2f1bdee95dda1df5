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
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "app/acceptance/acceptance_error.hpp"

namespace veltrane::app {

inline constexpr std::string_view kAcceptanceUsageError =
    "expected --help, --acceptance-create or --acceptance-replay";

using acceptance::AcceptanceError;
using acceptance::AcceptanceResult;
using acceptance::OsError;
using acceptance::RateParseError;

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
