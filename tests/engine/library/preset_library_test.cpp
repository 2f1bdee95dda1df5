/*
 * Checks the file layer under the preset library against a real file system: which names are
 * accepted, how a name becomes a path, how bytes are read, and how files are created and replaced.
 * Access goes through a lock file in the library folder, and taking that lock also clears
 * temporary files left by interrupted saves. Failures come back as texts, so the tests compare
 * exact messages. Cases that need a second process, a file-size limit or a deadly signal run in a
 * child, which keeps those effects out of the test process.
 */
#include "engine/library/preset_library.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "tests/engine/library/library_fixture.hpp"
#include "tests/support/child_process.hpp"

namespace veltrane::library {
namespace {

using test::LibraryTest;

// Folds success and failure into one string, so a single comparison covers both and a mismatch
// prints the actual error.
std::string outcome(const LibraryResult<void>& result) {
  return result ? std::string("ok") : result.error();
}

TEST(PresetIdentityRule, NamesTheLibraryAcceptsOrRefuses) {
  const std::string invalid(kInvalidIdentity);
  const std::string reserved(kReservedIdentity);
  // The extension takes 9 characters, so 231 letters plus 9 give the full 240. The case with one
  // more letter in front has 241 and must be refused.
  const std::string longest = std::string(240 - 9, 'a') + ".kzpreset";
  struct Case {
    std::string name;
    std::string expected;
  };
  // Reserved names match without regard to case, with a space before the dot, and on the part
  // before the first dot, so LPT9.backup.kzpreset is refused too. The match covers that whole
  // part: com10 and console pass. White space is refused at the start but allowed at the end of
  // the stem. The bytes C0 AF are an overlong form of a slash and fail as invalid UTF-8.
  const Case cases[] = {
      {"Bass.kzpreset", "ok"},
      {"Warm pad \xC3\xA9t\xC3\xA9.kzpreset", "ok"},
      {longest, "ok"},
      {"a" + longest, invalid},
      {".kzpreset", invalid},
      {"x.kzpreset.json", invalid},
      {".hidden.kzpreset", invalid},
      {"why?.kzpreset", invalid},
      {"tab\there.kzpreset", invalid},
      {"a/b.kzpreset", invalid},
      {"a\\b.kzpreset", invalid},
      {"c:d.kzpreset", invalid},
      {"star*.kzpreset", invalid},
      {"pipe|.kzpreset", invalid},
      {"quote\".kzpreset", invalid},
      {"del\x7F.kzpreset", invalid},
      // U+0085 is a C1 control character as well as white space.
      {"next\xC2\x85line.kzpreset", invalid},
      {"bad\xFF.kzpreset", invalid},
      {"overlong\xC0\xAF.kzpreset", invalid},
      {" lead.kzpreset", invalid},
      // U+3000 ideographic space at the start.
      {"\xE3\x80\x80lead.kzpreset", invalid},
      {"stem space .kzpreset", "ok"},
      {"con.kzpreset", reserved},
      {"Con.kzpreset", reserved},
      {"CON .kzpreset", reserved},
      {"prn.kzpreset", reserved},
      {"aux.kzpreset", reserved},
      {"nul.kzpreset", reserved},
      {"com1.kzpreset", reserved},
      {"LPT9.kzpreset", reserved},
      {"LPT9.backup.kzpreset", reserved},
      {"com0.kzpreset", "ok"},
      {"lpt0.kzpreset", "ok"},
      {"console.kzpreset", "ok"},
      {"com10.kzpreset", "ok"},
  };
  for (const Case& c : cases) {
    // The name rule must give the same answer for the library and the trash.
    for (bool in_trash : {false, true}) {
      EXPECT_EQ(outcome(validate_preset_file_identity({c.name, in_trash})), c.expected) << c.name;
    }
  }
}

TEST_F(LibraryTest, TrashPathsNeedARealTrashFolder) {
  const PresetIdentity in_library{"a.kzpreset", false};
  const PresetIdentity in_trash{"a.kzpreset", true};
  // No such preset file was created: resolving builds the path without needing the file. For the
  // trash, the folder must exist.
  EXPECT_EQ(resolve_preset_path(library_, in_library).value(), library_ / "a.kzpreset");
  EXPECT_EQ(resolve_preset_path(library_, in_trash).error(), "No such file or directory");
  EXPECT_EQ(resolve_preset_path(library_, {"con.kzpreset", false}).error(), kReservedIdentity);

  std::filesystem::create_directories(root_ / "elsewhere");
  std::filesystem::create_directory_symlink(root_ / "elsewhere", trash());
  // A link is refused even though it leads to a folder; following it would put trash files outside
  // the library.
  EXPECT_EQ(resolve_preset_path(library_, in_trash).error(), kTrashNotReal);
  std::filesystem::remove(trash());
  test::write_file(trash(), "not a folder");
  EXPECT_EQ(resolve_preset_path(library_, in_trash).error(), kTrashNotReal);
  std::filesystem::remove(trash());
  std::filesystem::create_directory(trash());
  EXPECT_EQ(resolve_preset_path(library_, in_trash).value(), trash() / "a.kzpreset");
}

TEST_F(LibraryTest, ReadsRegularFilesWithinTheLimit) {
  const auto sparse = library_ / "sparse.kzpreset";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // Sets the size without writing the data, so the file reaches the limit cheaply. The one byte
    // written at the last offset shows that the read gets to the very end, and the hole before it
    // reads as zeros.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kLibraryPresetBytesLimit)), 0);
    ASSERT_EQ(::pwrite(fd, "z", 1, static_cast<off_t>(kLibraryPresetBytesLimit - 1)), 1);
    ::close(fd);
  }
  {
    auto bytes = read_library_preset_bytes(sparse);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    ASSERT_EQ(bytes->size(), kLibraryPresetBytesLimit);
    EXPECT_EQ(bytes->back(), 'z');
    EXPECT_EQ(bytes->front(), '\0');
  }
  // One byte over the limit gives the same error as a file that is not regular.
  ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kLibraryPresetBytesLimit + 1)), 0);
  EXPECT_EQ(read_library_preset_bytes(sparse).error(), kNotRegularPreset);

  test::write_file(library_ / "small.kzpreset", "abc");
  EXPECT_EQ(read_library_preset_bytes(library_ / "small.kzpreset").value(), "abc");
  test::write_file(library_ / "empty.kzpreset", "");
  // An empty file reads successfully as an empty string; this layer does not judge the content.
  EXPECT_EQ(read_library_preset_bytes(library_ / "empty.kzpreset").value(), "");

  std::filesystem::create_directory(library_ / "folder.kzpreset");
  std::filesystem::create_symlink(library_ / "small.kzpreset", library_ / "link.kzpreset");
  ASSERT_EQ(::mkfifo((library_ / "fifo.kzpreset").c_str(), 0644), 0);
  // Opening the FIFO must not wait for a writer: this returns at once.
  for (const char* name : {"folder.kzpreset", "link.kzpreset", "fifo.kzpreset"}) {
    EXPECT_EQ(read_library_preset_bytes(library_ / name).error(), kNotRegularPreset) << name;
  }
  EXPECT_EQ(read_library_preset_bytes(library_ / "absent.kzpreset").error(),
            "No such file or directory");
}

