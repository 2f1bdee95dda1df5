// The general acceptance area on the program's own application without a
// window: what it refuses before anything is made, a folder that exists,
// the factory sounds behind the bank fixtures edited without their drivers,
// and the two waits that must see a new edit, not a stale status.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/acceptance/areas/general.hpp"
#include "app/acceptance/areas/headless_app.hpp"
#include "app/acceptance/areas/sources.hpp"
#include "app/acceptance/areas/topology.hpp"
#include "app/program_state/authoring.hpp"
#include "core/json/value.hpp"
#include "engine/service/engine_service.hpp"
#include "platform/audio/null_device.hpp"
#include "tests/support/special_files.hpp"
#include "tests/support/temporary_folder.hpp"

namespace veltrane::app {
namespace general_area_app_test {
namespace {

namespace fs = std::filesystem;

// A path as the error's debug form writes it: each backslash (Windows'
// separator) doubled.
std::string debug_path(const fs::path& path) {
  std::string out;
  for (char c : path.string()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

HeadlessApp null_output_app() {
  engine::EngineOutputChoice output;
  output.host = std::make_shared<audio::NullAudioHost>();
  return acceptance_headless_app_new(std::move(output));
}

class GeneralAreaAppTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt-general-XXXXXX").string();
    ASSERT_NE(veltrane::test::make_temporary_folder(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(GeneralAreaAppTest, ARefusedArgumentMakesNoFolder) {
  struct Case {
    std::string_view fixture;
    std::string_view quality;
    std::string_view error;
  };
  const Case cases[] = {
      {"init", "X3", "\"expected X1, X2 or X4\""},
      {"init", "x1", "\"expected X1, X2 or X4\""},
      {"init", "X1 ", "\"expected X1, X2 or X4\""},
      // The quality is checked before the fixture.
      {"nonesuch", "X8", "\"expected X1, X2 or X4\""},
      {"nonesuch", "X1", "\"unknown factory or fixture: nonesuch\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + std::string(c.quality));
    const fs::path folder = root_ / "refused";
    auto created = run_general_acceptance_create(folder, c.fixture, 8000, c.quality);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().debug_form(), c.error);
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(GeneralAreaAppTest, AnExistingFolderFailsAfterTheFixtureResolved) {
  const fs::path folder = root_ / "taken";
  fs::create_directory(folder);
  auto created = run_general_acceptance_create(folder, "init", 8000, "X1");
  ASSERT_FALSE(created);
  ASSERT_NE(created.error().os_error(), nullptr);
  EXPECT_EQ(created.error().debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\", path: \"" +
                debug_path(folder) + "\" }");
  EXPECT_TRUE(fs::is_empty(folder));
}

// Named by its factory id the bank is edited as any sound: no driver
// record, no baseline preview, the generic rule's parameter.
TEST_F(GeneralAreaAppTest, AFactoryIdSkipsTheDriverOfTheFixtureBuiltOnIt) {
  const fs::path folder = root_ / "bank";
  auto created = run_general_acceptance_create(folder, "sample-hold-bank", 8000, "X1");
  ASSERT_TRUE(created) << created.error().debug_form();
  EXPECT_FALSE(fs::exists(folder / "hold-authoring.json"));
  EXPECT_FALSE(fs::exists(folder / "baseline-preview.f32le"));
  EXPECT_FALSE(fs::exists(folder / "hold-last-control.json"));
  for (std::string_view file : {"baseline.kzpatch", "edited.kzpatch", "preview.f32le",
                                "preview.wav", "preview.kzproj", "create.json"}) {
    EXPECT_TRUE(fs::exists(folder / std::string(file))) << file;
  }
  const json::Value* edited = created->find("edited_parameter");
  ASSERT_NE(edited, nullptr);
  EXPECT_EQ(edited->find("id")->as_string(), "fine");
  EXPECT_EQ(edited->find("physical_value")->to_binary64(), 37.25);
  EXPECT_EQ(created->find("factory")->as_string(), "sample-hold-bank");
}

// The replay's digest tests run before anything is decoded: a record that is
// no object fails the first, a missing or non-text digest counts as
// different, and a folder already replayed is refused at its record.
TEST_F(GeneralAreaAppTest, TheReplayComparesTheRecordsDigestsFirst) {
  const fs::path made = root_ / "made";
  auto created = run_general_acceptance_create(made, "init", 8000, "X1");
  ASSERT_TRUE(created) << created.error().debug_form();
  const auto with_record = [&](std::string_view name, const std::string& text) {
    const fs::path copy = root_ / std::string(name);
    fs::copy(made, copy);
    fs::remove(copy / "create.json");
    std::ofstream(copy / "create.json") << text;
    return copy;
  };
  std::ifstream in(made / "create.json");
  const std::string record{std::istreambuf_iterator<char>(in), {}};
  const auto without = [&](std::string_view key) {
    std::string text = record;
    const std::size_t at = text.find("\"" + std::string(key) + "\"");
    text.replace(at, key.size() + 2, "\"unused\"");
    return text;
  };
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view error;
  };
  const Case cases[] = {
      {"array", "[1]", "\"patch hash differs\""},
      {"no-project", without("project_sha256"), "\"project hash differs\""},
      {"no-pcm", without("pcm_sha256"), "\"PCM hash differs\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path copy = with_record(c.name, c.text);
    auto replayed = acceptance_general_replay(copy);
    ASSERT_FALSE(replayed);
    EXPECT_EQ(replayed.error().debug_form(), c.error);
    EXPECT_FALSE(fs::exists(copy / "replay.json"));
  }
  auto replayed = acceptance_general_replay(made);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("pcm_sha256")->as_string(), created->find("pcm_sha256")->as_string());
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), 32000u);
  auto again = acceptance_general_replay(made);
  ASSERT_FALSE(again);
  // The refusal names the record that exists already.
  EXPECT_EQ(again.error().debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\", path: \"" +
                debug_path(made / "replay.json") + "\" }");
}

// A gesture that edited nothing leaves the previous step's status behind;
// only a moved revision proves a new edit.
TEST(GeneralAreaWaits, AStaleDesignValidatedStatusFailsWithItsText) {
  HeadlessApp app = null_output_app();
  const std::string stale(kDesignAppliedText);
  app.state->status_message = stale;
  const std::uint64_t revision = app.state->sound->revision;

  auto graph = expect_design_validated(app, revision);
  ASSERT_FALSE(graph);
  EXPECT_EQ(graph.error().debug_form(), "\"" + stale + "\"");
  auto source = wait_for_source_job(app, revision);
  ASSERT_FALSE(source);
  EXPECT_EQ(source.error().debug_form(), "\"" + stale + "\"");

  // The same text after the revision moved passes; another text does not.
  EXPECT_TRUE(expect_design_validated(app, revision - 1));
  app.state->status_message = "invalid modular patch: zero-delay feedback";
  auto refused = expect_design_validated(app, revision - 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().debug_form(), "\"invalid modular patch: zero-delay feedback\"");
}

// A replay reads its artifacts only from inside the folder, never through a
// link (even one to the same bytes), and judges the record's arguments and
// claims as the create run would before it decodes anything.
TEST_F(GeneralAreaAppTest, TheReplayStaysInsideItsFolderAndJudgesTheRecordAsTheCreateDid) {
  const fs::path made = root_ / "made";
  auto created = run_general_acceptance_create(made, "init", 8000, "X1");
  ASSERT_TRUE(created) << created.error().debug_form();
  int copies = 0;
  const auto copy_of_made = [&] {
    const fs::path copy = root_ / ("copy" + std::to_string(++copies));
    fs::copy(made, copy);
    return copy;
  };

  // Where the system makes the test no link, the record is still judged;
  // the test then skips with the reason once it has been.
  std::string no_links;
  const bool links = veltrane::test::symbolic_links_supported(root_, &no_links);
  for (std::string_view artifact :
       {"create.json", "edited.kzpatch", "preview.kzproj", "preview.f32le"}) {
    if (!links) break;
    for (const bool absolute : {false, true}) {
      SCOPED_TRACE(std::string(artifact) + (absolute ? " absolute" : " relative"));
      const fs::path copy = copy_of_made();
      const fs::path outside = root_ / ("outside" + std::to_string(copies));
      fs::create_directory(outside);
      fs::rename(copy / std::string(artifact), outside / std::string(artifact));
      fs::create_symlink(absolute ? outside / std::string(artifact)
                                  : fs::path("..") / outside.filename() / std::string(artifact),
                         copy / std::string(artifact));
      auto replayed = acceptance_general_replay(copy);
      ASSERT_FALSE(replayed);
      EXPECT_EQ(replayed.error().debug_form(),
                "\"" + std::string(artifact) +
                    " is refused: the file is a symbolic link; artifacts are read only from "
                    "inside the folder\"");
      EXPECT_FALSE(fs::exists(copy / "replay.json"));
    }
  }

  std::ifstream in(made / "create.json");
  const std::string record{std::istreambuf_iterator<char>(in), {}};
  struct Case {
    std::string_view from;
    std::string_view to;
    std::string_view error;
  };
  const Case cases[] = {
      {"\"rate\": 8000", "\"rate\": 4294967295",
       "create.json field rate: scene sample rate must be 8..=384kHz"},
      {"\"rate\": 8000", "\"rate\": 7999",
       "create.json field rate: scene sample rate must be 8..=384kHz"},
      {"\"rate\": 8000", "\"rate\": \"8000\"",
       "create.json field rate: not an unsigned 32-bit number"},
      {"\"rate\": 8000", "\"rate\": 4294967296",
       "create.json field rate: not an unsigned 32-bit number"},
      // A rate the scene takes must still be the one the project was made at.
      {"\"rate\": 8000", "\"rate\": 44100",
       "create.json field rate: differs from the stored project's rate 8000"},
      {"\"factory\": \"init\"", "\"factory\": \"../../etc/passwd\"",
       "create.json field factory: unknown factory or fixture: ../../etc/passwd"},
      {"\"factory\": \"init\"", "\"factory\": null", "create.json field factory: not a text"},
      {"\"quality\": \"X1\"", "\"quality\": \"X999\"",
       "create.json field quality: expected X1, X2 or X4"},
      {"\"quality\": \"X1\"", "\"quality\": \"x1\"",
       "create.json field quality: expected X1, X2 or X4"},
      {"\"compiler_reload\": true", "\"compiler_reload\": false",
       "create.json field compiler_reload: not true"},
      {"\"actual_undo_redo\": true", "\"actual_undo_redo\": 1",
       "create.json field actual_undo_redo: not true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + std::string(c.to));
    const fs::path copy = copy_of_made();
    std::string text = record;
    const std::size_t at = text.find(c.from);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    fs::remove(copy / "create.json");
    std::ofstream(copy / "create.json") << text;
    auto replayed = acceptance_general_replay(copy);
    ASSERT_FALSE(replayed);
    const std::string* message = replayed.error().text();
    ASSERT_NE(message, nullptr) << replayed.error().debug_form();
    EXPECT_EQ(*message, c.error);
    EXPECT_FALSE(fs::exists(copy / "replay.json"));
  }
  if (!links) {
    GTEST_SKIP() << "the record was judged; the artifacts behind a link were not, as this "
                    "system makes the test no symbolic link: "
                 << no_links;
  }
}

TEST_F(GeneralAreaAppTest, AnExistingInputsFolderFailsTheSourcesDriverBeforeAnyImport) {
  HeadlessApp app = null_output_app();
  fs::create_directory(root_ / "inputs");
  const std::uint64_t revision = app.state->sound->revision;
  auto driven = drive_sources_fixture(app, root_, "source-wave");
  ASSERT_FALSE(driven);
  EXPECT_EQ(driven.error().debug_form(),
            "Os { code: 17, kind: AlreadyExists, message: \"File exists\", path: \"" +
                debug_path(root_ / "inputs") + "\" }");
  EXPECT_TRUE(fs::is_empty(root_ / "inputs"));
  EXPECT_EQ(app.state->sound->revision, revision);
}

}  // namespace
}  // namespace general_area_app_test
}  // namespace veltrane::app
