// Channel throughput and latency: the ring against a mutex-guarded deque
// moving command-sized elements between two threads, a mailbox round trip,
// one scheduler block collecting 256 due commands out of a full heap, and the
// memory a default and a maximal schedule channel take.
#include <benchmark/benchmark.h>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/sync/owned_mailbox.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane {
namespace {

using Element = synth::EngineCommand;
constexpr std::size_t kItems = 1 << 16;

// The reference: the obvious locked channel.
class MutexDeque {
 public:
  // All or nothing: a batch that would take the queue past 1024 elements is refused whole, the
  // same figure BM_Ring gives its ring. With 1000 queued, 24 more fit and 25 are refused.
  bool push_all(std::span<const Element> items) {
    std::lock_guard lock(mutex_);
    if (queue_.size() + items.size() > 1024) return false;
    queue_.insert(queue_.end(), items.begin(), items.end());
    return true;
  }
  // Takes what is there, up to out.size(), and returns 0 on an empty queue instead of waiting, so
  // callers have to poll.
  std::size_t pop_some(std::span<Element> out) {
    std::lock_guard lock(mutex_);
    const std::size_t n = std::min(out.size(), queue_.size());
    std::copy_n(queue_.begin(), n, out.begin());
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
  }

 private:
  std::mutex mutex_;
  std::deque<Element> queue_;
};

// Sends kItems elements from a new thread to the calling one, both sides retrying without sleeping
// while the channel is full or empty. The batch must divide kItems, as 1 and 64 do: a batch of 100
// would send 65600 and could leave elements behind for the next iteration. Starting and joining
// the thread is part of the measured time.
template <class Channel>
void transfer(benchmark::State& state, Channel& channel, std::size_t batch) {
  for (auto _ : state) {
    std::thread producer([&] {
      std::vector<Element> items(batch, synth::engine_command::MasterGain{0.5f});
      for (std::size_t sent = 0; sent < kItems;) {
        if (channel.push_all(std::span<const Element>(items))) sent += batch;
      }
    });
    std::array<Element, 64> out{};
    for (std::size_t received = 0; received < kItems;) received += channel.pop_some(out);
    producer.join();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}

void BM_Ring(benchmark::State& state) {
  sync::SpscRing<Element> ring(1024);
  transfer(state, ring, static_cast<std::size_t>(state.range(0)));
}
// Wall time, because the producer's work happens on a thread that the main thread's CPU time does
// not cover. It also adds "/real_time" to the name, which main has to repeat.
BENCHMARK(BM_Ring)->Arg(1)->Arg(64)->UseRealTime();

void BM_MutexDeque(benchmark::State& state) {
  MutexDeque queue;
  transfer(state, queue, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_MutexDeque)->Arg(1)->Arg(64)->UseRealTime();

// Two boxes circulate, so the loop body itself allocates nothing: the spare is published, swapped
// with current under the lease, and the former current comes back as the next spare.
void BM_MailboxRoundTrip(benchmark::State& state) {
  auto [producer, consumer] = sync::owned_mailbox_new<std::uint64_t>(8);
  auto current = std::make_unique<std::uint64_t>(0);
  auto spare = std::make_unique<std::uint64_t>(1);
  for (auto _ : state) {
    producer.publish(std::move(spare));
    // The lease ends with this statement, before collect_retired looks for the box that was
    // swapped into it.
    if (auto lease = consumer.try_lease()) std::swap(current, lease->value());
    producer.collect_retired(
        [&](std::unique_ptr<std::uint64_t> value) { spare = std::move(value); });
  }
}
BENCHMARK(BM_MailboxRoundTrip);

void BM_SchedulerBlock256DueOfFullHeap(benchmark::State& state) {
  auto channel = synth::schedule_channel_new(16384);
  auto& scheduler = channel.scheduler;
  // A due time some 2^44 blocks of 64 frames away, so these commands stay in the heap for the
  // whole run.
  const synth::ScheduledCommand far{synth::engine_command::MasterGain{1.0f},
                                    std::uint64_t{1} << 50};
  std::vector<synth::ScheduledCommand> batch(256, far);
  // 63 batches of 256 make 16128 commands, which leaves room for exactly the 256 due ones in a
  // capacity of 16384.
  for (int i = 0; i < 63; ++i) (void)channel.producer.submit_batch(batch);
  // Empty blocks until the scheduler has taken in all 16128, however many one block accepts.
  while (scheduler.pending().size() < 63 * 256) {
    scheduler.begin_block(0, 0);
    scheduler.finish_block(0, 0, true);
  }
  for (auto _ : state) {
    state.PauseTiming();
    const std::uint64_t now = scheduler.position();
    // Four commands on each of the 64 frames from the current position. Submitting them is kept
    // out of the timing, which covers begin_block and finish_block.
    for (std::uint64_t i = 0; i < 256; ++i) {
      (void)channel.producer.submit({synth::engine_command::MasterGain{0.5f}, now + i % 64});
    }
    state.ResumeTiming();
    const auto due = scheduler.begin_block(64, 256);
    scheduler.finish_block(due.size(), 64, true);
    benchmark::DoNotOptimize(due.data());
  }
  // The due commands of the last block are gone by now, so 256 is added to give the size a timed
  // block starts from: 16128 + 256 = 16384.
  state.counters["heap"] = static_cast<double>(scheduler.pending().size() + 256);
}
BENCHMARK(BM_SchedulerBlock256DueOfFullHeap);

// What a channel of capacity R allocates: ring and heap of entries, the
// receipt registry, the producers' batch and the scheduler's due lists.
double channel_bytes(std::uint64_t capacity) {
  const double r = static_cast<double>(capacity);
  // A sum of object sizes, not a measurement, so allocator overhead is not in it.
  return r * 2 * sizeof(synth::ScheduledEntry) + r * sizeof(synth::schedule_detail::ReceiptEntry) +
         synth::kMaxCommandBatch *
             (2.0 * sizeof(synth::ScheduledEntry) + sizeof(synth::DueCommand)) +
         sizeof(synth::schedule_detail::ChannelState) + sizeof(synth::CommandScheduler);
}

void BM_ChannelMemory(benchmark::State& state) {
  // The loop has to run for the benchmark to count as done, but its time means nothing here; the
  // result is in the counters.
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["default_bytes"] = channel_bytes(synth::kDefaultScheduleCapacity);
  state.counters["maximal_bytes"] = channel_bytes(synth::kMaxScheduleCapacity);
  state.counters["entry_bytes"] = sizeof(synth::ScheduledEntry);
}
BENCHMARK(BM_ChannelMemory)->Iterations(1);

}  // namespace
}  // namespace veltrane

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These must be the full registered names, with argument and suffix.
  reporter.print_ratio("BM_Ring/1/real_time", "BM_MutexDeque/1/real_time");
  reporter.print_ratio("BM_Ring/64/real_time", "BM_MutexDeque/64/real_time");
  benchmark::Shutdown();
  return 0;
}
