// The shared test helpers must themselves be right, or every test using them
// could pass for the wrong reason.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/bytes.hpp"

namespace veltrane::test {
namespace {

TEST(AllocationCounter, CountsThisThreadOnly) {
  AllocationCounter counter;
  EXPECT_TRUE(counter.untouched());
  auto* p = new std::vector<int>(100);
  EXPECT_EQ(counter.allocations(), 2u);
  EXPECT_GE(counter.bytes_allocated(), 100 * sizeof(int));
  delete p;
  EXPECT_EQ(counter.frees(), 2u);
  {
    AllocationCounter inner;
    int x = 3;
    (void)x;
    EXPECT_TRUE(inner.untouched());
  }
  auto aligned = std::make_unique<std::aligned_storage_t<256, 128>>();
  // Clang may drop an allocation whose pointer never escapes.
  asm volatile("" : : "g"(aligned.get()) : "memory");
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned.get()) % 128, 0u);
  EXPECT_EQ(counter.allocations(), 3u);
}

TEST(BytesEqual, ReportsFirstDifferenceWithHex) {
  EXPECT_TRUE(bytes_equal(std::string("abc"), std::string("abc")));
  auto result = bytes_equal(std::string("hello world"), std::string("hello World!"));
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("bytes differ at offset 6 (expected 11 bytes, actual 12)"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find(" 77"), std::string::npos) << message;
  EXPECT_NE(message.find(" 57"), std::string::npos) << message;
  EXPECT_FALSE(bytes_equal(std::string("ab"), std::string("abc")));
}

}  // namespace
}  // namespace veltrane::test
