#include "platform/fs/atomic_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/child_process.hpp"

namespace veltrane::fs {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AtomicReplace, WritesReplacesAndLeavesNoTemporaryBehind) {
  auto folder = std::filesystem::temp_directory_path() / ("vt-fs-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto file = folder / "data.json";
  ASSERT_TRUE(replace_file_atomically(file, "first").has_value());
  EXPECT_EQ(read_all(file), "first");
  std::string large(1 << 20, 'z');
  ASSERT_TRUE(replace_file_atomically(file, large).has_value());
  EXPECT_EQ(read_all(file), large);
  ASSERT_TRUE(replace_file_atomically(file, "").has_value());
  EXPECT_EQ(read_all(file), "");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1);

  auto missing = replace_file_atomically(folder / "absent" / "data.json", "x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("cannot create a temporary file in"), std::string::npos);
  std::filesystem::remove_all(folder);
}

std::set<std::string> entries_of(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

class FileTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("vt-fs-target-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "sub");
    std::ofstream(folder_ / "old.wav") << "previous";
    ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  }
  void TearDown() override {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
};

// What a user may name as an output file: each refusal names the path and
// what is wrong, and a refused writer creates nothing.
TEST_F(FileTargetTest, RefusesWhatCannotTakeAFileAndNamesThePath) {
  const std::string f = folder_.string();
  const struct {
    std::string path;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {f + "/new.wav", ""},
      {f + "/old.wav", ""},
      {f + "/absent/new.wav",
       "cannot write " + f + "/absent/new.wav: the folder " + f + "/absent does not exist"},
      {f + "/sub", "cannot write " + f + "/sub: it is a folder"},
      {f + "/sub/", "cannot write " + f + "/sub/: it is a folder"},
      {f + "/new/", "cannot write " + f + "/new/: it names a folder, not a file"},
      {f + "/old.wav/x.wav", "cannot write " + f + "/old.wav/x.wav: Not a directory"},
      {f + "/pipe",
       "cannot write " + f + "/pipe: it is a FIFO, and only a regular file is written"},
      {"/dev/null",
       "cannot write /dev/null: it is a character device, and only a regular file is written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto checked = check_file_target(c.path);
    auto writer = AtomicFileWriter::create(c.path);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked.has_value()) << checked.error();
      EXPECT_TRUE(writer.has_value()) << writer.error();
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), c.refusal);
    // The writer refuses too, though its texts for a missing folder differ:
    // it reports the step that failed.
    EXPECT_FALSE(writer.has_value());
  }
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "pipe", "sub"}));
  EXPECT_TRUE(entries_of(folder_ / "sub").empty());
}

// A link names the file a user keeps elsewhere: the new file replaces that
// file, built beside it, and the link stays as it was. A link that leads
// nowhere is refused with its path, and nothing is created for it.
TEST_F(FileTargetTest, ALinkIsWrittenThroughAndStaysALink) {
  namespace stdfs = std::filesystem;
  const std::string f = folder_.string();
  std::ofstream(folder_ / "sub" / "kept.wav") << "kept";
  stdfs::create_symlink("sub/kept.wav", folder_ / "link.wav");
  stdfs::create_symlink("link.wav", folder_ / "chain.wav");
  const std::string written[] = {"through the link", "through a chain of links"};
  EXPECT_TRUE(check_file_target(folder_ / "link.wav").has_value());
  ASSERT_TRUE(replace_file_atomically(folder_ / "link.wav", written[0]).has_value());
  EXPECT_EQ(read_all(folder_ / "sub" / "kept.wav"), written[0]);
  {
    auto writer = AtomicFileWriter::create(folder_ / "chain.wav");
    ASSERT_TRUE(writer.has_value()) << writer.error();
    ASSERT_TRUE(writer->write(written[1]).has_value());
    ASSERT_TRUE(writer->commit().has_value());
  }
  EXPECT_EQ(read_all(folder_ / "sub" / "kept.wav"), written[1]);
  EXPECT_EQ(stdfs::read_symlink(folder_ / "link.wav"), "sub/kept.wav");
  EXPECT_EQ(stdfs::read_symlink(folder_ / "chain.wav"), "link.wav");
  EXPECT_EQ(entries_of(folder_ / "sub"), (std::set<std::string>{"kept.wav"}));

  stdfs::create_symlink("absent/missing.wav", folder_ / "dangling.wav");
  stdfs::create_symlink("loop.wav", folder_ / "loop.wav");
  stdfs::create_symlink("pipe", folder_ / "pipe-link");
  const struct {
    std::string path;
    std::string refusal;
  } refused[] = {
      {f + "/dangling.wav",
       "cannot write " + f + "/dangling.wav: it is a link to absent/missing.wav, which does not " +
           "exist"},
      {f + "/loop.wav", "cannot write " + f +
                            "/loop.wav: it is a link to loop.wav that cannot be followed (Too " +
                            "many levels of symbolic links)"},
      {f + "/pipe-link",
       "cannot write " + f + "/pipe-link: it is a FIFO, and only a regular file is written"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.path);
    auto checked = check_file_target(c.path);
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), c.refusal);
    auto writer = AtomicFileWriter::create(c.path);
    ASSERT_FALSE(writer.has_value());
    EXPECT_EQ(writer.error(), c.refusal);
    EXPECT_FALSE(replace_file_atomically(c.path, "x").has_value());
  }
  EXPECT_EQ(entries_of(folder_),
            (std::set<std::string>{"chain.wav", "dangling.wav", "link.wav", "loop.wav", "old.wav",
                                   "pipe", "pipe-link", "sub"}));
  EXPECT_FALSE(stdfs::exists(folder_ / "absent"));
}

