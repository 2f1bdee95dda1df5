/*
 * Implements the producer side of the channel and the receipts that tell what became of a command.
 * Submissions and cancellations share one try-flag, so a single operation at a time changes
 * next_order, the batch scratch buffer and the epochs. submit_entries checks capacity, claims a
 * receipt slot if asked, stamps the entries with the current epochs and pushes them as one unit.
 * cancel only raises an epoch; the scheduler later drops entries with an older stamp. A receipt
 * slot can be reused once its holder has released it and its generation is resolved.
 */
#include "core/synth/engine/schedule/schedule_channel.hpp"

#include <bit>
#include <limits>
#include <utility>

#include "core/base/internal_error.hpp"

namespace veltrane::synth {

using schedule_detail::ChannelState;
using schedule_detail::ReceiptEntry;

namespace {

// Ceiling for submission orders, epochs and receipt generations alike. Each is refused or skipped
// at the limit, because a wrapped value would compare as older.
constexpr std::uint64_t kMaxOrder = std::numeric_limits<std::uint64_t>::max();

// Lock-free maximum that never lowers the target: a failed exchange reloads current, and the loop
// ends once the target is at or above value.
void raise_to(std::atomic<std::uint64_t>& target, std::uint64_t value,
              std::memory_order order) noexcept {
  std::uint64_t current = target.load(std::memory_order_relaxed);
  while (current < value &&
         !target.compare_exchange_weak(current, value, order, std::memory_order_relaxed)) {
  }
}

// Resolves a generation that is still the entry's latest and unresolved:
// value and state first, then `completed`, so a reader that sees the
// generation completed also sees its outcome.
void resolve(ReceiptEntry& entry, std::uint64_t generation, std::uint8_t state,
             std::uint64_t value) noexcept {
  if (entry.issued.load(std::memory_order_acquire) != generation) return;
  // The receipt sweep and drop_stale can both reach the same receipt; the first outcome stands.
  if (entry.completed.load(std::memory_order_acquire) >= generation) return;
  entry.value.store(value, std::memory_order_relaxed);
  entry.state.store(state, std::memory_order_relaxed);
  raise_to(entry.completed, generation, std::memory_order_release);
}

// Clears the producer flag on every path out of a submission.
class ProducerFlag {
 public:
  // Tries once and does not wait, so the caller must check held() and give up if the flag was
  // taken.
  explicit ProducerFlag(ChannelState& channel) noexcept
      : channel_(channel),
        held_(!channel.producer_busy.exchange(true, std::memory_order_acquire)) {}
  ~ProducerFlag() {
    // A failed attempt must leave the flag alone, since it then belongs to another operation.
    if (held_) channel_.producer_busy.store(false, std::memory_order_release);
  }
  bool held() const noexcept { return held_; }

