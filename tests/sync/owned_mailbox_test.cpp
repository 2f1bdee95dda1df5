/*
 * Drives both ends of the mailbox on one thread, so that each interleaving is fixed by the order
 * of the calls. A value goes from publish to a pending place, from there into a lease that holds
 * one or more slots, and back to the producer through collect_retired. The tests check who owns
 * the value at each step and that slots are neither lost nor freed early. Counted values show
 * where destructors run, and Group values exercise leases spanning several slots.
 */
#include "core/sync/owned_mailbox.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <vector>

#include "tests/support/internal_error_matcher.hpp"
#include "tests/support/real_time_scope.hpp"
#include "tests/sync/counted.hpp"

namespace veltrane::sync {
namespace {

using test::Counted;
using test::DropLog;

// The two member functions are what a span lease consults to size its claim. The span points into
// the vector, so it holds only while the group lives and the vector does not reallocate.
struct Group {
  std::vector<int> members;
  bool outcome = false;
  std::span<int> mailbox_members() { return members; }
  bool mailbox_group_outcome() const { return outcome; }
};

// Numbers the members from 0, so group_of(3) holds 0, 1 and 2.
std::unique_ptr<Group> group_of(std::size_t members, bool outcome = false) {
  auto group = std::make_unique<Group>();
  for (std::size_t i = 0; i < members; ++i) group->members.push_back(static_cast<int>(i));
  group->outcome = outcome;
  return group;
}

// A request of 0 gives the default of 8 slots, and 65 is cut to the limit of 64.
TEST(OwnedMailbox, SlotCountFromRequest) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 8}, {1, 1}, {8, 8}, {64, 64}, {65, 64}};
  for (auto [requested, count] : cases) {
    auto [producer, consumer] = owned_mailbox_new<int>(requested);
    EXPECT_EQ(producer.slot_count(), count) << requested;
  }
}

// One value at most is pending, whatever the slot count. A returned pointer does not mean refusal:
// here it is the value displaced, while the new one is accepted.
TEST(OwnedMailbox, SupersededPublishReturnsTheFirstValue) {
  auto [producer, consumer] = owned_mailbox_new<int>(2);
  auto first = producer.publish(std::make_unique<int>(1));
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.returned, nullptr);
  auto second = producer.publish(std::make_unique<int>(2));
  EXPECT_TRUE(second.accepted);
  ASSERT_NE(second.returned, nullptr);
  EXPECT_EQ(*second.returned, 1);
  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease);
  EXPECT_EQ(*lease->value(), 2);
}

TEST(OwnedMailbox, ReadingAMovedLeaseValueIsAnInternalError) {
  auto [producer, consumer] = owned_mailbox_new<int>(2);
  producer.publish(std::make_unique<int>(1));
  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease);
  // The first lease of a fresh mailbox takes slot 0, so its mask is 1 << 0.
  EXPECT_EQ(lease->slot_mask(), 1u);
  std::unique_ptr<int> taken = std::move(lease->value());
  EXPECT_FALSE(lease->holds_value());
  EXPECT_THAT([&] { lease->value(); }, test::ThrowsInternalError("active lease value"));
}

TEST(OwnedMailbox, RetiredValueGoesBackThroughItsSlot) {
  DropLog log;
  auto [producer, consumer] = owned_mailbox_new<Counted>(8);
  auto current = std::make_unique<Counted>(log, 0);
  ASSERT_TRUE(producer.publish(std::make_unique<Counted>(log, 1)).accepted);
  // The test's own thread plays the audio side from here until the id is cleared; any Counted
  // destroyed in between would raise drops_on_audio.
  log.audio_thread = std::this_thread::get_id();
  {
    test::RealTimeScope real_time;
    auto lease = consumer.try_lease();
    ASSERT_TRUE(lease);
    // The old value, id 0, goes into the lease in exchange for id 1, so the audio side takes the
    // new value without freeing the old one.
    std::swap(current, lease->value());
    lease->release();
    // A second release must do nothing; the single value collected below confirms it.
    lease->release();
  }
  // Cleared before collecting, because the callback destroys the value it is given and that drop
  // belongs to the producer's side.
  log.audio_thread = std::thread::id{};
  std::vector<int> collected;
  EXPECT_EQ(
      producer.collect_retired([&](std::unique_ptr<Counted> v) { collected.push_back(v->id); }),
      1u);
  EXPECT_EQ(collected, std::vector<int>{0});
  EXPECT_EQ(current->id, 1);
  EXPECT_EQ(log.drops_on_audio.load(), 0);
  // The slot is free again.
  ASSERT_TRUE(producer.publish(std::make_unique<Counted>(log, 2)).accepted);
  EXPECT_TRUE(consumer.try_lease());
}

