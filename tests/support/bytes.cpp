/*
 * Finds the first offset at which two byte ranges differ and reports it with a hex dump of both
 * around that place. The string form only views its characters as bytes and passes them to the
 * span form, which dumps each side over the same window, so the rows of the two dumps line up.
 */
#include "tests/support/bytes.hpp"

#include <algorithm>
#include <cstdio>

namespace veltrane::test {

std::string hex_dump(std::span<const std::uint8_t> bytes, std::size_t begin, std::size_t end) {
  std::string out;
  end = std::min(end, bytes.size());
  // Rows start at multiples of 16: begin 37 gives row 32, and offsets 32 to 36 print as blanks to
  // keep the columns aligned.
  for (std::size_t row = begin - begin % 16; row < end; row += 16) {
    char line[32];
    std::snprintf(line, sizeof line, "%08zx ", row);
    out += line;
    std::string ascii;
    for (std::size_t i = row; i < row + 16; ++i) {
      if (i < begin || i >= end) {
        out += "   ";
        ascii += ' ';
        continue;
      }
      std::snprintf(line, sizeof line, " %02x", bytes[i]);
      out += line;
      ascii += (bytes[i] >= 0x20 && bytes[i] < 0x7f) ? static_cast<char>(bytes[i]) : '.';
    }
    out += "  |" + ascii + "|\n";
  }
  return out;
}

::testing::AssertionResult bytes_equal(std::span<const std::uint8_t> expected,
                                       std::span<const std::uint8_t> actual) {
  std::size_t common = std::min(expected.size(), actual.size());
  std::size_t first = 0;
  while (first < common && expected[first] == actual[first]) ++first;
  // Equality over the common length is not enough: "ab" against "abc" fails at offset 2.
  if (first == common && expected.size() == actual.size()) {
    return ::testing::AssertionSuccess();
  }
  // Show a window of context around the first difference in both.
  std::size_t begin = first >= 32 ? first - 32 : 0;
  // hex_dump clamps this to each side's size; a difference at 100 shows bytes 68 to 147.
  std::size_t end = first + 48;
  auto result = ::testing::AssertionFailure();
  result << "bytes differ at offset " << first << " (expected " << expected.size()
         << " bytes, actual " << actual.size() << ")\nexpected:\n"
         << hex_dump(expected, begin, end) << "actual:\n"
         << hex_dump(actual, begin, end);
  return result;
}

::testing::AssertionResult bytes_equal(std::string_view expected, std::string_view actual) {
  auto as_bytes = [](std::string_view s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  return bytes_equal(as_bytes(expected), as_bytes(actual));
}

}  // namespace veltrane::test
