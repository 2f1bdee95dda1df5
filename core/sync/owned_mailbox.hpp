// The owned mailbox: the control side publishes one prepared value at a time,
// the audio thread leases it into a numbered lease slot, and whatever the
// audio thread retires through that slot (typically the value it replaced)
// goes back to the control side to be freed there. The mapped form splits a
// leased group into per-member leases; the group returns once, after its last
// member.
//
// Threads: `publish` and `collect_retired` on control threads; `try_lease`,
// `try_lease_span`, `map_lease` and every lease release on the audio thread
// (member leases may also be dropped on a worker the engine hands them to).
// None of the audio-side calls waits, allocates or frees, except that the
// holder of the very last reference to the shared block frees it.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/sync/shared_count.hpp"

namespace veltrane::sync {

inline constexpr std::size_t kMaxLeaseSlots = 64;

// Slot count for a requested count: 8 for 0, else at most 64.
constexpr std::size_t mailbox_slot_count(std::size_t requested) noexcept {
  return requested == 0 ? 8 : (requested < kMaxLeaseSlots ? requested : kMaxLeaseSlots);
}

// A group value for the mapped form reports its members and whether it also
// carries a group-level outcome (which needs a slot even without members).
template <class G>
concept MailboxGroup = requires(G& group, const G& constant) {
  {group.mailbox_members()};
  { constant.mailbox_group_outcome() } -> std::convertible_to<bool>;
};

namespace mailbox_detail {

template <class T>
struct LeaseSlot {
  std::atomic<T*> retired{nullptr};
  std::atomic<std::uint64_t> slot_mask{0};
  std::atomic<std::uint64_t> remaining_members{0};
  std::atomic<std::uint8_t> busy{0};
};

// The pending pointer and the closed state share one word, so a publish that
// races the consumer's close either lands before it (and is dropped with the
// block) or is refused and handed back.
inline constexpr std::uintptr_t kClosedBit = 1;

template <class T>
struct Block {
  static_assert(alignof(T) >= 2, "the closed state lives in the low bit of the pending pointer");

  explicit Block(std::size_t slot_count)
      : count(slot_count), slots(std::make_unique<LeaseSlot<T>[]>(slot_count)) {}
  ~Block() {
    delete reinterpret_cast<T*>(pending.load(std::memory_order_acquire) & ~kClosedBit);
    for (std::size_t i = 0; i < count; ++i) delete slots[i].retired.load(std::memory_order_acquire);
  }

  bool claim(std::size_t index) noexcept {
    std::uint8_t expected = 0;
    return slots[index].busy.compare_exchange_strong(expected, 1, std::memory_order_acq_rel);
  }
  void free_slot(std::size_t index) noexcept {
    slots[index].busy.store(0, std::memory_order_release);
  }
  // Mask first, then the pointer that makes the retirement visible.
  void retire(std::size_t first, std::uint64_t mask, T* value) noexcept {
    slots[first].slot_mask.store(mask, std::memory_order_relaxed);
    slots[first].retired.store(value, std::memory_order_release);
  }

  SharedCount references{2};
  const std::size_t count;
  std::unique_ptr<LeaseSlot<T>[]> slots;
  std::atomic<std::uintptr_t> pending{0};
};

}  // namespace mailbox_detail

template <class T>
class MailboxLease;
template <class G>
class MappedMemberLease;
template <class T>
class OwnedMailboxProducer;
template <class T>
class OwnedMailboxConsumer;

template <class G>
using MappedLeases = std::array<std::optional<MappedMemberLease<G>>, kMaxLeaseSlots>;

template <class G>
MappedLeases<G> map_lease(MailboxLease<G>&& lease);

template <class T>
std::pair<OwnedMailboxProducer<T>, OwnedMailboxConsumer<T>> owned_mailbox_new(
    std::size_t requested_slots);

template <class T>
class MailboxLease {
 public:
  MailboxLease(MailboxLease&&) noexcept = default;
  MailboxLease& operator=(MailboxLease&& other) noexcept {
    if (this != &other) {
      release();
      block_ = std::move(other.block_);
      value_ = std::move(other.value_);
      first_slot_ = other.first_slot_;
      slot_mask_ = other.slot_mask_;
    }
    return *this;
  }
  ~MailboxLease() { release(); }

  // The leased value; swap the replaced object in so that it is retired.
  // Raises "active lease value" once the value was moved out.
  std::unique_ptr<T>& value() {
    base::ensure(value_ != nullptr, "active lease value");
    return value_;
  }
  bool holds_value() const noexcept { return value_ != nullptr; }
  std::size_t first_slot() const noexcept { return first_slot_; }
  std::uint64_t slot_mask() const noexcept { return slot_mask_; }

  // Retires the value still held into the first slot; a second call does nothing.
  void release() noexcept {
    if (value_ != nullptr) block_->retire(first_slot_, slot_mask_, value_.release());
  }

 private:
  template <class U>
  friend class OwnedMailboxConsumer;
  friend MappedLeases<T> map_lease<T>(MailboxLease<T>&& lease);