TEST_F(FileTargetTest, AReadOnlyFolderIsRefusedEvenForRoot) {
  std::filesystem::permissions(
      folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const std::string f = folder_.string();
  const auto outcome = test::run_in_child([&]() -> std::string {
    test::drop_file_privileges();
    auto checked = check_file_target(folder_ / "old.wav");
    if (checked) return "accepted";
    if (auto replaced = replace_file_atomically(folder_ / "old.wav", "new")) return "replaced";
    return checked.error();
  });
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.report, "cannot write " + f + "/old.wav: the folder " + f +
                                " is not writable (Permission denied)");
  EXPECT_EQ(read_all(folder_ / "old.wav"), "previous");
}

// A writer dropped part way, or one whose process is killed part way, leaves
// the previous file and no other entry.
TEST_F(FileTargetTest, AnUnfinishedWriteLeavesThePreviousFileAlone) {
  {
    auto writer = AtomicFileWriter::create(folder_ / "old.wav");
    ASSERT_TRUE(writer.has_value());
    ASSERT_TRUE(writer->write(std::string(100000, 'x')).has_value());
  }
  const auto outcome = test::run_in_child([&]() -> std::string {
    auto writer = AtomicFileWriter::create(folder_ / "old.wav");
    if (!writer) return writer.error();
    (void)writer->write(std::string(100000, 'x'));
    ::kill(::getpid(), SIGKILL);
    return "not killed";
  });
  EXPECT_EQ(outcome.signal, SIGKILL);
  EXPECT_EQ(read_all(folder_ / "old.wav"), "previous");
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "pipe", "sub"}));

  // A finished write gets the usual mode of a new file, not a private one.
  ASSERT_TRUE(replace_file_atomically(folder_ / "old.wav", "next").has_value());
  EXPECT_EQ(read_all(folder_ / "old.wav"), "next");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "old.wav").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A write the file-size limit stops part way (the signal ignored, so the
// write fails with EFBIG) reports the system's reason and leaves the old
// file byte for byte, with no temporary beside it.
TEST_F(FileTargetTest, AFailureForcedMidWriteKeepsTheOldFile) {
  std::string previous(3000, '\0');
  for (std::size_t i = 0; i < previous.size(); ++i) previous[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(replace_file_atomically(folder_ / "old.wav", previous).has_value());
  const auto outcome = test::run_in_child([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    auto replaced = replace_file_atomically(folder_ / "old.wav", std::string(100000, 'n'));
    return replaced ? "replaced" : replaced.error();
  });
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.report, "cannot write " + (folder_ / "old.wav").string() + ": File too large");
  EXPECT_EQ(read_all(folder_ / "old.wav"), previous);
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "pipe", "sub"}));
}

