#include "kit/ui/toolkit/memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "kit/ui/toolkit/key_value_store.hpp"
#include "tests/support/child_process.hpp"

namespace veltrane::ui {
namespace {

// A temporary XDG configuration home, restored afterwards.
class TempConfigHome : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    if (previous != nullptr) previous_ = previous;
    folder_ = std::filesystem::temp_directory_path() /
              ("vt-ui-memory-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (previous_) {
      setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path store_file() const { return folder_ / "veltrane-test" / "storage.json"; }
  void write_store(const std::string& bytes) {
    std::filesystem::create_directories(store_file().parent_path());
    std::ofstream(store_file(), std::ios::binary) << bytes;
  }

  std::filesystem::path folder_;
  std::optional<std::string> previous_;
};

TEST(GuiMemory, OneIdHoldsOneValueOfEachType) {
  GuiMemory memory;
  Id id = Id::make("toggle");
  memory.insert_temp<float>(id, 12.5f);
  memory.insert_temp<bool>(id, true);
  memory.insert_temp<std::string>(id, "text");
  EXPECT_EQ(memory.get_temp<float>(id), 12.5f);
  EXPECT_EQ(memory.get_temp<bool>(id), true);
  EXPECT_EQ(memory.get_temp<std::string>(id), "text");
  EXPECT_FALSE(memory.get_temp<double>(id).has_value());
  EXPECT_FALSE(memory.get_temp<float>(Id::make("other")).has_value());
  memory.remove<bool>(id);
  EXPECT_FALSE(memory.get_temp<bool>(id).has_value());
  EXPECT_EQ(memory.get_temp<float>(id), 12.5f);
}

// A value stored again over one of its type is replaced, through both ways
// of writing; a persisted value written again as temporary is no longer saved.
TEST(GuiMemory, StoringAgainReplacesTheValue) {
  struct Wide {
    double start = 0.0;
    float from = 0.0f;
    float to = 0.0f;
    std::string note;
  };
  GuiMemory memory;
  const Id id = Id::make("transition");
  for (int i = 0; i < 3; ++i) {
    memory.insert_temp<Wide>(id,
                             Wide{i * 1.5, 0.0f, static_cast<float>(i), std::string(40, 'a' + i)});
    const auto read = memory.get_temp<Wide>(id);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->start, i * 1.5);
    EXPECT_EQ(read->to, static_cast<float>(i));
    EXPECT_EQ(read->note, std::string(40, 'a' + i));
  }
  memory.update([&](GuiMemory::Locked& locked) {
    locked.insert_temp<Wide>(id, Wide{9.0, 1.0f, 2.0f, "x"});
  });
  EXPECT_EQ(memory.get_temp<Wide>(id)->note, "x");