// The size judged at opening does not bound the read: a file that grows
// past the limit after it was opened is refused, one that grows within it
// is read whole.
TEST_F(LibraryTest, GrowthAfterOpeningIsCaught) {
  const auto path = library_ / "growing.kzpreset";
  test::write_file(path, "small");
  {
    auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
    ASSERT_TRUE(file.has_value());
    // Grows the file through its path while it is already open. The new bytes are zeros, so the
    // original text must still lead the 70000 bytes.
    ASSERT_EQ(::truncate(path.c_str(), 70000), 0);
    auto bytes = read_opened_library_preset(*file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), 70000u);
    EXPECT_EQ(bytes->substr(0, 5), "small");
  }
  test::write_file(path, "small");
  auto file = platform::ReadOnlyFile::open(path, platform::FinalLink::Refuse);
  ASSERT_TRUE(file.has_value());
  // The size was within the limit at opening, so this must fail during the read, with its own
  // error text.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kLibraryPresetBytesLimit + 4096)), 0);
  EXPECT_EQ(read_opened_library_preset(*file).error(), kPresetGrew);
}

TEST_F(LibraryTest, LockRulesAndTheirTexts) {
  {
    // Two layers of result: the outer one holds an error, the inner one is empty when the folder
    // does not exist. The flag says whether a missing folder is created.
    // lock_existing_preset_library has no empty case and reports kFolderMissing instead.
    auto lock = lock_preset_library(library_, false);
    ASSERT_TRUE(lock.has_value()) << lock.error();
    ASSERT_TRUE(lock->has_value());
    EXPECT_EQ((*lock)->folder, std::filesystem::canonical(library_));
    EXPECT_TRUE(std::filesystem::is_regular_file(library_ / kLockFileName));
  }
  // Dropping the lock leaves the lock file; locking again works.
  EXPECT_TRUE(lock_existing_preset_library(library_, false).has_value());
  EXPECT_TRUE(std::filesystem::exists(library_ / kLockFileName));

  const auto missing = root_ / "missing" / "library";
  auto none = lock_preset_library(missing, false);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  EXPECT_EQ(lock_existing_preset_library(missing, false).error(), kFolderMissing);
  EXPECT_FALSE(std::filesystem::exists(missing));
  auto created = lock_existing_preset_library(missing, true);
  ASSERT_TRUE(created.has_value()) << created.error();
  EXPECT_TRUE(std::filesystem::is_directory(missing));

  // The canonical folder: links and relative steps resolved.
  std::filesystem::create_directory_symlink(library_, root_ / "alias");
  EXPECT_EQ(lock_existing_preset_library(root_ / "alias" / ".." / "alias", false)->folder,
            std::filesystem::canonical(library_));

  test::write_file(root_ / "plain-file", "x");
  EXPECT_EQ(lock_existing_preset_library(root_ / "plain-file", false).error(), kChooseFolder);
  // Asking for creation does not help when a plain file already has the name.
  EXPECT_EQ(lock_existing_preset_library(root_ / "plain-file", true).error(), kChooseFolder);

  // A link loop must not look like a missing (empty) library.
  std::filesystem::create_symlink(root_ / "loop-b", root_ / "loop-a");
  std::filesystem::create_symlink(root_ / "loop-a", root_ / "loop-b");
  EXPECT_EQ(lock_preset_library(root_ / "loop-a", false).error(),
            "Too many levels of symbolic links");

  const auto folder_lock = root_ / "folder-lock";
  std::filesystem::create_directories(folder_lock / kLockFileName);
  EXPECT_EQ(lock_existing_preset_library(folder_lock, false).error(), kLockNotRegular);
  const auto linked_lock = root_ / "linked-lock";
  std::filesystem::create_directories(linked_lock);
  test::write_file(root_ / "target", "");
  // The target is a regular file, yet the lock is refused because its name is a link.
  std::filesystem::create_symlink(root_ / "target", linked_lock / kLockFileName);
  EXPECT_EQ(lock_existing_preset_library(linked_lock, false).error(), kLockNotRegular);
  const auto fifo_lock = root_ / "fifo-lock";
  std::filesystem::create_directories(fifo_lock);
  ASSERT_EQ(::mkfifo((fifo_lock / kLockFileName).c_str(), 0644), 0);
  EXPECT_EQ(lock_existing_preset_library(fifo_lock, false).error(), kLockNotRegular);
}

