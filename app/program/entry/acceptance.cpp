/*
 * Turns a whole argument list into one acceptance run and reports its outcome to the caller.
 * run_acceptance_command tries the leading engine rows of the table first and then the area rows;
 * find_row picks the row and run_row builds the AcceptanceCall that the row's function receives.
 * The run functions index the arguments without checking them, so they rely on the count and rate
 * position in their row. A finished area run yields a record, which print_record writes to
 * standard output, while errors travel back as values and are not printed here. No state is kept
 * between calls; the row table and the usage text are constants.
 */
#include "app/program/entry/acceptance.hpp"

#include <cstdio>
#include <string>

#include "app/acceptance/areas/automation.hpp"
#include "app/acceptance/areas/effects.hpp"
#include "app/acceptance/areas/general.hpp"
#include "app/acceptance/areas/library.hpp"
#include "app/acceptance/areas/midi.hpp"
#include "app/acceptance/areas/musical.hpp"
#include "app/acceptance/areas/performance.hpp"
#include "app/acceptance/areas/portable.hpp"
#include "app/acceptance/areas/precise_signals/precise_capture.hpp"
#include "app/acceptance/areas/replay_signals/replay_signals_area.hpp"
#include "app/acceptance/areas/signals/signals_area.hpp"
#include "app/acceptance/areas/timed_midi.hpp"
#include "app/acceptance/areas/variations.hpp"
#include "app/acceptance/fixture_record.hpp"