 private:
  ChannelState& channel_;
  bool held_;
};

}  // namespace

std::string_view fmt_scheduled_command_error(ScheduledCommandError error) noexcept {
  switch (error) {
    case ScheduledCommandError::QueueFull:
      return "scheduled command capacity is full";
    case ScheduledCommandError::ProducerBusy:
      return "another schedule producer operation is in flight";
    case ScheduledCommandError::Disconnected:
      return "the scheduled command consumer has stopped";
    case ScheduledCommandError::OrderExhausted:
      return "scheduled command submission order is exhausted";
    case ScheduledCommandError::EpochExhausted:
      return "scheduled command cancellation epoch is exhausted";
    case ScheduledCommandError::BatchTooLarge:
      return "a command batch must fit the 256-command callback budget";
    case ScheduledCommandError::BatchFrameMismatch:
      return "all commands in a batch must have the same host-stream frame";
    case ScheduledCommandError::ReceiptCapacityFull:
      return "tracked command observation capacity is full; release completed receipts";
    case ScheduledCommandError::EmptyTrackedBatch:
      return "a tracked command batch must contain at least one command";
  }
  return "";
}

namespace schedule_detail {

// The registry has one slot per unit of ring capacity. batch is scratch space for whoever holds
// the producer flag, so submissions need no buffer of their own.
ChannelState::ChannelState(std::uint64_t capacity_)
    : ring(capacity_),
      capacity(capacity_),
      registry(std::make_unique<ReceiptEntry[]>(capacity_)),
      batch(std::make_unique<std::array<ScheduledEntry, kMaxCommandBatch>>()) {}

void mark_applied(ChannelState& channel, std::uint16_t index, std::uint64_t generation,
                  std::uint64_t frame) noexcept {
  resolve(channel.registry[index], generation, kApplied, frame);
}

void mark_refused(ChannelState& channel, std::uint16_t index, std::uint64_t generation) noexcept {
  resolve(channel.registry[index], generation, kRefused, 0);
}

void sweep_receipts(ChannelState& channel, std::uint64_t& cursor, std::uint64_t global_epoch,
                    std::span<const std::uint64_t, kScheduleTrackCount> track_epochs,
                    std::uint64_t budget) noexcept {
  // Only slots up to the highest one claimed so far are worth visiting, however large the registry
  // is.
  const std::uint64_t high_water = channel.high_water.load(std::memory_order_acquire);
  if (high_water == 0) return;
  const std::uint64_t visits = high_water < budget ? high_water : budget;
  for (std::uint64_t visit = 0; visit < visits; ++visit) {
    // The cursor carries over between calls. With 600 slots and budget 256, successive calls visit
    // 0-255, 256-511, then 512-599 followed by 0-167.
    const std::uint64_t index = cursor % high_water;
    cursor = index + 1;
    ReceiptEntry& entry = channel.registry[index];
    const std::uint64_t issued = entry.issued.load(std::memory_order_acquire);
    if (entry.completed.load(std::memory_order_acquire) >= issued) continue;
    const std::uint16_t track = entry.track.load(std::memory_order_relaxed);
    // Strictly older stamps only: a receipt newer than the scheduler's snapshot stays pending. The
    // track is tested before the lookup so that an unbound receipt does not index track_epochs.
    const bool stale = entry.global_epoch.load(std::memory_order_relaxed) < global_epoch ||
                       (track < kUnboundTrack &&
                        entry.track_epoch.load(std::memory_order_relaxed) < track_epochs[track]);
    if (stale) resolve(entry, issued, kRefused, 0);
  }
}

}  // namespace schedule_detail

CommandReceipt::CommandReceipt(schedule_detail::ChannelRef channel, std::uint64_t generation,
                               std::uint64_t order, std::uint64_t count,
                               std::uint16_t index) noexcept
    : channel_(std::move(channel)),
      generation_(generation),
      order_(order),
      count_(count),
      index_(index) {}

CommandReceipt::CommandReceipt(CommandReceipt&& other) noexcept
    : channel_(std::move(other.channel_)),
      generation_(other.generation_),
      order_(other.order_),
      count_(other.count_),
      index_(other.index_) {}

CommandReceipt& CommandReceipt::operator=(CommandReceipt&& other) noexcept {
  if (this != &other) {
    // Gives up the slot held so far before taking over the other one. The self-assignment test
    // keeps this from releasing the very receipt being assigned.
    release();
    channel_ = std::move(other.channel_);
    generation_ = other.generation_;
    order_ = other.order_;
    count_ = other.count_;
    index_ = other.index_;
  }
  return *this;
}

ReceiptStatus CommandReceipt::status() const noexcept {
  using Kind = ReceiptStatus::Kind;
  if (!channel_) return {Kind::Refused, 0};
  const ReceiptEntry& entry = channel_->registry[index_];
  // The slot cannot be reissued while this receipt holds it, so completed cannot pass generation_
  // and equality is enough. Testing this before consumer_stopped lets a command resolved earlier
  // keep its outcome after the scheduler is gone.
  if (entry.completed.load(std::memory_order_acquire) == generation_) {
    if (entry.state.load(std::memory_order_relaxed) == schedule_detail::kApplied) {
      return {Kind::Applied, entry.value.load(std::memory_order_relaxed)};
    }
    return {Kind::Refused, 0};
  }
  if (channel_->consumer_stopped.load(std::memory_order_acquire)) return {Kind::ConsumerStopped, 0};
  return {Kind::Pending, 0};
}

void CommandReceipt::release() noexcept {
  if (!channel_) return;
  // Releasing a receipt that is still pending does not make the slot reusable yet: submit_entries
  // also requires completed to have caught up with issued.
  channel_->registry[index_].in_use.store(0, std::memory_order_release);
  channel_.reset();
}

ScheduleProducer ScheduleProducer::producer_for_track(std::uint8_t track) const {
  // receive copies only the first track_count epochs, so the count must cover this track before
  // its producer submits. Track 5 raises it to 6; a lower track then leaves it unchanged.
  raise_to(channel_->track_count, std::uint64_t{track} + 1, std::memory_order_acq_rel);
  return ScheduleProducer(channel_, track);
}

tl::expected<void, RejectedCommand> ScheduleProducer::submit(const ScheduledCommand& command) {
  auto result = submit_entries(std::span(&command, 1), false);
  // Hands the command back with the error, so the caller can retry without keeping a copy.
  if (!result) return tl::unexpected(RejectedCommand{result.error(), command});
  return {};
}

tl::expected<CommandReceipt, ScheduledCommandError> ScheduleProducer::submit_tracked(
    const ScheduledCommand& command) {
  auto result = submit_entries(std::span(&command, 1), true);
  if (!result) return tl::unexpected(result.error());
  // A successful tracked call carries a receipt; the empty result is returned only for untracked
  // submissions.
  base::ensure(result->has_value(), "nonempty tracked submission");
  return std::move(**result);
}

tl::expected<void, ScheduledCommandError> ScheduleProducer::submit_batch(
    std::span<const ScheduledCommand> commands) {
  auto result = submit_entries(commands, false);
  if (!result) return tl::unexpected(result.error());
  return {};
}

tl::expected<CommandReceipt, ScheduledCommandError> ScheduleProducer::submit_batch_tracked(
    std::span<const ScheduledCommand> commands) {
  auto result = submit_entries(commands, true);
  if (!result) return tl::unexpected(result.error());
  base::ensure(result->has_value(), "nonempty tracked submission");
  return std::move(**result);
}

tl::expected<std::optional<CommandReceipt>, ScheduledCommandError> ScheduleProducer::submit_entries(
    std::span<const ScheduledCommand> commands, bool tracked) {
  using E = ScheduledCommandError;
  // Batch checks need no shared state, so they come before the flag.
  if (commands.empty()) {
    if (tracked) return tl::unexpected(E::EmptyTrackedBatch);
    return std::optional<CommandReceipt>();
  }
  if (commands.size() > kMaxCommandBatch) return tl::unexpected(E::BatchTooLarge);
  for (const ScheduledCommand& command : commands) {
    if (command.frame != commands[0].frame) return tl::unexpected(E::BatchFrameMismatch);
  }

  ChannelState& channel = *channel_;
  ProducerFlag flag(channel);
  if (!flag.held()) return tl::unexpected(E::ProducerBusy);
  if (channel.consumer_stopped.load(std::memory_order_acquire)) {
    return tl::unexpected(E::Disconnected);
  }
  const std::uint64_t n = commands.size();
  const std::uint64_t in_flight = channel.in_flight.load(std::memory_order_acquire);
  // The first test keeps the subtraction from wrapping. With capacity 1024 and 1000 in flight, 24
  // commands fit and 25 are refused.
  if (in_flight > channel.capacity || channel.capacity - in_flight < n) {
    return tl::unexpected(E::QueueFull);
  }
  const std::uint64_t order = channel.next_order;
  // Subtracts on the limit's side because order + n could itself wrap.
  if (order > kMaxOrder - n) return tl::unexpected(E::OrderExhausted);
  // cancel needs the same flag, so the epochs cannot change before the push. The whole batch gets
  // one stamp and is therefore kept or dropped as a unit.
  const std::uint64_t global_epoch = channel.global_epoch.load(std::memory_order_acquire);
  const std::uint64_t track_epoch =
      track_ ? channel.track_epochs[*track_].load(std::memory_order_acquire) : 0;

  std::optional<std::uint16_t> receipt_index;
  std::uint64_t generation = 0;
  if (tracked) {
    // Takes the lowest free slot, which keeps high_water, and with it the receipt sweep, short. A
    // slot whose generation has reached the limit is passed over for good.
    for (std::uint64_t i = 0; i < channel.capacity; ++i) {
      ReceiptEntry& entry = channel.registry[i];
      const std::uint64_t issued = entry.issued.load(std::memory_order_relaxed);
      if (entry.in_use.load(std::memory_order_acquire) != 0 ||
          entry.completed.load(std::memory_order_acquire) != issued || issued == kMaxOrder) {
        continue;
      }
      entry.in_use.store(1, std::memory_order_relaxed);
      entry.global_epoch.store(global_epoch, std::memory_order_relaxed);
      entry.track.store(track_ ? *track_ : kUnboundTrack, std::memory_order_relaxed);
      entry.track_epoch.store(track_epoch, std::memory_order_relaxed);
      generation = issued + 1;
      // Stored with release after the epochs and track, so a sweep that sees the new generation
      // also reads the stamps belonging to it.
      entry.issued.store(generation, std::memory_order_release);
      raise_to(channel.high_water, i + 1, std::memory_order_acq_rel);
      receipt_index = static_cast<std::uint16_t>(i);
      break;
    }
    // No slot was claimed and nothing was counted yet, so this exit needs no rollback.
    if (!receipt_index) return tl::unexpected(E::ReceiptCapacityFull);
  }

  auto& batch = *channel.batch;
  for (std::uint64_t i = 0; i < n; ++i) {
    ScheduledEntry& entry = batch[i];
    entry.bound = track_ ? 1 : 0;
    entry.track_epoch = track_epoch;
    entry.track = track_ ? *track_ : 0;
    const bool last = i + 1 == n;
    // The receipt rides on the last entry, so a tracked batch has one receipt, settled with its
    // final command.
    entry.carries_receipt = receipt_index && last ? 1 : 0;
    entry.receipt_generation = receipt_index && last ? generation : 0;
    entry.receipt_index = receipt_index && last ? *receipt_index : 0;
    entry.command = commands[i].command;
    entry.frame = commands[i].frame;
    entry.order = order + i;
    entry.global_epoch = global_epoch;
    // Three commands starting at order 10 get orders 10, 11, 12 and group sizes 3, 1, 1.
    // collect_due then waits until order 12 has been received before it takes any of them.
    entry.group_size = i == 0 ? static_cast<std::uint16_t>(n) : 1;
  }
  // Counted before the push because the scheduler may pop and drop an entry at once; its
  // subtraction could otherwise come first and wrap the unsigned count.
  channel.in_flight.fetch_add(n, std::memory_order_acq_rel);
  if (!channel.ring.push_all(std::span<const ScheduledEntry>(batch.data(), n))) {
    channel.in_flight.fetch_sub(n, std::memory_order_acq_rel);
    if (receipt_index) {
      ReceiptEntry& entry = channel.registry[*receipt_index];
      // No receipt was handed out for this generation, so no outcome is written. Marking it
      // completed and clearing in_use makes the slot claimable again.
      raise_to(entry.completed, generation, std::memory_order_release);
      entry.in_use.store(0, std::memory_order_release);
    }
    return tl::unexpected(E::QueueFull);
  }
  // Advanced only after a successful push, so a failed one leaves no gap in the orders.
  channel.next_order = order + n;
  if (!receipt_index) return std::optional<CommandReceipt>();
  return std::optional<CommandReceipt>(
      CommandReceipt(channel_, generation, order + n - 1, n, *receipt_index));
}

tl::expected<std::uint64_t, ScheduledCommandError> ScheduleProducer::cancel() {
  ChannelState& channel = *channel_;
  ProducerFlag flag(channel);
  if (!flag.held()) return tl::unexpected(ScheduledCommandError::ProducerBusy);
  if (channel.consumer_stopped.load(std::memory_order_acquire)) {
    return tl::unexpected(ScheduledCommandError::Disconnected);
  }
  std::atomic<std::uint64_t>& epoch = track_ ? channel.track_epochs[*track_] : channel.global_epoch;
  const std::uint64_t current = epoch.load(std::memory_order_relaxed);
  if (current == kMaxOrder) return tl::unexpected(ScheduledCommandError::EpochExhausted);
  // A separate load and store are enough, as the flag admits one writer. Entries already submitted
  // keep the old stamp and go on counting in in_flight until the scheduler drops them.
  epoch.store(current + 1, std::memory_order_release);
  // For a producer without a track, last_global_epoch in the statistics reaches this value once a
  // block that saw the cancellation has ended.
  return current + 1;
}

ScheduleStatistics ScheduleProducer::statistics() const noexcept {
  const auto& s = channel_->statistics;
  return {s.position.load(std::memory_order_relaxed),
          s.last_global_epoch.load(std::memory_order_relaxed),
          s.applied.load(std::memory_order_relaxed), s.late.load(std::memory_order_relaxed),
          s.cancelled.load(std::memory_order_relaxed)};
}

// Includes entries the scheduler has received but not yet applied or dropped, not just those still
// in the ring.
std::uint64_t ScheduleProducer::in_flight() const noexcept {
  return channel_->in_flight.load(std::memory_order_acquire);
}

std::uint64_t ScheduleProducer::capacity() const noexcept { return channel_->capacity; }

}  // namespace veltrane::synth
