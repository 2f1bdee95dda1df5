// The schedule channel: any number of control-side producers submit timed
// engine commands (singly or in same-frame batches of up to 256), optionally
// with a receipt that later tells at which frame the command took effect, and
// cancel what they submitted by advancing an epoch. Every call returns at once;
// producers that collide get `ProducerBusy` instead of waiting.
//
// Threads: producers and receipts on any control thread; the scheduler
// (command_scheduler.hpp) on the thread that renders the engine.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <tl/expected.hpp>

#include "core/sync/shared_count.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/commands/engine_command.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kDefaultScheduleCapacity = 1024;
inline constexpr std::uint64_t kMaxScheduleCapacity = 16384;
// Commands one device callback may take in; a batch never exceeds it.
inline constexpr std::size_t kMaxCommandBatch = 256;
inline constexpr std::size_t kScheduleTrackCount = 256;
// The receipt entry's track when the producer is bound to none.
inline constexpr std::uint16_t kUnboundTrack = 256;

enum class ScheduledCommandError : std::uint8_t {
  QueueFull,
  ProducerBusy,
  Disconnected,
  OrderExhausted,
  EpochExhausted,
  BatchTooLarge,
  BatchFrameMismatch,
  ReceiptCapacityFull,
  EmptyTrackedBatch,
};

std::string_view fmt_scheduled_command_error(ScheduledCommandError error) noexcept;

// An engine command and the host-stream frame at which it applies.
struct ScheduledCommand {
  EngineCommand command;
  std::uint64_t frame = 0;
};

struct ScheduledEntry {
  std::uint64_t bound = 0;
  std::uint64_t track_epoch = 0;
  std::uint8_t track = 0;
  std::uint64_t carries_receipt = 0;
  std::uint64_t receipt_generation = 0;
  std::uint16_t receipt_index = 0;
  EngineCommand command;
  std::uint64_t frame = 0;
  std::uint64_t order = 0;
  std::uint64_t global_epoch = 0;
  // The batch's size on its first entry, 1 on every other.
  std::uint16_t group_size = 1;
};

struct ReceiptStatus {
  enum class Kind : std::uint8_t { Pending, Applied, Refused, ConsumerStopped };
  Kind kind = Kind::Pending;
  // The host-stream frame at which it took effect, for Applied.
  std::uint64_t frame = 0;
  friend bool operator==(const ReceiptStatus&, const ReceiptStatus&) = default;
};

// Published by the scheduler after every block.
struct ScheduleStatistics {
  std::uint64_t position = 0;
  std::uint64_t last_global_epoch = 0;
  std::uint64_t applied = 0;
  std::uint64_t late = 0;
  std::uint64_t cancelled = 0;
};

namespace schedule_detail {

// Every field crosses threads: producers allocate and release, the scheduler
// resolves, receipts read. `completed` is raised after value and state.
struct ReceiptEntry {
  std::atomic<std::uint64_t> issued{0};
  std::atomic<std::uint64_t> completed{0};
  std::atomic<std::uint64_t> value{0};
  std::atomic<std::uint64_t> global_epoch{0};
  std::atomic<std::uint64_t> track_epoch{0};
  std::atomic<std::uint16_t> track{kUnboundTrack};
  std::atomic<std::uint8_t> in_use{0};
  std::atomic<std::uint8_t> state{0};
};

inline constexpr std::uint8_t kApplied = 1;
inline constexpr std::uint8_t kRefused = 2;

struct ChannelState {
  explicit ChannelState(std::uint64_t capacity);

