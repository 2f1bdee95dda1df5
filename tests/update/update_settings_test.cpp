/*
 * Exercises the updater's settings file: its encoding, what a read accepts, and the changes that
 * rewrite it. Tests put exact bytes at path_, call one of the settings functions, then compare
 * both the returned value and the bytes left on disk. Changes leave an updates.lock beside
 * updates.json, while loading from a missing folder creates nothing. The last test forks two
 * processes to show that a check is claimed once even when both ask together.
 */
#include "kit/update/settings/update_settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/fs/folder.hpp"

namespace veltrane::update {
namespace {

class UpdateSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-update-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    // Neither folder_ nor product is created here, so a test starts with the settings file and its
    // parent both missing. Tests that need them call write() or create them directly.
    path_ = folder_ / "product" / "updates.json";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void write(const std::string& bytes) {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // Iteration order is unspecified, hence the sort below. The parent folder must exist, or the
    // iterator throws.
    for (const auto& entry : std::filesystem::directory_iterator(path_.parent_path())) {
      out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path folder_;
  std::filesystem::path path_;
};

TEST_F(UpdateSettingsTest, EncodesCompactlyInTheFixedKeyOrder) {
  EXPECT_EQ(encode_update_settings(Prefs{}),
            "{\"automatic\":true,\"last_check\":0,\"pending\":null}");
  EXPECT_EQ(encode_update_settings(Prefs{}).size(), 48u);
  // The largest 64-bit value must come out digit for digit; a detour through a double would round
  // it.
  EXPECT_EQ(encode_update_settings(Prefs{false, 18446744073709551615ull, "0.2.0"}),
            "{\"automatic\":false,\"last_check\":18446744073709551615,\"pending\":\"0.2.0\"}");
}

TEST_F(UpdateSettingsTest, ReadsTheDefaultsWhenAbsentAndRefusesMalformedFiles) {
  auto absent = read_update_settings(path_);
  ASSERT_TRUE(absent.has_value());
  EXPECT_EQ(*absent, Prefs{});
  std::filesystem::create_directories(folder_);
  std::ofstream(folder_ / "product") << "a file where the folder would be";
  // With a plain file in place of the parent folder the settings count as absent, not as an error.
  // The fallback differs from the defaults in each field, so a refused read can't pass for a
  // default one.
  EXPECT_EQ(read_update_settings(path_).value_or(Prefs{false, 1, "x"}), Prefs{});
  // write() below creates a folder at this very path, which would fail while the file stands
  // there.
  std::filesystem::remove(folder_ / "product");

  struct Case {
    const char* bytes;
    bool accepted;
    Prefs prefs;
  };
  // Accepted files may omit pending, reorder keys and carry unknown ones. Refused are an empty
  // file, a cut-off object, a missing last_check, wrong types, negative or fractional times, a
  // repeated key and an array in place of the object. An empty file is thus an error although an
  // absent one gives the defaults.
  for (const Case& c : std::vector<Case>{
           {"{\"automatic\":false,\"last_check\":5}", true, {false, 5, std::nullopt}},
           {"{\"automatic\":true,\"last_check\":5,\"pending\":null}",
            true,
            {true, 5, std::nullopt}},
           {"{\"last_check\":7,\"automatic\":true,\"pending\":\"0.2.0\",\"extra\":[1]}",
            true,
            {true, 7, "0.2.0"}},
           {"", false, {}},
           {"{\"automatic\":true,\"last_check\":5", false, {}},
           {"{\"automatic\":true}", false, {}},
           {"{\"automatic\":1,\"last_check\":5}", false, {}},
           {"{\"automatic\":true,\"last_check\":-1}", false, {}},
           {"{\"automatic\":true,\"last_check\":1.5}", false, {}},
           {"{\"automatic\":true,\"last_check\":5,\"pending\":3}", false, {}},
           {"{\"automatic\":true,\"automatic\":false,\"last_check\":5}", false, {}},
           {"[true,5,null]", false, {}},
       }) {
    write(c.bytes);
    auto read = read_update_settings(path_);
    EXPECT_EQ(read.has_value(), c.accepted) << c.bytes;
    if (read && c.accepted) {
      EXPECT_EQ(*read, c.prefs) << c.bytes;
    }
    if (!read) {
      EXPECT_FALSE(read.error().empty()) << c.bytes;
    }
  }
}

TEST_F(UpdateSettingsTest, EveryChangeFailsOnATruncatedFileAndLeavesIt) {
  const std::string truncated = "{\"automatic\":true,\"last_ch";
  write(truncated);
  const auto expected_error = read_update_settings(path_).error();
  // The text is 26 characters long and ends inside the last_check key, so the parser reports the
  // end of input at column 26.
  EXPECT_EQ(expected_error, "EOF while parsing a string at line 1 column 26");
  EXPECT_EQ(set_automatic_checks(path_, false).error(), expected_error);
  EXPECT_EQ(claim_update_check(path_, false, 100).error(), expected_error);
  EXPECT_EQ(record_pending_install(path_, "0.2.0").error(), expected_error);
  EXPECT_EQ(clear_pending_install(path_, "0.2.0").error(), expected_error);
  EXPECT_EQ(load_update_prefs(path_, "0.1.7").error(), expected_error);
  EXPECT_EQ(contents(), truncated);
  // The lock file stays behind even when each change fails, and no temporary file is left next to
  // it.
  EXPECT_EQ(names(), (std::vector<std::string>{"updates.json", "updates.lock"}));
}

TEST_F(UpdateSettingsTest, OnlyASmallRegularFileIsRead) {
  std::filesystem::create_directories(path_.parent_path());
  // A FIFO is refused, never waited on; a folder and an oversized file too.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_FALSE(read_update_settings(path_).has_value());
  EXPECT_FALSE(set_automatic_checks(path_, false).has_value());
  // The refused change must leave the FIFO in place, not replace it with a regular file.
  EXPECT_TRUE(std::filesystem::is_fifo(path_));
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(read_update_settings(path_).has_value());
  std::filesystem::remove(path_);
  std::string padded = encode_update_settings(Prefs{});
  // Spaces go in before the closing brace, where JSON allows them, and bring the file to exactly
  // kSettingsFileLimit bytes. That size is still read; the one extra space added below is refused.
  padded.insert(padded.size() - 1, std::string(kSettingsFileLimit - padded.size(), ' '));
  write(padded);
  EXPECT_TRUE(read_update_settings(path_).has_value());
  write(padded + " ");
  EXPECT_FALSE(read_update_settings(path_).has_value());
  EXPECT_FALSE(clear_pending_install(path_, "0.2.0").has_value());
  EXPECT_EQ(contents(), padded + " ");
}

TEST_F(UpdateSettingsTest, ChangesCreateTheFolderAndRewriteOnlyTheKnownKeys) {
  auto set = set_automatic_checks(path_, false);
  ASSERT_TRUE(set.has_value()) << set.error();
  EXPECT_EQ(names(), (std::vector<std::string>{"updates.json", "updates.lock"}));
  EXPECT_EQ(contents(), "{\"automatic\":false,\"last_check\":0,\"pending\":null}");
  write("{\"automatic\":true,\"last_check\":9,\"pending\":\"0.2.0\",\"note\":\"x\"}");
  // Only a matching version is cleared: 0.2.1 leaves the pending 0.2.0 alone. The file is
  // rewritten all the same, which drops the unknown note key.
  ASSERT_TRUE(clear_pending_install(path_, "0.2.1").has_value());
  EXPECT_EQ(contents(), "{\"automatic\":true,\"last_check\":9,\"pending\":\"0.2.0\"}");
  ASSERT_TRUE(clear_pending_install(path_, "0.2.0").has_value());
  EXPECT_EQ(contents(), "{\"automatic\":true,\"last_check\":9,\"pending\":null}");
  auto recorded = record_pending_install(path_, "0.3.0");
  ASSERT_TRUE(recorded.has_value());
  EXPECT_EQ(recorded->pending, "0.3.0");
  EXPECT_EQ(names(), (std::vector<std::string>{"updates.json", "updates.lock"}));

  // A bare file name has no parent folder to hold the lock, so it is refused with a fixed text.
  EXPECT_EQ(set_automatic_checks("updates.json", true).error(), kInvalidSettingsFolder);
  // A file where a folder must be made: the system's text, nothing written.
  std::ofstream(folder_ / "plain") << "x";
  auto blocked = set_automatic_checks(folder_ / "plain" / "veltrane" / "updates.json", true);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST_F(UpdateSettingsTest, ClaimsFollowTheSchedule) {
  struct Case {
    const char* name;
    Prefs before;
    bool automatic;
    std::uint64_t now;
    bool due;
    std::uint64_t last_after;
  };
  // The interval is 86400 seconds: from 1000, a claim at 87399 is one second early and one at
  // 87400 is due. A last check later than now is due at once, so a clock set back doesn't hold up
  // checks. Manual claims skip both the interval and the automatic switch.
  for (const Case& c : std::vector<Case>{
           {"a day less a second", {true, 1000, std::nullopt}, true, 87399, false, 1000},
           {"a full day", {true, 1000, std::nullopt}, true, 87400, true, 87400},
           {"last check in the future", {true, 5000, std::nullopt}, true, 4000, true, 4000},
           {"manual, just checked", {true, 1000, std::nullopt}, false, 1001, true, 1001},
           {"manual while automatic is off", {false, 1000, std::nullopt}, false, 1001, true, 1001},
           {"automatic while off", {false, 0, std::nullopt}, true, 999999, false, 0},
       }) {
    write(encode_update_settings(c.before));
    auto claim = claim_update_check(path_, c.automatic, c.now);
    ASSERT_TRUE(claim.has_value()) << c.name;
    EXPECT_EQ(claim->due, c.due) << c.name;
    EXPECT_EQ(claim->prefs.last_check, c.last_after) << c.name;
    // Only last_check may differ from the file written above; a claim that isn't due must leave it
    // unchanged.
    Prefs after = c.before;
    after.last_check = c.last_after;
    EXPECT_EQ(contents(), encode_update_settings(after)) << c.name;
  }
}

TEST_F(UpdateSettingsTest, LoadingSettlesAReachedPendingVersionOnly) {
  struct Case {
    const char* pending;
    const char* current;
    bool cleared;
  };
  // A pending version is settled once the running one equals or passes it, so 0.1.6 is cleared
  // under 0.1.7 but 0.2.0 stays. If either side isn't a version, no comparison is possible and the
  // entry is kept.
  for (const Case& c : std::vector<Case>{{"0.1.7", "0.1.7", true},
                                         {"0.1.6", "0.1.7", true},
                                         {"0.2.0", "0.1.7", false},
                                         {"next", "0.1.7", false},
                                         {"0.1.7", "not-a-version", false}}) {
    const std::string before = encode_update_settings(Prefs{true, 3, c.pending});
    write(before);
    auto loaded = load_update_prefs(path_, c.current);
    ASSERT_TRUE(loaded.has_value()) << c.pending;
    EXPECT_EQ(loaded->removed.has_value(), c.cleared) << c.pending;
    EXPECT_EQ(loaded->prefs.pending.has_value(), !c.cleared) << c.pending;
    if (c.cleared) {
      EXPECT_EQ(semver_text(*loaded->removed), c.pending);
      EXPECT_EQ(contents(), encode_update_settings(Prefs{true, 3, std::nullopt}));
    } else {
      EXPECT_EQ(contents(), before) << c.pending;
    }
  }
  std::filesystem::remove_all(folder_);
  auto fresh = load_update_prefs(path_, "0.1.7");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->prefs, Prefs{});
  // Loading with nothing stored gives the defaults without creating the folder or a lock file.
  EXPECT_FALSE(std::filesystem::exists(path_.parent_path()));
}

TEST_F(UpdateSettingsTest, TwoProcessesClaimingAtOnceMakeOneCheck) {
  // With the last check at 0, a claim at 200000 is more than a day late, so whichever child comes
  // first is due.
  write(encode_update_settings(Prefs{true, 0, std::nullopt}));
  // Both children are released at once by the closing of one pipe; the
  // one that takes the lock second finds the first one's check.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must close its own copy of the write end, or its read would never see the end of
    // the pipe. It leaves through _exit so that it runs neither the rest of the test nor the
    // parent's exit handlers.
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      (void)!::read(start[0], &go, 1);
      auto claim = claim_update_check(path_, true, 200000);
      // One byte per child: E for an error, D for due, N for not due.
      const char verdict = !claim ? 'E' : (claim->due ? 'D' : 'N');
      (void)!::write(report[1], &verdict, 1);
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  std::string verdicts;
  for (int i = 0; i < 2; ++i) {
    char verdict = 0;
    ASSERT_EQ(::read(report[0], &verdict, 1), 1);
    verdicts += verdict;
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  ::close(report[0]);
  ::close(report[1]);
  // The children may report in either order, so the letters are sorted. DD would mean that both
  // claimed the check; the second should find 200000 already stored, no time elapsed, and answer
  // N.
  std::sort(verdicts.begin(), verdicts.end());
  EXPECT_EQ(verdicts, "DN");
  EXPECT_EQ(contents(), encode_update_settings(Prefs{true, 200000, std::nullopt}));
}

}  // namespace
}  // namespace veltrane::update
