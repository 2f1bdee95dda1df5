/*
 * Runs the folder, temporary file, lock and move-aside functions against the real file system,
 * inside a scratch directory that the fixture creates before a test and deletes after it. Tests
 * put links, folders, pipes and plain files there, call the function, then compare error numbers,
 * directory listings and file contents with what should remain. Several tests use inner scopes,
 * because letting go of a temporary file or a lock is itself part of what is checked.
 */
#include "platform/fs/folder.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace veltrane::platform {
namespace {

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test programs running at the same time apart, and the test name
    // separates tests within one of them.
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-folder-" + std::to_string(::getpid()) + "-" + info->name());
    // A killed run can leave its directory behind and its process id can come round again, so old
    // contents are cleared first.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Sorted because a directory listing has no promised order, so tests can compare against a fixed
  // list. A failed listing is recorded as a test failure and yields an empty list rather than
  // stopping the test.
  std::vector<std::string> names() const {
    auto listed = list_folder(folder_);
    EXPECT_TRUE(listed.has_value());
    std::vector<std::string> sorted = listed.value_or(std::vector<std::string>{});
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  std::filesystem::path folder_;
};

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(FolderTest, AttributesTellLinksFromWhatTheyName) {
  std::ofstream(folder_ / "file") << "12345";
  std::filesystem::create_directory(folder_ / "sub");
  std::filesystem::create_symlink(folder_ / "sub", folder_ / "link");
  struct Case {
    const char* name;
    LinkRule links;
    FileKind kind;
  };
  // The two "link" rows use the same path, so the rule alone turns the answer from SymbolicLink
  // into Directory.
  const Case cases[] = {
      {"file", LinkRule::DoNotFollow, FileKind::Regular},
      {"sub", LinkRule::DoNotFollow, FileKind::Directory},
      {"link", LinkRule::DoNotFollow, FileKind::SymbolicLink},
      {"link", LinkRule::Follow, FileKind::Directory},
  };
  for (const Case& c : cases) {
    auto attributes = read_file_attributes(folder_ / c.name, c.links);
    ASSERT_TRUE(attributes.has_value()) << c.name;
    EXPECT_EQ(attributes->kind, c.kind) << c.name;
  }
  EXPECT_EQ(read_file_attributes(folder_ / "file", LinkRule::Follow)->size, 5u);
  auto missing = read_file_attributes(folder_ / "absent", LinkRule::Follow);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error_number, ENOENT);
  EXPECT_EQ(missing.error().text, "No such file or directory");

  // The link resolves to "sub", whose parent is the test folder, so ".." leads back to "file". The
  // expected side is canonicalised too, because the system's temporary directory may itself be
  // reached through a link.
  EXPECT_EQ(canonical_path(folder_ / "link" / ".." / "file").value(),
            canonical_path(folder_).value() / "file");
  EXPECT_EQ(names(), (std::vector<std::string>{"file", "link", "sub"}));
  EXPECT_EQ(list_folder(folder_ / "file").error().error_number, ENOTDIR);
}

TEST_F(FolderTest, CreatedFoldersAndRemovedFiles) {
  ASSERT_TRUE(create_folders(folder_ / "a" / "b").has_value());
  // Creating folders that already exist counts as success, so callers need not check first.
  ASSERT_TRUE(create_folders(folder_ / "a" / "b").has_value());
  std::ofstream(folder_ / "a" / "file") << "x";
  // An existing regular file at the path is not accepted as the folder.
  EXPECT_FALSE(create_folders(folder_ / "a" / "file").has_value());
  ASSERT_TRUE(remove_file(folder_ / "a" / "file").has_value());
  EXPECT_EQ(remove_file(folder_ / "a" / "file").error().error_number, ENOENT);
}