  memory.insert_persisted<float>(id, 240.5f);
  memory.insert_temp<float>(id, 12.0f);
  EXPECT_EQ(memory.get_temp<float>(id), 12.0f);
  GuiMemory restarted;
  restarted.load_text(memory.save_text());
  EXPECT_FALSE(restarted.get_persisted<float>(id).has_value());
}

TEST_F(TempConfigHome, PersistedEntriesSurviveARestartAndTemporariesDoNot) {
  Id id = Id::make("panel").with("width");
  {
    GuiMemory memory;
    memory.insert_persisted<float>(id, 240.5f);
    memory.insert_persisted<std::string>(id, "kept \"quoted\"");
    memory.insert_temp<double>(id, 3.0);
    memory.insert_temp<float>(Id::make("temporary"), 1.0f);
    KeyValueStore store = KeyValueStore::open("veltrane-test");
    store.set(GuiMemory::kStoreKey, memory.save_text());
    ASSERT_TRUE(store.flush().has_value());
  }
  ASSERT_TRUE(std::filesystem::exists(store_file()));
  KeyValueStore store = KeyValueStore::open("veltrane-test");
  GuiMemory memory;
  memory.load_text(store.get(GuiMemory::kStoreKey).value_or(""));
  EXPECT_EQ(memory.get_persisted<float>(id), 240.5f);
  EXPECT_EQ(memory.get_persisted<std::string>(id), "kept \"quoted\"");
  EXPECT_FALSE(memory.get_persisted<double>(id).has_value());
  EXPECT_FALSE(memory.get_temp<float>(Id::make("temporary")).has_value());
  EXPECT_EQ(memory.size(), 2u);
}

TEST(GuiMemory, AnUnparsablePersistedEntryIsDroppedAndTheRestKept) {
  Id id = Id::make("entry");
  GuiMemory writer;
  writer.insert_persisted<std::string>(id, "not a number");
  writer.insert_persisted<bool>(id, true);
  std::string text = writer.save_text();
  // The same entry saved under the float tag does not read as a float.
  std::string retagged = text;
  retagged.replace(retagged.find("string "), 7, "f32 ");
  GuiMemory memory;
  memory.load_text(retagged);
  EXPECT_FALSE(memory.get_persisted<float>(id).has_value());
  EXPECT_FALSE(memory.get_persisted<float>(id).has_value());
  EXPECT_EQ(memory.get_persisted<bool>(id), true);
  // Entries never asked for are saved again as they were.
  GuiMemory untouched;
  untouched.load_text(text);
  EXPECT_EQ(untouched.save_text(), text);
}

TEST_F(TempConfigHome, AnUnusableStoreFileIsMovedAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not JSON", "{\"a\": "},
      {"an array", "[\"a\"]"},
      {"a value that is not a string", "{\"a\": \"x\", \"b\": 1}"},
      {"over 4 MiB", "{\"a\": \"" + std::string(4u << 20, 'x') + "\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path aside = store_file();
    aside += ".unreadable";
    std::filesystem::remove(aside);
    write_store(c.bytes);
    KeyValueStore store = KeyValueStore::open("veltrane-test");
    EXPECT_TRUE(store.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(store_file()));
    ASSERT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(std::filesystem::file_size(aside), c.bytes.size());
  }
}

// An earlier unusable store moved aside is evidence the user may want: a
// second unusable store goes beside it under a counted name.
TEST_F(TempConfigHome, ASecondUnusableStoreKeepsTheFirstMovedAside) {
  std::filesystem::path aside = store_file();
  aside += ".unreadable";
  write_store("[\"older\"]");
  (void)KeyValueStore::open("veltrane-test");
  ASSERT_TRUE(std::filesystem::exists(aside));
  write_store("{\"newer\": ");
  KeyValueStore store = KeyValueStore::open("veltrane-test");
  EXPECT_TRUE(store.entries().empty());
  std::filesystem::path second = aside;
  second += ".1";
  ASSERT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(std::filesystem::file_size(aside), std::string("[\"older\"]").size());
  EXPECT_EQ(std::filesystem::file_size(second), std::string("{\"newer\": ").size());
}

// A save killed where the file system makes no unnamed files leaves its
// ".tmp" file; the next open of the store clears an old one and nothing else.
TEST_F(TempConfigHome, OpeningTheStoreRemovesTemporaryFilesLeftByAKilledSave) {
  write_store("{\"a\": \"1\"}");
  const std::filesystem::path folder = store_file().parent_path();
  const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* name : {".tmpbRTN1I", ".tmpYoung1", "notes.tmp"}) {
    std::ofstream(folder / name) << "partial";
  }
  std::filesystem::last_write_time(folder / ".tmpbRTN1I", old_time);
  std::filesystem::last_write_time(folder / "notes.tmp", old_time);
  EXPECT_EQ(KeyValueStore::open("veltrane-test").get("a"), "1");
  EXPECT_FALSE(std::filesystem::exists(folder / ".tmpbRTN1I"));
  EXPECT_TRUE(std::filesystem::exists(folder / ".tmpYoung1")) << "perhaps still being written";
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.tmp"));
}