TEST(OwnedMailbox, AllSlotsBusyLeavesThePendingValue) {
  auto [producer, consumer] = owned_mailbox_new<int>(8);
  std::vector<MailboxLease<int>> leases;
  // Each round moves its value from pending into a lease, so the loop ends with all eight slots
  // held and nothing pending.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(producer.publish(std::make_unique<int>(i)).accepted);
    auto lease = consumer.try_lease();
    ASSERT_TRUE(lease);
    leases.push_back(std::move(*lease));
  }
  ASSERT_TRUE(producer.publish(std::make_unique<int>(8)).accepted);
  EXPECT_FALSE(consumer.try_lease());
  // Still pending: the next publish supersedes it.
  auto again = producer.publish(std::make_unique<int>(9));
  ASSERT_NE(again.returned, nullptr);
  EXPECT_EQ(*again.returned, 8);
  // Destroying a lease retires its value without a call to release. Collecting the eight frees
  // their slots, and value 9, still pending, can then be leased.
  leases.clear();
  EXPECT_EQ(producer.collect_retired([](std::unique_ptr<int>) {}), 8u);
  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease);
  EXPECT_EQ(*lease->value(), 9);
}

TEST(OwnedMailbox, NothingPendingLeavesEverySlotFree) {
  auto [producer, consumer] = owned_mailbox_new<int>(1);
  EXPECT_FALSE(consumer.try_lease());
  // The only slot was handed back, so a real value can be leased.
  ASSERT_TRUE(producer.publish(std::make_unique<int>(5)).accepted);
  EXPECT_TRUE(consumer.try_lease());
}

TEST(OwnedMailbox, PublishAfterCloseHandsTheValueBack) {
  DropLog log;
  // The bindings live until the test ends, so each end is closed early by moving it into a local
  // of a small block.
  auto [producer, consumer] = owned_mailbox_new<Counted>(2);
  ASSERT_TRUE(producer.publish(std::make_unique<Counted>(log, 1)).accepted);
  { auto gone = std::move(consumer); }
  auto refused = producer.publish(std::make_unique<Counted>(log, 2));
  EXPECT_FALSE(refused.accepted);
  ASSERT_NE(refused.returned, nullptr);
  EXPECT_EQ(refused.returned->id, 2);
  refused.returned.reset();
  // The one drop so far is value 2, handed back and reset; value 1 is still pending in the
  // mailbox.
  EXPECT_EQ(log.drops.load(), 1);
  { auto last = std::move(producer); }
  EXPECT_EQ(log.drops.load(), 2);  // the pending value goes with the block
}

// The field mask_bits is the number of slots the lease must hold: in a full lease one for each
// member, or one for an outcome alone, and in a short lease a single slot.
struct SpanCase {
  const char* name;
  std::size_t slots;
  std::size_t busy_before;
  std::size_t members;
  bool outcome;
  SpanLeaseKind kind;
  int mask_bits;
};

