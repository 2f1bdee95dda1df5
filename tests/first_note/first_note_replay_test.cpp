// The first-note program rendering a saved performance project: its WAV file
// equals, byte for byte, the file written from the same project's offline
// render in this process, on any number of voice threads; sox reads it; a
// project whose replay is refused ends with the refusal's text. A take too
// long for the file is refused before anything is allocated, a long one is
// streamed to the file in the memory of one block, a FIFO or folder given as
// a project or effect document is refused without waiting, and a WAV file
// named through a link is written where the link points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/pcm/float_wav.hpp"
#include "core/pcm/float_wav_writer.hpp"
#include "tests/support/child_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/support/special_files.hpp"
#include "tests/support/temporary_folder.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace synth::replay_test;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// The memory a run may take: room for the program and its libraries, far
// less than a reservation sized by a long take.
constexpr std::uint64_t kRunMemory = std::uint64_t{1} << 30;
// Ends a run that waits for ever (a FIFO opened for reading, say); a
// refusal comes back at once, so only a hang ever meets it.
constexpr std::chrono::seconds kHangGuard{300};

// Runs the program with `args` (`arguments` names the program itself) to
// its end, under the hang guard and, when `bounded`, the memory cap (not
// under sanitizers, whose shadow memory alone exceeds it).
test::ChildProgramEnd run(std::vector<std::string> arguments, bool bounded = false) {
  test::ChildProgramStart start;
  start.arguments = std::move(arguments);
  start.hang_guard = kHangGuard;
#if !defined(VT_TEST_SANITIZED)
  if (bounded) start.memory_cap = kRunMemory;
#else
  (void)bounded;
#endif
  test::ChildProgramEnd end = test::run_child_program(start);
  EXPECT_TRUE(end.started) << start.arguments.front() << ": " << end.start_failure;
  return end;
}

// The first-note program with `args`.
test::ChildProgramEnd run_first_note(const std::vector<std::string>& args, bool bounded = false) {
  std::vector<std::string> all{VT_FIRST_NOTE};
  all.insert(all.end(), args.begin(), args.end());
  return run(std::move(all), bounded);
}

// Why a peak memory expectation was not checked.
constexpr const char* kNoPeak =
    "this system reported no peak memory of the ended program (wine reports 0); the program's "
    "output was checked, its memory was not";

// How a run ended, for a failed expectation.
std::string ending(const test::ChildProgramEnd& run) {
  return "status " + std::to_string(run.exit_status) + ", signal " + std::to_string(run.signal) +
         (run.hang_guard_ended ? ", ended by the hang guard" : "") + ": " + run.err;
}

// A project of one note on the base patch whose take ends at `end_frame`.
std::vector<std::uint8_t> one_note_project(std::uint64_t end_frame) {
  const ReplayScene s;
  return synth::encode_performance_project(
             s.project(make_take({{0, note_on(0, 60)}, {4800, note_off(0, 60)}}, end_frame)))
      .value();
}

class FirstNoteReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vt_first_note_replay_XXXXXX").string();
    ASSERT_NE(test::make_temporary_folder(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static test::ChildProgramEnd render_replay(const fs::path& project, const fs::path& wav,
                                             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--replay", project.string(), "--wav", wav.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_first_note(args);
  }

  fs::path folder_;
};

TEST_F(FirstNoteReplayTest, TheReplayedFileEqualsTheRenderOfItsProject) {
  const ReplayScene s;
  const synth::PerformanceProject project = s.project(performance_take(), every_kind(s));
  const fs::path project_path = folder_ / "performance.kzproj";
  write_bytes(project_path, synth::encode_performance_project(project).value());

  synth::GraphReplay replay = start_or_fail(project);
  const Render rendered = render_offline(replay, 9600);
  ASSERT_FALSE(rendered.error.has_value());
  pcm::PcmBuffer expected{pcm::Stereo{}, {}, kRate};
  for (std::size_t i = 0; i < rendered.left.size(); ++i) {
    expected.samples.push_back(rendered.left[i]);
    expected.samples.push_back(rendered.right[i]);
  }
  const fs::path expected_path = folder_ / "expected.wav";
  ASSERT_TRUE(pcm::write_float_wav(expected_path, expected).has_value());

  const std::string expected_bytes = read_text(expected_path);
  for (const std::vector<std::string>& workers : std::vector<std::vector<std::string>>{
           {}, {"--workers", "1"}, {"--workers", "4"}, {"--workers", "0"}}) {
    SCOPED_TRACE(workers.empty() ? "" : workers[1]);
    const fs::path wav = folder_ / "replayed.wav";
    const test::ChildProgramEnd replayed = render_replay(project_path, wav, workers);
    ASSERT_EQ(replayed.exit_status, 0) << ending(replayed);
    const std::string bytes = read_text(wav);
    EXPECT_EQ(bytes.size(), expected_bytes.size());
    const auto differ =
        std::mismatch(bytes.begin(), bytes.end(), expected_bytes.begin(), expected_bytes.end());
    EXPECT_TRUE(differ.first == bytes.end() && differ.second == expected_bytes.end())
        << "the replayed file differs from the offline render from byte "
        << (differ.first - bytes.begin()) << " of " << bytes.size();
  }

  const std::optional<std::string> soxi = test::find_program("soxi");
  if (!soxi) {
    GTEST_SKIP() << "soxi is not on PATH (scripts/setup installs sox); its reading is not checked";
  }
  const test::ChildProgramEnd samples = run({*soxi, "-s", (folder_ / "replayed.wav").string()});
  ASSERT_EQ(samples.exit_status, 0) << ending(samples);
  EXPECT_EQ(samples.out, "9600\n");
}

TEST_F(FirstNoteReplayTest, ARefusedReplayEndsWithItsTextAndWritesNothing) {
  // One old-tail slot: the second swap of track 1 is refused.
  const ReplayScene s(1);
  const synth::PerformanceProject project = s.project(make_take({{0, note_on(1, 64)}}, 4800),
                                                      {{s.sources, 1000, 1}, {s.sources, 1100, 1}});
  const fs::path project_path = folder_ / "refused.kzproj";
  write_bytes(project_path, synth::encode_performance_project(project).value());
  const fs::path wav = folder_ / "refused.wav";
  const test::ChildProgramEnd refused = render_replay(project_path, wav);
  EXPECT_EQ(refused.exit_status, 1) << ending(refused);
  EXPECT_NE(
      refused.err.find("a saved graph replacement was refused; project replay cannot continue"),
      std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(FirstNoteReplayTest, ReplayArgumentsAreChecked) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--replay", "x.kzproj"}, "--replay needs --wav OUT"},
      {{"--workers", "2", "--wav", "out.wav"}, "--workers needs --replay"},
      // Alone, --replay plays the session's own recording, with no file.
      {{"--replay", "--workers", "2", "--wav", "out.wav"}, "--workers needs --replay FILE.kzproj"},
      {{"--replay", "--replay", "x.kzproj", "--wav", "out.wav"},
       "--replay is given twice: once alone and once with a file"},
      {{"--replay", "x.kzproj", "--wav", "out.wav", "--workers", "17"},
       "--workers takes a thread count from 0 to 16, not '17'"},
      {{"--replay", (folder_ / "absent.kzproj").string(), "--wav", (folder_ / "out.wav").string()},
       "cannot read"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += " " + arg;
    SCOPED_TRACE(shown);
    const test::ChildProgramEnd refused = run_first_note(c.args);
    EXPECT_NE(refused.exit_status, 0);
    EXPECT_NE(refused.err.find(c.message), std::string::npos) << refused.err;
  }
}

// The take's length is judged from the decoded project, before the render
// allocates or the file is created: a take of 2^62 frames once failed in a
// reservation and one of 10^9 frames asked for 8 GB. The peak memory shows
// no buffer sized by the file or the take was filled either.
TEST_F(FirstNoteReplayTest, ATakeTooLongForTheFileIsRefusedBeforeAnythingIsAllocated) {
  bool unmeasured = false;
  for (const std::uint64_t frames :
       {std::uint64_t{1} << 62, std::uint64_t{1000000000}, pcm::kFloatWavMostFrames + 1}) {
    SCOPED_TRACE(frames);
    const fs::path project_path = folder_ / "long.kzproj";
    write_bytes(project_path, one_note_project(frames));
    const fs::path wav = folder_ / "long.wav";
    const test::ChildProgramEnd run =
        run_first_note({"--replay", project_path.string(), "--wav", wav.string()}, true);
    EXPECT_EQ(run.exit_status, 1) << ending(run);
    EXPECT_EQ(run.err, "veltrane-first-note: " + project_path.string() + ": the take is " +
                           std::to_string(frames) +
                           " frames long; a stereo float WAV file holds at most 536870895 "
                           "frames\n");
    EXPECT_FALSE(fs::exists(wav));
    if (!run.peak_kib) {
      unmeasured = true;
      continue;
    }
    EXPECT_LT(*run.peak_kib, 128 * 1024);
  }
  if (unmeasured) GTEST_SKIP() << kNoPeak;
}

// 2^24 frames (nearly six minutes) make a file of 128 MiB of samples, yet
// the render takes no more memory than one of a fifth of a second: the file
// is written block by block as the take renders, never held whole.
TEST_F(FirstNoteReplayTest, ALongTakeIsStreamedToTheFileInTheMemoryOfABlock) {
  constexpr std::uint64_t kLongFrames = std::uint64_t{1} << 24;
  std::optional<std::uint64_t> peak_kib[2];
  const std::uint64_t lengths[2] = {9600, kLongFrames};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lengths[i]);
    const fs::path project_path = folder_ / "take.kzproj";
    write_bytes(project_path, one_note_project(lengths[i]));
    const fs::path wav = folder_ / "take.wav";
    const test::ChildProgramEnd run =
        run_first_note({"--replay", project_path.string(), "--wav", wav.string()}, true);
    ASSERT_EQ(run.exit_status, 0) << ending(run);
    EXPECT_EQ(fs::file_size(wav), pcm::kFloatWavHeaderBytes + lengths[i] * 8);
    std::vector<char> header(pcm::kFloatWavHeaderBytes);
    std::ifstream(wav, std::ios::binary)
        .read(header.data(), static_cast<std::streamsize>(header.size()));
    const auto expected =
        pcm::float_wav_header(2, kRate, static_cast<std::uint32_t>(lengths[i] * 8));
    EXPECT_EQ(std::memcmp(header.data(), expected.data(), header.size()), 0);
    fs::remove(wav);
    peak_kib[i] = run.peak_kib;
  }
  if (!peak_kib[0] || !peak_kib[1]) GTEST_SKIP() << kNoPeak;
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow and quarantine memory are not the program's own; the "
                  "peaks were "
               << *peak_kib[0] << " and " << *peak_kib[1] << " KiB";
#else
  EXPECT_LT(*peak_kib[1], *peak_kib[0] + 16 * 1024) << *peak_kib[0];
  EXPECT_LT(*peak_kib[1], 128 * 1024);
#endif
}

