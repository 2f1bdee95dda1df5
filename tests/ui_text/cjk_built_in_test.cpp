// A program that links the built-in CJK font: the search of its process
// holds the compressed copy, and the copy alone yields the collection.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/ui/text/cjk_font.hpp"

namespace veltrane::kit {
namespace {

TEST(CjkBuiltInFont, TheLinkedCopyIsInTheSearchAndDecompressesToTheCollection) {
  CjkFontSearch search = default_cjk_font_search();
  ASSERT_FALSE(search.built_in.empty());
  // Nothing beside the program and no system file: the copy alone.
  search.bases.clear();
  search.system_files.clear();
  const std::vector<std::uint8_t> bytes = load_cjk_font(search);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::memcmp(bytes.data(), "ttcf", 4), 0);
}

}  // namespace
}  // namespace veltrane::kit