namespace veltrane::app {

std::string acceptance_error_line(const AcceptanceError& error) {
  return "Error: " + error.debug_form() + "\n";
}

// Only ASCII digits after the optional plus are accepted, so "-5", " 5" and "++5" all give
// InvalidDigit. "+048000" gives 48000, "4294967295" is the largest value that passes, and
// "4294967296" gives TooLarge. Zero passes here, so a lower bound is not part of this check.
tl::expected<std::uint32_t, RateParseError> parse_acceptance_rate(std::string_view text) {
  if (text.empty()) return tl::unexpected(RateParseError::Empty);
  if (text.front() == '+') text.remove_prefix(1);
  // A second emptiness test is needed because the plus has just been removed: a lone "+" is
  // InvalidDigit, while text that was empty from the start is Empty.
  if (text.empty()) return tl::unexpected(RateParseError::InvalidDigit);
  std::uint64_t value = 0;
  // Remembers the overflow instead of returning at once, so a bad character later in the text
  // still wins: "99999999999x" is InvalidDigit, not TooLarge.
  bool too_large = false;
  for (char c : text) {
    if (c < '0' || c > '9') return tl::unexpected(RateParseError::InvalidDigit);
    // Accumulation stops once the 32-bit limit is passed, which keeps the 64-bit value from
    // wrapping on long input. Before each step the value is at most 4294967295, so the step yields
    // at most 42949672959.
    if (!too_large) {
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
      too_large = value > 0xFFFFFFFFull;
    }
  }
  if (too_large) return tl::unexpected(RateParseError::TooLarge);
  return static_cast<std::uint32_t>(value);
}

namespace {

// Adjacent literals join into one piece and a comma ends it, so a missing or extra comma changes
// the number of pieces that acceptance_usage_pieces hands out. The text is not derived from the
// row table; a changed command has to be edited in both places.
constexpr std::string_view kUsagePieces[] = {
    "Precise runtime observation acceptance:\n"
    "  --acceptance-precise-signals-create <new-dir>\n"
    "  --acceptance-precise-signals-replay <dir>\n",
    "Musical clock acceptance:\n"
    "  --acceptance-musical-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-musical-replay <dir>\n",
    "Portable authoring acceptance:\n"
    "  --acceptance-portable-preset-create <new-dir> <preset-file> <rate>\n"
    "  --acceptance-portable-preset-replay <dir>\n",
    "Output effects acceptance:\n"
    "  --acceptance-effects-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-effects-replay <dir>\n",
    "Veltrane\n"
    "  --open <kzpatch> [--library <absolute-folder>] Open editor with an explicit library "
    "folder.\n"
    "  (no arguments) Open native editor; audio starts from the Start audio button.\n"
    "  --acceptance-create <new-dir> "
    "<factory-id|function64|additive64|spectral64|switch16|sequence32|trigger32|hold32|sync-sine|"
    "sync-saw|sync-pulse|sync-triangle> <rate> <X1|X2|X4>\n"
    "  --acceptance-replay <dir>\n"
    "  --acceptance-midi-create <new-dir> <mpe-dual|mpe-await|channel-6> <rate> <X1|X2|X4>\n"
    "  --acceptance-midi-replay <dir>\n"
    "  --acceptance-replay-signals-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-replay-signals-replay <dir>\n"
    "  --acceptance-signals-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-signals-replay <dir>\n"
    "  --acceptance-midi-timed-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-midi-timed-replay <dir>\n"
    "  --acceptance-performance-create <new-dir> <single|mpe> <rate> <X1|X2|X4>\n"
    "  --acceptance-performance-replay <dir>\n"
    "  --acceptance-automation-create <new-dir> <independent-reference-dir> [small]\n"
    "  --acceptance-automation-replay <dir>\n"
    "  --acceptance-variations-create <new-dir> "
    "<factory-id|function64|additive64|spectral64|switch16|sequence32|trigger32|hold32|sync-sine|"
    "sync-saw|sync-pulse|sync-triangle> <rate> <X1|X2|X4>\n"
    "  --acceptance-variations-replay <dir>\n",
};

// Takes the call it does not use so that its signature fits AcceptanceRun and "--help" can be an
// ordinary row.
AcceptanceResult print_usage(const AcceptanceCall&) {
  write_acceptance_usage();
  return {};
}

// A run's result: its record compact on one line of standard output.
AcceptanceResult print_record(tl::expected<json::Value, AcceptanceError> record) {
  // A failed run writes nothing to standard output; its error is moved out of the by-value
  // parameter and handed on.
  if (!record) return tl::unexpected(std::move(record.error()));
  const std::string line =
      acceptance::record_text(*record, acceptance::RecordLayout::Compact) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Flushes so that the record has left the stdio buffer before the run reports success.
  std::fflush(stdout);
  return {};
}

// The option is not part of further, so each index here is one less than in the whole argument
// list: the directory is further[0], the rate text is further[1] and the last argument is
// further[2]. The rate is taken from call.rate, which holds a value because this row has a nonzero
// rate position.
AcceptanceResult run_midi_timed_create(const AcceptanceCall& call) {
  return print_record(midi_timed_acceptance_create(call.further[0], *call.rate, call.further[2]));
}

// The row's count of 2 guarantees that further[0] exists; the other replay functions depend on the
// same count.
AcceptanceResult run_midi_timed_replay(const AcceptanceCall& call) {
  return print_record(midi_timed_acceptance_replay(call.further[0]));
}

// With five arguments the rate sits at index 3, so further[2] is its raw text and is skipped. For
// "--acceptance-create out sync-sine 48000 X2" the area gets "out", "sync-sine", 48000 and "X2".
AcceptanceResult run_general_create(const AcceptanceCall& call) {
  return print_record(
      run_general_acceptance_create(call.further[0], call.further[1], *call.rate, call.further[3]));
}

AcceptanceResult run_general_replay(const AcceptanceCall& call) {
  return print_record(acceptance_general_replay(call.further[0]));
}

AcceptanceResult run_musical_create(const AcceptanceCall& call) {
  return print_record(acceptance_musical_create(call.further[0], *call.rate, call.further[2]));
}

AcceptanceResult run_musical_replay(const AcceptanceCall& call) {
  return print_record(acceptance_musical_replay(call.further[0]));
}

AcceptanceResult run_effects_create(const AcceptanceCall& call) {
  return print_record(acceptance_effects_create(call.further[0], *call.rate, call.further[2]));
}

AcceptanceResult run_effects_replay(const AcceptanceCall& call) {
  return print_record(acceptance_effects_replay(call.further[0]));
}

AcceptanceResult run_signals_create(const AcceptanceCall& call) {
  return print_record(acceptance_signals_create(call.further[0], *call.rate, call.further[2]));
}

AcceptanceResult run_signals_replay(const AcceptanceCall& call) {
  return print_record(acceptance_signals_replay(call.further[0]));
}

AcceptanceResult run_replay_signals_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_replay_signals_create(call.further[0], *call.rate, call.further[2]));
}