TEST_F(FolderTest, TemporaryFileRenamesIntoPlaceAndIsRemovedOtherwise) {
  {
    // The scope ends the object's life before the listing below, which shows that its cleanup
    // leaves a renamed file alone.
    auto file = TemporaryFile::create(folder_, "preset-");
    ASSERT_TRUE(file.has_value());
    const std::string name = file->path().filename().string();
    // Seven characters of "preset-" plus a six-character suffix make 13; the check below skips
    // those seven and wants letters or digits in the rest.
    ASSERT_EQ(name.size(), 13u);
    EXPECT_TRUE(name.starts_with("preset-"));
    EXPECT_TRUE(std::all_of(name.begin() + 7, name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    }));
    ASSERT_TRUE(file->write_and_sync("new").has_value());
    ASSERT_TRUE(file->rename_without_replacing(folder_ / "done").has_value());
  }
  EXPECT_EQ(read_all(folder_ / "done"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"done"}));

  {
    // Never replaces: the existing file keeps its bytes and the temporary goes.
    auto file = TemporaryFile::create(folder_, ".tmp");
    ASSERT_TRUE(file->write_and_sync("other").has_value());
    auto refused = file->rename_without_replacing(folder_ / "done");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().error_number, EEXIST);
  }
  EXPECT_EQ(read_all(folder_ / "done"), "new");
  EXPECT_EQ(names(), (std::vector<std::string>{"done"}));

  {
    auto file = TemporaryFile::create(folder_, ".tmp");
    ASSERT_TRUE(file->write_and_sync("replaced").has_value());
    ASSERT_TRUE(file->rename_replacing(folder_ / "done").has_value());
  }
  EXPECT_EQ(read_all(folder_ / "done"), "replaced");

  {
    // A folder with content cannot be renamed over.
    std::filesystem::create_directories(folder_ / "busy" / "inside");
    auto file = TemporaryFile::create(folder_, ".tmp");
    ASSERT_TRUE(file->write_and_sync("x").has_value());
    EXPECT_FALSE(file->rename_replacing(folder_ / "busy").has_value());
  }
  {
    // Dropped without a rename.
    auto file = TemporaryFile::create(folder_, ".tmp");
    ASSERT_TRUE(file->write_and_sync("x").has_value());
  }
  // "done" is from the earlier rename and "busy" was made by hand, so the temporaries of the last
  // two blocks, one refused and one never renamed, are both gone.
  EXPECT_EQ(names(), (std::vector<std::string>{"busy", "done"}));
}

TEST_F(FolderTest, TakenTemporaryNamesAreRetriedThenRefused) {
  // Occupies the one name that the first source below can lead to, so each attempt collides.
  std::ofstream(folder_ / "preset-AAAAAA") << "taken";
  std::size_t drawn = 0;
  const TemporaryNameSource always_taken = [&] {
    ++drawn;
    return std::string("AAAAAA");
  };
  auto refused = TemporaryFile::create(folder_, "preset-", always_taken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "too many temporary files exist");
  // One name is drawn per attempt, and drawing stops at the limit instead of looping for ever.
  EXPECT_EQ(drawn, kTemporaryNameAttempts);

  // The last draw may succeed.
  drawn = 0;
  // The counter rises before the comparison, so the draw numbered kTemporaryNameAttempts is the
  // first to return the free suffix; stopping one attempt early would fail here.
  const TemporaryNameSource free_at_last = [&] {
    return std::string(++drawn < kTemporaryNameAttempts ? "AAAAAA" : "BBBBBB");
  };
  auto created = TemporaryFile::create(folder_, "preset-", free_at_last);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->path().filename(), "preset-BBBBBB");
  EXPECT_EQ(read_all(folder_ / "preset-AAAAAA"), "taken");

  // Another failure than a taken name is not retried.
  auto missing = TemporaryFile::create(folder_ / "absent", "preset-");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().error_number, ENOENT);
}

TEST_F(FolderTest, LockExcludesOtherOpenFilesAndProcesses) {
  const auto path = folder_ / "lock";
  {
    auto held = ExclusiveFileLock::acquire(path);
    ASSERT_TRUE(held.has_value());
    // Held per open file, so a second open in the same process is refused.
    auto second = ExclusiveFileLock::acquire(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().failure, ExclusiveFileLock::Failure::Busy);

    // The child answers through a pipe because a failed expectation recorded in its copy of the
    // test would never reach the parent's results.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto attempt = ExclusiveFileLock::acquire(path);
      // Anything but a Busy refusal, including getting the lock or failing for another reason, is
      // reported as 'X'.
      const char verdict =
          !attempt && attempt.error().failure == ExclusiveFileLock::Failure::Busy ? 'B' : 'X';
      (void)!::write(report[1], &verdict, 1);
      ::_exit(0);
    }
    char verdict = 0;
    // Waits for the child's byte, so the parent still holds the lock while the child tries.
    ASSERT_EQ(::read(report[0], &verdict, 1), 1);
    ::waitpid(child, nullptr, 0);
    ::close(report[0]);
    ::close(report[1]);
    EXPECT_EQ(verdict, 'B');
  }
  // The scope's end destroyed the holder, which frees the lock for a new open.
  EXPECT_TRUE(ExclusiveFileLock::acquire(path).has_value());
  EXPECT_EQ(read_all(path), "");

  std::filesystem::create_directory(folder_ / "folder-lock");
  // The link names a regular file that nobody has locked by now, so the refusal can come from the
  // link itself and not from a busy lock.
  std::filesystem::create_symlink(path, folder_ / "link-lock");
  ::mkfifo((folder_ / "fifo-lock").c_str(), 0600);
  for (const char* name : {"folder-lock", "link-lock", "fifo-lock"}) {
    auto refused = ExclusiveFileLock::acquire(folder_ / name);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().failure, ExclusiveFileLock::Failure::NotRegularFile) << name;
  }
  // A missing lock file is created, as the first acquire in this test relies on, but a missing
  // parent folder is a system error.
  auto missing = ExclusiveFileLock::acquire(folder_ / "absent" / "lock");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().failure, ExclusiveFileLock::Failure::System);
}