// A header patched at the end: bytes already written are overwritten in
// place, the append position stays, and an overwrite past the limit fails
// like any write and takes nothing to the target.
TEST_F(FileTargetTest, WritesAtAnOffsetOverwriteWithoutMovingTheEnd) {
  auto writer = AtomicFileWriter::create(folder_ / "patched.bin");
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write("0000body").has_value());
  ASSERT_TRUE(writer->write_at(1, "12").has_value());
  ASSERT_TRUE(writer->write(" end").has_value());
  ASSERT_TRUE(writer->write_at(0, "H").has_value());
  ASSERT_TRUE(writer->commit().has_value());
  EXPECT_EQ(read_all(folder_ / "patched.bin"), "H120body end");

  const auto outcome = test::run_in_child([&]() -> std::string {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    auto patched = AtomicFileWriter::create(folder_ / "old.wav");
    if (!patched) return patched.error();
    auto written = patched->write_at(4090, "0123456789");
    if (written) return "written";
    return patched->commit() ? "committed" : written.error();
  });
  EXPECT_EQ(outcome.report, "cannot write " + (folder_ / "old.wav").string() + ": File too large");
  EXPECT_EQ(read_all(folder_ / "old.wav"), "previous");
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "patched.bin", "pipe", "sub"}));
}

// Whether the file system under `folder` makes unnamed files.
bool offers_unnamed_files(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// A writer killed between its last byte and its commit: on a file system
// with unnamed files nothing of it stays; the one named form, used only
// where those are missing, is the pattern the start-up clean-up removes.
TEST_F(FileTargetTest, AKilledWriterLeavesNoNamedTemporary) {
  if (!offers_unnamed_files(folder_)) {
    GTEST_SKIP() << "the file system of " << folder_ << " makes no unnamed files";
  }
  auto writer = AtomicFileWriter::create(folder_ / "old.wav");
  ASSERT_TRUE(writer.has_value());
  EXPECT_TRUE(writer->unnamed());
  ASSERT_TRUE(writer->write("half").has_value());
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "pipe", "sub"}));
  ASSERT_TRUE(writer->commit().has_value());
  EXPECT_EQ(read_all(folder_ / "old.wav"), "half");
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"old.wav", "pipe", "sub"}));
}

// A new file that takes its name only while the name is free: a taken name
// leaves both files as they were and the writer ready for another name.
TEST_F(FileTargetTest, ANewFileNeverReplacesAndMayTryAnotherName) {
  auto writer = AtomicFileWriter::create(folder_ / "fresh.bin");
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write("new bytes").has_value());
  auto taken = writer->commit_without_replacing(folder_ / "old.wav");
  ASSERT_TRUE(taken.has_value()) << taken.error();
  EXPECT_FALSE(*taken);
  EXPECT_EQ(read_all(folder_ / "old.wav"), "previous");
  auto placed = writer->commit_without_replacing(folder_ / "fresh.bin");
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_TRUE(*placed);
  EXPECT_EQ(read_all(folder_ / "fresh.bin"), "new bytes");
  EXPECT_EQ(entries_of(folder_), (std::set<std::string>{"fresh.bin", "old.wav", "pipe", "sub"}));
}

// Only regular files of the pattern, old enough, go; a link of that name is
// removed as nothing (and its target kept), a folder stays, other names stay.
TEST_F(FileTargetTest, StaleTemporaryFilesOfThePatternAloneAreRemoved) {
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  const struct {
    const char* name;
    bool old;
    bool removed;
  } cases[] = {
      {".tmpbRTN1I", true, true},  {".tmp0aZ9yQ", true, true},    {".tmpYoung1", false, false},
      {".tmpShort", true, false},  {".tmpTooLong1", true, false}, {"x.tmpbRTN1I", true, false},
      {".tmpb-TN1I", true, false}, {".TMPbRTN1I", true, false},   {"preset-Ab12Cd", true, false},
  };
  for (const auto& c : cases) {
    std::ofstream(folder_ / c.name) << "left";
    if (c.old) std::filesystem::last_write_time(folder_ / c.name, old_time);
  }
  std::filesystem::create_symlink(folder_ / "old.wav", folder_ / ".tmpLinked");
  std::filesystem::create_directory(folder_ / ".tmpFolder");
  std::filesystem::last_write_time(folder_ / ".tmpFolder", old_time);

  EXPECT_EQ(remove_stale_temporary_files(folder_, std::chrono::minutes(10)), 2u);
  for (const auto& c : cases) {
    EXPECT_EQ(std::filesystem::exists(folder_ / c.name), !c.removed) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(folder_ / ".tmpLinked"));
  EXPECT_EQ(read_all(folder_ / "old.wav"), "previous");
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / ".tmpFolder"));
  // Another prefix, and no age: the young file of that pattern goes too.
  EXPECT_EQ(remove_stale_temporary_files(folder_, std::chrono::seconds(0), "preset-"), 1u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "preset-Ab12Cd"));
  EXPECT_EQ(remove_stale_temporary_files(folder_ / "absent", std::chrono::seconds(0)), 0u);
}

}  // namespace
}  // namespace veltrane::fs
