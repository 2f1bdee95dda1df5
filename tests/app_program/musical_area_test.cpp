/*
 * Tests the musical clock from its JSON text up to whole folders on disk. The tests without a
 * fixture check how a clock is written, how a recorded trace is compared and that a late clock
 * change is caught. The fixture then creates one folder at 8000 Hz, and its tests read that folder
 * or replay copies of it, intact or damaged. A replay leaves its own files behind and succeeds
 * once per folder, so a test that replays needs a copy.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/acceptance/areas/musical.hpp"
#include "app/acceptance/areas/musical_clock.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using acceptance::record_text;
using acceptance::RecordLayout;

// Reads in binary mode, so the bytes can be hashed or compared exactly. A file that cannot be
// opened gives an empty string, not an error.
std::string musical_contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void musical_overwrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Flips the lowest bit of one byte and keeps the file's length, so only a check of the content can
// notice: 0x61 becomes 0x60. The file must not be empty, as there would be no byte to change.
void flip_middle_byte(const fs::path& path) {
  std::string bytes = musical_contents(path);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
  musical_overwrite(path, bytes);
}

// Integers keep the exact bits where a printed decimal could round. 137.12500000000003 is the
// double right after 137.125, so its bits end in 473 and not 472. Minus zero has only the sign bit
// set, 2^63 = 9223372036854775808, and so stays distinct from plus zero.
TEST(MusicalClockJson, EachDoubleIsWrittenAsItsBitsAndAnAbsentOneAsNull) {
  struct Case {
    synth::MusicalTime clock;
    std::string text;
  };
  const Case cases[] = {
      {{-4.25, 137.12500000000003, true},
       R"({"playing":true,"quarter_bits":13839843129886244864,"tempo_bits":4639028673586921473})"},
      {{std::nullopt, 90.12500000000001, false},
       R"({"playing":false,"quarter_bits":null,"tempo_bits":4636042400005881857})"},
      {{-0.0, std::nullopt, true},
       R"({"playing":true,"quarter_bits":9223372036854775808,"tempo_bits":null})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(record_text(musical_clock_json(c.clock), RecordLayout::Compact), c.text);
  }
  // A note carries no clock, so its time is null while frame and order are still written.
  synth::RecordedCommand note{
      synth::engine_command::Note{0, synth::NoteCommand{synth::NoteCommand::NoteOff{60}}}, 17, 3};
  EXPECT_EQ(record_text(musical_command_json(note), RecordLayout::Compact),
            R"({"frame":17,"order":3,"time":null})");
}

// The closing trace check against a literal list: equal traces still fail
// over a silent render, and a NaN is not silence.
TEST(MusicalClockTrace, TheTraceMustMatchAndTheNativeRenderMustSound) {
  const synth::EngineCommand pause{synth::MusicalTime{std::nullopt, std::nullopt, false}};
  const synth::EngineCommand faster{synth::MusicalTime{std::nullopt, 137.12500000000003, true}};
  const std::vector<LiteralClockCommand> literal{{pause, 10, 0}, {faster, 12, 1}};
  const std::vector<synth::RecordedCommand> same{{pause, 10, 0}, {faster, 12, 1}};
  const std::vector<synth::RecordedCommand> late{{pause, 11, 0}, {faster, 12, 1}};
  // The tempo here is one representable step below the literal one, which shows that it is
  // compared without a tolerance.
  const std::vector<synth::RecordedCommand> neighbour{
      {pause, 10, 0},
      {synth::EngineCommand{synth::MusicalTime{std::nullopt, 137.125, true}}, 12, 1}};
  const std::vector<synth::RecordedCommand> shorter{{pause, 10, 0}};
  const std::vector<float> silent(64, 0.0f);
  // Sample 40 alone breaks the silence. It is tiny and negative, so a check against a loudness
  // threshold would miss it.
  std::vector<float> sounding = silent;
  sounding[40] = -1e-30f;
  std::vector<float> nan = silent;
  nan[3] = std::numeric_limits<float>::quiet_NaN();
  // Minus zero equals 0.0f in a float comparison although its bits differ, so this buffer counts
  // as silent.
  const std::vector<float> negative_zero(8, -0.0f);
  struct Case {
    const std::vector<synth::RecordedCommand>& recorded;
    const std::vector<float>& pcm;
    bool accepted;
  };
  const Case cases[] = {
      {same, sounding, true},       {same, nan, true},       {same, silent, false},
      {same, negative_zero, false}, {late, sounding, false}, {neighbour, sounding, false},
      {shorter, sounding, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto checked = check_clock_trace(cases[i].recorded, literal, cases[i].pcm);
    EXPECT_EQ(checked.has_value(), cases[i].accepted) << "case " << i;
    if (!checked) {
      EXPECT_EQ(checked.error(), kClockTraceText) << "case " << i;
    }
  }
}

// The native path hearing a clock change one frame after the literal list
// does: the first block after it already differs.
TEST(MusicalClockFixture, AClockChangeDeliveredOneFrameLateFailsTheBlockComparison) {
  // Expecting kClockPcmText and not kClockTraceText pins the failure to the samples, not to the
  // trace check.
  auto run = musical_clock_fixture(8000, 0, MusicalClockOptions{1});
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), kClockPcmText);
}

// One created folder shared by the tests that only read or replay copies.
class MusicalAreaTest : public testing::Test {
 protected:
  // The folder's name is written into the pattern's own buffer, so root_ is taken from it after
  // the call. A failed assertion returns early and leaves created_ null.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "vt-musical-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
    auto created = acceptance_musical_create(root_ / "made", 8000, "X1");
    ASSERT_TRUE(created) << created.error().debug_form();
    created_ = new json::Value(std::move(*created));
  }
  static void TearDownTestSuite() {
    delete created_;
    created_ = nullptr;
    fs::remove_all(root_);
  }

  // Copies only the files directly in the folder, as fs::copy without options does not descend
  // into subfolders. Each name can be used once per run, because a file already in the target
  // makes the copy throw.
  static fs::path copy_of_created(std::string_view name) {
    const fs::path copy = root_ / std::string(name);
    fs::copy(root_ / "made", copy);
    return copy;
  }

  static fs::path root_;
  static json::Value* created_;
};

fs::path MusicalAreaTest::root_;
json::Value* MusicalAreaTest::created_ = nullptr;

// The script's frames at 8000 Hz: Z at 0; the tempo after rate / 4; the
// pause 257 later; the seek after 511 + 127 held frames; resume 127 later;
// the tempo again after rate / 3 + 17; zero 511 later; Z up after 2 x rate;
// the last pause after rate / 3.
TEST_F(MusicalAreaTest, TheRecordListsTheClockCommandsWhereTheScriptPutThem) {
  ASSERT_NE(created_, nullptr);
  const json::Value& record = *created_;
  const fs::path folder = root_ / "made";
  EXPECT_EQ(musical_contents(folder / "create.json"), record_text(record, RecordLayout::Pretty));
  EXPECT_EQ(record.find("frames")->as_unsigned(), 24882u);
  // Nine commands have the orders 0 to 8. Orders 0 and 7 are Z going down and up, so the list of
  // clock commands below has seven entries.
  EXPECT_EQ(record.find("commands")->as_unsigned(), 9u);
  EXPECT_EQ(
      record_text(*record.find("initial"), RecordLayout::Compact),
      R"({"playing":true,"quarter_bits":13839843129886244864,"tempo_bits":4639028673586921473})");
  const json::Value* final_clock = record.find("final");
  ASSERT_NE(final_clock, nullptr);
  EXPECT_FALSE(final_clock->find("playing")->as_bool());
  EXPECT_EQ(final_clock->find("tempo_bits")->as_unsigned(), 4639028673586921473u);
  // The sums are 8000 / 4 = 2000, then 2257, 2895 and 3022. 8000 / 3 is cut to 2666, so the next
  // is 3022 + 2666 + 17 = 5705, then 6216. Z goes up 16000 later at 22216, and 2666 more gives
  // 24882, the same number as the record's frames.
  const struct {
    std::uint64_t frame;
    std::uint64_t order;
  } expected[] = {{2000, 1}, {2257, 2}, {2895, 3}, {3022, 4}, {5705, 5}, {6216, 6}, {24882, 8}};
  const json::Value* commands = record.find("musical_commands");
  ASSERT_NE(commands, nullptr);
  ASSERT_EQ(commands->items().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const json::Value& command = commands->items()[i];
    EXPECT_EQ(command.find("frame")->as_unsigned(), expected[i].frame) << i;
    EXPECT_EQ(command.find("order")->as_unsigned(), expected[i].order) << i;
  }
  // std::pair turns the literals into const char*, which gives names of different lengths one
  // common type in the list.
  for (const auto& [file, key] : {std::pair{"performance.f32le", "pcm_sha256"},
                                  std::pair{"reference.f32le", "reference_sha256"},
                                  std::pair{"performance.kzproj", "project_sha256"},
                                  std::pair{"performance.wav", "wav_sha256"}}) {
    EXPECT_EQ(acceptance::sha256_hex(musical_contents(folder / file)),
              record.find(key)->as_string())
        << file;
  }
  EXPECT_EQ(musical_contents(folder / "performance.f32le"),
            musical_contents(folder / "reference.f32le"));
}

TEST_F(MusicalAreaTest, AReplayProvesTheFolderOnce) {
  const fs::path folder = copy_of_created("replayed");
  auto replayed = acceptance_musical_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), 24882u);
  EXPECT_EQ(musical_contents(folder / "replayed.wav"),
            musical_contents(folder / "performance.wav"));
  EXPECT_EQ(musical_contents(folder / "replay.json"), record_text(*replayed, RecordLayout::Pretty));
  // The folder now holds the first run's replayed.wav and replay.json, and the second replay fails
  // with an operating system error, not with one of the area's texts.
  auto again = acceptance_musical_replay(folder);
  ASSERT_FALSE(again.has_value());
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
}

TEST_F(MusicalAreaTest, AQualityOtherThanTheThreeIsRefusedBeforeAnyFolder) {
  int n = 0;
  // These are near misses in case, number, emptiness and a trailing space, so the text has to
  // match exactly. Each gets its own folder name, refused-1 to refused-5.
  for (const std::string_view quality : {"x1", "X3", "X10", "", "X1 "}) {
    const fs::path folder = root_ / ("refused-" + std::to_string(++n));
    auto created = acceptance_musical_create(folder, 8000, quality);
    ASSERT_FALSE(created.has_value()) << quality;
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_EQ(*created.error().text(), kMusicalInvalidQualityText);
    EXPECT_FALSE(fs::exists(folder)) << quality;
  }
}

TEST_F(MusicalAreaTest, DamagedFoldersAreRefusedWithTheirMessage) {
  const std::string record = musical_contents(root_ / "made" / "create.json");
  std::string numbered = record;
  const std::string digest(created_->find("pcm_sha256")->as_string());
  // Swaps the quoted digest for the bare number 12; the + 2 covers the quotes. The reference file
  // has the same bytes and so the same digest, and find takes whichever key is written first. If
  // the digest were absent, replace would throw std::out_of_range.
  numbered.replace(numbered.find("\"" + digest + "\""), digest.size() + 2, "12");
  struct Case {
    std::string name;
    std::string file;
    std::optional<std::string> bytes;  // none: one byte flipped
    std::string_view message;
  };
  const Case cases[] = {
      {"array", "create.json", std::string("[]"), kMusicalArtifactDiffersText},
      {"number", "create.json", numbered, kMusicalArtifactDiffersText},
      {"reference", "reference.f32le", std::nullopt, kMusicalArtifactDiffersText},
      {"wav", "performance.wav", std::nullopt, kMusicalWavDiffersText},
  };
  for (const Case& c : cases) {
    const fs::path folder = copy_of_created("damaged-" + c.name);
    if (c.bytes) {
      musical_overwrite(folder / c.file, *c.bytes);
    } else {
      flip_middle_byte(folder / c.file);
    }
    auto replayed = acceptance_musical_replay(folder);
    ASSERT_FALSE(replayed.has_value()) << c.name;
    ASSERT_NE(replayed.error().text(), nullptr) << c.name;
    EXPECT_EQ(*replayed.error().text(), c.message) << c.name;
    EXPECT_FALSE(fs::exists(folder / "replay.json")) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::app
