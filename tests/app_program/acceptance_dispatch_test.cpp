/*
 * Runs the program's entry with argument lists and checks the exit status and both output streams.
 * A list is first matched against a table of options, which fixes its length and sometimes its
 * last word; then a rate is parsed where the option has one, and only then does the run itself
 * start. A failure at any of these steps becomes an error value whose debug form is printed after
 * "Error: ". The remaining tests call the rate parser, the table and the error forms directly,
 * without the entry.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/program/entry/acceptance.hpp"
#include "app/program/entry/program_main.hpp"
#include "engine/text_form/error_text.hpp"

namespace veltrane::app {
namespace {

using Args = std::vector<std::string>;

// What one run left behind. Keeping the streams apart lets the tests require that a failure prints
// nothing to standard output.
struct ProgramRun {
  int status = 0;
  std::string out;
  std::string err;
};

// The program entry as the shell calls it, with both streams captured.
ProgramRun run_program(const Args& arguments) {
  ProgramRun run;
  // Both captures have to begin before the entry runs and be fetched after it. GoogleTest allows
  // one capture per stream at a time, so fetching them also makes the next run possible.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = program_main(arguments);
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

// Brackets each argument for failure messages, so an empty one stays visible: "--x" followed by an
// empty argument reads [--x][].
std::string shown(const Args& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]";
  return text;
}

// The whole help text written out by hand, not joined from the program's own pieces, so a change
// to any line or to the order of the sections shows up as a difference.
constexpr std::string_view kUsage =
    "Precise runtime observation acceptance:\n"
    "  --acceptance-precise-signals-create <new-dir>\n"
    "  --acceptance-precise-signals-replay <dir>\n"
    "Musical clock acceptance:\n"
    "  --acceptance-musical-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-musical-replay <dir>\n"
    "Portable authoring acceptance:\n"
    "  --acceptance-portable-preset-create <new-dir> <preset-file> <rate>\n"
    "  --acceptance-portable-preset-replay <dir>\n"
    "Output effects acceptance:\n"
    "  --acceptance-effects-create <new-dir> <rate> <X1|X2|X4>\n"
    "  --acceptance-effects-replay <dir>\n"
    "Veltrane\n"
    "  --open <kzpatch> [--library <absolute-folder>] Open editor with an explicit library "
    "folder.\n"
    "  (no arguments) Open native editor; audio starts from the Start audio button.\n"
    "  --acceptance-create <new-dir> "
    "<factory-id|function64|additive64|spectral64|switch16|sequence32|trigger32|hold32|"
    "sync-sine|sync-saw|sync-pulse|sync-triangle> <rate> <X1|X2|X4>\n"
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
    "<factory-id|function64|additive64|spectral64|switch16|sequence32|trigger32|hold32|"
    "sync-sine|sync-saw|sync-pulse|sync-triangle> <rate> <X1|X2|X4>\n"
    "  --acceptance-variations-replay <dir>\n";

TEST(AcceptanceDispatchTest, HelpPrintsTheUsageInFivePieces) {
  const ProgramRun run = run_program({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kUsage);
  EXPECT_EQ(run.err, "");

  // The same text as separate pieces, each beginning at a section heading. The order matters,
  // since the printed help runs through the sections in this order.
  std::span<const std::string_view> pieces = acceptance_usage_pieces();
  ASSERT_EQ(pieces.size(), 5u);
  EXPECT_TRUE(pieces[0].starts_with("Precise runtime observation acceptance:\n"));
  EXPECT_TRUE(pieces[1].starts_with("Musical clock acceptance:\n"));
  EXPECT_TRUE(pieces[2].starts_with("Portable authoring acceptance:\n"));
  EXPECT_TRUE(pieces[3].starts_with("Output effects acceptance:\n"));
  EXPECT_TRUE(pieces[4].starts_with("Veltrane\n"));
  // Options that the help must leave out, searched for by prefix so that one entry covers a whole
  // family.
  for (std::string_view hidden : {"--acceptance-library-", "--open-performance"}) {
    EXPECT_EQ(kUsage.find(hidden), std::string_view::npos) << hidden;
  }
}

TEST(AcceptanceDispatchTest, StatusAndErrorLineOfEachList) {
  // One shared line for an unknown option, a wrong number of arguments, wrong letter case and a
  // wrong closing word. The inner quotes belong to the output, because text errors are printed in
  // quoted form.
  const std::string usage =
      "Error: \"expected --help, --acceptance-create or --acceptance-replay\"\n";
  struct Case {
    Args arguments;
    std::string err;
  };
  // The order of the checks can be read from the rows: "48000" without a factor fails on the
  // length of the list, "007x" in a list of the right length fails on the rate, and a missing
  // parent folder shows only once both are in order.
  const Case cases[] = {
      {{"--help", "x"}, usage},
      {{"-x"}, usage},
      {{"--HELP"}, usage},
      {{"--acceptance-replay"}, usage},
      {{"--acceptance-replay", "a", "b"}, usage},
      {{"--acceptance-precise-signals-create", "dir", "48000", "X1"}, usage},
      {{"--acceptance-create", "dir", "function64", "48000"}, usage},
      {{"--acceptance-automation-create", "dir", "ref", "Small"}, usage},
      {{"--acceptance-automation-create", "dir", "ref", "small", "x"}, usage},
      {{"--acceptance-midi-timed-create", "dir", "48000"}, usage},
      {{"--acceptance-midi-timed-replay"}, usage},
      // Rates are parsed before the run is looked at.
      {{"--acceptance-midi-timed-create", "dir", "007x", "X1"},
       "Error: InvalidRate(InvalidDigit)\n"},
      {{"--acceptance-effects-create", "dir", "", "X1"}, "Error: InvalidRate(Empty)\n"},
      {{"--acceptance-create", "dir", "function64", "4294967296", "X1"},
       "Error: InvalidRate(TooLarge)\n"},
      {{"--acceptance-portable-preset-create", "dir", "preset", "-1"},
       "Error: InvalidRate(InvalidDigit)\n"},
      // The fourth argument of these rows is no rate.
      {{"--acceptance-automation-create", "dir", "ref", "small"},
       "Error: \"cannot read authoring.kzauto: No such file or directory\"\n"},
      {{"--acceptance-portable-preset-create", "missing-parent/dir", "x", "48000"},
       "Error: Os { code: 2, kind: NotFound, message: \"No such file or directory\", path: "
       "\"missing-parent/dir\" }\n"},
  };
  // Every listed failure ends with status 1, its message on the error stream and nothing on
  // standard output.
  for (const Case& c : cases) {
    const ProgramRun run = run_program(c.arguments);
    EXPECT_EQ(run.status, 1) << shown(c.arguments);
    EXPECT_EQ(run.err, c.err) << shown(c.arguments);
    EXPECT_EQ(run.out, "") << shown(c.arguments);
  }
}

TEST(AcceptanceDispatchTest, RateTexts) {
  struct Case {
    std::string_view text;
    tl::expected<std::uint32_t, RateParseError> expected;
  };
  // One leading plus sign and leading zeros are accepted, so "007" gives 7. The limit is that of
  // 32 bits: 4294967295 passes and 4294967296 is too large. A sign with nothing after it counts as
  // a bad digit; only the empty text is reported as empty.
  const Case cases[] = {
      {"48000", 48000u},
      {"+48000", 48000u},
      {"007", 7u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"", tl::unexpected(RateParseError::Empty)},
      {"+", tl::unexpected(RateParseError::InvalidDigit)},
      {"-", tl::unexpected(RateParseError::InvalidDigit)},
      {"-1", tl::unexpected(RateParseError::InvalidDigit)},
      {"++1", tl::unexpected(RateParseError::InvalidDigit)},
      {"48000Hz", tl::unexpected(RateParseError::InvalidDigit)},
      {" 48000", tl::unexpected(RateParseError::InvalidDigit)},
      {"4294967296", tl::unexpected(RateParseError::TooLarge)},
      {"99999999999999999999999", tl::unexpected(RateParseError::TooLarge)},
      // A bad digit anywhere wins over the size.
      {"99999999999x", tl::unexpected(RateParseError::InvalidDigit)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_acceptance_rate(c.text), c.expected) << "[" << c.text << "]";
  }
}

TEST(AcceptanceDispatchTest, EveryRowNotYetBuiltNamesItsOption) {
  for (const AcceptanceRow& row : acceptance_rows()) {
    // Only rows without a function to run are tried; the others would start real work. If every
    // row has one, the loop checks nothing.
    if (row.run != nullptr) continue;
    // Builds a list that the row accepts, so the refusal comes from the absent function and not
    // from the matching. The count includes the option itself: a count of 4 gives the option and
    // three times "1", a filler that also parses as a rate.
    Args arguments{std::string(row.option)};
    while (arguments.size() < row.count) arguments.push_back("1");
    // A row that demands a fixed closing word gets it in place of the last filler.
    if (!row.literal_last.empty()) arguments.back() = std::string(row.literal_last);
    auto result = run_acceptance_command(arguments);
    ASSERT_FALSE(result) << shown(arguments);
    // The text is held behind a pointer that may be null, so it is checked before the comparison
    // reads through it.
    ASSERT_NE(result.error().text(), nullptr) << shown(arguments);
    EXPECT_EQ(*result.error().text(), std::string(row.option) + " is not available in this build");
  }
  // The engine's rows come first and are whole: 28 rows in all.
  EXPECT_EQ(acceptance_rows().size(), 28u);
  // The position of these rows is part of what is checked, so a new row placed among them fails
  // here even if the total is adjusted.
  EXPECT_EQ(acceptance_rows()[0].option, "--help");
  EXPECT_EQ(acceptance_rows()[1].option, "--acceptance-midi-timed-replay");
  EXPECT_EQ(acceptance_rows()[2].option, "--acceptance-midi-timed-create");
}

TEST(AcceptanceDispatchTest, DebugFormsOfEachKind) {
  // Plain text is quoted, with quotation marks, backslashes, line breaks and tabs escaped.
  EXPECT_EQ(AcceptanceError("say \"hi\"\\\nnow\t").debug_form(), "\"say \\\"hi\\\"\\\\\\nnow\\t\"");
  // An engine error carries a message and a debug text; the debug text is used, and without added
  // quotes.
  EXPECT_EQ(AcceptanceError(engine::ErrorValue("Bad thing", "Bad { at: 3 }")).debug_form(),
            "Bad { at: 3 }");
  EXPECT_EQ(AcceptanceError(OsError{EEXIST}).debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }");
  EXPECT_EQ(AcceptanceError(OsError{ENOENT}).debug_form(),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
  // An error number without a kind of its own is shown as Other, still with its code and the
  // system's message.
  EXPECT_EQ(AcceptanceError(OsError{EMLINK}).debug_form(),
            "Os { code: 31, kind: Other, message: \"Too many links\" }");
  // The path a failure names is quoted with the same escapes.
  EXPECT_EQ(AcceptanceError(OsError{EEXIST, "run \"2\"/replay.json"}).debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\", path: "
            "\"run \\\"2\\\"/replay.json\" }");
  // The printed line is the debug form between "Error: " and a line break.
  EXPECT_EQ(acceptance_error_line(RateParseError::TooLarge), "Error: InvalidRate(TooLarge)\n");
}

}  // namespace
}  // namespace veltrane::app
