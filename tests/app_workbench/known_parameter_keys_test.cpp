// Keys a module's rows list: only those its kind's catalogue has, in their
// order, in either number domain.
#include <gtest/gtest.h>

#include <vector>

#include "app/workbench/panels/parameters.hpp"
#include "core/synth/kinds/node_kind.hpp"

namespace veltrane::workbench {
namespace {

using synth::ParameterDomain;
using synth::ParameterId;
using synth::ParameterKind;
using synth::ParameterValue;

// Reads the keys by index in the list's own order, so comparing two results checks order as well
// as membership.
std::vector<ParameterId> keys_of(const synth::ParameterValues& values) {
  std::vector<ParameterId> keys;
  for (std::size_t i = 0; i < values.size(); ++i) keys.push_back(values.key_at(i));
  return keys;
}

// Two known and two unknown keys go in by turns, in a list of each domain; the pruning must drop
// the unknown ones and touch neither the order of the others nor the domain.
TEST(KnownParameterKeys, UnknownKeysGoAndTheRestKeepTheirOrderAndValues) {
  const synth::NodeKind additive{synth::NodeKind::Additive{4}};
  const ParameterId level = ParameterId::fixed(ParameterKind::Level);
  // Member indices count from zero: 1 is the second of the four partials, and 8 is the ninth.
  const ParameterId second_partial = ParameterId::member(ParameterKind::PartialLevel, 1);
  // Past the node's four partials, and a filter's key.
  const ParameterId ninth_partial = ParameterId::member(ParameterKind::PartialLevel, 8);
  const ParameterId cutoff = ParameterId::fixed(ParameterKind::Cutoff);
  // If the kind did not list these two keys, pruning would rightly remove them and the
  // expectations below would be meaningless.
  ASSERT_NE(synth::parameter_descriptor_for(additive, level), nullptr);
  ASSERT_NE(synth::parameter_descriptor_for(additive, second_partial), nullptr);
  for (const ParameterDomain domain : {ParameterDomain::Binary32, ParameterDomain::Binary64}) {
    SCOPED_TRACE(domain == ParameterDomain::Binary32 ? "binary32" : "binary64");
    synth::ParameterValues values(domain);
    // Builds a value in the list's own number domain, so the later comparison with value(0.25) is
    // between like types; 0.25 is exact in both.
    const auto value = [&](double v) {
      return domain == ParameterDomain::Binary32 ? ParameterValue::binary32(static_cast<float>(v))
                                                 : ParameterValue::binary64(v);
    };
    synth::parameter_values_set(values, level, value(0.5));
    synth::parameter_values_set(values, cutoff, value(900.0));
    synth::parameter_values_set(values, second_partial, value(0.25));
    synth::parameter_values_set(values, ninth_partial, value(0.125));
    // Taken after the insertions, so the expected order is whatever order the list itself keeps,
    // not the order of the set calls.
    const std::vector<ParameterId> before = keys_of(values);

    retain_known_parameter_keys(values, additive);
    std::vector<ParameterId> expected;
    for (const ParameterId key : before) {
      if (!(key == cutoff) && !(key == ninth_partial)) expected.push_back(key);
    }
    EXPECT_EQ(keys_of(values), expected);
    EXPECT_EQ(values.domain(), domain);
    EXPECT_EQ(synth::parameter_values_get(values, second_partial), value(0.25));

    // Everything known stays as it is.
    const synth::ParameterValues known = values;
    retain_known_parameter_keys(values, additive);
    EXPECT_EQ(values, known);
  }
}

TEST(KnownParameterKeys, AnEmptyListStaysEmpty) {
  synth::ParameterValues values;
  retain_known_parameter_keys(values, synth::NodeKind{synth::NodeKind::Additive{4}});
  EXPECT_TRUE(values.empty());
}

}  // namespace
}  // namespace veltrane::workbench
