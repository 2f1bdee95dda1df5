/*
 * Checks the static table of effect kinds first, then the comparison of two kinds' settings. The
 * table is walked by index, and each index is cast to an id, so a row's position must equal its id
 * for the lookups and the parallel name list to agree. The second test builds kinds with different
 * payloads and compares them through the public function.
 */
#include "core/fx/graph/effect_kind_row.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace veltrane::fx {
namespace {

TEST(EffectKindRows, EveryKindHasACompleteRowInStoredOrder) {
  const auto rows = effect_kind_rows();
  ASSERT_EQ(rows.size(), kEffectKindCount);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const EffectKindRow& row = rows[i];
    const auto id = static_cast<EffectKindId>(i);
    const std::string name(row.name);
    EXPECT_EQ(row.id, id) << name;
    // Compares addresses, not contents: the lookup has to return the table's own row, so a copy
    // would fail here.
    EXPECT_EQ(&effect_kind_row(id), &row) << name;
    EXPECT_TRUE(names.insert(row.name).second) << name;
    EXPECT_EQ(effect_kind_names()[i], row.name);
    EXPECT_GE(row.since, 1) << name;
    // Only the input node has no parameters.
    EXPECT_EQ(row.parameters.empty(), id == EffectKindId::Input) << name;
    ASSERT_NE(row.settings_equal, nullptr) << name;
    const EffectKind kind = effect_kind(id);
    EXPECT_EQ(kind.id(), id) << name;
    EXPECT_TRUE(row.settings_equal(kind, kind)) << name;
    // A unit brings its factory and its state size together.
    EXPECT_EQ(row.make_unit == nullptr, row.state_bytes == 0) << name;
  }
}

TEST(EffectKindRows, SettingsCompareByKindAndValue) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    EffectKind a;
    EffectKind b;
    bool equal;
  };
  // Payload-free kinds compare by id alone, while the others also need equal payloads. Echo
  // capacities compare as floats, so 500 and 501 differ, and a NaN capacity is unequal even to
  // itself.
  const Case cases[] = {
      {"plain kinds", effect_kind(EffectKindId::Reverb), effect_kind(EffectKindId::Reverb), true},
      {"different kinds", effect_kind(EffectKindId::Gain), effect_kind(EffectKindId::Mixer), false},
      {"equalizer mode",
       {EqualizerKind{EqualizerMode::Peak}},
       {EqualizerKind{EqualizerMode::Lowpass}},
       false},
      {"soft clipper mode",
       {SoftClipperKind{SoftClipperMode::Tanh}},
       {SoftClipperKind{SoftClipperMode::Tanh}},
       true},
      {"soft clipper modes",
       {SoftClipperKind{SoftClipperMode::Tanh}},
       {SoftClipperKind{SoftClipperMode::Hard}},
       false},
      {"expander lookahead",
       {ExpanderKind{ExpanderLookahead::Off}},
       {ExpanderKind{ExpanderLookahead::Long}},
       false},
      {"echo capacity", {EchoKind{500.0f}}, {EchoKind{500.0f}}, true},
      {"echo capacities", {EchoKind{500.0f}}, {EchoKind{501.0f}}, false},
      {"echo NaN capacity", {EchoKind{nan}}, {EchoKind{nan}}, false},
      {"phaser stages", {PhaserKind{4}}, {PhaserKind{6}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(effect_kind_settings_equal(c.a, c.b), c.equal) << c.name;
    // The swapped call checks that the result does not depend on argument order.
    EXPECT_EQ(effect_kind_settings_equal(c.b, c.a), c.equal) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::fx
