/*
 * Checks how parameter values are stored, converted, printed and sized in two precisions, binary32
 * and binary64. ParameterValues is a list of authored values ordered by key, and one domain covers
 * the whole list. A table built from a catalogue takes those values, or defaults where none was
 * authored, into positional slots. Layout planning then turns entry counts into byte sizes. The
 * rule running through the tests is that widening is implicit and exact, while narrowing needs an
 * explicit conversion or a binary32 table built from the catalogue.
 */
#include "core/synth/params/parameter_values.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

using K = ParameterKind;
using veltrane::test::ThrowsInternalError;

// The name has to be a known parameter, since the lookup result is dereferenced directly.
ParameterId id(std::string_view name) { return *parameter_from_name(name); }

// Names come out in storage order, so an ElementsAre on the result pins the order of the keys as
// well as their presence.
std::vector<std::string> names_of(const ParameterValues& values) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < values.size(); ++i) names.push_back(parameter_name(values.key_at(i)));
  return names;
}

TEST(ParameterValues, EmptyListAnswersNone) {
  ParameterValues values;
  EXPECT_EQ(values.domain(), ParameterDomain::Binary32);
  EXPECT_FALSE(parameter_values_get(values, id("cutoff")));
  EXPECT_FALSE(parameter_values_remove(values, id("cutoff")));
  // Set returns the value it replaced, so a new key yields nothing even though the insertion
  // succeeded; the size on the next line confirms it.
  EXPECT_FALSE(parameter_values_set(values, id("cutoff"), ParameterValue::binary32(1000)));
  EXPECT_EQ(values.size(), 1u);
  EXPECT_EQ(parameter_values_get(values, id("cutoff")), ParameterValue::binary32(1000));
}

TEST(ParameterValues, SetKeepsKeyOrderAndReplacesInPlace) {
  ParameterValues values;
  // Inserted out of order on purpose. Keys sort by kind first and by index within a kind, which is
  // why partial_ratio_64 comes before partial_level_01.
  const char* inserted[] = {"partial_level_01", "ratio",  "partial_ratio_11",
                            "partial_ratio_03", "cutoff", "capture_gain_01",
                            "partial_ratio_64"};
  // Values count up with the insertions, so a returned value names its key: cutoff was fifth and
  // holds 5, partial_ratio_11 was third and holds 3.
  float n = 1;
  for (const char* name : inserted) {
    EXPECT_FALSE(parameter_values_set(values, id(name), ParameterValue::binary32(n++)));
  }
  EXPECT_THAT(names_of(values),
              ::testing::ElementsAre("ratio", "cutoff", "partial_ratio_03", "partial_ratio_11",
                                     "partial_ratio_64", "partial_level_01", "capture_gain_01"));

  // Replacing hands back the old 5 and keeps the size at seven, so no second entry for the key
  // appears.
  EXPECT_EQ(parameter_values_set(values, id("cutoff"), ParameterValue::binary32(42)),
            ParameterValue::binary32(5));
  EXPECT_EQ(values.size(), 7u);
  EXPECT_EQ(parameter_values_get(values, id("cutoff")), ParameterValue::binary32(42));
  // The index byte of a fixed kind is not part of its identity.
  EXPECT_EQ(parameter_values_get(values, ParameterId{K::Cutoff, 9}), ParameterValue::binary32(42));

  EXPECT_EQ(parameter_values_remove(values, id("partial_ratio_11")), ParameterValue::binary32(3));
  EXPECT_THAT(names_of(values),
              ::testing::ElementsAre("ratio", "cutoff", "partial_ratio_03", "partial_ratio_64",
                                     "partial_level_01", "capture_gain_01"));
  EXPECT_FALSE(parameter_values_remove(values, id("partial_ratio_11")));
}

