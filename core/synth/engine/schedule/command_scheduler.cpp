/*
 * Moves commands from the shared channel into audio blocks and settles what becomes of them.
 * begin_block snapshots the epochs, fills the heap from the ring, removes stale entries and moves
 * due batches into the due list; either finish_block or cancel_refused_batches must then end the
 * block. An entry counts in the channel's in_flight from submission until it is applied or
 * dropped, wherever it sits: ring, held_entry_, heap or due list. That shared count keeps heap
 * pushes, including those that put entries back, within capacity.
 */
#include "core/synth/engine/schedule/command_scheduler.hpp"

#include <bit>
#include <span>

#include "core/base/internal_error.hpp"
#include "core/base/numeric.hpp"

namespace veltrane::synth {
namespace {

// Per-block bounds of the receive, the receipt sweep and the heap sweep.
constexpr std::uint64_t kReceiveBudget = 256;
constexpr std::uint64_t kSweepBudget = 256;

// Clamps into [0, frames]. With start 1000 and frames 256, frame 900 gives 0, 1100 gives 100, and
// 1256 or later gives 256. The early return keeps the unsigned subtraction from wrapping.
std::uint64_t offset_in_block(std::uint64_t frame, std::uint64_t start,
                              std::uint64_t frames) noexcept {
  if (frame < start) return 0;
  const std::uint64_t ahead = frame - start;
  return ahead < frames ? ahead : frames;
}

}  // namespace

ScheduleChannel schedule_channel_new(std::uint64_t requested) {
  std::uint64_t capacity = requested == 0 ? kDefaultScheduleCapacity : requested;
  if (capacity > kMaxScheduleCapacity) capacity = kMaxScheduleCapacity;
  // The clamp comes first because std::bit_ceil is undefined when its result does not fit the
  // type. A request of 1000 becomes 1024 here.
  capacity = std::bit_ceil(capacity);
  auto channel = schedule_detail::ChannelRef::adopt(new schedule_detail::ChannelState(capacity));
  // Built before channel is moved into the scheduler below, so that both ends refer to the same
  // state.
  ScheduleProducer producer(channel, std::nullopt);
  return {std::move(producer), CommandScheduler(std::move(channel))};
}

CommandScheduler::CommandScheduler(schedule_detail::ChannelRef channel)
    : heap_(channel->capacity),
      channel_(std::move(channel)),
      due_list_(std::make_unique<std::array<DueCommand, kMaxCommandBatch>>()),
      due_entries_(std::make_unique<std::array<ScheduledEntry, kMaxCommandBatch>>()) {}

CommandScheduler::~CommandScheduler() {
  if (channel_) channel_->consumer_stopped.store(true, std::memory_order_release);
}

// The entry must be leaving the scheduler for good, since this gives its in_flight slot back to
// the producers.
void CommandScheduler::drop_stale(const ScheduledEntry& entry) noexcept {
  channel_->in_flight.fetch_sub(1, std::memory_order_acq_rel);
  cancelled_ = base::saturating_add<std::uint64_t>(cancelled_, 1);
  if (entry.carries_receipt != 0) {
    schedule_detail::mark_refused(*channel_, entry.receipt_index, entry.receipt_generation);
  }
}

// Only track cancellations are tested: receive empties the heap when the global epoch changes, so
// what remains carries the current one.
bool CommandScheduler::stale_in_heap(const ScheduledEntry& entry) const noexcept {
  return entry.bound != 0 && track_epochs_[entry.track] > entry.track_epoch;
}

void CommandScheduler::receive() {
  auto& channel = *channel_;
  // One snapshot of the epochs serves the whole block, so the receipt sweep, the ring and the heap
  // judge staleness alike.
  const std::uint64_t global_epoch = channel.global_epoch.load(std::memory_order_acquire);
  const std::uint64_t track_count = channel.track_count.load(std::memory_order_acquire);
  base::ensure(track_count <= kScheduleTrackCount, "schedule track count within 256");
  for (std::uint64_t t = 0; t < track_count; ++t) {
    track_epochs_[t] = channel.track_epochs[t].load(std::memory_order_acquire);
  }

  // A global cancellation makes the entire heap stale, so it is emptied in one step. The receipts
  // of those entries are left to sweep_receipts below.
  if (global_epoch != last_global_epoch_) {
    const std::uint64_t dropped = heap_.size();
    heap_.clear();
    channel.in_flight.fetch_sub(dropped, std::memory_order_acq_rel);
    cancelled_ = base::saturating_add<std::uint64_t>(cancelled_, dropped);
    last_global_epoch_ = global_epoch;
    received_order_.reset();
  }

  // At 256 visits per block, 16384 receipts take 64 blocks to go round, so a refusal may show some
  // blocks after its cancellation.
  schedule_detail::sweep_receipts(
      channel, receipt_cursor_, global_epoch,
      std::span<const std::uint64_t, kScheduleTrackCount>(track_epochs_), kSweepBudget);

  for (std::uint64_t i = 0; i < kReceiveBudget; ++i) {
    ScheduledEntry entry;
    // The held entry was popped before whatever is still in the ring, so it goes first to keep
    // submission order.
    if (held_entry_) {
      entry = *held_entry_;
      held_entry_.reset();
    } else if (channel.ring.pop_some(std::span(&entry, 1)) != 1) {
      break;
    }
    const bool bound = entry.bound != 0;
    // Submitted after a cancellation this block has not seen yet: keep it.
    if (entry.global_epoch > global_epoch ||
        (bound && entry.track_epoch > track_epochs_[entry.track])) {
      held_entry_ = entry;
      break;
    }
    if (entry.global_epoch == global_epoch &&
        (!bound || entry.track_epoch == track_epochs_[entry.track])) {
      received_order_ = entry.order;
      heap_.push(entry);
    } else {
      drop_stale(entry);
    }
  }
}

void CommandScheduler::sweep_pending() {
  // Steps alternate between the root and a roving cursor, hence twice the size for one lap. The
  // root gets that many visits because a stale one stops collect_due.
  std::uint64_t steps = 2 * heap_.size();
  if (steps > kSweepBudget) steps = kSweepBudget;
  for (std::uint64_t step = 0; step < steps && !heap_.empty(); ++step) {
    std::uint64_t position = 0;
    const bool at_root = heap_.root_toggle;
    if (!at_root) {
      position = heap_cursor_ % heap_.size();
      heap_cursor_ = position + 1;
    }
    heap_.root_toggle = !heap_.root_toggle;
    if (!stale_in_heap(heap_.at(position))) continue;
    const ScheduledEntry entry = *heap_.remove_at(position);
    drop_stale(entry);
    // A new root must be clean before collect_due looks at it.
    if (position == 0) heap_.root_toggle = true;
  }
}

std::uint64_t CommandScheduler::collect_due(std::uint64_t end, std::uint64_t frames,
                                            std::uint64_t budget) {
  held_back_batch_ = 0;
  std::uint64_t collected = 0;
  while (!heap_.empty()) {
    const ScheduledEntry& root = heap_.root();
    // A stale root that the sweep's budget did not reach ends collection for this block; a later
    // sweep removes it.
    if (root.frame > end || stale_in_heap(root)) break;
    // The batch's last entry must have been received too.
    const bool received = received_order_ && *received_order_ >= root.order + root.group_size - 1;
    // With budget 256 and 200 already collected, a batch of 100 does not fit in the remaining 56:
    // it stays whole in the heap and 100 is reported as held back.
    if (root.group_size > budget - collected) {
      // Also when the budget ran out exactly: the batch is due and waits.
      if (received) held_back_batch_ = root.group_size;
      break;
    }
    if (!received) break;
    // Copied because root refers to the heap's first slot, which remove_at overwrites.
    const std::uint64_t group = root.group_size;
    for (std::uint64_t k = 0; k < group; ++k) {
      const std::optional<ScheduledEntry> entry = heap_.remove_at(0);
      base::ensure(entry.has_value(), "complete received group");
      (*due_list_)[collected] = {entry->command, offset_in_block(entry->frame, position_, frames)};
      (*due_entries_)[collected] = *entry;
      ++collected;
    }
  }
  return collected;
}

std::span<const DueCommand> CommandScheduler::begin_block(std::uint64_t frames,
                                                          std::uint64_t budget) {
  base::ensure(budget <= kMaxCommandBatch, "scheduled command budget within 256");
  // Collected entries live only in the due list until finish_block.
  base::ensure(!in_block_, "each scheduled block is finished before the next begins");
  in_block_ = true;
  block_start_ = position_;
  block_frames_ = frames;
  receive();
  // Without a track producer no entry is bound to a track, so nothing in the heap can be stale.
  if (channel_->track_count.load(std::memory_order_acquire) != 0) sweep_pending();
  due_count_ = collect_due(base::saturating_add<std::uint64_t>(position_, frames), frames, budget);
  return due();
}

void CommandScheduler::finish_block(std::uint64_t committed, std::uint64_t completed,
                                    bool block_completed) {
  base::ensure(in_block_, "a scheduled block is begun before it is finished");
  const std::uint64_t p = block_start_;
  const std::uint64_t frames = block_frames_;
  const std::uint64_t f = due_count_;
  base::ensure(committed <= f && completed <= frames,
               "assertion failed: committed <= count && outcome.completed_host_frames <= frames");
  if (block_completed) {
    base::ensure(committed == f, "a completed block applies every due command");
    base::ensure(completed == frames, "a completed block renders every frame");
  }
  const auto& due_list = *due_list_;
  const auto& due_entries = *due_entries_;
  if (committed > 0 && committed < f) {
    // Offsets are the stricter test: late frames 900 and 950 in a block starting at 1000 both get
    // offset 0 and must be applied together.
    base::ensure(due_list[committed - 1].offset != due_list[committed].offset,
                 "an engine command boundary cannot partially commit");
    base::ensure(due_entries[committed - 1].frame != due_entries[committed].frame,
                 "an external same-frame input boundary cannot partially commit");
  }
  for (std::uint64_t i = 0; i < committed; ++i) {
    const ScheduledEntry& entry = due_entries[i];
    if (entry.carries_receipt != 0) {
      // The receipt reports where the command took effect, so a late one gets the block start, not
      // its requested frame.
      const std::uint64_t offset = offset_in_block(entry.frame, p, frames);
      const std::uint64_t frame = base::saturating_add<std::uint64_t>(p, offset);
      schedule_detail::mark_applied(*channel_, entry.receipt_index, entry.receipt_generation,
                                    frame);
    }
    if (entry.frame < p) late_ = base::saturating_add<std::uint64_t>(late_, 1);
  }
  // Only committed entries leave in_flight; those pushed back below stay counted, which guarantees
  // the heap has room for them.
  channel_->in_flight.fetch_sub(committed, std::memory_order_acq_rel);
  for (std::uint64_t i = committed; i < f; ++i) heap_.push(due_entries[i]);
  applied_ = base::saturating_add<std::uint64_t>(applied_, committed);
  // Advances by the frames rendered: after a fault at 100 of 256, the next block starts 100 frames
  // on.
  position_ = base::saturating_add<std::uint64_t>(p, completed);
  due_count_ = 0;
  in_block_ = false;
  publish_statistics();
}

void CommandScheduler::cancel_refused_batches(std::span<const bool> refused) {
  base::ensure(in_block_, "a scheduled block is begun before it is finished");
  const std::uint64_t n = due_count_;
  base::ensure(refused.size() == n, "one refusal flag per due command");
  const auto& due_entries = *due_entries_;
  std::uint64_t first = 0;
  while (first < n) {
    // Only a batch's first entry holds its size, so the walk must jump from first entry to first
    // entry.
    const std::uint64_t group = due_entries[first].group_size;
    base::ensure(group != 0 && group <= n - first, "selected input group is complete");
    bool any_refused = false;
    for (std::uint64_t i = first; i < first + group; ++i) any_refused = any_refused || refused[i];
    for (std::uint64_t i = first; i < first + group; ++i) {
      if (any_refused) {
        drop_stale(due_entries[i]);
      } else {
        heap_.push(due_entries[i]);
      }
    }
    first += group;
  }
  due_count_ = 0;
  in_block_ = false;
  publish_statistics();
}

// Relaxed stores publish each number by itself, so a reader may see values from two different
// blocks.
void CommandScheduler::publish_statistics() noexcept {
  auto& s = channel_->statistics;
  s.position.store(position_, std::memory_order_relaxed);
  s.last_global_epoch.store(last_global_epoch_, std::memory_order_relaxed);
  s.applied.store(applied_, std::memory_order_relaxed);
  s.late.store(late_, std::memory_order_relaxed);
  s.cancelled.store(cancelled_, std::memory_order_relaxed);
}

}  // namespace veltrane::synth
