#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/synth/patch/patch_json.hpp"

namespace veltrane::synth {
namespace {

// Given by the build as an absolute path: __FILE__ may be relative to the
// build folder (a compiler cache rewrites paths) while tests run elsewhere.
std::filesystem::path fixture_folder() { return VT_PATCH_FIXTURES; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One hand-written document per schema era: each reads, keeps or raises its
// schema version as normalisation says, and survives a write and read.
TEST(PatchFixtures, EveryEraReadsAndRoundTrips) {
  struct Expected {
    const char* file;
    std::uint32_t schema_version;
  };
  const Expected fixtures[] = {
      {"schema_01_subtractive.json", 27}, {"schema_03_ladder.json", 27},
      {"schema_12_sources.json", 27},     {"schema_21_modulation.json", 27},
      {"schema_27_resonators.json", 27},  {"schema_34_memory.json", 34},
      {"schema_46_binary64.json", 46},
  };
  std::size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(fixture_folder())) {
    if (entry.path().extension() == ".json") ++found;
  }
  EXPECT_EQ(found, std::size(fixtures));
  for (const Expected& fixture : fixtures) {
    SCOPED_TRACE(fixture.file);
    const std::string text = read_file(fixture_folder() / fixture.file);
    ASSERT_FALSE(text.empty());
    auto patch = decode_patch_json(text);
    ASSERT_TRUE(patch) << fmt_patch_document_error(patch.error());
    EXPECT_EQ(patch->schema_version, fixture.schema_version);
    auto written = encode_patch_json(*patch);
    ASSERT_TRUE(written) << fmt_patch_document_error(written.error());
    auto again = decode_patch_json(*written);
    ASSERT_TRUE(again) << fmt_patch_document_error(again.error());
    EXPECT_EQ(*again, *patch);
  }
}

}  // namespace
}  // namespace veltrane::synth
