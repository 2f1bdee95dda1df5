// Writing over an earlier file: every way a write can fail keeps the earlier
// file byte for byte and leaves nothing else in the folder; a write that
// completes reads back whole in sox and in the project's own decoder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/codec/decode.hpp"
#include "core/pcm/float_wav.hpp"
#include "tests/support/child_process.hpp"

namespace veltrane::pcm {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes unchanged for the comparison. A file that cannot be opened reads as
// an empty string.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Directory order is unspecified, so the names go into a set that compares the same on each run.
// Subfolders are listed by name but not entered.
std::set<std::string> entries_of(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A stereo ramp whose samples are all distinct, so a misplaced frame shows.
PcmBuffer ramp(std::size_t frames, std::uint32_t rate) {
  // Samples are interleaved, left then right, with right the negative of left. Dividing by the
  // frame count keeps every magnitude below 1.
  PcmBuffer buffer{Stereo{}, {}, rate};
  for (std::size_t i = 0; i < frames; ++i) {
    buffer.samples.push_back(static_cast<float>(i) / static_cast<float>(frames));
    buffer.samples.push_back(-static_cast<float>(i) / static_cast<float>(frames));
  }
  return buffer;
}

// A file limit far below the new file's size: writes past it fail as on a
// full disk (with SIGXFSZ ignored) or end the process (with it not).
void limit_file_size(rlim_t bytes) {
  // The default action of SIGXFSZ dumps core, and a core limit of zero keeps such a file from
  // being written.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // Both the soft and the hard limit are lowered, for the whole process. An unprivileged process
  // cannot raise the hard limit again, so this is called in a child and not in the test process.
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

// Gives each test a folder holding one valid take.wav, and keeps its bytes in previous_ for later
// comparison. The process id in the name keeps test processes that run at once apart.
class FloatWavReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vt_float_wav_replace_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    ASSERT_TRUE(write_float_wav(folder_ / "take.wav", ramp(1000, 44100)));
    previous_ = read_all(folder_ / "take.wav");
  }
  void TearDown() override {
    // A test that stops while the folder is read-only would leave contents that cannot be deleted,
    // so the owner's rights are put back first.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
  }

  fs::path folder_;
  std::string previous_;
};

TEST_F(FloatWavReplaceTest, EveryFailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
  const std::string take = (folder_ / "take.wav").string();
  const PcmBuffer next = ramp(200000, 48000);  // 1.6 MB, far above the limits below
  // The FIFO and the folder exist before the first case, so every case expects the same three
  // entries.
  ASSERT_EQ(::mkfifo((folder_ / "pipe.wav").c_str(), 0600), 0);
  fs::create_directories(folder_ / "folder.wav");

  struct Case {
    const char* name;
    fs::path path;
    std::function<void()> in_child;  // set up inside the child before writing
    std::string error;               // the text the write fails with
    int killed_by = 0;               // the signal that ends the child instead
    bool read_only_folder = false;
  };
  const Case cases[] = {
      {"the disk fills", take,
       [] {
         // With the signal ignored, the write returns an error whose text is "File too large", and
         // the child lives on to report it.
         std::signal(SIGXFSZ, SIG_IGN);
         limit_file_size(100000);
       },
       "encode failed: cannot write " + take + ": File too large"},
      {"the process is killed while writing", take, [] { limit_file_size(100000); }, "", SIGXFSZ},
      {"the folder is read-only", take, [] { test::drop_file_privileges(); },
       "encode failed: cannot create a temporary file in " + folder_.string() +
           ": Permission denied",
       0, true},
      {"the target is a FIFO", folder_ / "pipe.wav", [] {},
       "encode failed: cannot write " + (folder_ / "pipe.wav").string() +
           ": it is a FIFO, and only a regular file is written"},
      {"the target is a folder", folder_ / "folder.wav", [] {},
       "encode failed: cannot write " + (folder_ / "folder.wav").string() + ": it is a folder"},
      {"the folder is missing", folder_ / "absent" / "take.wav", [] {},
       "encode failed: cannot create a temporary file in " + (folder_ / "absent").string() +
           ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.read_only_folder) {
      // The execute bit stays, so files in the folder can still be reached by path. Without the
      // write bit no entry can be created there.
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // The child contains the lowered limits, the ignored signal and the dropped privileges, so
    // none of them reaches the next case. The string returned by the lambda comes back as
    // outcome.report.
    const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
      c.in_child();
      auto written = write_float_wav(c.path, next);
      return written ? "written" : fmt_audio_codec_error(written.error());
    });
    // The rights return before the checks and the next case. For the cases that did not change
    // them this has no effect.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    if (c.killed_by != 0) {
      // A killed child returns no text, so the signal is compared and the case's error stays
      // empty.
      EXPECT_EQ(outcome.signal, c.killed_by);
    } else {
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(outcome.report, c.error);
    }
    // All cases share one folder, so these checks after each case tie a changed or leftover file
    // to the case that caused it.
    EXPECT_EQ(read_all(folder_ / "take.wav"), previous_);
    EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"folder.wav", "pipe.wav", "take.wav"}));
    EXPECT_TRUE(fs::is_fifo(folder_ / "pipe.wav"));
    // Writing to a path that is a folder must not place a file inside it either.
    EXPECT_TRUE(entries_of(folder_ / "folder.wav").empty());
  }
}

// Output is appended, so the caller clears the string between commands. The result is false if the
// pipe cannot be opened or the command ends with a nonzero status.
bool shell_output(const std::string& command, std::string& output) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  return ::pclose(pipe) == 0;
}

TEST_F(FloatWavReplaceTest, ACompleteWriteReplacesThePreviousFileAndReadsBackExactly) {
  const fs::path take = folder_ / "take.wav";
  const PcmBuffer next = ramp(12345, 48000);
  ASSERT_TRUE(write_float_wav(take, next));
  // 12345 stereo frames are 24690 samples, or 98760 bytes after the header. A larger size would
  // mean that something else was left in the file.
  EXPECT_EQ(fs::file_size(take), kFloatWavHeaderBytes + next.samples.size() * 4);
  EXPECT_EQ(entries_of(folder_), std::set<std::string>{"take.wav"});

  auto decoded = codec::decode_audio_file(take, codec::kSampleDecodeLimits);
  ASSERT_TRUE(decoded.has_value()) << fmt_audio_codec_error(decoded.error());
  EXPECT_EQ(channel_count(decoded->layout), 2u);
  EXPECT_EQ(decoded->sample_rate, 48000u);
  // The samples are stored as 32-bit floats with no conversion, so equality is exact and needs no
  // tolerance.
  EXPECT_EQ(decoded->samples, next.samples);

  std::string frames;
  if (!shell_output("command -v soxi", frames))
    GTEST_SKIP() << "sox is not installed (scripts/setup)";
  // The string still holds the path printed by the lookup above.
  frames.clear();
  ASSERT_TRUE(shell_output("soxi -s '" + take.string() + "'", frames));
  // The count is per channel: 12345 frames, not 24690 samples.
  EXPECT_EQ(frames, "12345\n");
}

}  // namespace
}  // namespace veltrane::pcm