// A FIFO is refused as soon as it is named, not opened and waited on for a
// writer that never comes; a folder is refused the same way.
TEST_F(FirstNoteReplayTest, AFifoOrFolderGivenAsAnInputIsRefusedWithoutWaiting) {
  // Windows keeps its pipes out of the file system: only the folder is named there.
  std::vector<fs::path> inputs{folder_};
  const fs::path fifo = folder_ / "input.fifo";
  if (test::make_fifo(fifo)) inputs.push_back(fifo);
  const fs::path wav = (folder_ / "out.wav").string();
  for (const std::string option : {"--replay", "--effects"}) {
    for (const fs::path& input : inputs) {
      SCOPED_TRACE(option + " " + input.string());
      const test::ChildProgramEnd run =
          run_first_note({option, input.string(), "--wav", wav.string(), "--seconds", "0.1"}, true);
      EXPECT_EQ(run.exit_status, 1) << ending(run);
      EXPECT_EQ(run.err, "veltrane-first-note: cannot read " + input.string() +
                             ": it is not a regular file\n");
      EXPECT_FALSE(fs::exists(wav));
    }
  }
}

// The WAV file named through a link replaces the file the link points to,
// and the link stays; a link that leads nowhere is refused with its path
// before anything plays.
TEST_F(FirstNoteReplayTest, AWavFileNamedThroughALinkIsWrittenWhereTheLinkPoints) {
  if (std::string why; !test::symbolic_links_supported(folder_, &why)) {
    GTEST_SKIP() << "this system makes the test no symbolic link: " << why;
  }
  const fs::path project_path = folder_ / "take.kzproj";
  write_bytes(project_path, one_note_project(9600));
  fs::create_directories(folder_ / "kept");
  const fs::path direct = folder_ / "direct.wav";
  const test::ChildProgramEnd written = render_replay(project_path, direct);
  ASSERT_EQ(written.exit_status, 0) << ending(written);
  std::ofstream(folder_ / "kept" / "take.wav") << "old";
  fs::create_symlink("kept/take.wav", folder_ / "link.wav");
  const test::ChildProgramEnd linked = render_replay(project_path, folder_ / "link.wav");
  ASSERT_EQ(linked.exit_status, 0) << ending(linked);
  EXPECT_EQ(fs::read_symlink(folder_ / "link.wav"), "kept/take.wav");
  EXPECT_EQ(read_text(folder_ / "kept" / "take.wav"), read_text(direct));

  fs::create_symlink("kept/absent.wav", folder_ / "dangling.wav");
  const fs::path dangling = folder_ / "dangling.wav";
  const test::ChildProgramEnd refused = render_replay(project_path, dangling);
  EXPECT_EQ(refused.exit_status, 2) << ending(refused);
  EXPECT_EQ(refused.err, "veltrane-first-note: --wav: cannot write " + dangling.string() +
                             ": it is a link to kept/absent.wav, which does not exist\n");
  EXPECT_FALSE(fs::exists(folder_ / "kept" / "absent.wav"));
}

}  // namespace
}  // namespace veltrane
