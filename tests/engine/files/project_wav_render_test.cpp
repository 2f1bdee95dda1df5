// Rendering a project into a float WAV file: every frame as the graph replay
// renders it, a given replay in place of the project's own, the refusals that
// create no file, a replay that never reaches its end, and failed writes that
// keep the old file.
#include "engine/files/project_wav_render.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "tests/engine/files/files_folder.hpp"
#include "tests/support/child_process.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane::engine {
namespace {

namespace stdfs = std::filesystem;
using namespace synth::replay_test;
using Bytes = std::vector<std::uint8_t>;

class ProjectWavRenderTest : public files_test::FilesFolderTest {
 protected:
  // Puts the three bytes "old" under the name, so a test can tell a file left alone from a
  // replaced one. The stream is a temporary and closes at the end of its statement, so the bytes
  // are written before the path is returned.
  stdfs::path old_file(const char* name) const {
    const stdfs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << "old";
    return path;
  }
};

std::uint32_t u32_at(const Bytes& bytes, std::size_t at) {
  // Little-endian: the bytes 0x80 0x25 0 0 give 0x2580, which is 9600. The top byte is made
  // unsigned before its shift, so a value with the high bit set does not pass through a negative
  // int. Four bytes must exist from `at` on, as nothing here checks the bounds.
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
         std::uint32_t{bytes[at + 3]} << 24;
}

// The file's samples as the two channels they interleave.
Render channels_of(const Bytes& bytes) {
  Render out;
  // Samples start at byte 68, and a frame is 8 bytes: the left float, then the right one. A tail
  // shorter than a frame is ignored, so callers check the file's size separately. The bits are
  // copied, not converted, which keeps the later comparison exact.
  for (std::size_t at = 68; at + 8 <= bytes.size(); at += 8) {
    out.left.push_back(std::bit_cast<float>(u32_at(bytes, at)));
    out.right.push_back(std::bit_cast<float>(u32_at(bytes, at + 4)));
  }
  return out;
}

// 9600 frames: nine full blocks and a last one of 384.
Render reference_render(const synth::PerformanceProject& project) {
  // Starts the replay directly instead of going through the file writer, so the expected frames do
  // not come from the code under test.
  synth::GraphReplay replay = start_or_fail(project);
  return render_offline(replay, 97);
}

TEST_F(ProjectWavRenderTest, EveryFrameOfTheTakeIsWrittenAsTheReplayRendersIt) {
  const ReplayScene s;
  const synth::PerformanceProject project = s.project(performance_take(), every_kind(s));
  // The target already exists, so the render has to replace it. The folder listing afterwards
  // shows that no second file stays behind.
  const stdfs::path path = old_file("take.wav");
  ASSERT_TRUE(render_project_to_float_wav_file(path, project)) << "render";
  EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});

  const Bytes bytes = contents(path);
  // For 9600 frames the samples take 76800 bytes and the file 76868. The size at byte 4 leaves out
  // the first 8 bytes and so reads 76860, while the one at byte 64 counts the samples alone.
  ASSERT_EQ(bytes.size(), 68u + 9600u * 8);
  EXPECT_EQ(u32_at(bytes, 4), 9600u * 8 + 60);
  EXPECT_EQ(u32_at(bytes, 24), kRate);
  EXPECT_EQ(u32_at(bytes, 64), 9600u * 8);
  const Render reference = reference_render(project);
  ASSERT_FALSE(reference.error.has_value());
  // Two silent renders would also match bit for bit, so the reference has to contain sound before
  // the comparison means anything.
  ASSERT_TRUE(audible(reference));
  EXPECT_TRUE(same_bits(channels_of(bytes), reference));
}

TEST_F(ProjectWavRenderTest, AGivenReplayTakesThePlaceOfTheProjectsOwnReplacements) {
  const ReplayScene s;
  const synth::PerformanceProject saved = s.project(performance_take(), every_kind(s));
  synth::PerformanceProject bare = saved;
  // Without a timeline of its own the project can get its replacements from the options alone. The
  // file must then equal a render of the saved project, which still has them.
  bare.timeline = nullptr;
  const stdfs::path path = folder_ / "replayed.wav";
  ProjectWavRenderOptions options;
  options.replay = saved.timeline;
  ASSERT_TRUE(render_project_to_float_wav_file(path, bare, options));
  EXPECT_TRUE(same_bits(channels_of(contents(path)), reference_render(saved)));

  // A replay the project cannot take is refused before anything is written.
  options.replay = std::make_shared<const synth::ReplacementTimeline>();
  const stdfs::path kept = old_file("kept.wav");
  auto refused = render_project_to_float_wav_file(kept, bare, options);
  ASSERT_FALSE(refused);
  // The same message serves a broken project and a replay that does not belong to it; here the
  // project is the one that rendered above, so the empty timeline is the cause.
  EXPECT_EQ(refused.error(), "performance project is invalid or its content binding differs");
  EXPECT_EQ(contents(kept), (Bytes{'o', 'l', 'd'}));
}

