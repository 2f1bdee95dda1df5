/*
 * Starts real child programs through start_detached and checks what reaches them and what a failed
 * start returns; the last test checks environment_with on plain vectors. The child shell answers
 * by writing a file in the test's own folder, which wait_for polls and reads back. The first test
 * keeps the write end of a pipe and feeds the child only after the start has returned.
 */
#include "platform/process/detached_start.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace veltrane::process {
namespace {

class DetachedStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side apart; a folder left under the same name is
    // cleared first.
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-process-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The child's report, once it wrote the file whole (it renames it into
  // place). The bound only catches a child that never runs.
  std::string wait_for(const std::filesystem::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After a timeout the open fails and the result is an empty string, so the caller's comparison
    // fails instead of hanging.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path folder_;
};

TEST_F(DetachedStartTest, RunsTheArgumentVectorWithItsEnvironmentInANewSessionAndInput) {
  int input[2];
  // Close-on-exec keeps the original descriptors, the write end among them, out of the started
  // program.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  const std::filesystem::path report = folder_ / "it's a report";
  DetachedStart start;
  // Arguments and environment reach the program as given: no shell reads them.
  start.arguments = {"/bin/sh",
                     "-c",
                     "read line; sid=$(cut -d' ' -f6 /proc/$$/stat); "
                     "printf '%s|%s|%s|%s|%s' \"$1\" \"$VT_VALUE\" \"$line\" "
                     "\"$([ \"$sid\" = \"$$\" ] && echo leader)\" \"${HOME-unset}\" > \"$2.tmp\"; "
                     "mv \"$2.tmp\" \"$2\"",
                     "sh",
                     "a '$b' \"c\"",
                     report.string()};
  // HOME is left out on purpose of the check: "unset" in the report shows that the list replaces
  // the parent's environment. The script needs PATH for cut and mv.
  start.environment = {"VT_VALUE=x y;$z", "PATH=/usr/bin:/bin"};
  start.standard_input = input[0];
  auto started = start_detached(start);
  ASSERT_TRUE(started.has_value()) << started.error();
  ::close(input[0]);
  ASSERT_EQ(::write(input[1], "given\n", 6), 6);
  ::close(input[1]);
  // Field 6 of /proc/pid/stat is the session id; it equals the shell's own pid only when the shell
  // leads its session, hence "leader".
  EXPECT_EQ(wait_for(report), "a '$b' \"c\"|x y;$z|given|leader|unset");
}

TEST_F(DetachedStartTest, AMissingProgramIsReportedByTheStart) {
  DetachedStart start;
  start.arguments = {(folder_ / "absent").string()};
  auto started = start_detached(start);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "No such file or directory");

  start.arguments = {"vt-no-such-program-anywhere"};
  start.environment = {"PATH=" + folder_.string()};
  start.search_path = true;
  EXPECT_FALSE(start_detached(start).has_value());
}

TEST(EnvironmentWith, ReplacesByNameAndAppendsTheRest) {
  const std::vector<std::string> base{"A=1", "AB=2", "C=3"};
  // Names compare up to the "=", so A=x leaves AB=2 alone. C= stores an empty value and keeps its
  // place; D is new and goes last.
  EXPECT_EQ(environment_with(base, {"A=x", "D=4", "C="}),
            (std::vector<std::string>{"A=x", "AB=2", "C=", "D=4"}));
}

}  // namespace
}  // namespace veltrane::process
