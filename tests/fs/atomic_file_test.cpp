#include "platform/fs/atomic_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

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

}  // namespace
}  // namespace veltrane::fs
