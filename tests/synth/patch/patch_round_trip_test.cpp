#include <gtest/gtest.h>

#include "core/synth/patch/patch_json.hpp"
#include "tests/synth/patch/patch_generator.hpp"

namespace veltrane::synth {
namespace {

// Any patch that passes the reader's gates is written to text that reads
// back to the same patch and is written again to the same bytes.
TEST(PatchJsonProperty, DecodeOfEncodeGivesThePatchBack) {
  constexpr std::uint64_t kPatches = 300;
  for (std::uint64_t seed = 1; seed <= kPatches; ++seed) {
    test::PatchGenerator generator(seed);
    const Patch patch = generator.patch();
    auto text = encode_patch_json(patch);
    ASSERT_TRUE(text) << "seed " << seed << ": " << fmt_patch_document_error(text.error());
    auto decoded = decode_patch_json(*text);
    ASSERT_TRUE(decoded) << "seed " << seed << ": " << fmt_patch_document_error(decoded.error())
                         << "\n"
                         << *text;
    EXPECT_EQ(*decoded, patch) << "seed " << seed;
    auto again = encode_patch_json(*decoded);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *text) << "seed " << seed;
  }
}

}  // namespace
}  // namespace veltrane::synth