  sync::SharedCount references{1};
  sync::SpscRing<ScheduledEntry> ring;
  const std::uint64_t capacity;
  std::array<std::atomic<std::uint64_t>, kScheduleTrackCount> track_epochs{};
  std::unique_ptr<ReceiptEntry[]> registry;
  std::atomic<std::uint64_t> high_water{0};
  struct {
    std::atomic<std::uint64_t> position{0};
    std::atomic<std::uint64_t> last_global_epoch{0};
    std::atomic<std::uint64_t> applied{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<std::uint64_t> cancelled{0};
  } statistics;
  std::atomic<std::uint64_t> in_flight{0};
  std::atomic<std::uint64_t> global_epoch{0};
  std::atomic<std::uint64_t> track_count{0};
  // Touched only under the producer flag.
  std::uint64_t next_order = 0;
  std::unique_ptr<std::array<ScheduledEntry, kMaxCommandBatch>> batch;
  std::atomic<bool> producer_busy{false};
  std::atomic<bool> consumer_stopped{false};
};

using ChannelRef = sync::SharedRef<ChannelState>;

// Scheduler side: resolve one receipt generation (ignored when the entry was
// reused or already resolved).
void mark_applied(ChannelState& channel, std::uint16_t index, std::uint64_t generation,
                  std::uint64_t frame) noexcept;
void mark_refused(ChannelState& channel, std::uint16_t index, std::uint64_t generation) noexcept;
// Refuses unresolved receipts whose submission epochs were cancelled; visits
// at most `budget` entries, continuing from `cursor`.
void sweep_receipts(ChannelState& channel, std::uint64_t& cursor, std::uint64_t global_epoch,
                    std::span<const std::uint64_t, kScheduleTrackCount> track_epochs,
                    std::uint64_t budget) noexcept;

}  // namespace schedule_detail

// Tells whether and where a tracked command (or the whole tracked batch) was
// applied. Dropping it releases its registry entry, as `release` does.
class CommandReceipt {
 public:
  CommandReceipt(CommandReceipt&& other) noexcept;
  CommandReceipt& operator=(CommandReceipt&& other) noexcept;
  ~CommandReceipt() { release(); }

  // A released receipt no longer observes its entry and reports Refused.
  ReceiptStatus status() const noexcept;
  // Gives the registry entry back; an unresolved entry stays out of use
  // until the scheduler resolves it. A second call does nothing.
  void release() noexcept;

  std::uint64_t order() const noexcept { return order_; }
  std::uint64_t command_count() const noexcept { return count_; }

 private:
  friend class ScheduleProducer;
  CommandReceipt(schedule_detail::ChannelRef channel, std::uint64_t generation, std::uint64_t order,
                 std::uint64_t count, std::uint16_t index) noexcept;

  schedule_detail::ChannelRef channel_;
  std::uint64_t generation_ = 0;
  std::uint64_t order_ = 0;
  std::uint64_t count_ = 0;
  std::uint16_t index_ = 0;
};

// A rejected single submission hands its command back.
struct RejectedCommand {
  ScheduledCommandError error;
  ScheduledCommand command;
};

struct ScheduleChannel;

class ScheduleProducer {
 public:
  // A producer bound to track `track` sharing this channel; the scheduler
  // then copies that track's epoch every block.
  ScheduleProducer producer_for_track(std::uint8_t track) const;

  tl::expected<void, RejectedCommand> submit(const ScheduledCommand& command);
  tl::expected<CommandReceipt, ScheduledCommandError> submit_tracked(
      const ScheduledCommand& command);
  // Every command of a batch shares one frame and is applied in one block.
  tl::expected<void, ScheduledCommandError> submit_batch(
      std::span<const ScheduledCommand> commands);
  tl::expected<CommandReceipt, ScheduledCommandError> submit_batch_tracked(
      std::span<const ScheduledCommand> commands);
  // Advances the bound track's epoch (the global one when unbound): every
  // entry submitted before is dropped instead of applied. Returns the new epoch.
  tl::expected<std::uint64_t, ScheduledCommandError> cancel();

  ScheduleStatistics statistics() const noexcept;
  // Entries submitted and neither applied nor cancelled.
  std::uint64_t in_flight() const noexcept;
  std::uint64_t capacity() const noexcept;
  std::optional<std::uint8_t> track() const noexcept { return track_; }

 private:
  friend ScheduleChannel schedule_channel_new(std::uint64_t requested);
  ScheduleProducer(schedule_detail::ChannelRef channel, std::optional<std::uint8_t> track)
      : channel_(std::move(channel)), track_(track) {}

  tl::expected<std::optional<CommandReceipt>, ScheduledCommandError> submit_entries(
      std::span<const ScheduledCommand> commands, bool tracked);

  schedule_detail::ChannelRef channel_;
  std::optional<std::uint8_t> track_;
};

}  // namespace veltrane::synth
