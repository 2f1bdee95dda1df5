/*
 * Runs the timed MIDI acceptance area end to end: a create run writes a folder of audio, project
 * and JSON records, and a replay run proves that folder again. One create run is made for the
 * whole suite, and its folder and returned record are shared by the tests. Tests that replay or
 * damage a folder work on a copy, so the shared one stays as it was created. The remaining tests
 * cover calls that must fail without making a folder or changing an existing one.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/acceptance/areas/timed_midi.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/json/reader.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using acceptance::record_text;
using acceptance::RecordLayout;

// Reads in binary so that digests and sizes are taken over the exact bytes. A file that cannot be
// opened reads as an empty string.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces the whole file. The stream is closed on return, so a replay started afterwards sees the
// new bytes.
void overwrite(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One created folder shared by the tests that only read or replay copies.
class TimedMidiAreaTest : public testing::Test {
 protected:
  // Runs once, before the first test of the suite. created_ is set last and stays null when the
  // create run fails, which is why the first test checks it.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "vt-timed-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
    auto created = midi_timed_acceptance_create(root_ / "made", 48000, "X1");
    ASSERT_TRUE(created) << created.error().debug_form();
    // Held by pointer because the value exists only after the create run; TearDownTestSuite owns
    // the delete.
    created_ = new json::Value(std::move(*created));
  }
  static void TearDownTestSuite() {
    delete created_;
    created_ = nullptr;
    fs::remove_all(root_);
  }

  // A fresh copy of the created folder to replay or tamper with.
  static fs::path copy_of_created(std::string_view name) {
    // The name must be new within the suite: fs::copy throws when a file of the same name is
    // already in the target. Without the recursive option it copies the folder's files but not its
    // subfolders.
    const fs::path copy = root_ / std::string(name);
    fs::copy(root_ / "made", copy);
    return copy;
  }

  static fs::path root_;
  static json::Value* created_;
};

fs::path TimedMidiAreaTest::root_;
json::Value* TimedMidiAreaTest::created_ = nullptr;

TEST_F(TimedMidiAreaTest, CreateWritesTheFolderAndARecordOfItsDigests) {
  ASSERT_NE(created_, nullptr);
  const fs::path folder = root_ / "made";
  const json::Value& record = *created_;
  EXPECT_EQ(record.find("delay_ns")->as_unsigned(), 34000000u);
  // At 48000 Hz, 1776 frames are 37 ms and the full 9168 frames are 191 ms.
  EXPECT_EQ(record.find("cutoff_frame")->as_unsigned(), 1776u);
  EXPECT_EQ(record.find("frames")->as_unsigned(), 9168u);
  EXPECT_EQ(record.find("submitted_midi")->as_unsigned(), 8u);
  EXPECT_EQ(record.find("commands")->as_unsigned(), 13u);
  EXPECT_EQ(record.find("quality")->as_string(), "X1");
  // The returned record and the stored one must agree byte for byte, layout included.
  EXPECT_EQ(contents(folder / "create.json"), record_text(record, RecordLayout::Pretty));
  for (const auto& [file, key] : {std::pair{"performance.f32le", "pcm_sha256"},
                                  std::pair{"reference.f32le", "reference_sha256"},
                                  std::pair{"performance.kzproj", "project_sha256"}}) {
    EXPECT_EQ(acceptance::sha256_hex(contents(folder / file)), record.find(key)->as_string())
        << file;
  }
  // Eight bytes per frame hold two 32-bit samples, giving 73344 bytes here. The WAV carries the
  // same number of frames plus its headers, hence the strict greater-than below.
  EXPECT_EQ(fs::file_size(folder / "performance.f32le"), 8u * 9168);
  EXPECT_GT(fs::file_size(folder / "performance.wav"), 8u * 9168);

  auto mapping = json::parse_value(contents(folder / "mapping.json"));
  ASSERT_TRUE(mapping);
  ASSERT_EQ(mapping->items().size(), 8u);
  std::size_t cancelled = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const json::Value& entry = mapping->items()[i];
    // The first five messages count from frame 0 and the last three from the cutoff frame, so the
    // order of the entries matters.
    EXPECT_EQ(entry.find("origin_frame")->as_unsigned(), i < 5 ? 0u : 1776u) << i;
    if (entry.find("cancelled")->as_bool()) {
      ++cancelled;
      // A cancelled message keeps its entry but has no frame at which it was applied. Written as
      // an unsigned 64-bit pattern, the negative time checked further down would read
      // 18446744073708552916.
      EXPECT_EQ(entry.find("applied_frame")->type(), json::Value::Type::Null);
    }
  }
  EXPECT_EQ(cancelled, 1u);
  // Written signed, not as its 64-bit pattern.
  EXPECT_NE(contents(folder / "mapping.json").find("\"device_microseconds\": -998700"),
            std::string::npos);
  auto commands = json::parse_value(contents(folder / "commands.json"));
  ASSERT_TRUE(commands);
  EXPECT_EQ(commands->items().size(), 13u);
}

TEST_F(TimedMidiAreaTest, AReplayProvesTheFolderOnceAndOnlyOnce) {
  const fs::path folder = copy_of_created("replayed");
  auto replayed = midi_timed_acceptance_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(record_text(*replayed, RecordLayout::Compact),
            "{\"exact_direct_engine_reference\":true,\"exact_pcm\":true,"
            "\"exact_project_bytes\":true,\"frames\":9168,\"pcm_sha256\":\"" +
                std::string(created_->find("pcm_sha256")->as_string()) + "\"}");
  // Besides its record, a replay leaves its own rendering in the folder.
  EXPECT_TRUE(fs::exists(folder / "replayed.wav"));
  const std::string first = contents(folder / "replay.json");

  auto again = midi_timed_acceptance_replay(folder);
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  // The record is what blocks a second replay: creating it fails with EEXIST, and the first record
  // keeps its bytes.
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
  EXPECT_EQ(contents(folder / "replay.json"), first);

  // Without its record the folder replays again.
  fs::remove(folder / "replay.json");
  // replayed.wav is still in the folder at this point, so a leftover rendering does not stand in
  // the way.
  EXPECT_TRUE(midi_timed_acceptance_replay(folder));
}

TEST_F(TimedMidiAreaTest, ASecondCreateFailsAtTheFolderAndKeepsTheFirst) {
  const std::string before = contents(root_ / "made" / "create.json");
  // This targets the shared folder itself, so it must fail before writing; the other tests depend
  // on the contents.
  auto again = midi_timed_acceptance_create(root_ / "made", 48000, "X1");
  ASSERT_FALSE(again);
  ASSERT_NE(again.error().os_error(), nullptr);
  EXPECT_EQ(again.error().os_error()->code, EEXIST);
  EXPECT_EQ(contents(root_ / "made" / "create.json"), before);
}

TEST_F(TimedMidiAreaTest, RefusedArgumentsCreateNoFolder) {
  const struct {
    std::uint32_t rate;
    std::string_view quality;
    std::string text;
  } cases[] = {
      {48000, "x1", "Invalid quality"},
      {48000, "X3", "Invalid quality"},
      {48000, "X1 ", "Invalid quality"},
      {0, "X1", "MIDI output rate must be positive"},
  };
  for (const auto& c : cases) {
    // The cases share one path. A folder left by one refusal would show up in the check at the end
    // of its own round.
    const fs::path folder = root_ / "refused";
    auto created = midi_timed_acceptance_create(folder, c.rate, c.quality);
    ASSERT_FALSE(created) << c.quality;
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_EQ(*created.error().text(), c.text);
    EXPECT_FALSE(fs::exists(folder));
  }
}

// Each damage leaves the folder unproven; none writes "replay.json".
TEST_F(TimedMidiAreaTest, DamagedFoldersAreRefused) {
  const std::string created_text = contents(root_ / "made" / "create.json");
  const std::string pcm_digest(created_->find("pcm_sha256")->as_string());
  std::string upper = pcm_digest;
  // std::toupper needs a value in the range of unsigned char, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Changes the first match in a copy of the record. If the text is not found,
  // std::string::replace throws std::out_of_range, so a case cannot run on an undamaged record by
  // mistake.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = created_text;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string reference = contents(root_ / "made" / "reference.f32le");
  // Byte 100 is the lowest byte of the little-endian float at index 25, so flipping its last bit
  // is the smallest change that sample can take.
  reference[100] = static_cast<char>(reference[100] ^ 1);
  const struct {
    const char* name;
    std::string file;
    std::string bytes;
    std::string create_json;
  } cases[] = {
      {"digest in upper case", "", "", replace(pcm_digest, upper)},
      {"digest as a number", "", "", replace("\"" + pcm_digest + "\"", "7")},
      {"digest missing", "", "", replace("\"pcm_sha256\"", "\"pcm_sha257\"")},
      {"record no object", "", "", "[" + created_text + "]"},
      {"reference edited, its digest too", "reference.f32le", reference,
       replace(std::string(created_->find("reference_sha256")->as_string()),
               acceptance::sha256_hex(reference))},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter gives each case its own folder, damaged0 to damaged4, as copying over an earlier
    // one would throw.
    const fs::path folder = copy_of_created("damaged" + std::to_string(n++));
    if (!c.file.empty()) overwrite(folder / c.file, c.bytes);
    overwrite(folder / "create.json", c.create_json);
    auto replayed = midi_timed_acceptance_replay(folder);
    ASSERT_FALSE(replayed);
    ASSERT_NE(replayed.error().text(), nullptr);
    EXPECT_EQ(*replayed.error().text(), kTimedArtifactDiffersText);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
  }
}

}  // namespace
}  // namespace veltrane::app
