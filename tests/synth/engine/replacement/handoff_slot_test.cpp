/*
 * Checks the single-threaded rules of the hand-off slot: who owns a replacement after an exchange,
 * and whether it was marked on the way. Each test opens a mailbox, offers replacements through the
 * producer, then looks at what came back and at what the consumer can lease. An accepted offer
 * returns the replacement it displaced, or null; a refused offer returns the offered one itself.
 */
#include "core/synth/engine/replacement/handoff_slot.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "tests/synth/engine/replacement/handoff_test_replacement.hpp"

namespace veltrane::synth {
namespace {

using test::Outcome;
using test::TestReplacement;

// Entries start out Pending, so a later Superseded can only come from the exchange. The serial
// tells replacements apart after ownership has moved.
std::unique_ptr<TestReplacement> replacement(std::uint32_t serial, std::size_t entries,
                                             Outcome own = Outcome::Pending) {
  auto value = std::make_unique<TestReplacement>();
  value->entries.assign(entries, Outcome::Pending);
  value->own = own;
  value->serial = serial;
  return value;
}

TEST(HandoffSlot, FirstPublicationDisplacesNothingAndIsTaken) {
  auto [producer, consumer] = sync::owned_mailbox_new<TestReplacement>(0);
  auto result = exchange_shared_handoff_slot(producer, replacement(1, 2));
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.returned, nullptr);
  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease.has_value());
  EXPECT_EQ(lease->value()->serial, 1u);
  EXPECT_EQ(lease->value()->own, Outcome::Pending);
}

// Only the displaced replacement is marked, in its own outcome and in its three entries; the one
// that took its place must reach the consumer still Pending.
TEST(HandoffSlot, SecondPublicationReturnsTheFirstSupersededAndTheSecondIsTaken) {
  auto [producer, consumer] = sync::owned_mailbox_new<TestReplacement>(0);
  ASSERT_TRUE(exchange_shared_handoff_slot(producer, replacement(1, 3)).accepted);
  auto second = exchange_shared_handoff_slot(producer, replacement(2, 1));
  ASSERT_TRUE(second.accepted);
  ASSERT_NE(second.returned, nullptr);
  EXPECT_EQ(second.returned->serial, 1u);
  EXPECT_EQ(second.returned->own, Outcome::Superseded);
  for (Outcome entry : second.returned->entries) EXPECT_EQ(entry, Outcome::Superseded);

  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease.has_value());
  EXPECT_EQ(lease->value()->serial, 2u);
  EXPECT_EQ(lease->value()->entries[0], Outcome::Pending);
}

// NoEnginePart says that there is no engine-level part to supersede, so marking must not overwrite
// it.
TEST(HandoffSlot, DisplacedReplacementWithoutEnginePartKeepsItsOutcome) {
  auto [producer, consumer] = sync::owned_mailbox_new<TestReplacement>(0);
  ASSERT_TRUE(
      exchange_shared_handoff_slot(producer, replacement(1, 0, Outcome::NoEnginePart)).accepted);
  auto second = exchange_shared_handoff_slot(producer, replacement(2, 0));
  ASSERT_NE(second.returned, nullptr);
  EXPECT_EQ(second.returned->own, Outcome::NoEnginePart);
  EXPECT_TRUE(second.returned->entries.empty());
}

TEST(HandoffSlot, ClosedSlotHandsTheSameReplacementBackUnmarked) {
  auto [producer, consumer] = sync::owned_mailbox_new<TestReplacement>(0);
  { auto closing = std::move(consumer); }
  // The consumer has been destroyed by now, which closes the slot for the producer.
  auto offered = replacement(7, 2);
  // Taken before the move, so that the test can tell the same object from an equal copy.
  TestReplacement* address = offered.get();
  auto result = exchange_shared_handoff_slot(producer, std::move(offered));
  EXPECT_FALSE(result.accepted);
  ASSERT_EQ(result.returned.get(), address);
  EXPECT_EQ(result.returned->own, Outcome::Pending);
  for (Outcome entry : result.returned->entries) EXPECT_EQ(entry, Outcome::Pending);
}

}  // namespace
}  // namespace veltrane::synth