TEST_F(FolderTest, WaitingLockTakesOverOnlyWhenTheHolderLetsGo) {
  const auto path = folder_ / "lock";
  auto held = ExclusiveFileLock::acquire(path);
  ASSERT_TRUE(held.has_value());
  std::atomic<bool> released{false};
  std::atomic<bool> acquired_early{false};
  std::thread waiter([&] {
    auto waited = ExclusiveFileLock::acquire_waiting(path);
    // Runs while the waiter owns the lock: seeing the flag still false means it got in before the
    // holder let go.
    if (!released.load()) acquired_early = true;
    EXPECT_TRUE(waited.has_value());
  });
  // Whatever the waiter's progress, it may not hold the lock before this.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must be set before the lock is freed; the other way round, the waiter could rightly acquire it
  // and still read false.
  released = true;
  // Replacing the lock closes its file, which releases it.
  *held = ExclusiveFileLock::acquire(folder_ / "other").value();
  // The waiter writes to locals of this test by reference, so it has to finish before the result
  // is read.
  waiter.join();
  EXPECT_FALSE(acquired_early.load());

  std::filesystem::create_directory(folder_ / "folder-lock");
  // Waiting applies to a held lock; a path of the wrong kind is refused instead of waited on.
  auto refused = ExclusiveFileLock::acquire_waiting(folder_ / "folder-lock");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().failure, ExclusiveFileLock::Failure::NotRegularFile);
}

TEST_F(FolderTest, TemporaryFileTakesPiecesBeforeItsFlush) {
  auto file = TemporaryFile::create(folder_, ".tmp");
  ASSERT_TRUE(file.has_value());
  // Pieces are appended in order, and an empty one succeeds without changing the result.
  for (std::string_view piece : {"ab", "", "cd", "e"}) ASSERT_TRUE(file->write(piece).has_value());
  ASSERT_TRUE(file->sync().has_value());
  ASSERT_TRUE(file->rename_replacing(folder_ / "done").has_value());
  EXPECT_EQ(read_all(folder_ / "done"), "abcde");
  // After the rename the object no longer accepts data, so nothing can alter the file already put
  // in place.
  EXPECT_FALSE(file->write("x").has_value());
  EXPECT_FALSE(file->sync().has_value());
}

// Each moved-aside file gets the first free name: the plain one, then a
// counter; whatever an earlier move left is kept byte for byte, and a link
// or a folder is moved as itself.
TEST_F(FolderTest, MovingAsideNeverReplacesAnEarlierMovedAsideFile) {
  const std::filesystem::path store = folder_ / "storage.json";
  const struct {
    const char* what;
    std::vector<std::string> earlier;  // names taken before the move
    std::string expected;
  } cases[] = {
      {"nothing aside yet", {}, "storage.json.unreadable"},
      {"one earlier", {"storage.json.unreadable"}, "storage.json.unreadable.1"},
      {"two earlier",
       {"storage.json.unreadable", "storage.json.unreadable.1"},
       "storage.json.unreadable.2"},
      {"a gap is not filled past the first name",
       {"storage.json.unreadable", "storage.json.unreadable.2"},
       "storage.json.unreadable.1"},
  };
  for (const auto& c : cases) {
    // Starts each case from an empty folder, since names left by the case before would shift the
    // expected counter.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    for (const std::string& name : c.earlier) std::ofstream(folder_ / name) << "older " << name;
    std::ofstream(store) << "{broken";
    auto moved = move_aside(store, ".unreadable");
    ASSERT_TRUE(moved.has_value()) << c.what << ": " << moved.error().text;
    EXPECT_EQ(*moved, folder_ / c.expected) << c.what;
    EXPECT_EQ(read_all(*moved), "{broken") << c.what;
    EXPECT_FALSE(std::filesystem::exists(store)) << c.what;
    for (const std::string& name : c.earlier) {
      EXPECT_EQ(read_all(folder_ / name), "older " + name) << c.what;
    }
  }

  // The last case left the plain name, ".1" and ".2" taken, so the next free one is ".3". The
  // link's target does not exist, so a move that followed the link would have nothing to move.
  std::filesystem::create_symlink(folder_ / "gone", store);
  auto link = move_aside(store, ".unreadable");
  ASSERT_TRUE(link.has_value());
  EXPECT_EQ(*link, folder_ / "storage.json.unreadable.3");
  EXPECT_TRUE(std::filesystem::is_symlink(*link));
  std::filesystem::create_directory(store);
  auto folder = move_aside(store, ".unreadable");
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(std::filesystem::is_directory(*folder));
  // The folder was just moved away, so nothing is left at this path.
  EXPECT_EQ(move_aside(store, ".unreadable").error().error_number, ENOENT);
}

}  // namespace
}  // namespace veltrane::platform
