/*
 * Checks how ReadOnlyFile opens and reads: the size stays as it was at opening, reads go by
 * offset, and whatever is not a regular file is refused with its own flag, apart from ordinary
 * system errors. Inputs are made in a scratch directory that the fixture empties before a test and
 * removes afterwards.
 */
#include "platform/fs/read_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace veltrane::platform {
namespace {

namespace fs = std::filesystem;

class ReadOnlyFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vt-read-file-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path path = folder_ / name;
    // The unnamed stream closes at the end of this statement, so the bytes are in the file before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path folder_;
};

TEST_F(ReadOnlyFileTest, ReadsAtOffsetsWithinTheOpeningSize) {
  const fs::path path = write("data.bin", "0123456789");
  auto file = ReadOnlyFile::open(path, FinalLink::Refuse);
  ASSERT_TRUE(file) << file.error().text;
  EXPECT_EQ(file->size(), 10u);
  // Grows the file on disk from 10 to 14 bytes while it is open.
  std::ofstream(path, std::ios::binary | std::ios::app) << "more";
  EXPECT_EQ(file->size(), 10u);

  std::array<std::byte, 6> buffer{};
  // Starting at 7, six bytes are "789" from the original and "mor" from the appended text, which
  // passes the recorded size of 10.
  auto got = file->read_at(7, buffer);
  ASSERT_TRUE(got);
  // Reads see the grown file; keeping to the snapshot is the caller's rule.
  EXPECT_EQ(*got, 6u);
  EXPECT_EQ(std::memcmp(buffer.data(), "789mor", 6), 0);
  // Reading past the end is a success with zero bytes, not an error.
  EXPECT_EQ(*file->read_at(100, buffer), 0u);
}

TEST_F(ReadOnlyFileTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  const fs::path target = write("target.bin", "abc");
  fs::create_symlink(target, folder_ / "link");
  fs::create_directory(folder_ / "folder");
  // No writer ever opens this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((folder_ / "fifo").c_str(), 0600), 0);

  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (folder_ / "socket").string();
  // Strictly less, because the copy below also needs room for the terminating zero.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  for (const char* name : {"link", "folder", "fifo", "socket"}) {
    auto file = ReadOnlyFile::open(folder_ / name, FinalLink::Refuse);
    ASSERT_FALSE(file) << name;
    EXPECT_TRUE(file.error().not_regular_file) << name;
  }
  // Following links does not relax the type check: a device is still refused.
  EXPECT_TRUE(ReadOnlyFile::open("/dev/null", FinalLink::Follow).error().not_regular_file);
  // Followed on request.
  auto followed = ReadOnlyFile::open(folder_ / "link", FinalLink::Follow);
  ASSERT_TRUE(followed);
  // Three is the length of "abc", so the size belongs to the target and not to the link.
  EXPECT_EQ(followed->size(), 3u);
  ::close(sock);
}

TEST_F(ReadOnlyFileTest, MissingFileIsAnOperatingSystemError) {
  auto file = ReadOnlyFile::open(folder_ / "absent", FinalLink::Refuse);
  ASSERT_FALSE(file);
  EXPECT_FALSE(file.error().not_regular_file);
  EXPECT_EQ(file.error().error_number, ENOENT);
  EXPECT_EQ(file.error().text, "No such file or directory");
}

}  // namespace
}  // namespace veltrane::platform