// The child takes the lock and reports through the ready pipe, then keeps holding it until a byte
// arrives on the release pipe. The parent's blocking read therefore ensures that its own attempts
// come after the child's.
TEST_F(LibraryTest, ALockHeldByAnotherProcessIsBusy) {
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto lock = lock_existing_preset_library(library_, false);
    const char state = lock ? 'L' : 'X';
    (void)!::write(ready[1], &state, 1);
    char go = 0;
    (void)!::read(release[0], &go, 1);
    ::_exit(0);
  }
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  EXPECT_EQ(state, 'L');
  EXPECT_EQ(lock_existing_preset_library(library_, false).error(), kLibraryBusy);
  EXPECT_EQ(scan_library_locked(library_).error(), kLibraryBusy);
  (void)!::write(release[1], "g", 1);
  ::waitpid(child, nullptr, 0);
  // The child has been waited for by now, so its lock is gone and the parent can take it below.
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  EXPECT_TRUE(lock_existing_preset_library(library_, false).has_value());
}

TEST_F(LibraryTest, ChangedBytesAreRefused) {
  const std::string bytes = put(library_ / "a.kzpreset", "A");
  const PresetIdentity identity{"a.kzpreset", false};
  EXPECT_EQ(check_preset_unchanged_on_disk(library_, identity, test::digest_of(bytes)).value(),
            bytes);
  // A single added space is enough: the comparison is by digest of the raw bytes, not by what the
  // preset means.
  test::write_file(library_ / "a.kzpreset", bytes + " ");
  EXPECT_EQ(check_preset_unchanged_on_disk(library_, identity, test::digest_of(bytes)).error(),
            kPresetChanged);
  EXPECT_EQ(check_preset_unchanged_on_disk(library_, {"b.kzpreset", false}, {}).error(),
            "No such file or directory");
}

