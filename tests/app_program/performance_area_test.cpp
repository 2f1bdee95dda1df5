/*
 * Tests how the performance area refuses bad arguments and how it replays a stored folder. The
 * suite builds one folder by hand, and each replay works on a copy because it writes files into
 * the folder it proves. Damage is caught through the digests in the record or, where a digest was
 * altered to match, because the replay no longer gives the stored samples.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/acceptance/areas/performance.hpp"
#include "app/acceptance/fixture_files.hpp"
#include "app/acceptance/fixture_record.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "engine/fixtures/fixture_scene.hpp"
#include "tests/app_program/area_files.hpp"

namespace veltrane::app {
namespace {

namespace fs = std::filesystem;
using test::file_contents;
using test::new_temporary_folder;
using test::overwrite_file;

// A folder as the create run leaves it, made from the fixture scene alone:
// its project, its PCM and a record of their digests.
class PerformanceAreaTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new_temporary_folder("vt-performance");
    ASSERT_FALSE(root_.empty());
    const fs::path folder = root_ / "made";
    fs::create_directory(folder);
    auto scene = engine::run_fixture_scene(8000, 0, false);
    ASSERT_TRUE(scene) << scene.error();
    auto project = synth::encode_performance_project(scene->project);
    ASSERT_TRUE(project);
    overwrite_file(folder / "performance.kzproj", std::string(project->begin(), project->end()));
    const std::string pcm = acceptance::f32le_bytes(scene->pcm);
    overwrite_file(folder / "performance.f32le", pcm);
    // These two digests are the whole record, and the replay test below passes with them, so a
    // replay needs no other key.
    const json::Value record =
        acceptance::RecordBuilder()
            .text("pcm_sha256", acceptance::sha256_hex(pcm))
            .text("project_sha256",
                  acceptance::sha256_hex(std::string(project->begin(), project->end())))
            .build();
    overwrite_file(folder / "create.json",
                   acceptance::record_text(record, acceptance::RecordLayout::Pretty));
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  // Each name can be used once per run, because fs::copy without options throws when a file is
  // already in the target.
  static fs::path copy_of_made(std::string_view name) {
    const fs::path copy = root_ / std::string(name);
    fs::copy(root_ / "made", copy);
    return copy;
  }

  static fs::path root_;
};

fs::path PerformanceAreaTest::root_;

// The mode is checked before the quality, both as exact text, and neither
// refusal makes the folder.
TEST_F(PerformanceAreaTest, RefusedArgumentsCreateNoFolder) {
  const struct {
    std::string_view mode;
    std::string_view quality;
    std::string_view text;
  } cases[] = {
      {"Single", "X1", kPerformanceModeText},     {"mpe ", "X1", kPerformanceModeText},
      {"", "X1", kPerformanceModeText},           {"MPE", "X3", kPerformanceModeText},
      {"single", "X3", kPerformanceQualityText},  {"mpe", "x1", kPerformanceQualityText},
      {"single", "X1 ", kPerformanceQualityText},
  };
  // The cases can share one folder name because no refusal creates it. The row with MPE and X3 is
  // wrong twice and so shows which check comes first.
  for (const auto& c : cases) {
    const fs::path folder = root_ / "refused";
    auto created = acceptance_performance_create(folder, c.mode, 8000, c.quality);
    ASSERT_FALSE(created) << c.mode << " " << c.quality;
    ASSERT_NE(created.error().text(), nullptr);
    EXPECT_EQ(*created.error().text(), c.text) << c.mode << " " << c.quality;
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(PerformanceAreaTest, AReplayProvesTheStoredProjectAndPcm) {
  const fs::path folder = copy_of_made("replayed");
  auto replayed = acceptance_performance_replay(folder);
  ASSERT_TRUE(replayed) << replayed.error().debug_form();
  EXPECT_EQ(replayed->find("frames")->as_unsigned(), 7778u);
  EXPECT_TRUE(replayed->find("exact_pcm")->as_bool());
  EXPECT_TRUE(replayed->find("exact_project_bytes")->as_bool());
  EXPECT_EQ(file_contents(folder / "replay.json"),
            acceptance::record_text(*replayed, acceptance::RecordLayout::Pretty));
  // The made folder holds no WAV file, so this one must come from the replay.
  EXPECT_TRUE(fs::is_regular_file(folder / "replayed.wav"));
}

// Each damage leaves the folder unproven and writes no "replay.json".
TEST_F(PerformanceAreaTest, DamagedFoldersAreRefused) {
  const std::string record = file_contents(root_ / "made" / "create.json");
  // Each call edits a fresh copy of the record, so damages do not add up. The text has to be
  // present: if find came back empty-handed, replace would throw std::out_of_range.
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = record;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  std::string pcm = file_contents(root_ / "made" / "performance.f32le");
  // Taken before the flip below, since it has to match the digest in the record. The last case
  // puts the digest of the edited samples in its place, so the digest check passes and only the
  // replayed sound can show the difference.
  const std::string pcm_digest = acceptance::sha256_hex(pcm);
  pcm[pcm.size() / 2] = static_cast<char>(pcm[pcm.size() / 2] ^ 1);
  // An empty pcm means that the stored samples stay as they are. The renamed key and the number 7
  // both keep the JSON valid, so the refusal must come from the missing key or the wrong type and
  // not from a parse error.
  const struct {
    const char* name;
    std::string pcm;
    std::string create_json;
    std::string_view text;
  } cases[] = {
      {"project digest missing", "", replace("\"project_sha256\"", "\"project_sha255\""),
       kPerformanceArtifactText},
      {"record no object", "", "[]", kPerformanceArtifactText},
      {"digest as a number", "", replace("\"" + pcm_digest + "\"", "7"), kPerformanceArtifactText},
      {"PCM edited, its digest too", pcm, replace(pcm_digest, acceptance::sha256_hex(pcm)),
       kPerformanceReplayDiffersText},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = copy_of_made("damaged" + std::to_string(n++));
    if (!c.pcm.empty()) overwrite_file(folder / "performance.f32le", c.pcm);
    overwrite_file(folder / "create.json", c.create_json);
    auto replayed = acceptance_performance_replay(folder);
    ASSERT_FALSE(replayed);
    ASSERT_NE(replayed.error().text(), nullptr);
    EXPECT_EQ(*replayed.error().text(), c.text);
    EXPECT_FALSE(fs::exists(folder / "replay.json"));
  }
}

}  // namespace
}  // namespace veltrane::app