  MailboxLease(SharedRef<mailbox_detail::Block<T>> block, std::unique_ptr<T> value,
               std::size_t first_slot)
      : block_(std::move(block)),
        value_(std::move(value)),
        first_slot_(first_slot),
        slot_mask_(std::uint64_t{1} << first_slot) {}

  SharedRef<mailbox_detail::Block<T>> block_;
  std::unique_ptr<T> value_;
  std::size_t first_slot_ = 0;
  std::uint64_t slot_mask_ = 0;
};

// One member of a leased group. The drop that leaves no member lease of the
// group outstanding retires the group into its first slot.
template <class G>
class MappedMemberLease {
 public:
  using Member = std::remove_reference_t<decltype(*std::declval<G&>().mailbox_members().data())>;

  MappedMemberLease(SharedRef<mailbox_detail::Block<G>> block, Member* member, G* group,
                    std::size_t first_slot) noexcept
      : block_(std::move(block)), member_(member), group_(group), first_slot_(first_slot) {}
  MappedMemberLease(MappedMemberLease&& other) noexcept
      : block_(std::move(other.block_)),
        member_(std::exchange(other.member_, nullptr)),
        group_(std::exchange(other.group_, nullptr)),
        first_slot_(other.first_slot_) {}
  MappedMemberLease& operator=(MappedMemberLease&&) = delete;
  ~MappedMemberLease() {
    if (group_ == nullptr) return;
    auto& slot = block_->slots[first_slot_];
    if (slot.remaining_members.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      slot.retired.store(group_, std::memory_order_release);
    }
  }

  Member& member() const noexcept { return *member_; }
  G& group() const noexcept { return *group_; }

 private:
  SharedRef<mailbox_detail::Block<G>> block_;
  Member* member_;
  G* group_;
  std::size_t first_slot_;
};

// Consumes a full lease over a group: one member lease for each of the first
// 64 members in list order. A group without members is retired at once.
// Raises "active lease" when the lease no longer owns its value.
template <class G>
MappedLeases<G> map_lease(MailboxLease<G>&& lease) {
  static_assert(MailboxGroup<G>);
  base::ensure(lease.value_ != nullptr, "active lease");
  MappedLeases<G> out;
  MailboxLease<G> consumed = std::move(lease);
  G* group = consumed.value_.release();
  auto members = group->mailbox_members();
  const std::size_t count = members.size() < kMaxLeaseSlots ? members.size() : kMaxLeaseSlots;
  auto& block = *consumed.block_;
  if (count == 0) {
    block.retire(consumed.first_slot_, consumed.slot_mask_, group);
    return out;
  }
  auto& slot = block.slots[consumed.first_slot_];
  slot.remaining_members.store(count, std::memory_order_relaxed);
  slot.slot_mask.store(consumed.slot_mask_, std::memory_order_release);
  for (std::size_t i = 0; i < count; ++i) {
    out[i].emplace(consumed.block_, &members[i], group, consumed.first_slot_);
  }
  return out;
}

template <class T>
struct PublishResult {
  // False when the mailbox was closed: `returned` is then the value offered.
  bool accepted = false;
  // When accepted: the previous pending value, superseded without a lease.
  std::unique_ptr<T> returned;
};

enum class SpanLeaseKind : std::uint8_t { Nothing, Full, Short };

template <class T>
struct SpanLease {
  SpanLeaseKind kind = SpanLeaseKind::Nothing;
  // Present for Full and Short; a short lease holds only its first slot and
  // its group must be refused and released at once.
  std::optional<MailboxLease<T>> lease;
};

template <class T>
class OwnedMailboxProducer {
 public:
  OwnedMailboxProducer(OwnedMailboxProducer&&) noexcept = default;
  OwnedMailboxProducer& operator=(OwnedMailboxProducer&&) noexcept = default;

  std::size_t slot_count() const noexcept { return block_->count; }

  // The consumer end was dropped: every publish is refused from now on.
  bool is_closed() const noexcept {
    return (block_->pending.load(std::memory_order_acquire) & mailbox_detail::kClosedBit) != 0;
  }

  PublishResult<T> publish(std::unique_ptr<T> value) {
    const auto word = reinterpret_cast<std::uintptr_t>(value.get());
    std::uintptr_t current = block_->pending.load(std::memory_order_relaxed);
    do {
      if ((current & mailbox_detail::kClosedBit) != 0) return {false, std::move(value)};
    } while (!block_->pending.compare_exchange_weak(current, word, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed));
    value.release();
    return {true, std::unique_ptr<T>(reinterpret_cast<T*>(current))};
  }