TEST(ParameterValues, Binary64ValueWidensTheWholeList) {
  ParameterValues values;
  parameter_values_set(values, id("ratio"), ParameterValue::binary32(0.1f));
  parameter_values_set(values, id("cutoff"), ParameterValue::binary32(1000));
  // One binary64 value converts the entire list. The old cutoff is returned already widened, as
  // binary64 1000, so callers must not expect the precision in which it was stored.
  const auto previous = parameter_values_set(values, id("cutoff"), ParameterValue::binary64(0.2));
  EXPECT_EQ(previous, ParameterValue::binary64(1000.0));
  EXPECT_EQ(values.domain(), ParameterDomain::Binary64);
  // 0.1f widens to the exact decimal value of that float, not to the double nearest 0.1.
  EXPECT_EQ(parameter_values_get(values, id("ratio")),
            ParameterValue::binary64(0.100000001490116119384765625));
  EXPECT_EQ(parameter_values_get(values, id("cutoff")), ParameterValue::binary64(0.2));

  // A binary32 value into a binary64 list is widened exactly.
  parameter_values_set(values, id("level"), ParameterValue::binary32(0.1f));
  EXPECT_EQ(values.domain(), ParameterDomain::Binary64);
  EXPECT_EQ(parameter_values_get(values, id("level")),
            ParameterValue::binary64(0.100000001490116119384765625));
}

TEST(ParameterValues, DomainConversion) {
  ParameterValues values(ParameterDomain::Binary64);
  parameter_values_set(values, id("ratio"), ParameterValue::binary64(0.1));
  parameter_values_set(values, id("partial_ratio_02"), ParameterValue::binary64(1e300));
  const ParameterValues before = values;
  // Converting to the domain the list already has must change nothing, including the 0.1 and 1e300
  // that binary32 could not hold.
  parameter_values_convert_domain(values, ParameterDomain::Binary64);
  EXPECT_EQ(values, before);

  // Narrowing keeps the keys and their order but loses data: 1e300 is beyond the float range and
  // becomes infinity.
  parameter_values_convert_domain(values, ParameterDomain::Binary32);
  EXPECT_EQ(values.domain(), ParameterDomain::Binary32);
  EXPECT_THAT(names_of(values), ::testing::ElementsAre("ratio", "partial_ratio_02"));
  EXPECT_EQ(parameter_values_get(values, id("partial_ratio_02")),
            ParameterValue::binary32(std::numeric_limits<float>::infinity()));
  // Going back does not restore the original 0.1. The rounding to float is permanent and only its
  // widened value returns.
  parameter_values_convert_domain(values, ParameterDomain::Binary64);
  EXPECT_EQ(parameter_values_get(values, id("ratio")),
            ParameterValue::binary64(0.100000001490116119384765625));
  // Ties round to even: 1 + 2^-24 lies halfway between 1 and the next float.
  ParameterValues tie(ParameterDomain::Binary64);
  // Floats just above 1 are 2^-23 apart, so 2^-24 is half a step. The significand of 1 is even and
  // the tie goes down to it.
  parameter_values_set(tie, id("ratio"), ParameterValue::binary64(1.0 + std::ldexp(1.0, -24)));
  parameter_values_convert_domain(tie, ParameterDomain::Binary32);
  EXPECT_EQ(parameter_values_get(tie, id("ratio")), ParameterValue::binary32(1.0f));
}

TEST(ParameterValues, RetainPartialEnvelope) {
  ParameterValues values;
  // A mix of keys to keep and to drop. The plain retrigger and the partial envelope settings stay;
  // ratio, partial_ratio_04 and partial_level_01 go, so a partial_ prefix alone is not enough to
  // be kept.
  for (const char* name : {"retrigger", "partial_attack_04", "partial_ratio_04", "ratio",
                           "partial_envelope_retrigger_64", "partial_level_01",
                           "partial_envelope_amount_02", "partial_release_curve_09"}) {
    parameter_values_set(values, id(name), ParameterValue::binary32(1));
  }
  parameter_values_retain_partial_envelope(values);
  EXPECT_THAT(names_of(values),
              ::testing::ElementsAre("retrigger", "partial_envelope_amount_02", "partial_attack_04",
                                     "partial_release_curve_09", "partial_envelope_retrigger_64"));
}

TEST(ParameterValues, BindRequiresThePlannedDomainAndCount) {
  ParameterValues values;
  parameter_values_set(values, id("cutoff"), ParameterValue::binary32(100));
  // Binding returns the list unchanged when domain and count both match the plan. It does not
  // widen to fit: a binary32 list against a binary64 plan throws, although that conversion would
  // be exact.
  EXPECT_EQ(bind_authored_parameters(values, {ParameterDomain::Binary32, 1}), values);
  EXPECT_THAT(
      [&] {
        bind_authored_parameters(values, {ParameterDomain::Binary64, 1});
      },
      ThrowsInternalError("authored parameter domain must match planned layout"));
  EXPECT_THAT(
      [&] {
        bind_authored_parameters(values, {ParameterDomain::Binary32, 2});
      },
      ThrowsInternalError(
          "authored parameter layout must match its source (authored 1, planned 2)"));
}

