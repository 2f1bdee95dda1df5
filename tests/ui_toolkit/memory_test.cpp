#include "kit/ui/toolkit/memory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kit/ui/toolkit/key_value_store.hpp"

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