  // Hands every retired value to `visitor` (as std::unique_ptr<T>) in slot
  // order and frees the slots of its mask. Returns the number collected.
  template <class Visitor>
  std::size_t collect_retired(Visitor&& visitor) {
    auto& block = *block_;
    std::size_t collected = 0;
    for (std::size_t i = 0; i < block.count; ++i) {
      T* value = block.slots[i].retired.exchange(nullptr, std::memory_order_acq_rel);
      if (value == nullptr) continue;
      const std::uint64_t mask = block.slots[i].slot_mask.load(std::memory_order_relaxed);
      visitor(std::unique_ptr<T>(value));
      ++collected;
      for (std::uint64_t bits = mask; bits != 0; bits &= bits - 1) {
        block.free_slot(static_cast<std::size_t>(std::countr_zero(bits)));
      }
    }
    return collected;
  }

 private:
  friend std::pair<OwnedMailboxProducer<T>, OwnedMailboxConsumer<T>> owned_mailbox_new<T>(
      std::size_t requested_slots);
  explicit OwnedMailboxProducer(SharedRef<mailbox_detail::Block<T>> block)
      : block_(std::move(block)) {}
  SharedRef<mailbox_detail::Block<T>> block_;
};

template <class T>
class OwnedMailboxConsumer {
 public:
  OwnedMailboxConsumer(OwnedMailboxConsumer&&) noexcept = default;
  OwnedMailboxConsumer& operator=(OwnedMailboxConsumer&& other) noexcept {
    if (this != &other) {
      close();
      block_ = std::move(other.block_);
    }
    return *this;
  }
  // Closes the mailbox for good: later publishes are handed back.
  ~OwnedMailboxConsumer() { close(); }

  std::optional<MailboxLease<T>> try_lease() {
    auto& block = *block_;
    if (closed()) return std::nullopt;
    for (std::size_t i = 0; i < block.count; ++i) {
      if (!block.claim(i)) continue;
      std::unique_ptr<T> value = take_pending();
      if (value == nullptr) {
        block.free_slot(i);
        return std::nullopt;
      }
      return MailboxLease<T>(block_, std::move(value), i);
    }
    return std::nullopt;
  }

  // Mapped form: claims as many slots as the group has members (one for a
  // group that only carries an outcome), so outstanding groups never hold
  // more members than there are slots.
  SpanLease<T> try_lease_span() {
    static_assert(MailboxGroup<T>);
    std::optional<MailboxLease<T>> lease = try_lease();
    if (!lease) return {};
    auto& block = *block_;
    T& group = *lease->value_;
    std::size_t required = group.mailbox_members().size();
    if (required == 0 && group.mailbox_group_outcome()) required = 1;
    if (required == 0 || required > block.count) return {SpanLeaseKind::Short, std::move(lease)};
    std::uint64_t extra = 0;
    std::size_t held = 1;
    for (std::size_t i = 0; i < block.count && held < required; ++i) {
      if (i == lease->first_slot_ || !block.claim(i)) continue;
      extra |= std::uint64_t{1} << i;
      ++held;
    }
    if (held < required) {
      for (std::uint64_t bits = extra; bits != 0; bits &= bits - 1) {
        block.free_slot(static_cast<std::size_t>(std::countr_zero(bits)));
      }
      return {SpanLeaseKind::Short, std::move(lease)};
    }
    lease->slot_mask_ |= extra;
    return {SpanLeaseKind::Full, std::move(lease)};
  }

 private:
  friend std::pair<OwnedMailboxProducer<T>, OwnedMailboxConsumer<T>> owned_mailbox_new<T>(
      std::size_t requested_slots);
  explicit OwnedMailboxConsumer(SharedRef<mailbox_detail::Block<T>> block)
      : block_(std::move(block)) {}

  bool closed() const noexcept {
    return (block_->pending.load(std::memory_order_acquire) & mailbox_detail::kClosedBit) != 0;
  }
  std::unique_ptr<T> take_pending() noexcept {
    std::uintptr_t current = block_->pending.load(std::memory_order_relaxed);
    do {
      if (current == 0 || (current & mailbox_detail::kClosedBit) != 0) return nullptr;
    } while (!block_->pending.compare_exchange_weak(current, 0, std::memory_order_acq_rel,
                                                    std::memory_order_relaxed));
    return std::unique_ptr<T>(reinterpret_cast<T*>(current));
  }
  void close() noexcept {
    if (block_) block_->pending.fetch_or(mailbox_detail::kClosedBit, std::memory_order_acq_rel);
  }

  SharedRef<mailbox_detail::Block<T>> block_;
};

// Control side: allocates the shared block and its lease slots.
template <class T>
std::pair<OwnedMailboxProducer<T>, OwnedMailboxConsumer<T>> owned_mailbox_new(
    std::size_t requested_slots) {
  auto block = SharedRef<mailbox_detail::Block<T>>::adopt(
      new mailbox_detail::Block<T>(mailbox_slot_count(requested_slots)));
  SharedRef<mailbox_detail::Block<T>> second =
      SharedRef<mailbox_detail::Block<T>>::adopt(block.get());
  return {OwnedMailboxProducer<T>(std::move(block)), OwnedMailboxConsumer<T>(std::move(second))};
}

}  // namespace veltrane::sync