AcceptanceResult run_replay_signals_replay(const AcceptanceCall& call) {
  return print_record(acceptance_replay_signals_replay(call.further[0]));
}

// Serves two rows. With three arguments in all, further has two entries and the flag is false;
// with four it has three and the flag is true. The text of the third entry needs no check here
// because the four-argument row matches only when it is "small".
AcceptanceResult run_automation_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_automation_create(call.further[0], call.further[1], call.further.size() == 3));
}

AcceptanceResult run_automation_replay(const AcceptanceCall& call) {
  return print_record(acceptance_automation_replay(call.further[0]));
}

AcceptanceResult run_midi_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_midi_create(call.further[0], call.further[1], *call.rate, call.further[3]));
}

AcceptanceResult run_midi_replay(const AcceptanceCall& call) {
  return print_record(acceptance_midi_replay(call.further[0]));
}

// The second and last arguments are passed on as plain text; neither the row nor this function
// checks them against the choices in the usage text.
AcceptanceResult run_performance_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_performance_create(call.further[0], call.further[1], *call.rate, call.further[3]));
}

AcceptanceResult run_performance_replay(const AcceptanceCall& call) {
  return print_record(acceptance_performance_replay(call.further[0]));
}

AcceptanceResult run_library_replay(const AcceptanceCall& call) {
  return print_record(acceptance_library_replay(call.further[0]));
}

AcceptanceResult run_library_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_library_create(call.further[0], call.further[1], *call.rate, call.further[3]));
}

// Its rate is the last argument, index 3 of four, so there is no further[3] to read here, unlike
// in the five-argument create functions.
AcceptanceResult run_portable_preset_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_portable_preset_create(call.further[0], call.further[1], *call.rate));
}

AcceptanceResult run_portable_preset_replay(const AcceptanceCall& call) {
  return print_record(acceptance_portable_preset_replay(call.further[0]));
}

AcceptanceResult run_variations_create(const AcceptanceCall& call) {
  return print_record(
      acceptance_variations_create(call.further[0], call.further[1], *call.rate, call.further[3]));
}

AcceptanceResult run_variations_replay(const AcceptanceCall& call) {
  return print_record(acceptance_variations_replay(call.further[0]));
}

// A create command without a rate: its row has rate position 0, so call.rate is empty and must not
// be dereferenced.
AcceptanceResult run_precise_signals_create(const AcceptanceCall& call) {
  return print_record(acceptance_precise_signals_create(call.further[0]));
}

AcceptanceResult run_precise_signals_replay(const AcceptanceCall& call) {
  return print_record(acceptance_precise_signals_replay(call.further[0]));
}

// Every option is compared as whole text; a count or option outside this
// table is the dispatcher's usage error.
constexpr AcceptanceRow kRows[] = {
    {1, "--help", 0, print_usage},
    {2, "--acceptance-midi-timed-replay", 0, run_midi_timed_replay},
    {4, "--acceptance-midi-timed-create", 2, run_midi_timed_create},

    {2, "--acceptance-replay", 0, run_general_replay},
    {2, "--acceptance-midi-replay", 0, run_midi_replay},
    {2, "--acceptance-musical-replay", 0, run_musical_replay},
    {2, "--acceptance-effects-replay", 0, run_effects_replay},
    {2, "--acceptance-library-replay", 0, run_library_replay},
    {2, "--acceptance-signals-replay", 0, run_signals_replay},
    {2, "--acceptance-variations-replay", 0, run_variations_replay},
    {2, "--acceptance-automation-replay", 0, run_automation_replay},
    {2, "--acceptance-performance-replay", 0, run_performance_replay},
    {2, "--acceptance-replay-signals-replay", 0, run_replay_signals_replay},
    {2, "--acceptance-portable-preset-replay", 0, run_portable_preset_replay},
    {2, "--acceptance-precise-signals-create", 0, run_precise_signals_create},
    {2, "--acceptance-precise-signals-replay", 0, run_precise_signals_replay},
    {3, "--acceptance-automation-create", 0, run_automation_create},
    {4, "--acceptance-musical-create", 2, run_musical_create},
    {4, "--acceptance-effects-create", 2, run_effects_create},
    {4, "--acceptance-signals-create", 2, run_signals_create},
    {4, "--acceptance-automation-create", 0, run_automation_create, "small"},
    {4, "--acceptance-replay-signals-create", 2, run_replay_signals_create},
    {4, "--acceptance-portable-preset-create", 3, run_portable_preset_create},
    {5, "--acceptance-create", 3, run_general_create},
    {5, "--acceptance-midi-create", 3, run_midi_create},
    {5, "--acceptance-library-create", 3, run_library_create},
    {5, "--acceptance-variations-create", 3, run_variations_create},
    {5, "--acceptance-performance-create", 3, run_performance_create},
};

