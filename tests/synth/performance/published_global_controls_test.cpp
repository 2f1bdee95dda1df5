/*
 * Checks that a global control state survives being packed into 64-bit words and unpacked again,
 * and that decoding turns down words whose choices are out of range. The state is built through
 * ordinary control updates, encoded once as a good sample, then altered one word at a time. The
 * unaltered sample must also store into a patch.
 */
#include "core/synth/performance/published_global_controls.hpp"

#include <gtest/gtest.h>

#include "core/synth/patch/patch.hpp"

namespace veltrane::synth {
namespace {

// Play mode goes to 1 before the glide mode is set and back to 0 last, so the state ends in mode 0
// after choices made in mode 1.
GlobalControlState mono_with_memory() {
  GlobalControlState state;
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::PlayMode, 1.0));
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::GlideMode, 2.0));
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::ReferenceEnabled, 1.0));
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::ReferenceHz, 432.125));
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::Attack, 12.5));
  EXPECT_TRUE(accept_global_control_update(state, GlobalControlId::PlayMode, 0.0));
  return state;
}

TEST(PublishedGlobalControls, WordsDecodeToTheSameState) {
  const GlobalControlState cases[] = {GlobalControlState{}, mono_with_memory()};
  for (const GlobalControlState& state : cases) {
    const auto decoded = published_global_controls_decode(published_global_controls_encode(state));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(global_controls_equal(*decoded, state));
    EXPECT_EQ(published_global_controls_encode(*decoded), published_global_controls_encode(state));
  }
}

TEST(PublishedGlobalControls, ChoicesOutsideTheirRangesAreRefused) {
  const PublishedGlobalControls good = published_global_controls_encode(mono_with_memory());
  struct Case {
    const char* what;
    std::size_t word;
    std::uint64_t value;
  };
  // The masks clear just the field under test: in word 8 the remembered priority is the lowest
  // byte and the glide law the byte from bit 32. The low half of word 0 is the attack as a float,
  // and 0xBF800000 is -1.0f.
  const Case cases[] = {
      {"unknown presence flag", 13, good.words[13] | 4},
      {"remembered priority 3", 8, (good.words[8] & ~std::uint64_t{0xFF}) | 3},
      {"remembered glide law 3", 8,
       (good.words[8] & ~(std::uint64_t{0xFF} << 32)) | (std::uint64_t{3} << 32)},
      {"poly with mono choices", 3, 1},
      {"an attack of -1 ms", 0, (good.words[0] & ~std::uint64_t{0xFFFFFFFF}) | 0xBF800000u},
  };
  for (const Case& c : cases) {
    PublishedGlobalControls bad = good;
    bad.words[c.word] = c.value;
    EXPECT_FALSE(published_global_controls_decode(bad).has_value()) << c.what;
  }
  Patch patch;
  EXPECT_TRUE(published_global_controls_store(good, patch));
  EXPECT_EQ(patch.voice.envelope.attack_ms, 12.5f);
}

}  // namespace
}  // namespace veltrane::synth
