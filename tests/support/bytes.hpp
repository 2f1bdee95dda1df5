// Exact-bytes comparison with a readable hex diff of the first difference.
//   EXPECT_TRUE(bytes_equal(expected, actual));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::test {

::testing::AssertionResult bytes_equal(std::span<const std::uint8_t> expected,
                                       std::span<const std::uint8_t> actual);
::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual);

// Hex dump of `bytes[begin, end)`, 16 bytes a row with offsets and ASCII.
std::string hex_dump(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end);

}  // namespace veltrane::test
