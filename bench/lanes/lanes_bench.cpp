// Background lane costs, each as a ratio to the plain work under it: an
// empty job from submission to its taken outcome against starting and
// joining a bare thread; a submission that first reaps four finished
// workers against one into an empty pool.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "engine/lanes/background_lane.hpp"

namespace {

using veltrane::engine::background_slot_is_occupied;
using veltrane::engine::BackgroundJobHandle;
using veltrane::engine::new_background_lane;
using veltrane::engine::SharedBackgroundLane;
using veltrane::engine::spawn_background_lane_job;
using veltrane::engine::wait_background_slot_result;

// Holds the jobs until all are started. Not std::latch: it waits on an
// atomic, whose wake the Windows build's C++ library can lose.
class StartGate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

struct BenchOutcome {
  std::uint64_t value = 0;
  bool failed = false;
  static BenchOutcome failure(std::string) { return BenchOutcome{0, true}; }
};

BenchOutcome take(BackgroundJobHandle<BenchOutcome> handle) {
  while (!background_slot_is_occupied(handle)) std::this_thread::yield();
  return wait_background_slot_result(std::move(handle));
}

BackgroundJobHandle<BenchOutcome> submit(const SharedBackgroundLane& lane, std::uint64_t value) {
  return spawn_background_lane_job<BenchOutcome>(lane, "bench", [value] {
    return BenchOutcome{value, false};
  });
}

void wait_all_finished(const SharedBackgroundLane& lane) {
  while (lane->finished_worker_count() != lane->worker_count()) std::this_thread::yield();
}

void BM_EmptyJobSubmitToOutcome(benchmark::State& state) {
  const SharedBackgroundLane lane = new_background_lane(nullptr);
  std::uint64_t sum = 0;
  std::uint64_t expected = 0;
  std::uint64_t i = 0;
  for (auto _ : state) {
    ++i;
    expected += i;
    // Waits on the slot's condition, as the thread reference waits in join.
    const BenchOutcome outcome = wait_background_slot_result(submit(lane, i));
    if (outcome.failed) {
      state.SkipWithError("a job was refused");
      return;
    }
    sum += outcome.value;
    // Finished workers are reaped by the next submission; only a pool about
    // to fill waits for them (a busy refusal would show as failed).
    if (lane->worker_count() >= 3) wait_all_finished(lane);
    if (lane->worker_count() > 3) {
      state.SkipWithError("finished workers were not reaped");
      return;
    }
  }
  if (sum != expected) state.SkipWithError("an outcome was lost");
}

void BM_BareThreadStartJoin(benchmark::State& state) {
  std::uint64_t runs = 0;
  std::uint64_t iterations = 0;
  for (auto _ : state) {
    ++iterations;
    std::thread thread([&runs] { ++runs; });
    thread.join();
  }
  if (runs != iterations) state.SkipWithError("a thread did not run");
}

// One submission timed into a fresh pool where `finished` workers wait to
// be reaped.
void submit_after_finished(benchmark::State& state, int finished) {
  std::uint64_t reaped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const SharedBackgroundLane lane = new_background_lane(nullptr);
    std::vector<BackgroundJobHandle<BenchOutcome>> earlier;
    // Held until all are started, so none is reaped by the next.
    auto start = std::make_shared<StartGate>();
    for (int k = 0; k < finished; ++k) {
      earlier.push_back(spawn_background_lane_job<BenchOutcome>(lane, "bench", [start] {
        start->wait();
        return BenchOutcome{1, false};
      }));
    }
    start->open();
    for (auto& handle : earlier) take(std::move(handle));
    wait_all_finished(lane);
    if (lane->worker_count() != static_cast<std::size_t>(finished)) {
      state.SkipWithError("finished workers were reaped early");
      return;
    }
    state.ResumeTiming();
    auto handle = submit(lane, 2);
    state.PauseTiming();
    if (lane->worker_count() != 1) {
      state.SkipWithError("the submission did not reap every finished worker");
      return;
    }
    reaped += static_cast<std::uint64_t>(finished);
    if (take(std::move(handle)).failed) {
      state.SkipWithError("the submission was refused");
      return;
    }
    wait_all_finished(lane);
    state.ResumeTiming();
  }
  state.counters["reaped"] = static_cast<double>(reaped);
}

void BM_SubmitReapingFourFinished(benchmark::State& state) { submit_after_finished(state, 4); }
void BM_SubmitIntoEmptyPool(benchmark::State& state) { submit_after_finished(state, 0); }

}  // namespace

BENCHMARK(BM_EmptyJobSubmitToOutcome)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareThreadStartJoin)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitReapingFourFinished)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SubmitIntoEmptyPool)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio("BM_EmptyJobSubmitToOutcome/real_time", "BM_BareThreadStartJoin/real_time",
                       40);
  reporter.print_ratio("BM_SubmitReapingFourFinished/real_time", "BM_SubmitIntoEmptyPool/real_time",
                       40);
  benchmark::Shutdown();
  return 0;
}