// What cannot be read as a regular file takes the same road as bad text,
// without an exception and without waiting: the entry (the link itself, not
// what it points to) is moved aside and the store starts empty and writes a
// new file.
TEST_F(TempConfigHome, AStoreFileThatCannotBeOpenedIsMovedAsideWithoutThrowing) {
  namespace stdfs = std::filesystem;
  const stdfs::path file = store_file();
  const stdfs::path other = file.parent_path() / "other.json";
  const stdfs::path absent = file.parent_path() / "absent.json";
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a link to itself", [&] { stdfs::create_symlink(file.filename(), file); }},
      {"a loop of two links",
       [&] {
         stdfs::create_symlink(other.filename(), file);
         stdfs::create_symlink(file.filename(), other);
       }},
      {"a dangling link", [&] { stdfs::create_symlink(absent.filename(), file); }},
      {"a folder", [&] { stdfs::create_directory(file); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(file.parent_path());
    stdfs::create_directories(file.parent_path());
    c.make();
    const stdfs::file_type kind = stdfs::symlink_status(file).type();
    KeyValueStore store = KeyValueStore::open("veltrane-test");
    EXPECT_TRUE(store.entries().empty());
    stdfs::path aside = file;
    aside += ".unreadable";
    EXPECT_EQ(stdfs::symlink_status(aside).type(), kind);
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(file)));
    store.set("a", "1");
    ASSERT_TRUE(store.flush().has_value());
    EXPECT_EQ(KeyValueStore::open("veltrane-test").get("a"), "1");
  }
}

// A file the user may not read, or one in a folder the user may not search.
// Root reads any file, so the child gives up the capabilities that let it
// and is refused as any other user is. A file that cannot be moved aside
// stays where it is, and the store still starts empty.
TEST_F(TempConfigHome, AStoreFileTheUserMayNotReachStartsTheStoreEmpty) {
  namespace stdfs = std::filesystem;
  const stdfs::path file = store_file();
  stdfs::path aside = file;
  aside += ".unreadable";
  const struct {
    const char* name;
    const stdfs::path& locked;
    stdfs::perms permissions;
    bool moved_aside;
  } cases[] = {
      {"a file without read permission", file, stdfs::perms::none, true},
      {"a folder without search permission", file.parent_path(),
       stdfs::perms::owner_read | stdfs::perms::owner_write, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stdfs::remove_all(file.parent_path());
    write_store("{\"a\": \"1\"}");
    stdfs::permissions(c.locked, c.permissions);
    const test::ChildOutcome outcome = test::run_in_child([&]() -> std::string {
      test::drop_file_privileges();
      if (std::ifstream(file)) return "the file is still readable";
      KeyValueStore store = KeyValueStore::open("veltrane-test");
      return store.entries().empty() ? "empty" : "read";
    });
    stdfs::permissions(file.parent_path(), stdfs::perms::owner_all);
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.report, "empty");
    EXPECT_EQ(stdfs::exists(aside), c.moved_aside);
    EXPECT_EQ(stdfs::file_size(c.moved_aside ? aside : file), 10u);
  }
}

TEST_F(TempConfigHome, AStoreOfStringsReadsBackAndWritesOnlyWhenChanged) {
  write_store("{\"a\": \"1\", \"b\": \"two\"}");
  KeyValueStore store = KeyValueStore::open("veltrane-test");
  EXPECT_EQ(store.get("a"), "1");
  EXPECT_EQ(store.get("b"), "two");
  std::filesystem::remove(store_file());
  store.set("a", "1");  // unchanged: nothing to write
  ASSERT_TRUE(store.flush().has_value());
  EXPECT_FALSE(std::filesystem::exists(store_file()));
  store.set("c", "3");
  store.remove("b");
  ASSERT_TRUE(store.flush().has_value());
  KeyValueStore again = KeyValueStore::open("veltrane-test");
  EXPECT_EQ(again.get("c"), "3");
  EXPECT_FALSE(again.get("b").has_value());
}

}  // namespace
}  // namespace veltrane::ui
