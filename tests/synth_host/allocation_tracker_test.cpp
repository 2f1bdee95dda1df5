// Between stored allocation histories and an editing session's identity
// reservations.
#include "core/synth_host/host_state/allocation_tracker.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/synth_host/texts.hpp"

namespace veltrane::synth_host {
namespace {

// A tracker counter holds the next identity to give out and a history holds the last one given, so
// deriving subtracts one: a node counter of 6 becomes maximum 5. A counter still at its starting
// value gives an absent maximum, which is why the fresh tracker maps to a default history.
TEST(AllocationTracker, DerivedMaximaAreTheLastIdentitiesHandedOut) {
  struct Case {
    const char* name;
    sound::Reservations tracker;
    AllocationHistory expected;
  };
  sound::Reservations fresh = sound::default_reservations();
  sound::Reservations one_node = fresh;
  one_node.maximum_node = 2;
  sound::Reservations every_kind = fresh;
  every_kind.maximum_node = 6;
  every_kind.maximum_effect = 3;
  every_kind.maximum_sample = 4;
  every_kind.maximum_spectrum = 5;
  every_kind.maximum_wavetable = 9;
  sound::Reservations legacy_macros = fresh;
  // Bit n stands for macro n, so 0xFF lists macros 0 to 7 while the macro counter stays untouched
  // and yields no maximum.
  legacy_macros.legacy_macros = 0xFF;
  sound::Reservations counted_macro = fresh;
  // Bits 0 and 2 become the list {0, 2}, and the separate counter at 9 gives 8 as the last
  // numbered macro.
  counted_macro.legacy_macros = 0b101;
  counted_macro.maximum_macro = 9;
  sound::Reservations exhausted = fresh;
  // The limit sits one past the largest 32-bit identity, so subtracting one gives 0xFFFFFFFF.
  exhausted.maximum_node = sound::kIdentityLimit;
  exhausted.maximum_macro = sound::kIdentityLimit;

  AllocationHistory all_kinds;
  all_kinds.maximum_node = 5;
  all_kinds.maximum_effect = 2;
  all_kinds.maximum_sample = 3;
  all_kinds.maximum_spectrum = 4;
  all_kinds.maximum_wavetable = 8;
  AllocationHistory all_legacy;
  all_legacy.macros = {0, 1, 2, 3, 4, 5, 6, 7};
  AllocationHistory macro_eight;
  macro_eight.macros = {0, 2};
  macro_eight.maximum_macro = 8;
  AllocationHistory largest;
  largest.maximum_node = 0xFFFFFFFFu;
  largest.maximum_macro = 0xFFFFFFFFu;
  const Case cases[] = {
      {"fresh", fresh, {}},
      {"node 1 handed out", one_node,
       [] {
         AllocationHistory h;
         h.maximum_node = 1;
         return h;
       }()},
      {"every kind", every_kind, all_kinds},
      {"macros 0 to 7 set no maximum", legacy_macros, all_legacy},
      {"next macro 9", counted_macro, macro_eight},
      {"exhausted counters", exhausted, largest},
  };
  for (const Case& c : cases) {
    const AllocationHistory derived = allocation_history_derive(c.tracker);
    EXPECT_EQ(derived, c.expected) << c.name;
    // Turned back into a tracker, the history hands out nothing it names.
    auto rebuilt = allocation_tracker_from_history(derived);
    ASSERT_TRUE(rebuilt) << c.name;
    EXPECT_EQ(*rebuilt, c.tracker) << c.name;
  }
}

TEST(AllocationTracker, TrackerFromHistoryCoversEveryWatermark) {
  AllocationHistory history;
  history.maximum_node = 5;
  history.maximum_sample = 0xFFFFFFFFu;
  history.macros = {1, 7};
  history.maximum_macro = 12;
  auto tracker = allocation_tracker_from_history(history);
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker->maximum_node, 6u);
  // The history has no effect maximum, so the counter starts at 1.
  EXPECT_EQ(tracker->maximum_effect, 1u);
  EXPECT_EQ(tracker->maximum_sample, sound::kIdentityLimit) << "sample identities exhausted";
  EXPECT_EQ(tracker->maximum_macro, 13u);
  // Macros 1 and 7 set bits 1 and 7, 2 + 128 = 130.
  EXPECT_EQ(tracker->legacy_macros, 0b10000010);
  // The next identities come after the history's.
  sound::Reservations next = *tracker;
  EXPECT_EQ(*sound::allocate_identity(next, sound::IdentityKind::Node), 6u);
  // Macro 0 is free in the low range, so it is handed out before the counter at 13 is used.
  EXPECT_EQ(*sound::allocate_macro_identity(next), 0u);
  // A counter at the limit refuses instead of wrapping round to an identity already used.
  EXPECT_FALSE(sound::allocate_identity(next, sound::IdentityKind::Sample));
}

TEST(AllocationTracker, InvalidHistoriesAreRefusedWithTheirOwnError) {
  struct Case {
    const char* name;
    AllocationHistory history;
    std::string_view text;
  };
  AllocationHistory zero_node;
  // An absent value is how a history says that nothing was handed out, so a stored 0 is refused.
  zero_node.maximum_node = 0;
  AllocationHistory unsorted;
  unsorted.macros = {3, 1};
  AllocationHistory macro_eight_listed;
  // The list covers macros 0 to 7 and the maximum starts at 8, so 8 in the list and 7 as a maximum
  // are both refused.
  macro_eight_listed.macros = {8};
  AllocationHistory low_maximum;
  low_maximum.maximum_macro = 7;
  const Case cases[] = {
      {"zero node watermark", zero_node, texts::kZeroWatermark},
      {"unsorted macros", unsorted, texts::kMacroIdentities},
      {"macro 8 listed", macro_eight_listed, texts::kMacroIdentities},
      {"maximum macro 7", low_maximum, texts::kMacroIdentities},
  };
  for (const Case& c : cases) {
    auto tracker = allocation_tracker_from_history(c.history);
    ASSERT_FALSE(tracker) << c.name;
    EXPECT_EQ(tracker.error().invalid_text(), c.text) << c.name;
  }
}

}  // namespace
}  // namespace veltrane::synth_host
