/*
 * Drives the held key stack through its free functions and checks the order, size and selection
 * that result. Entries run from oldest press at index 0 to newest at the top, and pressing an
 * identity again moves it there. The tests follow an entry from press through key up, where the
 * pedal or a hold group may keep it, to its removal by a prune or a lift. They also pin the limits
 * on total entries and identified notes, and the absence of allocation.
 */
#include "core/synth/voice/held_key_stack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/allocation_counter.hpp"
#include "tests/support/internal_error_matcher.hpp"

namespace veltrane::synth {
namespace {

// The note's key is capped at 127 while press() keeps the full byte in the identity. Keys 130 and
// 140 are thus separate entries that both carry note key 127.
HeldNote key_note(std::uint8_t key) {
  HeldNote note;
  note.key = std::min<std::uint8_t>(key, 127);
  note.velocity = 0.5f;
  return note;
}

bool press(HeldKeyStack& stack, std::uint8_t key) {
  return mono_held_keys_push(stack, HeldKeyIdentity::key(key), key_note(key), Expression{});
}

// The id alone identifies the entry, so several notes can share one key. The result is false when
// the stack refuses the note.
bool press_note(HeldKeyStack& stack, NoteId id, std::uint8_t key) {
  HeldNote note = key_note(key);
  note.kind = HeldNote::Kind::IdentifiedWithExpression;
  return mono_held_keys_push(stack, HeldKeyIdentity::note(id), note, Expression{});
}

// Lists note keys from oldest to newest press. The vector allocates, so this has no place inside
// an allocation check.
std::vector<std::uint8_t> keys(const HeldKeyStack& stack) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < stack.size(); ++i) out.push_back(stack.at(i).note.key);
  return out;
}

std::optional<std::uint8_t> selected(const HeldKeyStack& stack, NotePriority priority) {
  const std::optional<HeldKey> entry = mono_held_keys_select(stack, priority);
  if (!entry) return std::nullopt;
  return entry->note.key;
}

TEST(HeldKeyStack, FullStackRefusesNewKeysButTakesARepress) {
  HeldKeyStack stack;
  // Key identities carry the whole byte, so there are 256 of them.
  for (std::size_t i = 0; i < kHeldKeyCapacity; ++i) {
    ASSERT_TRUE(press(stack, static_cast<std::uint8_t>(i)));
  }
  EXPECT_FALSE(press(stack, 192));
  // An unused note id is refused too, although no identified note is held yet: the total capacity
  // applies to both sorts of identity.
  EXPECT_FALSE(press_note(stack, 1, 60));
  EXPECT_EQ(stack.size(), kHeldKeyCapacity);
  EXPECT_TRUE(press(stack, 0));  // the repress removes its old entry first
  EXPECT_EQ(stack.size(), kHeldKeyCapacity);
  // Removing key 0 shifts the rest down by one, so key 1 is now the oldest and key 0 returns at
  // the top, index 191.
  EXPECT_EQ(stack.at(0).note.key, 1);
  EXPECT_EQ(stack.at(191).identity, HeldKeyIdentity::key(0));
}

TEST(HeldKeyStack, AtMostSixtyFourIdentifiedNotes) {
  HeldKeyStack stack;
  for (NoteId id = 0; id < 64; ++id) ASSERT_TRUE(press_note(stack, id, 60));
  // The stack has plenty of room here, so this refusal comes from the limit on identified notes.
  // The plain key after it is accepted, making 65 entries.
  EXPECT_FALSE(press_note(stack, 64, 61));
  EXPECT_TRUE(press(stack, 61));
  EXPECT_TRUE(press_note(stack, 3, 62));  // already held: moves to the top
  EXPECT_EQ(stack.size(), 65u);
  EXPECT_EQ(stack.at(64).identity, HeldKeyIdentity::note(3));
  // Key 3 and note 3 are different identities.
  EXPECT_FALSE(mono_held_keys_find(stack, HeldKeyIdentity::key(3)));
}

TEST(HeldKeyStack, PrioritiesAmongPressedKeys) {
  HeldKeyStack stack;
  press(stack, 60);
  press(stack, 64);
  press(stack, 62);
  EXPECT_EQ(selected(stack, NotePriority::Last), 62);
  EXPECT_EQ(selected(stack, NotePriority::HighestKey), 64);
  EXPECT_EQ(selected(stack, NotePriority::LowestKey), 60);

  // Kept by the pedal, 64 is not chosen while others are down.
  EXPECT_TRUE(mono_held_keys_key_up(stack, HeldKeyIdentity::key(64), true, std::nullopt));
  // Key up with the pedal down leaves the entry in its place and only marks it as up. The highest
  // key still down is then 62.
  EXPECT_EQ(keys(stack), (std::vector<std::uint8_t>{60, 64, 62}));
  EXPECT_EQ(selected(stack, NotePriority::HighestKey), 62);
  EXPECT_EQ(selected(stack, NotePriority::Last), 62);
}

TEST(HeldKeyStack, EqualKeysTieToTheLaterPress) {
  HeldKeyStack stack;
  press_note(stack, 1, 60);
  press_note(stack, 2, 60);
  EXPECT_EQ(mono_held_keys_select(stack, NotePriority::HighestKey)->identity,
            HeldKeyIdentity::note(2));
  EXPECT_EQ(mono_held_keys_select(stack, NotePriority::LowestKey)->identity,
            HeldKeyIdentity::note(2));
}