TEST_F(LibraryTest, NewFilesNeverReplaceAndTakeFreshNames) {
  auto first = create_library_preset_file(library_, "one", false);
  auto second = create_library_preset_file(library_, "two", false);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_TRUE(test::is_new_preset_name(first->name)) << first->name;
  EXPECT_NE(first->name, second->name);
  EXPECT_EQ(test::read_file(library_ / first->name), "one");
  EXPECT_EQ(test::read_file(library_ / second->name), "two");

  // The trash folder does not exist yet; saving into it creates it.
  auto trashed = create_library_preset_file(library_, "three", true);
  ASSERT_TRUE(trashed.has_value());
  EXPECT_TRUE(trashed->in_trash);
  EXPECT_EQ(test::read_file(trash() / trashed->name), "three");

  // A drawn name whose preset exists already: refused, the old file kept,
  // no temporary file left.
  const std::string taken = first->name.substr(7, 6);
  // Six characters from index 7 are the drawn part of the first name. Returning them from the name
  // source makes the second file want the same name.
  auto refused = create_library_preset_file(library_, "four", false, [&] { return taken; });
  EXPECT_EQ(refused.error(), "File exists");
  EXPECT_EQ(test::read_file(library_ / first->name), "one");
  EXPECT_EQ(test::folder_names(library_).size(), 3u);  // two presets and .trash

  std::filesystem::remove_all(trash());
  std::filesystem::create_directory_symlink(root_, trash());
  EXPECT_EQ(create_library_preset_file(library_, "five", true).error(), kDestinationNotReal);
}

// A library save killed mid-write leaves no temporary file where the file
// system makes unnamed ones; what a killed save left in the library or its
// trash (the project's own temporary names, nothing else) goes the next time
// the library is locked.
TEST_F(LibraryTest, KilledSavesLeaveNothingAndLeftoversAreCleared) {
  ASSERT_EQ(outcome(replace_file_atomically(library_ / "a.kzpreset", "old")), "ok");
  // Asks whether this file system can make unnamed temporary files. Without them a killed save may
  // leave a named one, so the kill part is left out and the clearing part still runs.
  const int probe = ::open(library_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (probe >= 0) {
    ::close(probe);
    const auto killed = veltrane::test::run_in_child([&]() -> std::string {
      // With the default action, writing past the 4096-byte limit kills the process in the middle
      // of a 65536-byte save. The text returned below is seen only if the child survives.
      std::signal(SIGXFSZ, SIG_DFL);
      const rlimit limit{4096, 4096};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
      (void)create_library_preset_file(library_, std::string(1 << 16, 'n'), false);
      (void)replace_file_atomically(library_ / "a.kzpreset", std::string(1 << 16, 'n'));
      return "not killed";
    });
    EXPECT_EQ(killed.signal, SIGXFSZ) << killed.report;
    EXPECT_EQ(test::folder_names(library_), (std::vector<std::string>{"a.kzpreset"}));
    EXPECT_EQ(test::read_file(library_ / "a.kzpreset"), "old");
  }

  std::filesystem::create_directories(trash());
  // The first two names have six characters after .tmp or preset- and are cleared. .tmp12 has too
  // few and notes.txt has another form, so both must stay.
  for (const char* name : {".tmpbRTN1I", "preset-Ab12Cd", "notes.txt", ".tmp12"}) {
    test::write_file(library_ / name, "left");
  }
  test::write_file(trash() / "preset-Zz09Yy", "left");
  // The lock is dropped at the end of this statement; the clearing happened while it was being
  // taken.
  ASSERT_TRUE(lock_existing_preset_library(library_, false).has_value());
  auto names = test::folder_names(library_);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{std::string(kLockFileName), ".tmp12", ".trash",
                                             "a.kzpreset", "notes.txt"}));
  EXPECT_TRUE(test::folder_names(trash()).empty());
}

TEST_F(LibraryTest, ReplacementIsAtomicAndCleansUp) {
  const auto target = library_ / "a.kzpreset";
  ASSERT_EQ(outcome(replace_file_atomically(target, "old")), "ok");
  ASSERT_EQ(outcome(replace_file_atomically(target, "new")), "ok");
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::folder_names(library_), (std::vector<std::string>{"a.kzpreset"}));
  EXPECT_EQ(outcome(replace_file_atomically("relative.kzpreset", "x")), kDestinationNeedsParent);
  EXPECT_EQ(outcome(replace_file_atomically(root_ / "absent" / "a", "x")),
            "No such file or directory");

  // A write that the file-size limit stops part-way: the target keeps its
  // old bytes and no temporary file stays.
  const auto outcome_in_child = veltrane::test::run_in_child([&]() -> std::string {
    // With the signal ignored, the write that passes the limit fails with an error instead of
    // killing the process, so the cleanup on failure runs.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    // A lowered hard limit cannot normally be raised again, which is why this is done in a child.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return "setrlimit failed";
    auto written = replace_file_atomically(target, std::string(1 << 20, 'x'));
    return written ? std::string("written") : written.error();
  });
  EXPECT_EQ(outcome_in_child.report, "File too large");
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::folder_names(library_), (std::vector<std::string>{"a.kzpreset"}));
}

}  // namespace
}  // namespace veltrane::library
