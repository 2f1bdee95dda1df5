// The first-note program rendering a saved performance project: its WAV file
// equals, byte for byte, the file written from the same project's offline
// render in this process, on any number of voice threads; sox reads it; a
// project whose replay is refused ends with the refusal's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/pcm/float_wav.hpp"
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

}  // namespace
}  // namespace veltrane
