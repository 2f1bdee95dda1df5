// The audio-thread side of the output: the engine renderer's work per
// callback beyond the block render itself, the render-ahead consumer's read
// against a memcpy of the same frames, frame clock publication and
// observation, and the output scope's capture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/ratio_reporter.hpp"
#include "core/audio_device/clock/frame_clock.hpp"
#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/audio_device/scope/output_scope.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"

namespace {

namespace ad = veltrane::audio_device;

// A full ring of 4096 x 16 frames is refilled outside the timing, then read
// back by the callback in chunks.
constexpr std::uint64_t kBlock = 4096;
constexpr std::uint64_t kAhead = 16;
// 65536 frames, which 64, 256 and 1024 all divide evenly. A chunk size that did not would make the
// last memcpy in BM_memcpy_frames read past its source, and would ask the consumer for more frames
// than were pushed.
constexpr std::size_t kRingFrames = kBlock * kAhead;

void BM_render_ahead_consumer_read(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  auto halves = ad::render_ahead_ring_new(kBlock, kAhead);
  // This reference points into the producer half, which stays in halves; only the submission half
  // moves into the consumer. halves therefore has to live as long as the loop.
  auto& ring = *halves.producer;
  ad::RenderAheadConsumer consumer(std::nullopt, std::move(halves.submission));
  std::vector<ad::RenderAheadFrame> frames(kRingFrames);
  std::vector<float> left(chunk), right(chunk);
  // Frame numbers run on across refills: the first round pushes 0 to 65535, the second starts at
  // 65536.
  std::uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t i = 0; i < kRingFrames; ++i) {
      // The sample values stay below 65536, so a float holds them exactly, and right is the
      // negative of left.
      frames[i] = {next + i, static_cast<float>(i), -static_cast<float>(i)};
    }
    next += kRingFrames;
    // A round pushes exactly as many frames as the reads below ask for. A refused push marks the
    // run as failed, so that its time is not taken for a valid result.
    if (!ring.ring.push_all(frames)) state.SkipWithError("ring refused a refill");
    state.ResumeTiming();
    for (std::size_t read = 0; read < kRingFrames; read += chunk) {
      consumer.render(left, right);
      benchmark::DoNotOptimize(left.data());
      benchmark::DoNotOptimize(right.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRingFrames));
}

void BM_memcpy_frames(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  // The source is as large as the whole ring while the destination holds one chunk and is reused,
  // much as the consumer benchmark reuses left and right. Whole records are copied, frame number
  // included, with no split into channels.
  std::vector<ad::RenderAheadFrame> source(kRingFrames), destination(chunk);
  for (auto _ : state) {
    state.PauseTiming();
    // Touching the source during the pause means the copy reads freshly written memory, as the
    // consumer does after a refill.
    for (std::size_t i = 0; i < kRingFrames; ++i) source[i].frame += kRingFrames;
    state.ResumeTiming();
    for (std::size_t read = 0; read < kRingFrames; read += chunk) {
      std::memcpy(destination.data(), source.data() + read, chunk * sizeof(ad::RenderAheadFrame));
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kRingFrames));
}

BENCHMARK(BM_render_ahead_consumer_read)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_memcpy_frames)->Arg(64)->Arg(256)->Arg(1024);

ad::FrameClockPair make_clock() {
  auto clock = ad::frame_clock_new(48000, {ad::HostDuration{60, 0}, ad::HostDuration{60, 0}});
  // There is no benchmark state here to report an error to, and dereferencing an empty result
  // would be undefined, so a failed setup ends the process.
  if (!clock) std::abort();
  return std::move(*clock);
}

