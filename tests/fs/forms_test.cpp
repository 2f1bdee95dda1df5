// What the file layer must do alike on every system, run against each
// system's own form: a lock another process holds, a rename over a file
// that is open, links (and on Windows junctions) refused where a real file
// or folder is wanted, and names written in letters beyond ASCII.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/fs/atomic_file.hpp"
#include "platform/fs/folder.hpp"
#include "platform/fs/read_file.hpp"
#include "tests/support/flock_holder.hpp"

namespace veltrane::platform {
namespace {

class FileFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-file-forms-" + random_temporary_suffix() + "-" + info->name());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  std::filesystem::path folder_;
};

std::string read_through(const ReadOnlyFile& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  auto got = file.read_at(0, std::as_writable_bytes(std::span(bytes.data(), bytes.size())));
  EXPECT_TRUE(got.has_value());
  bytes.resize(got.value_or(0));
  return bytes;
}

std::string read_by_path(const std::filesystem::path& path) {
  auto file = ReadOnlyFile::open(path, FinalLink::Refuse);
  if (!file) return "<" + file.error().text + ">";
  return read_through(*file);
}

// A program of its own holds the lock: this process is refused without
// waiting, and takes the lock once the other lets go.
TEST_F(FileFormsTest, ALockHeldByAnotherProcessIsBusyUntilReleased) {
  const std::filesystem::path lock = folder_ / "library.lock";
  test::FlockHolder holder(lock);
  ASSERT_TRUE(holder.locked());
  auto refused = ExclusiveFileLock::acquire(lock);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().failure, ExclusiveFileLock::Failure::Busy);
  holder.end();
  auto taken = ExclusiveFileLock::acquire(lock);
  ASSERT_TRUE(taken.has_value()) << taken.error().error.text;
  // Two opens in one process exclude each other as two processes do.
  auto second = ExclusiveFileLock::acquire(lock);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().failure, ExclusiveFileLock::Failure::Busy);
}

// A reader that has the old file open keeps reading the old bytes; the name
// leads to the new ones. Both ways of putting a new file in place.
TEST_F(FileFormsTest, ARenameOverAnOpenFileLeavesTheReaderItsBytes) {
  const std::filesystem::path target = folder_ / "patch.vtp";
  ASSERT_TRUE(fs::replace_file_atomically(target, "old bytes").has_value());
  auto opened = ReadOnlyFile::open(target, FinalLink::Refuse);
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  std::optional<ReadOnlyFile> reader(std::move(*opened));

  auto replaced = fs::replace_file_atomically(target, "new bytes, longer");
  ASSERT_TRUE(replaced.has_value()) << replaced.error();
  EXPECT_EQ(read_through(*reader), "old bytes");
  EXPECT_EQ(read_by_path(target), "new bytes, longer");

  auto temporary = TemporaryFile::create(folder_, ".tmp");
  ASSERT_TRUE(temporary.has_value()) << temporary.error().text;
  ASSERT_TRUE(temporary->write_and_sync("third").has_value());
  auto renamed = temporary->rename_replacing(target);
  ASSERT_TRUE(renamed.has_value()) << renamed.error().text;
  EXPECT_EQ(read_through(*reader), "old bytes");
  EXPECT_EQ(read_by_path(target), "third");
  // Nothing of the writers is left beside the file once the reader lets go
  // (Windows lists a removed file that is still open until it is closed).
  reader.reset();
  auto names = list_folder(folder_);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, std::vector<std::string>{"patch.vtp"});
}