// Made by this build; any change to the render or the file's layout shows.
TEST_F(ProjectWavRenderTest, ATinyProjectGivesItsGoldenFile) {
  const ReplayScene s;
  const synth::PerformanceProject project = s.project(
      make_take({{0, note_on(0, 60)}, {300, note_on(1, 67)}, {900, note_off(0, 60)}}, 1500));
  const stdfs::path path = folder_ / "tiny.wav";
  ASSERT_TRUE(render_project_to_float_wav_file(path, project));
  const Bytes bytes = contents(path);
  // The length is checked before the digest, so a file of another size is reported as such and not
  // just as a different hash.
  ASSERT_EQ(bytes.size(), 68u + 1500u * 8);
  // The digest covers the header as well as the samples, so a change in either one fails here.
  EXPECT_EQ(digest::to_hex(digest::sha256(bytes)),
            "8df6cdeb5011790d1508bbce13d9bf2efca5a6abc40d68ef3b8c1d79268360a1");
}

TEST_F(ProjectWavRenderTest, AProjectTooLongForTheFileIsRefusedBeforeAnyFileExists) {
  const ReplayScene s;
  // At 8 bytes a frame this is 4294967168 bytes of samples, 128 short of what a 32-bit size can
  // count up to. The take holds a single note, so the length is what gets it refused.
  const synth::PerformanceProject project = s.project(make_take({{0, note_on(0, 60)}}, 536870896));
  const stdfs::path path = folder_ / "long.wav";
  auto refused = render_project_to_float_wav_file(path, project);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Performance exceeds the stereo float WAV size limit");
  EXPECT_TRUE(names().empty());

  // The same refusal with a file already in place: its bytes must survive, just as no file may
  // appear under a new name.
  const stdfs::path kept = old_file("kept.wav");
  EXPECT_FALSE(render_project_to_float_wav_file(kept, project));
  EXPECT_EQ(contents(kept), (Bytes{'o', 'l', 'd'}));
}

// A saved replacement beyond the take's end is never reached: at the end
// frame the replay would take blocks of no frames for ever.
TEST_F(ProjectWavRenderTest, AReplayWhoseReplacementsNeverFinishFailsInsteadOfHanging) {
  const ReplayScene s;
  // The replacement is first saved at frame 1000, inside the 2000 frames of the take, so the
  // project starts out as a proper one.
  const synth::PerformanceProject saved = s.project(
      make_take({{0, note_on(0, 60)}, {600, note_off(0, 60)}}, 2000), {{s.effects, 1000, 2}});
  // The project holds its timeline as const, so the entry is changed in a copy. Frame 2500 lies
  // 500 past the end of the take.
  synth::ReplacementTimeline timeline = *saved.timeline;
  timeline.entries[0].frame = 2500;
  synth::PerformanceProject stuck = saved;
  stuck.timeline = std::make_shared<const synth::ReplacementTimeline>(std::move(timeline));

  const stdfs::path path = old_file("stuck.wav");
  auto refused = render_project_to_float_wav_file(path, stuck);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "a saved graph replacement was refused; project replay cannot continue");
  // The render fails, but the old file is intact and has no temporary beside it.
  EXPECT_EQ(contents(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(names(), std::vector<std::string>{"stuck.wav"});
}

TEST_F(ProjectWavRenderTest, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  if (!test::child_processes_supported()) GTEST_SKIP() << "this system cannot fork a test process";
  const ReplayScene s;
  const synth::PerformanceProject project = s.project(performance_take(), every_kind(s));
  const stdfs::path path = old_file("take.wav");
  // The cap on file size holds for a whole process, so it is set in a child and cannot reach the
  // other tests. The child answers with a string because an expectation that failed inside it
  // would not be counted here.
  const test::ChildOutcome outcome = test::run_in_child([&] {
    // The take needs 76868 bytes, so a cap of 16384 lets the write begin and then fail part way.
    if (!test::cap_file_size(16384, test::PastTheCap::FailsAsOnAFullDisk)) {
      return std::string("setrlimit failed");
    }
    auto rendered = render_project_to_float_wav_file(path, project);
    return rendered ? std::string("rendered") : std::string("refused");
  });
  EXPECT_EQ(outcome.report, "refused");
  EXPECT_EQ(contents(path), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(names(), std::vector<std::string>{"take.wav"});
}

TEST_F(ProjectWavRenderTest, AScenesOutsideTheBudgetAreRefusedBeforeAnyFileExists) {
  const ReplayScene s;
  const synth::PerformanceProject project = s.project(performance_take());
  ProjectWavRenderOptions options;
  // A new budget with the ordinary limits, so space is not the problem: the project's scenes were
  // admitted to another pool, and the render must not take them into this one.
  options.budget = storage::new_synthesis_budget(storage::kSynthesisBudgetLimits);
  auto refused = render_project_to_float_wav_file(folder_ / "take.wav", project, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "compiled patch and document have not been admitted to this resource pool");
  EXPECT_TRUE(names().empty());
}

}  // namespace
}  // namespace veltrane::engine