// With no key down, selection falls back to the entries the pedal keeps and applies the same
// priority to them: LowestKey picks 60 from 60 and 64. Pruning drops them, and an empty stack
// selects nothing.
TEST(HeldKeyStack, PedalKeptKeysAreTheFallbackUntilPruned) {
  HeldKeyStack stack;
  EXPECT_FALSE(mono_held_keys_select(stack, NotePriority::Last));
  press(stack, 60);
  press(stack, 64);
  mono_held_keys_key_up(stack, HeldKeyIdentity::key(60), true, std::nullopt);
  mono_held_keys_key_up(stack, HeldKeyIdentity::key(64), true, std::nullopt);
  const std::optional<HeldKey> kept = mono_held_keys_select(stack, NotePriority::LowestKey);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->note.key, 60);
  EXPECT_FALSE(kept->key_down);  // reported as stored
  mono_held_keys_prune(stack);
  EXPECT_EQ(stack.size(), 0u);
  EXPECT_FALSE(mono_held_keys_select(stack, NotePriority::Last));
}

TEST(HeldKeyStack, KeyUpWithoutPedalOrHoldRemovesAndClosesTheGap) {
  HeldKeyStack stack;
  press(stack, 60);
  press(stack, 62);
  press(stack, 64);
  EXPECT_TRUE(mono_held_keys_key_up(stack, HeldKeyIdentity::key(62), false, std::nullopt));
  EXPECT_EQ(keys(stack), (std::vector<std::uint8_t>{60, 64}));
  // The entry is gone, so a second key up finds nothing and returns false. With two entries left,
  // index 2 is out of range and at() reports an internal error.
  EXPECT_FALSE(mono_held_keys_key_up(stack, HeldKeyIdentity::key(62), false, std::nullopt));
  EXPECT_THAT([&] { (void)stack.at(2); }, veltrane::test::ThrowsInternalError("occupied"));
}

TEST(HeldKeyStack, HoldGroupKeepsTheEntryUntilItsLift) {
  HeldKeyStack stack;
  press_note(stack, 7, 60);
  press(stack, 62);
  EXPECT_TRUE(mono_held_keys_key_up(stack, HeldKeyIdentity::note(7), false, HoldGroup{2}));
  // A second key up of a key already up changes nothing.
  EXPECT_TRUE(mono_held_keys_key_up(stack, HeldKeyIdentity::note(7), false, std::nullopt));
  const HeldKey held = *mono_held_keys_find(stack, HeldKeyIdentity::note(7));
  EXPECT_TRUE(held.held);
  EXPECT_EQ(held.group, 2);

  // Group 3 matches no entry, so both remain.
  mono_held_keys_lift_hold(stack, 3, false);
  EXPECT_EQ(stack.size(), 2u);
  mono_held_keys_lift_hold(stack, 2, true);  // the pedal keeps it
  EXPECT_EQ(stack.size(), 2u);
  EXPECT_FALSE(stack.at(0).held);
  // Lifting the hold left note 7 kept by the pedal alone, so the prune removes it. Key 62 is still
  // down and survives.
  mono_held_keys_prune(stack);
  EXPECT_EQ(keys(stack), (std::vector<std::uint8_t>{62}));

  press_note(stack, 8, 61);
  mono_held_keys_key_up(stack, HeldKeyIdentity::note(8), false, HoldGroup{4});
  // Without the pedal, the lift itself removes the entry and no prune is needed.
  mono_held_keys_lift_hold(stack, 4, false);
  EXPECT_EQ(keys(stack), (std::vector<std::uint8_t>{62}));
}

TEST(HeldKeyStack, ExpressionsUpdateTheMatchingEntry) {
  HeldKeyStack stack;
  press(stack, 60);
  const Expression value{1.0f, 0.5f, 0.25f, 0.0f};
  EXPECT_TRUE(mono_held_keys_set_expression(stack, HeldKeyIdentity::key(60), value));
  EXPECT_EQ(stack.at(0).note.expression, value);
  // The press left the kind at its default, so setting a note expression also turns a plain key's
  // note into one with expression.
  EXPECT_EQ(stack.at(0).note.kind, HeldNote::Kind::IdentifiedWithExpression);
  EXPECT_TRUE(mono_held_keys_set_channel_expression(stack, HeldKeyIdentity::key(60), value));
  EXPECT_EQ(stack.at(0).channel, value);
  EXPECT_FALSE(mono_held_keys_set_expression(stack, HeldKeyIdentity::key(61), value));
  stack.clear();
  EXPECT_EQ(stack.size(), 0u);
}

TEST(HeldKeyStack, OperationsAllocateNothing) {
  HeldKeyStack stack;
  // Created after the stack, so that only the operations in the loop are counted.
  veltrane::test::AllocationCounter counter;
  for (int round = 0; round < 3; ++round) {
    // Keys 0 to 71 come round twice, which covers the repress path and leaves 128 key entries.
    for (int key = 0; key < 200; ++key) press(stack, static_cast<std::uint8_t>(key % 128));
    // Ids 0 to 63 fill the stack to 192 and the last six are refused. These notes are never let
    // go, so in later rounds they are represses.
    for (NoteId id = 0; id < 70; ++id) press_note(stack, id, 60);
    (void)mono_held_keys_select(stack, NotePriority::HighestKey);
    for (int key = 0; key < 128; ++key) {
      mono_held_keys_key_up(stack, HeldKeyIdentity::key(static_cast<std::uint8_t>(key)), true,
                            std::nullopt);
    }
    // Removes the 128 keys that are up and leaves the 64 notes, so the next round has just enough
    // room for its keys.
    mono_held_keys_prune(stack);
  }
  EXPECT_TRUE(counter.untouched());
}

}  // namespace
}  // namespace veltrane::synth
