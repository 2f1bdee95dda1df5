// The audio-side end of a schedule channel. Once per rendered block it takes
// newly submitted entries into its pending heap, drops entries that a
// cancellation made stale, and collects the ones due within the block (whole
// batches only, up to a command budget) as commands with offsets for the
// block render; after the render it resolves the receipts of what was applied,
// puts back what a fault left unapplied and advances its position.
//
// Threads: only the rendering thread touches the scheduler; it never waits,
// allocates or frees. Everything it uses is allocated with the channel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/schedule/pending_heap.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"

namespace veltrane::synth {

// A due command and its offset within the block; an offset equal to the
// block's frame count applies after the block's last frame.
struct DueCommand {
  EngineCommand command;
  std::uint64_t offset = 0;
};

class CommandScheduler {
 public:
  CommandScheduler(CommandScheduler&&) noexcept = default;
  CommandScheduler& operator=(CommandScheduler&&) = delete;
  // Sets the channel's consumer-stopped flag: later submissions are refused
  // and unresolved receipts report ConsumerStopped.
  ~CommandScheduler();

  // Steps of one block, before the render: receive, sweep the heap, collect
  // what falls due in [position, position + frames]. Returns the due list for
  // the block render. `budget` is at most 256.
  std::span<const DueCommand> begin_block(std::uint64_t frames, std::uint64_t budget);
  // After the render: `committed` of the due commands were applied and
  // `completed` frames rendered; `block_completed` when the render finished
  // the block without a fault.
  void finish_block(std::uint64_t committed, std::uint64_t completed, bool block_completed);

  // Ends a begun block without rendering it, when some due commands may not
  // be applied (`refused[i]` for due command i): each batch holding a refused
  // command is cancelled whole (in flight minus one and `cancelled` plus one
  // per entry, its receipt refused), every other batch goes back to the heap.
  // The position stays where it was.
  void cancel_refused_batches(std::span<const bool> refused);

  // The pieces of begin_block, in order.
  void receive();
  void sweep_pending();
  std::uint64_t collect_due(std::uint64_t end, std::uint64_t frames, std::uint64_t budget);

  // Size of a due batch the last collection left waiting for lack of budget
  // (0 when none): the renderer reserves that many commands of the next
  // callback before it takes live commands, so the batch cannot starve.
  std::uint64_t held_back_batch() const noexcept { return held_back_batch_; }
  std::uint64_t position() const noexcept { return position_; }
  std::uint64_t applied() const noexcept { return applied_; }
  std::uint64_t late() const noexcept { return late_; }
  std::uint64_t cancelled() const noexcept { return cancelled_; }
  const PendingHeap& pending() const noexcept { return heap_; }
  std::span<const DueCommand> due() const noexcept {
    return std::span(due_list_->data(), due_count_);
  }

 private:
  friend ScheduleChannel schedule_channel_new(std::uint64_t requested);
  explicit CommandScheduler(schedule_detail::ChannelRef channel);

  void drop_stale(const ScheduledEntry& entry) noexcept;
  bool stale_in_heap(const ScheduledEntry& entry) const noexcept;
  void publish_statistics() noexcept;

  std::optional<std::uint64_t> received_order_;
  std::optional<ScheduledEntry> held_entry_;
  PendingHeap heap_;
  schedule_detail::ChannelRef channel_;
  std::unique_ptr<std::array<DueCommand, kMaxCommandBatch>> due_list_;
  std::unique_ptr<std::array<ScheduledEntry, kMaxCommandBatch>> due_entries_;
  std::array<std::uint64_t, kScheduleTrackCount> track_epochs_{};
  std::uint64_t receipt_cursor_ = 0;
  std::uint64_t heap_cursor_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t last_global_epoch_ = 0;
  std::uint64_t applied_ = 0;
  std::uint64_t late_ = 0;
  std::uint64_t cancelled_ = 0;
  std::uint64_t held_back_batch_ = 0;
  // The block between begin_block and finish_block.
  std::uint64_t block_start_ = 0;
  std::uint64_t block_frames_ = 0;
  std::uint64_t due_count_ = 0;
  bool in_block_ = false;
};

struct ScheduleChannel {
  ScheduleProducer producer;
  CommandScheduler scheduler;
};

// Requested capacity 0 means 1024; above 16384 means 16384; rounded up to a
// power of two (R). The ring, the receipt registry and the pending heap all
// hold R entries. Control side: allocates everything the scheduler will use.
ScheduleChannel schedule_channel_new(std::uint64_t requested);

}  // namespace veltrane::synth