// Frame and host time both move forward before a publish, so no anchor repeats the one before it.
void BM_frame_clock_publish(benchmark::State& state) {
  auto clock = make_clock();
  veltrane::base::HostInstant host = veltrane::base::monotonic_now();
  std::uint64_t frame = 0;
  for (auto _ : state) {
    frame += 256;
    host.nanoseconds += 1;
    // Carry into seconds, keeping nanoseconds below one billion: 999999999 plus 1 becomes 0 with
    // one more second. The equality test is enough because the step is 1; a larger step could jump
    // over the limit and would need a comparison with subtraction.
    if (host.nanoseconds == 1000000000u) {
      host.nanoseconds = 0;
      ++host.seconds;
    }
    auto result = clock.publisher.publish_anchor(frame, 256, host, host);
    benchmark::DoNotOptimize(result);
  }
}

void BM_frame_clock_observe(benchmark::State& state) {
  auto clock = make_clock();
  const veltrane::base::HostInstant host = veltrane::base::monotonic_now();
  // One anchor is published before the loop, so the timed part is observation alone against a
  // clock that does not change.
  if (!clock.publisher.publish_anchor(48000, 256, host, host)) std::abort();
  veltrane::base::HostInstant target = host;
  // The target lies one second after the anchor, 48000 frames on at the nominal rate, so the query
  // does not simply land on the anchor itself.
  target.seconds += 1;
  for (auto _ : state) {
    auto frame = ad::frame_clock_observe(clock.observer, target, ad::FrameClockTimebase::Host,
                                         ad::FrameRounding::Nearest, host);
    benchmark::DoNotOptimize(frame);
  }
}

BENCHMARK(BM_frame_clock_publish);
BENCHMARK(BM_frame_clock_observe);

