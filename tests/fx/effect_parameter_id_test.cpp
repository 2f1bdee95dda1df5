/*
 * Checks the two ways an effect parameter id is turned into something else and back: its text name
 * and its one-byte code. Ids run without gaps from 0 to 215, while codes run from 0 to 228 with 13
 * holes, so the two numbers must not be swapped: image_monitor is id 215 but code 228. Both
 * lookups give an empty result for input they do not know.
 */
#include "core/fx/kinds/effect_parameter_id.hpp"

#include <gtest/gtest.h>

#include <set>

namespace veltrane::fx {
namespace {

TEST(EffectParameterId, NamesMatchExactly) {
  EXPECT_EQ(effect_parameter_from_name("level"), EffectParameterId::Level);
  EXPECT_EQ(effect_parameter_from_name("image_monitor"), EffectParameterId::ImageMonitor);
  EXPECT_EQ(static_cast<int>(EffectParameterId::ImageMonitor), 215);
  EXPECT_EQ(effect_parameter_name(EffectParameterId::RangeDb), "range_db");
  // The whole string has to match and case counts, so a capital, a stray space or an extra letter
  // is refused, not trimmed or folded.
  for (const char* text : {"Level", " level", "level ", "", "levels"}) {
    EXPECT_FALSE(effect_parameter_from_name(text)) << text;
  }
  for (std::size_t i = 0; i < kEffectParameterCount; ++i) {
    const auto id = static_cast<EffectParameterId>(i);
    EXPECT_EQ(effect_parameter_from_name(effect_parameter_name(id)), id);
  }
}

TEST(EffectParameterId, CodeTable) {
  struct Case {
    EffectParameterId id;
    int code;
  };
  const Case cases[] = {
      {EffectParameterId::Level, 0},        {EffectParameterId::MaxDepthMs, 30},
      {EffectParameterId::LeftDelayMs, 48}, {EffectParameterId::HighDecayRatio, 61},
      {EffectParameterId::RangeDb, 31},     {EffectParameterId::DetectorMs, 34},
      {EffectParameterId::StereoLink, 38},  {EffectParameterId::ListenKey, 39},
      {EffectParameterId::SplitMix, 62},    {EffectParameterId::ImageMonitor, 228},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect_parameter_code(c.id), c.code) << effect_parameter_name(c.id);
    EXPECT_EQ(effect_parameter_from_code(static_cast<std::uint8_t>(c.code)), c.id);
  }
  const std::set<int> unassigned = {32, 33, 35, 36, 37, 40, 41, 42, 43, 44, 45, 46, 47};
  std::size_t assigned = 0;
  // The counter is an int because a std::uint8_t could never reach 256 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    const auto id = effect_parameter_from_code(static_cast<std::uint8_t>(code));
    const bool expect_none = unassigned.count(code) != 0 || code >= 229;
    EXPECT_EQ(id.has_value(), !expect_none) << code;
    if (id) {
      ++assigned;
      EXPECT_EQ(effect_parameter_code(*id), code);
    }
  }
  // Each assigned code came back from its own id, so no two share one; 229 codes less 13 holes
  // leave 216, one for every id.
  EXPECT_EQ(assigned, kEffectParameterCount);
}

}  // namespace
}  // namespace veltrane::fx

namespace veltrane::fx {
namespace {

TEST(EffectParameterId, NamesAreUniqueAndWellFormed) {
  const auto names = effect_parameter_names();
  ASSERT_EQ(names.size(), 216u);
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), 216u);
  for (const std::string_view name : names) {
    EXPECT_GE(name.size(), 1u);
    EXPECT_LE(name.size(), 24u);
    for (const char c : name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << name;
  }
  // range_db sits at position 45 in the list, yet its code is 31, so a code must not be used as an
  // index here.
  EXPECT_EQ(names[45], "range_db");
  EXPECT_EQ(effect_parameter_from_code(31), EffectParameterId::RangeDb);
  EXPECT_FALSE(effect_parameter_from_code(32));
  EXPECT_FALSE(effect_parameter_from_code(229));
  EXPECT_EQ(effect_parameter_from_code(228), EffectParameterId::ImageMonitor);
}

}  // namespace
}  // namespace veltrane::fx