TEST(OwnedMailbox, SpanLeases) {
  const SpanCase cases[] = {
      {"three members, eight slots", 8, 0, 3, false, SpanLeaseKind::Full, 3},
      {"three members, two slots", 2, 0, 3, false, SpanLeaseKind::Short, 1},
      {"three members, six of eight busy", 8, 6, 3, false, SpanLeaseKind::Short, 1},
      {"two members, six of eight busy", 8, 6, 2, false, SpanLeaseKind::Full, 2},
      {"outcome only", 8, 0, 0, true, SpanLeaseKind::Full, 1},
      {"neither members nor outcome", 8, 0, 0, false, SpanLeaseKind::Short, 1},
      {"more members than slots", 64, 0, 65, false, SpanLeaseKind::Short, 1},
  };
  for (const SpanCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto [producer, consumer] = owned_mailbox_new<Group>(c.slots);
    std::vector<MailboxLease<Group>> busy;
    // Single leases occupy slots first. With 6 of 8 busy, 2 remain: enough for two members, too
    // few for three.
    for (std::size_t i = 0; i < c.busy_before; ++i) {
      producer.publish(group_of(1));
      busy.push_back(std::move(*consumer.try_lease()));
    }
    producer.publish(group_of(c.members, c.outcome));
    SpanLease<Group> span = consumer.try_lease_span();
    ASSERT_EQ(span.kind, c.kind);
    ASSERT_TRUE(span.lease);
    EXPECT_EQ(std::popcount(span.lease->slot_mask()), c.mask_bits);
    EXPECT_EQ(span.lease->value()->members.size(), c.members);  // taken all the same
    // Slots claimed beyond the first of a short lease were freed again.
    const std::size_t free_now = c.slots - c.busy_before - static_cast<std::size_t>(c.mask_bits);
    // Counts the free slots by leasing until it fails. For three members with 6 of 8 busy, 8 - 6 -
    // 1 leaves 1; a short claim that kept both slots would leave 0.
    std::size_t leased = 0;
    std::vector<MailboxLease<Group>> extra;
    for (std::size_t i = 0; i < c.slots; ++i) {
      producer.publish(group_of(1));
      auto lease = consumer.try_lease();
      if (!lease) break;
      extra.push_back(std::move(*lease));
      ++leased;
    }
    EXPECT_EQ(leased, free_now);
  }
}

TEST(OwnedMailbox, MappedGroupReturnsOnceAfterItsLastMember) {
  DropLog log;
  auto ends = owned_mailbox_new<Group>(8);
  auto& producer = ends.first;
  auto& consumer = ends.second;
  producer.publish(group_of(3));
  SpanLease<Group> span = consumer.try_lease_span();
  ASSERT_EQ(span.kind, SpanLeaseKind::Full);
  // Splits the lease into one handle for each member, at the member's index; entries past the last
  // member stay empty.
  MappedLeases<Group> members = map_lease(std::move(*span.lease));
  ASSERT_TRUE(members[0] && members[1] && members[2]);
  EXPECT_FALSE(members[3]);
  EXPECT_EQ(members[1]->member(), 1);
  const auto collect = [&] { return producer.collect_retired([](std::unique_ptr<Group>) {}); };
  // Handles go in the order 0, 2, 1, so the group must wait for the last one left, not for the
  // highest index.
  members[0].reset();
  members[2].reset();
  EXPECT_EQ(collect(), 0u);
  members[1].reset();
  EXPECT_EQ(collect(), 1u);
  EXPECT_EQ(collect(), 0u);
  // Collection freed all three slots of the mask: eight single leases fit.
  std::vector<MailboxLease<Group>> leases;
  for (int i = 0; i < 8; ++i) {
    producer.publish(group_of(1));
    auto lease = consumer.try_lease();
    ASSERT_TRUE(lease) << i;
    leases.push_back(std::move(*lease));
  }
}

TEST(OwnedMailbox, MappingAGroupWithoutMembersRetiresItAtOnce) {
  auto [producer, consumer] = owned_mailbox_new<Group>(4);
  producer.publish(group_of(0, true));
  SpanLease<Group> span = consumer.try_lease_span();
  ASSERT_EQ(span.kind, SpanLeaseKind::Full);
  // With no members there is no handle whose end could retire the group, so map_lease has to do
  // it, or the slot claimed for the outcome would stay held.
  MappedLeases<Group> members = map_lease(std::move(*span.lease));
  for (const auto& member : members) EXPECT_FALSE(member);
  EXPECT_EQ(producer.collect_retired([](std::unique_ptr<Group>) {}), 1u);
}

TEST(OwnedMailbox, MappingAnEmptiedLeaseIsAnInternalError) {
  auto [producer, consumer] = owned_mailbox_new<Group>(4);
  producer.publish(group_of(2));
  auto lease = consumer.try_lease();
  ASSERT_TRUE(lease);
  // The lease still exists but its group has moved out, so map_lease has no members to read and
  // must throw.
  std::unique_ptr<Group> taken = std::move(lease->value());
  EXPECT_THAT([&] { map_lease(std::move(*lease)); }, test::ThrowsInternalError("active lease"));
}

}  // namespace
}  // namespace veltrane::sync