// A name that is taken is never replaced by the moves that must not replace.
TEST_F(FileFormsTest, MovesThatMustNotReplaceKeepWhatIsThere) {
  const std::filesystem::path taken = folder_ / "taken";
  ASSERT_TRUE(fs::replace_file_atomically(taken, "kept").has_value());
  auto temporary = TemporaryFile::create(folder_, ".tmp");
  ASSERT_TRUE(temporary.has_value());
  ASSERT_TRUE(temporary->write_and_sync("other").has_value());
  auto refused = temporary->rename_without_replacing(taken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(read_by_path(taken), "kept");

  auto writer = fs::AtomicFileWriter::create(folder_ / "unused");
  ASSERT_TRUE(writer.has_value()) << writer.error();
  ASSERT_TRUE(writer->write("new").has_value());
  auto put = writer->commit_without_replacing(taken);
  ASSERT_TRUE(put.has_value()) << put.error();
  EXPECT_FALSE(*put);
  put = writer->commit_without_replacing(folder_ / "free");
  ASSERT_TRUE(put.has_value()) << put.error();
  EXPECT_TRUE(*put);
  EXPECT_EQ(read_by_path(folder_ / "free"), "new");
  EXPECT_EQ(read_by_path(taken), "kept");

  auto aside = move_aside(taken, ".old");
  ASSERT_TRUE(aside.has_value()) << aside.error().text;
  EXPECT_EQ(aside->filename(), "taken.old");
  ASSERT_TRUE(fs::replace_file_atomically(taken, "again").has_value());
  aside = move_aside(taken, ".old");
  ASSERT_TRUE(aside.has_value()) << aside.error().text;
  EXPECT_EQ(aside->filename(), "taken.old.1");
  EXPECT_EQ(read_by_path(folder_ / "taken.old"), "kept");
}

// A link to a folder (a junction's kind of link) and a link to a file are
// not what they name: a walk beneath a folder refuses to pass them, a
// lock refuses them, and their own attributes say link. Where the system
// lets this process make no link at all, the test says so and skips.
TEST_F(FileFormsTest, LinksAreRefusedWhereARealFileOrFolderIsWanted) {
  std::filesystem::create_directories(folder_ / "real");
  ASSERT_TRUE(fs::replace_file_atomically(folder_ / "real" / "inner", "inside").has_value());
  std::error_code error;
  std::filesystem::create_directory_symlink(folder_ / "real", folder_ / "linked", error);
  if (!error) {
    std::filesystem::create_symlink(folder_ / "real" / "inner", folder_ / "file-link", error);
  }
  if (error) GTEST_SKIP() << "this system lets the test make no link: " << error.message();

  auto own = read_file_attributes(folder_ / "linked", LinkRule::DoNotFollow);
  ASSERT_TRUE(own.has_value()) << own.error().text;
  EXPECT_EQ(own->kind, FileKind::SymbolicLink);
  auto followed = read_file_attributes(folder_ / "linked", LinkRule::Follow);
  ASSERT_TRUE(followed.has_value()) << followed.error().text;
  EXPECT_EQ(followed->kind, FileKind::Directory);

  auto passed = ReadOnlyFile::open_beneath(folder_, std::filesystem::path("linked") / "inner");
  ASSERT_FALSE(passed.has_value());
  EXPECT_TRUE(passed.error().outside_folder);
  auto direct = ReadOnlyFile::open_beneath(folder_, std::filesystem::path("real") / "inner");
  ASSERT_TRUE(direct.has_value()) << direct.error().text;
  EXPECT_EQ(read_through(*direct), "inside");

  auto final_link = ReadOnlyFile::open(folder_ / "file-link", FinalLink::Refuse);
  ASSERT_FALSE(final_link.has_value());
  EXPECT_TRUE(final_link.error().not_regular_file);
  auto lock = ExclusiveFileLock::acquire(folder_ / "file-link");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().failure, ExclusiveFileLock::Failure::NotRegularFile);
  // A write through the link replaces the file it names; the link stays.
  ASSERT_TRUE(fs::replace_file_atomically(folder_ / "file-link", "through").has_value());
  EXPECT_EQ(read_by_path(folder_ / "real" / "inner"), "through");
  auto still = read_file_attributes(folder_ / "file-link", LinkRule::DoNotFollow);
  ASSERT_TRUE(still.has_value());
  EXPECT_EQ(still->kind, FileKind::SymbolicLink);
}

// Folder and file names in Chinese letters, given as the program's UTF-8
// text: written, listed back as the same text, read, locked and moved.
TEST_F(FileFormsTest, NamesInLettersBeyondAsciiKeepTheirText) {
  const std::string folder_name = "\xE9\x9F\xB3\xE8\x89\xB2";    // 音色
  const std::string file_name = "\xE6\xB3\xA2\xE5\xBD\xA2.vtp";  // 波形.vtp
  const std::filesystem::path sounds = folder_ / folder_name;
  ASSERT_TRUE(create_folders(sounds / "sub").has_value());
  const std::filesystem::path file = sounds / file_name;
  auto written = fs::replace_file_atomically(file, "wave");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_by_path(file), "wave");

  auto names = list_folder(sounds);
  ASSERT_TRUE(names.has_value());
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"sub", file_name}));
  auto top = list_folder(folder_);
  ASSERT_TRUE(top.has_value());
  EXPECT_EQ(*top, std::vector<std::string>{folder_name});

  // The system holds the name as those letters, not as their bytes.
  const std::u8string wide_name = u8"\u97F3\u8272";
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / std::filesystem::path(wide_name)));

  auto attributes = read_file_attributes(file, LinkRule::DoNotFollow);
  ASSERT_TRUE(attributes.has_value()) << attributes.error().text;
  EXPECT_EQ(attributes->kind, FileKind::Regular);
  EXPECT_EQ(attributes->size, 4u);
  auto lock = ExclusiveFileLock::acquire(sounds / "\xE9\x94\x81.lock");  // 锁.lock
  ASSERT_TRUE(lock.has_value()) << lock.error().error.text;
  auto aside = move_aside(file, ".old");
  ASSERT_TRUE(aside.has_value()) << aside.error().text;
  EXPECT_EQ(read_by_path(*aside), "wave");
  ASSERT_TRUE(remove_file(*aside).has_value());
}

}  // namespace
}  // namespace veltrane::platform
