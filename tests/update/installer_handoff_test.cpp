/*
 * Runs the update hand-off with a real launcher process and small shell scripts as installers.
 * Each script writes a marker file when it runs, so the marker tells whether the installer was
 * started. start_update_launcher checks the file against its Download record and returns the
 * launcher's pid and a descriptor, hold; the launcher waits until hold is closed and then checks
 * the file again. Tests therefore change the file between those two points, close hold, and wait
 * for the launcher to end before looking for the marker.
 */
#include "kit/update/handoff/installer_handoff.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/digest/sha256.hpp"

namespace veltrane::update {
namespace {

class InstallerHandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs side by side apart; a folder left by an earlier
    // process with the same id is removed first.
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-handoff-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // The path travels only in the environment: no quoting of it anywhere.
    std::filesystem::create_directories(folder_ / "it's a folder");
    installer_ = folder_ / "it's a folder" / "veltrane 0.2.0.AppImage";
    marker_ = folder_ / "marker";
    // $# records how many arguments the script was given. The marker lies outside the folder with
    // the apostrophe, so the single quotes around its path hold.
    write_installer("#!/bin/sh\necho \"ran $#\" > '" + marker_.string() + "'\n");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Keeps record_ in step with the file: size, digest and name all come from what was just
  // written. The file gets no execute permission, so the launcher has to add it.
  void write_installer(const std::string& script) {
    std::ofstream(installer_, std::ios::binary) << script;
    std::filesystem::permissions(
        installer_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    record_.size = script.size();
    record_.sha256 = digest::to_hex(digest::sha256(script));
    record_.file_name = installer_.filename().string();
  }

  // Whether the process ended (and was reaped) within the bound, which only
  // catches one that never ends.
  static bool ended(int pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      // Signal 0 delivers nothing and only asks whether the process exists. One that has exited
      // but was not waited for still exists, so this also needs it to be reaped.
      if (::kill(pid, 0) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::string marker() const {
    std::ifstream in(marker_);
    std::string line;
    std::getline(in, line);
    return line;
  }

  std::filesystem::path folder_;
  std::filesystem::path installer_;
  std::filesystem::path marker_;
  Download record_;
};

TEST_F(InstallerHandOffTest, TheInstallerRunsOnlyOnceTheHoldCloses) {
  auto started = start_update_launcher(VT_UPDATE_LAUNCHER, installer_, record_);
  ASSERT_TRUE(started.has_value()) << started.error();
  // However far the launcher got, it may not run the installer yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(marker_));
  ::close(started->hold);
  ASSERT_TRUE(ended(started->pid));
  // The launcher's end does not mean that the installer has got as far as its marker, so that is
  // waited for separately.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(marker_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Started with no arguments, executable for its owner only.
  EXPECT_EQ(marker(), "ran 0");
  EXPECT_EQ(std::filesystem::status(installer_).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(InstallerHandOffTest, AnInstallerChangedAfterTheHandOffNeverRuns) {
  auto started = start_update_launcher(VT_UPDATE_LAUNCHER, installer_, record_);
  ASSERT_TRUE(started.has_value()) << started.error();
  std::string changed = "#!/bin/sh\necho \"ran $#\" > '" + marker_.string() + "'\n";
  // Replaces one character and keeps the length, so the size still matches the record and only the
  // digest differs.
  changed[2] = 'X';
  std::ofstream(installer_, std::ios::binary | std::ios::trunc) << changed;
  ::close(started->hold);
  ASSERT_TRUE(ended(started->pid));
  EXPECT_FALSE(std::filesystem::exists(marker_));
  // A link in its place is refused as well.
  write_installer("#!/bin/sh\necho \"ran $#\" > '" + marker_.string() + "'\n");
  auto again = start_update_launcher(VT_UPDATE_LAUNCHER, installer_, record_);
  ASSERT_TRUE(again.has_value()) << again.error();
  // The link leads to the very bytes that were recorded, so the refusal can only come from its
  // being a link.
  const auto moved = folder_ / "real";
  std::filesystem::rename(installer_, moved);
  std::filesystem::create_symlink(moved, installer_);
  ::close(again->hold);
  ASSERT_TRUE(ended(again->pid));
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(InstallerHandOffTest, FailuresStartNothing) {
  Download other = record_;
  // Picks a digit that differs from the present one, so the digest is wrong but still well-formed.
  other.sha256[0] = other.sha256[0] == 'a' ? 'b' : 'a';
  auto unverified = start_update_launcher(VT_UPDATE_LAUNCHER, installer_, other);
  ASSERT_FALSE(unverified.has_value());
  EXPECT_EQ(unverified.error(), kHandOffVerificationFailed);
  // No launcher lies beside the test program either, so getting this error shows that the file is
  // checked before the launcher is looked for.
  EXPECT_EQ(hand_off_to_installer(installer_, other), std::string(kHandOffVerificationFailed));

  auto missing = start_update_launcher(folder_ / "absent-launcher", installer_, record_);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kLauncherUnavailable);
  // The test program has no launcher beside it.
  EXPECT_EQ(hand_off_to_installer(installer_, record_), std::string(kLauncherUnavailable));
  // Gives an installer started by mistake time to leave its marker.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(marker_));
}

TEST_F(InstallerHandOffTest, RevealFailuresAreWordedByKind) {
  struct Case {
    DesktopDeliveryError error;
    const char* text;
  };
  for (const Case& c : {
           Case{DeliveryMissing{"/a b"}, "desktop delivery path does not exist: /a b"},
           Case{DeliveryNotAFile{"/d"}, "desktop delivery path is not a file: /d"},
           Case{DeliveryUnresolved{"/p", "why"}, "could not resolve desktop delivery path /p: why"},
           Case{DeliveryRevealFailed{"/r", "why"}, "could not reveal desktop delivery /r: why"},
       }) {
    EXPECT_EQ(delivery_error_text(c.error), c.text);
  }
  EXPECT_EQ(delivery_error_text(*reveal_saved_installer(folder_ / "absent")),
            "desktop delivery path does not exist: " + (folder_ / "absent").string());
  // The folder exists, so this gets past the check for a missing path and fails on the kind of
  // entry.
  EXPECT_EQ(delivery_error_text(*reveal_saved_installer(folder_)),
            "desktop delivery path is not a file: " + folder_.string());
}

}  // namespace
}  // namespace veltrane::update
