// The first-note program rendering a saved performance project: its WAV file
// equals, byte for byte, the file written from the same project's offline
// render in this process, on any number of voice threads; sox reads it; a
// project whose replay is refused ends with the refusal's text. A take too
// long for the file is refused before anything is allocated, a long one is
// streamed to the file in the memory of one block, a FIFO or folder given as
// a project or effect document is refused without waiting, and a WAV file
// named through a link is written where the link points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/pcm/float_wav.hpp"
#include "core/pcm/float_wav_writer.hpp"
#include "tests/support/sanitizers.hpp"
#include "tests/synth/project/replay/replay_fixture.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace synth::replay_test;

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The command's exit status, its standard error in `err` and its standard
// output in `out` when given.
int run(const std::string& command, std::string& err, const fs::path& folder,
        std::string* out = nullptr) {
  const fs::path err_file = folder / "stderr.txt";
  const fs::path out_file = folder / "stdout.txt";
  const int status = std::system(
      (command + " 2>'" + err_file.string() + "' >'" + out_file.string() + "'").c_str());
  err = read_text(err_file);
  if (out != nullptr) *out = read_text(out_file);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A run of the program in a child process, with its peak resident memory.
struct BoundedRun {
  int status = -1;  // exit status, or -1 when a signal ended the program
  int signal = 0;
  std::string err;
  long peak_kib = 0;
};

// The address space a run may take: room for the program and its libraries,
// far less than a reservation sized by a long take.
constexpr rlim_t kRunAddressSpace = rlim_t{1} << 30;
// Ends a run that waits for ever (a FIFO opened for reading, say); a
// refusal comes back at once, so only a hang ever meets it.
constexpr unsigned kHangGuardSeconds = 300;

// Runs the program with `args` in a forked child under the address-space
// bound (not under sanitizers, whose shadow memory alone exceeds it) and the
// hang guard, its output in files of `folder`.
BoundedRun run_bounded(const std::vector<std::string>& args, const fs::path& folder) {
  const std::string err_file = (folder / "stderr.txt").string();
  const std::string out_file = (folder / "stdout.txt").string();
  std::vector<std::string> all{VT_FIRST_NOTE};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : all) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
#if !defined(VT_TEST_SANITIZED)
    const rlimit space{kRunAddressSpace, kRunAddressSpace};
    ::setrlimit(RLIMIT_AS, &space);
#endif
    const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    ::alarm(kHangGuardSeconds);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  BoundedRun run;
  if (child < 0) return run;
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.err = read_text(err_file);
  run.peak_kib = usage.ru_maxrss;
  return run;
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
    folder_ = fs::temp_directory_path() / ("vt_first_note_replay_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string replay_command(const fs::path& project, const fs::path& wav,
                             const std::string& extra = "") const {
    return std::string("'") + VT_FIRST_NOTE + "' --replay '" + project.string() + "' --wav '" +
           wav.string() + "'" + extra;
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

  for (const std::string workers : {"", " --workers 1", " --workers 4", " --workers 0"}) {
    SCOPED_TRACE(workers);
    const fs::path wav = folder_ / "replayed.wav";
    std::string err;
    ASSERT_EQ(run(replay_command(project_path, wav, workers), err, folder_), 0) << err;
    std::string cmp_err;
    EXPECT_EQ(run("cmp '" + expected_path.string() + "' '" + wav.string() + "'", cmp_err, folder_),
              0)
        << cmp_err;
  }

  std::string ignored;
  if (run("command -v soxi", ignored, folder_) != 0) {
    GTEST_SKIP()
        << "soxi is not installed (scripts/setup installs sox); its reading is not checked";
  }
  std::string samples;
  ASSERT_EQ(
      run("soxi -s '" + (folder_ / "replayed.wav").string() + "'", ignored, folder_, &samples), 0)
      << ignored;
  EXPECT_EQ(samples, "9600\n");
}

TEST_F(FirstNoteReplayTest, ARefusedReplayEndsWithItsTextAndWritesNothing) {
  // One old-tail slot: the second swap of track 1 is refused.
  const ReplayScene s(1);
  const synth::PerformanceProject project = s.project(make_take({{0, note_on(1, 64)}}, 4800),
                                                      {{s.sources, 1000, 1}, {s.sources, 1100, 1}});
  const fs::path project_path = folder_ / "refused.kzproj";
  write_bytes(project_path, synth::encode_performance_project(project).value());
  const fs::path wav = folder_ / "refused.wav";
  std::string err;
  EXPECT_EQ(run(replay_command(project_path, wav), err, folder_), 1);
  EXPECT_NE(err.find("a saved graph replacement was refused; project replay cannot continue"),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(wav));
}

TEST_F(FirstNoteReplayTest, ReplayArgumentsAreChecked) {
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {" --replay x.kzproj", "--replay needs --wav OUT"},
      {" --workers 2 --wav out.wav", "--workers needs --replay"},
      // Alone, --replay plays the session's own recording, with no file.
      {" --replay --workers 2 --wav out.wav", "--workers needs --replay FILE.kzproj"},
      {" --replay --replay x.kzproj --wav out.wav",
       "--replay is given twice: once alone and once with a file"},
      {" --replay x.kzproj --wav out.wav --workers 17",
       "--workers takes a thread count from 0 to 16, not '17'"},
      {" --replay '" + (folder_ / "absent.kzproj").string() + "' --wav '" +
           (folder_ / "out.wav").string() + "'",
       "cannot read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::string err;
    EXPECT_NE(run(std::string("'") + VT_FIRST_NOTE + "'" + c.args, err, folder_), 0);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
}

// The take's length is judged from the decoded project, before the render
// allocates or the file is created: a take of 2^62 frames once failed in a
// reservation and one of 10^9 frames asked for 8 GB. The peak memory shows
// no buffer sized by the file or the take was filled either.
TEST_F(FirstNoteReplayTest, ATakeTooLongForTheFileIsRefusedBeforeAnythingIsAllocated) {
  for (const std::uint64_t frames :
       {std::uint64_t{1} << 62, std::uint64_t{1000000000}, pcm::kFloatWavMostFrames + 1}) {
    SCOPED_TRACE(frames);
    const fs::path project_path = folder_ / "long.kzproj";
    write_bytes(project_path, one_note_project(frames));
    const fs::path wav = folder_ / "long.wav";
    const BoundedRun run =
        run_bounded({"--replay", project_path.string(), "--wav", wav.string()}, folder_);
    EXPECT_EQ(run.status, 1) << "signal " << run.signal << ": " << run.err;
    EXPECT_EQ(run.err, "veltrane-first-note: " + project_path.string() + ": the take is " +
                           std::to_string(frames) +
                           " frames long; a stereo float WAV file holds at most 536870895 "
                           "frames\n");
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_LT(run.peak_kib, 128 * 1024);
  }
}

// 2^24 frames (nearly six minutes) make a file of 128 MiB of samples, yet
// the render takes no more memory than one of a fifth of a second: the file
// is written block by block as the take renders, never held whole.
TEST_F(FirstNoteReplayTest, ALongTakeIsStreamedToTheFileInTheMemoryOfABlock) {
  constexpr std::uint64_t kLongFrames = std::uint64_t{1} << 24;
  long peak_kib[2] = {};
  const std::uint64_t lengths[2] = {9600, kLongFrames};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(lengths[i]);
    const fs::path project_path = folder_ / "take.kzproj";
    write_bytes(project_path, one_note_project(lengths[i]));
    const fs::path wav = folder_ / "take.wav";
    const BoundedRun run =
        run_bounded({"--replay", project_path.string(), "--wav", wav.string()}, folder_);
    ASSERT_EQ(run.status, 0) << "signal " << run.signal << ": " << run.err;
    EXPECT_EQ(fs::file_size(wav), pcm::kFloatWavHeaderBytes + lengths[i] * 8);
    std::ifstream in(wav, std::ios::binary);
    std::vector<char> header(pcm::kFloatWavHeaderBytes);
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    const auto expected =
        pcm::float_wav_header(2, kRate, static_cast<std::uint32_t>(lengths[i] * 8));
    EXPECT_EQ(std::memcmp(header.data(), expected.data(), header.size()), 0);
    fs::remove(wav);
    peak_kib[i] = run.peak_kib;
  }
#if defined(VT_TEST_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow and quarantine memory are not the program's own; the "
                  "peaks were "
               << peak_kib[0] << " and " << peak_kib[1] << " KiB";
#else
  EXPECT_LT(peak_kib[1], peak_kib[0] + 16 * 1024) << peak_kib[0];
  EXPECT_LT(peak_kib[1], 128 * 1024);
#endif
}

// A FIFO is refused as soon as it is named, not opened and waited on for a
// writer that never comes; a folder is refused the same way.
TEST_F(FirstNoteReplayTest, AFifoOrFolderGivenAsAnInputIsRefusedWithoutWaiting) {
  const fs::path fifo = folder_ / "input.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path wav = (folder_ / "out.wav").string();
  for (const std::string option : {"--replay", "--effects"}) {
    for (const fs::path& input : {fifo, folder_}) {
      SCOPED_TRACE(option + " " + input.string());
      const BoundedRun run =
          run_bounded({option, input.string(), "--wav", wav.string(), "--seconds", "0.1"}, folder_);
      EXPECT_EQ(run.status, 1) << "signal " << run.signal << ": " << run.err;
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
  const fs::path project_path = folder_ / "take.kzproj";
  write_bytes(project_path, one_note_project(9600));
  fs::create_directories(folder_ / "kept");
  const fs::path direct = folder_ / "direct.wav";
  std::string err;
  ASSERT_EQ(run(replay_command(project_path, direct), err, folder_), 0) << err;
  std::ofstream(folder_ / "kept" / "take.wav") << "old";
  fs::create_symlink("kept/take.wav", folder_ / "link.wav");
  ASSERT_EQ(run(replay_command(project_path, folder_ / "link.wav"), err, folder_), 0) << err;
  EXPECT_EQ(fs::read_symlink(folder_ / "link.wav"), "kept/take.wav");
  EXPECT_EQ(read_text(folder_ / "kept" / "take.wav"), read_text(direct));

  fs::create_symlink("kept/absent.wav", folder_ / "dangling.wav");
  const fs::path dangling = folder_ / "dangling.wav";
  EXPECT_EQ(run(replay_command(project_path, dangling), err, folder_), 2);
  EXPECT_EQ(err, "veltrane-first-note: --wav: cannot write " + dangling.string() +
                     ": it is a link to kept/absent.wav, which does not exist\n");
  EXPECT_FALSE(fs::exists(folder_ / "kept" / "absent.wav"));
}

}  // namespace
}  // namespace veltrane