TEST(ParameterValueFormat, ShortestPlainDecimalInItsOwnPrecision) {
  struct Case {
    ParameterValue value;
    std::string_view expected;
  };
  // Digits are the fewest that read back to the same value in its own precision. 0.1f therefore
  // prints as 0.1, but the same number held as binary64 needs 0.10000000149011612. Large and tiny
  // values are written out without an exponent, and negative zero keeps its sign.
  const Case cases[] = {
      {ParameterValue::binary32(0.1f), "0.1"},
      {ParameterValue::binary64(0.1), "0.1"},
      {ParameterValue::binary64(static_cast<double>(0.1f)), "0.10000000149011612"},
      {ParameterValue::binary32(1), "1"},
      {ParameterValue::binary32(-2.5f), "-2.5"},
      {ParameterValue::binary32(16777216), "16777216"},
      {ParameterValue::binary32(1e20f), "100000000000000000000"},
      {ParameterValue::binary64(1e-7), "0.0000001"},
      {ParameterValue::binary32(0), "0"},
      {ParameterValue::binary32(-0.0f), "-0"},
      {ParameterValue::binary32(std::numeric_limits<float>::infinity()), "inf"},
      {ParameterValue::binary64(-std::numeric_limits<double>::infinity()), "-inf"},
      {ParameterValue::binary64(std::numeric_limits<double>::quiet_NaN()), "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_parameter_value(c.value), c.expected);
    EXPECT_EQ(fmt::format("{}", c.value), c.expected);
  }
  // An explicit precision sets the number of decimals and pads with zeros. At zero decimals 2.5 is
  // a tie and rounds to the even 2. A plus flag adds a sign to zero as well and leaves a negative
  // number with its minus.
  EXPECT_EQ(fmt::format("{:.3}", ParameterValue::binary32(0.1f)), "0.100");
  EXPECT_EQ(fmt::format("{:.0}", ParameterValue::binary64(2.5)), "2");
  EXPECT_EQ(fmt::format("{:+}", ParameterValue::binary64(1.5)), "+1.5");
  EXPECT_EQ(fmt::format("{:+.2}", ParameterValue::binary32(-1.5f)), "-1.50");
  EXPECT_EQ(fmt::format("{:+}", ParameterValue::binary32(0)), "+0");
}

TEST(ParameterValueTable, FromCatalogueTakesAuthoredValuesElseDefaults) {
  const auto catalogue = parameter_catalogue_for(NodeKindTag::Filter, 0);  // cutoff, resonance, key
  ParameterValues values(ParameterDomain::Binary64);
  parameter_values_set(values, id("resonance"), ParameterValue::binary64(0.1));
  parameter_values_set(values, id("ratio"), ParameterValue::binary64(3));  // not in the catalogue

  // Slots follow the catalogue, not the list: cutoff takes its default 1200, resonance the
  // authored 0.1 narrowed to float, and key its default 0. The authored ratio has no slot and is
  // ignored without an error.
  const auto narrow = parameter_table_from_catalogue(ParameterDomain::Binary32, catalogue, values);
  ASSERT_EQ(narrow.domain(), ParameterDomain::Binary32);
  EXPECT_THAT(narrow.values32(), ::testing::ElementsAre(1200.0f, 0.1f, 0.0f));

  const auto wide = parameter_table_from_catalogue(ParameterDomain::Binary64, catalogue, values);
  ASSERT_EQ(wide.domain(), ParameterDomain::Binary64);
  EXPECT_THAT(wide.values64(), ::testing::ElementsAre(1200.0, 0.1, 0.0));

  ParameterValues narrow_values;
  parameter_values_set(narrow_values, id("resonance"), ParameterValue::binary32(0.1f));
  // The authored value is already a float here, so the wide table receives 0.1f widened and not
  // the 0.1 seen in the previous table.
  const auto widened =
      parameter_table_from_catalogue(ParameterDomain::Binary64, catalogue, narrow_values);
  EXPECT_EQ(widened.values64()[1], static_cast<double>(0.1f));
  // A default that binary32 cannot hold exactly widens from its 32-bit value.
  const auto q = parameter_table_from_catalogue(
      ParameterDomain::Binary64, parameter_catalogue_for(NodeKindTag::StateVariableFilter, 0), {});
  EXPECT_EQ(q.values64()[1], static_cast<double>(0.70710677f));
}

TEST(ParameterValueTable, LayoutConversionAndItsChecks) {
  const ParameterValueTable narrow(std::vector<float>{0.1f, 2});
  // A layout may widen a table or keep its domain, but its count must equal the table's length.
  const auto wide = parameter_table_for_layout(narrow, {ParameterDomain::Binary64, 2});
  EXPECT_THAT(wide.values64(), ::testing::ElementsAre(static_cast<double>(0.1f), 2.0));
  EXPECT_EQ(parameter_table_for_layout(narrow, {ParameterDomain::Binary32, 2}), narrow);
  EXPECT_EQ(parameter_table_for_layout(wide, {ParameterDomain::Binary64, 2}), wide);
  EXPECT_THAT(
      [&] {
        parameter_table_for_layout(narrow, {ParameterDomain::Binary32, 3});
      },
      ThrowsInternalError("parameter table length 2 does not match planned count 3"));
  // Unlike parameter_values_convert_domain, a layout never narrows: binary64 values planned as
  // binary32 throw instead of losing precision.
  EXPECT_THAT(
      [&] {
        parameter_table_for_layout(wide, {ParameterDomain::Binary32, 2});
      },
      ThrowsInternalError("binary32 parameter table planned from binary64 values"));
}

TEST(ParameterValueTable, ReadWriteAndCopyOnTheAudioThread) {
  // The tables are created before the counter starts, because their construction allocates.
  ParameterValueTable wide(ParameterDomain::Binary64, 3);
  ParameterValueTable narrow(ParameterDomain::Binary32, 3);
  ParameterValueTable other_wide(std::vector<double>{7, 8, 9});
  {
    // The counter is confined to this block. The failing calls come after it, since throwing and
    // building messages may allocate.
    veltrane::test::AllocationCounter counter;
    // A binary32 value is widened as it enters a binary64 slot, while a binary64 value is stored
    // as given.
    parameter_values_set_at(wide, 0, ParameterValue::binary32(0.1f));
    parameter_values_set_at(wide, 1, ParameterValue::binary64(0.1));
    parameter_values_set_at(narrow, 2, ParameterValue::binary32(-3));
    EXPECT_EQ(parameter_values_value_at(wide, 0),
              ParameterValue::binary64(0.100000001490116119384765625));
    EXPECT_EQ(parameter_values_value_at(wide, 1), ParameterValue::binary64(0.1));
    EXPECT_EQ(parameter_values_value_at(narrow, 2), ParameterValue::binary32(-3));
    // Gives a plain double whatever the table's domain, so callers that need only the number can
    // skip the tagged value.
    EXPECT_EQ(parameter_storage_value_at(narrow, 2), -3.0);
    parameter_table_copy_from(other_wide, wide);
    EXPECT_TRUE(counter.untouched());
  }
  EXPECT_EQ(other_wide, wide);

  // The reverse of the widening store above: a binary64 value is rejected even when, like 1, it
  // would fit a float exactly.
  EXPECT_THAT([&] { parameter_values_set_at(narrow, 0, ParameterValue::binary64(1)); },
              ThrowsInternalError("binary64 value stored into a binary32 parameter table"));
  // Valid indices end at length - 1, so 3 is the first one out of range for three entries.
  EXPECT_THAT([&] { parameter_values_value_at(narrow, 3); },
              ThrowsInternalError("parameter table index 3 out of range for length 3"));
  EXPECT_THAT([&] { parameter_storage_value_at(wide, 7); },
              ThrowsInternalError("parameter table index 7 out of range for length 3"));
  EXPECT_THAT([&] { parameter_values_set_at(wide, 3, ParameterValue::binary64(1)); },
              ThrowsInternalError("parameter table index 3 out of range for length 3"));
  // Both tables have three entries, so only the difference in domain can cause this failure.
  EXPECT_THAT(
      [&] { parameter_table_copy_from(narrow, wide); },
      ThrowsInternalError("internal error: entered unreachable code: admitted parameter domain"));
  // Same domain this time, with lengths 2 and 3: a copy does not resize or truncate.
  ParameterValueTable short_wide(ParameterDomain::Binary64, 2);
  EXPECT_THAT([&] { parameter_table_copy_from(short_wide, wide); },
              ThrowsInternalError("parameter table lengths differ (destination 2, source 3)"));
}

TEST(ParameterValueStorage, PlannedLayoutAndSize) {
  // An empty plan succeeds and yields no layout, which is different from a failure to lay one out.
  EXPECT_EQ(plan_parameter_value_layout({}, true), std::nullopt);

  // 3 direct entries plus groups of 4 and 5 make 12 values.
  const ParameterTablePlan plan{
      .direct_entries = 3, .group_lengths = {4, 5}, .extra_entries = 2, .wide_extra_entries = true};
  const auto wide = plan_parameter_value_layout(plan, true);
  // The result has two levels: the outer one says that planning succeeded, the inner one that
  // there is a table to lay out. Both must hold before the double dereference.
  ASSERT_TRUE(wide.has_value() && wide->has_value());
  EXPECT_EQ(**wide, (ParameterValueStorageLayout{12, 8, 12, 2, 16}));
  // A fixed 80 bytes, 12 values and 12 keys of 8 bytes each, and 2 extras of 16 bytes come to 304
  // bytes. The fixed part and the three arrays make four allocations.
  EXPECT_EQ(parameter_table_storage_size(**wide),
            (storage::StorageSize{80 + 12 * 8 + 12 * 8 + 2 * 16, 4}));

  // Extras only when fewer than the values; empty parts cost no allocation.
  const auto narrow = plan_parameter_value_layout(
      {.direct_entries = 0, .group_lengths = {0}, .extra_entries = 0}, false);
  ASSERT_TRUE(narrow.has_value() && narrow->has_value());
  EXPECT_EQ(parameter_table_storage_size(**narrow), (storage::StorageSize{80, 1}));
  // Two extras for two values are not fewer, so none are planned. What remains is 80 + 2 * 4 + 2 *
  // 8 = 104 bytes in three allocations.
  const auto no_extras = plan_parameter_value_layout(
      {.direct_entries = 2, .group_lengths = {}, .extra_entries = 2}, false);
  EXPECT_EQ((*no_extras)->extra_count, 0u);
  EXPECT_EQ(parameter_table_storage_size(**no_extras), (storage::StorageSize{80 + 8 + 16, 3}));

  struct Overflow {
    ParameterTablePlan plan;
    bool wide;
    bool fails;
  };
  // The boundary for 8-byte entries: 2^60 of them take 2^63 bytes, one more than a signed 64-bit
  // size can express, whereas 2^60 - 1 take 2^63 - 8 and fit.
  const std::uint64_t two60 = std::uint64_t{1} << 60;
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The limit applies to each array by itself. Narrow values at 2^60 would need only 2^62 bytes,
  // but their 8-byte keys reach 2^63 and fail. The maximum count plus a group of 1 would wrap to 0
  // and must not pass as an empty table. Wide extras take 16 bytes, so they fail at 2^59, while
  // the same number of narrow extras passes.
  const Overflow cases[] = {
      {{.direct_entries = two60 - 1, .group_lengths = {}}, true, false},
      {{.direct_entries = two60, .group_lengths = {}}, true, true},
      {{.direct_entries = two60 - 1, .group_lengths = {}}, false, false},
      {{.direct_entries = two60, .group_lengths = {}}, false, true},  // key slots
      {{.direct_entries = max, .group_lengths = {1}}, false, true},
      {{.direct_entries = two60 - 1,
        .group_lengths = {},
        .extra_entries = (two60 >> 1) - 1,
        .wide_extra_entries = true},
       true,
       false},
      {{.direct_entries = two60 - 1,
        .group_lengths = {},
        .extra_entries = two60 >> 1,
        .wide_extra_entries = true},
       true,
       true},
      {{.direct_entries = two60 - 1, .group_lengths = {}, .extra_entries = two60 >> 1},
       true,
       false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto layout = plan_parameter_value_layout(cases[i].plan, cases[i].wide);
    EXPECT_EQ(!layout.has_value(), cases[i].fails) << i;
    // The error is read only when there is no layout, so the passing cases skip this step.
    if (!layout) {
      EXPECT_EQ(layout.error(), storage::StorageLayoutError::CapacityOverflow);
    }
  }
}

}  // namespace
}  // namespace veltrane::synth