// The reader drains every `range(1)` blocks: 0 never (the ring stays full and
// every snapshot is counted as dropped), 1 after every block.
void BM_scope_capture(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const auto drain_every = state.range(1);
  auto scope = ad::new_output_scope(48000);
  if (!scope) std::abort();
  std::vector<float> left(frames, 0.25f), right(frames, -0.25f);
  std::int64_t block = 0;
  for (auto _ : state) {
    auto result = scope->writer.capture_write(left, right, 48000);
    benchmark::DoNotOptimize(result);
    // The zero test must come first: it prevents a modulo by zero. block is incremented before the
    // test, so a value of 4 would read after blocks 4, 8 and so on. The read happens inside the
    // timed loop, so the 256/1 case includes the reader's cost.
    if (drain_every != 0 && ++block % drain_every == 0) {
      auto reading = scope->reader.snapshot_read();
      benchmark::DoNotOptimize(reading.has_snapshot);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
}

// The pairs are frames and drain interval, and both appear in the name, as in
// BM_scope_capture/256/1, which main uses for its lookup.
BENCHMARK(BM_scope_capture)->Args({256, 0})->Args({256, 1})->Args({1024, 0});

// One track of the base patch at 48 kHz, idle: what the renderer adds to a
// callback is its own bookkeeping, not the instrument's work.
veltrane::synth::SynthEngine one_track_engine() {
  using namespace veltrane::synth;
  auto program = compile_patch(build_preset_modular_warm_poly());
  if (!program) std::abort();
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, 8};
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  if (!engine) std::abort();
  // The engine is moved out of the result wrapper, so each call hands its caller an engine of its
  // own.
  return std::move(*engine);
}

struct Distribution {
  double mean = 0.0;
  double p999 = 0.0;
  double max = 0.0;
};

// Samples are taken by value because sorting reorders them; the caller's vector keeps its callback
// order. The input must not be empty: the mean would divide by zero, size() - 1 would wrap around
// and back() would have no element.
Distribution distribution(std::vector<double> samples) {
  Distribution d;
  for (double s : samples) d.mean += s;
  d.mean /= static_cast<double>(samples.size());
  std::sort(samples.begin(), samples.end());
  // The index is truncated, not interpolated. For 100000 samples, 99999 * 0.999 is 99899.001, so
  // element 99899 is taken and 100 samples lie above it.
  d.p999 = samples[static_cast<std::size_t>(static_cast<double>(samples.size() - 1) * 0.999)];
  d.max = samples.back();
  return d;
}

// 10^5 callbacks of 256 frames through the live render source, each beside
// a bare block render of an identical engine, alternating so both see the
// same machine.
void renderer_overhead_report() {
  using namespace veltrane::synth;
  constexpr std::size_t kCallbacks = 100000;
  constexpr std::size_t kFrames = 256;
  // The bare engine and the one inside output are built separately from the same recipe. They
  // share no state, and both advance by 256 frames per pass, so they stay at the same point of
  // playback.
  SynthEngine bare = one_track_engine();
  auto output = build_prepared_output(one_track_engine(), std::nullopt, 48000,
                                      OutputConfiguration{}, false, 48000);
  if (!output) std::abort();
  std::vector<float> left(kFrames), right(kFrames);
  // Both vectors are sized up front, so storing a time never allocates in the middle of the run.
  std::vector<double> block_ns(kCallbacks), callback_ns(kCallbacks);
  using Clock = std::chrono::steady_clock;
  for (std::size_t i = 0; i < kCallbacks; ++i) {
    const auto t0 = Clock::now();
    const auto result = render_block(bare, left, right, {});
    // t1 both ends the block's interval and starts the callback's, so the two measurements sit
    // directly next to each other.
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(result);
    output->source->render(left, right);
    const auto t2 = Clock::now();
    benchmark::DoNotOptimize(left.data());
    block_ns[i] = std::chrono::duration<double, std::nano>(t1 - t0).count();
    callback_ns[i] = std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  const Distribution block = distribution(block_ns);
  // The two distributions are sorted independently. The p99.9 in the overhead row is therefore a
  // difference of two percentiles, not the percentile of per-callback differences, and noise can
  // make it negative.
  const Distribution callback = distribution(callback_ns);
  std::printf("\nrenderer per callback (one track, 256 frames, 48 kHz, %zu callbacks), ns:\n",
              kCallbacks);
  std::printf("%-28s %10s %10s %10s\n", "", "mean", "p99.9", "max");
  std::printf("%-28s %10.0f %10.0f %10.0f\n", "render_block", block.mean, block.p999, block.max);
  std::printf("%-28s %10.0f %10.0f %10.0f\n", "live render source", callback.mean, callback.p999,
              callback.max);
  // Maxima are single outliers of a shared machine; their difference
  // says nothing, so the overhead row leaves it out.
  std::printf("%-28s %10.0f %10.0f %10s\n", "overhead beyond render_block",
              callback.mean - block.mean, callback.p999 - block.p999, "-");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  veltrane::bench::TimeRecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Times are per iteration in nanoseconds; each iteration handles a known
  // number of frames.
  auto per_frame = [&](const std::string& name, double frames) {
    // A name that was not recorded, for instance because a command-line filter left it out, prints
    // no line.
    const auto found = reporter.times().find(name);
    if (found != reporter.times().end()) {
      std::printf("%-48s %.3f ns/frame\n", name.c_str(), found->second / frames);
    }
  };
  std::printf("\nper frame:\n");
  for (const char* chunk : {"64", "256", "1024"}) {
    // One iteration reads the full ring whatever the chunk size, so the divisor is kRingFrames and
    // not the chunk.
    per_frame(std::string("BM_render_ahead_consumer_read/") + chunk, kRingFrames);
    per_frame(std::string("BM_memcpy_frames/") + chunk, kRingFrames);
  }
  // A scope iteration captures a single block, so here the divisor is the first number in the
  // name.
  per_frame("BM_scope_capture/256/0", 256);
  per_frame("BM_scope_capture/256/1", 256);
  per_frame("BM_scope_capture/1024/0", 1024);
  std::printf("\nrender-ahead consumer read as a ratio to a memcpy of the same frames:\n");
  for (const char* chunk : {"64", "256", "1024"}) {
    const std::string suffix = std::string("/") + chunk;
    reporter.print_ratio("BM_render_ahead_consumer_read" + suffix, "BM_memcpy_frames" + suffix);
  }
  // This report runs its own timing loop and is not a registered benchmark, so benchmark filters
  // do not skip it.
  renderer_overhead_report();
  benchmark::Shutdown();
  return 0;
}