// Returns the first matching row, or null when none fits. The result points into the given rows,
// so it stays valid as long as they do.
const AcceptanceRow* find_row(std::span<const AcceptanceRow> rows,
                              const std::vector<std::string>& arguments) {
  // Must come first, because front() and back() below are undefined on an empty vector.
  if (arguments.empty()) return nullptr;
  for (const AcceptanceRow& row : rows) {
    if (row.count != arguments.size() || row.option != arguments.front()) continue;
    // A wrong last argument makes the row not match at all, so "--acceptance-automation-create a b
    // big" ends as the general usage error and not as one about "big".
    if (!row.literal_last.empty() && arguments.back() != row.literal_last) continue;
    return &row;
  }
  return nullptr;
}

// Expects a row that find_row matched against these same arguments; that match makes the list
// nonempty and the rate index valid.
AcceptanceResult run_row(const AcceptanceRow& row, const std::vector<std::string>& arguments) {
  AcceptanceCall call;
  // A view, not a copy: the strings belong to the caller's vector and must outlive the run.
  call.further = std::span<const std::string>(arguments).subspan(1);
  // Index 0 is the option itself, so it can double as the mark for a row without a rate.
  if (row.rate_position != 0) {
    auto rate = parse_acceptance_rate(arguments[row.rate_position]);
    if (!rate) return tl::unexpected(AcceptanceError(rate.error()));
    call.rate = *rate;
  }
  // Tested after the rate, so a malformed rate is reported even for a row that has no run
  // function.
  if (row.run == nullptr) {
    return tl::unexpected(
        AcceptanceError(std::string(row.option) + " is not available in this build"));
  }
  return row.run(call);
}

}  // namespace

// The span refers to a constant array with static storage, so callers may keep it.
std::span<const AcceptanceRow> acceptance_rows() noexcept { return kRows; }

std::span<const std::string_view> acceptance_usage_pieces() noexcept { return kUsagePieces; }

// Pieces are written back to back with no separator, so each one has to end in its own line feed.
void write_acceptance_usage() {
  for (std::string_view piece : kUsagePieces) {
    std::fwrite(piece.data(), 1, piece.size(), stdout);
  }
  std::fflush(stdout);
}

tl::expected<EngineCommandOutcome, AcceptanceError> run_engine_cli_command(
    const std::vector<std::string>& arguments) {
  // Only the first kEngineCommandRows rows are searched. That constant and the order of the table
  // must change together, or a row ends up on the wrong side of the split.
  const AcceptanceRow* row =
      find_row(std::span<const AcceptanceRow>(kRows).first(kEngineCommandRows), arguments);
  // Not an error, so the caller can go on to other commands. This also covers an engine option
  // with the wrong argument count.
  if (row == nullptr) return EngineCommandOutcome::NotHandled;
  auto result = run_row(*row, arguments);
  if (!result) return tl::unexpected(std::move(result.error()));
  return EngineCommandOutcome::Handled;
}

AcceptanceResult run_acceptance_command(const std::vector<std::string>& arguments) {
  auto engine = run_engine_cli_command(arguments);
  // An engine command that matched and failed ends here with its own error; falling through would
  // replace it with the usage error.
  if (!engine) return tl::unexpected(std::move(engine.error()));
  if (*engine == EngineCommandOutcome::Handled) return {};
  // Searches the rows after the engine ones, so together the two searches cover the table once. An
  // empty argument list matches in neither and gets the usage error.
  const AcceptanceRow* row =
      find_row(std::span<const AcceptanceRow>(kRows).subspan(kEngineCommandRows), arguments);
  if (row == nullptr) return tl::unexpected(AcceptanceError(std::string(kAcceptanceUsageError)));
  return run_row(*row, arguments);
}

}  // namespace veltrane::app
