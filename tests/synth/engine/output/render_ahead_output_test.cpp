// Render-ahead outputs: a real engine rendered ahead on the worker thread
// plays the same bits as the same engine rendered offline in the same
// blocks; a windowed reader plays exactly its window; a worker that fails
// is reported, and a step failing after the start leaves no worker behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/engine/engine/build/build_engine.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/patch/patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "tests/synth/engine/engine_test_support.hpp"

namespace veltrane::synth {
namespace {

constexpr std::size_t kBlock = 256;

SynthEngine base_patch_engine() {
  auto program = compile_patch(build_preset_modular_warm_poly());
  EXPECT_TRUE(program.has_value());
  EngineSpec spec;
  spec.transport.start = TransportStart::Play{};
  TrackSpec track;
  track.instrument.instrument = InstrumentSpec{ModularInstrumentSpec{std::move(*program)}, 8};
  track.sequence = PlaybackSequence{
      {{0, 6000, 0.0f, 0.8f, 48}, {3000, 5000, 0.0f, 0.6f, 55}, {9000, 4000, 3.0f, 1.0f, 60}},
      48000};
  spec.tracks.push_back(std::move(track));
  auto engine = build_engine(std::move(spec), {}, 48000.0f);
  EXPECT_TRUE(engine.has_value());
  return std::move(*engine);
}

// How long a start waits for the worker's first blocks: as long as a loaded
// machine may keep the worker from running.
constexpr std::chrono::nanoseconds kStartWait = std::chrono::seconds(30);

bool wait_for(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(RenderAheadOutput, PlaysTheSameBitsAsAnOfflineRender) {
  constexpr std::size_t kBlocks = 60;
  SynthEngine offline = base_patch_engine();
  std::vector<float> expected_left, expected_right;
  std::vector<float> left(kBlock), right(kBlock);
  for (std::size_t block = 0; block < kBlocks; ++block) {
    ASSERT_TRUE(render_block(offline, left, right, {}).has_value());
    expected_left.insert(expected_left.end(), left.begin(), left.end());
    expected_right.insert(expected_right.end(), right.begin(), right.end());
  }

  OutputConfiguration options;
  options.render_ahead = OutputConfiguration::RenderAhead{kBlock, 4, std::nullopt};
  options.render_ahead_startup_wait = kStartWait;
  auto output = build_prepared_output(base_patch_engine(), std::nullopt, 48000, options, false, 0);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  ASSERT_NE(dynamic_cast<RenderAheadRenderSource*>(output->source.get()), nullptr);
  std::vector<float> played_left, played_right;
  for (std::size_t block = 0; block < kBlocks; ++block) {
    ASSERT_TRUE(wait_for([&] {
      return output->control.render_ahead->status().produced_frames >= (block + 1) * kBlock;
    }));
    output->source->render(left, right);
    played_left.insert(played_left.end(), left.begin(), left.end());
    played_right.insert(played_right.end(), right.begin(), right.end());
  }
  ASSERT_EQ(played_left.size(), expected_left.size());
  EXPECT_EQ(std::memcmp(played_left.data(), expected_left.data(), played_left.size() * 4), 0);
  EXPECT_EQ(std::memcmp(played_right.data(), expected_right.data(), played_right.size() * 4), 0);
  const auto peak = *std::max_element(expected_left.begin(), expected_left.end());
  EXPECT_GT(peak, 0.01f);
  EXPECT_EQ(output->control.render_ahead->status().underrun_frames, 0u);
  EXPECT_EQ(describe_output_failure(output->control), std::nullopt);
}

veltrane::test::FakeSourceConfig source_faulting_at(std::uint64_t frame) {
  veltrane::test::FakeSourceConfig config = engine_test::constant_source(0.25f);
  config.staged = true;
  config.staged_fault_frame = frame;
  return config;
}

TEST(RenderAheadOutput, WorkerThatFailsIsDescribed) {
  // In the first block, or once the output runs.
  for (const std::uint64_t fault_frame : {10, 2000}) {
    OutputConfiguration options;
    options.render_ahead = OutputConfiguration::RenderAhead{kBlock, 2, std::nullopt};
    options.render_ahead_startup_wait = kStartWait;
    auto output = build_prepared_output(
        engine_test::make_fake_engine({source_faulting_at(fault_frame)}).engine, std::nullopt,
        48000, options, false, 0);
    ASSERT_TRUE(output.has_value()) << output.error().text();
    std::vector<float> left(kBlock), right(kBlock);
    ASSERT_TRUE(wait_for([&] {
      output->source->render(left, right);
      return output->control.render_ahead->status().worker_state ==
             audio_device::RenderAheadState::Ended;
    }));
    EXPECT_EQ(describe_output_failure(output->control), "render-ahead source failed");
    const auto stopped = output->control.render_ahead->stop();
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(audio_device::fmt_render_ahead_error(stopped.error()),
              "render-ahead source refused the remaining audio");
  }
}

// Frames played as silence before the worker rendered them are counted;
// the recording, which holds every command of them, stays whole.
TEST(RenderAheadOutput, LateFramesAreCountedAndLeaveTheRecordingWhole) {
  OutputConfiguration options;
  options.command_recording = 0;
  options.render_ahead = OutputConfiguration::RenderAhead{kBlock, 2, std::nullopt};
  options.render_ahead_startup_wait = kStartWait;
  auto output = build_prepared_output(engine_test::make_fake_engine({{}}).engine, std::nullopt,
                                      48000, options, false, 0);
  ASSERT_TRUE(output.has_value()) << output.error().text();
  EXPECT_EQ(output->control.recorder->status() & renderer_status::kInputRefused, 0u);
  // The callback runs far ahead of the worker, which then renders frames
  // that were already played as silence.
  std::vector<float> left(4096), right(4096);
  for (int i = 0; i < 16; ++i) output->source->render(left, right);
  EXPECT_TRUE(wait_for([&] { return output->control.render_ahead->status().late_frames > 0; }));
  // Whatever the worker rendered late has been rendered once it produced
  // past the callbacks' frames.
  EXPECT_TRUE(wait_for(
      [&] { return output->control.render_ahead->status().produced_frames >= 16u * 4096u; }));
  EXPECT_EQ(output->control.recorder->status() & renderer_status::kInputRefused, 0u);
}

std::size_t thread_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

TEST(RenderAheadOutput, StepFailingAfterTheStartLeavesNoWorkerRunning) {
  // A sanitizer runtime starts a helper thread of its own with the first
  // thread the process creates; let that happen before counting.
  std::thread([] {}).join();
  const std::size_t before = thread_count();
  OutputConfiguration options;
  options.render_ahead = OutputConfiguration::RenderAhead{kBlock, 2, std::nullopt};
  auto output = build_prepared_output(engine_test::make_fake_engine({}).engine, std::nullopt, 48000,
                                      options, true, 400000);
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(output.error().text(), "output scope requires an 8..=384 kHz sample rate");
  // A joined thread can stay listed for a moment after it has ended, longer
  // on a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (thread_count() != before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(thread_count(), before);
}

// Plays frames numbered 1, 2, 3, ... and finishes after `total`.
class CountingSource final : public audio_device::RenderAheadSource {
 public:
  explicit CountingSource(std::uint64_t total) : total_(total) {}
  audio_device::SourceRender render(std::span<float> left, std::span<float> right) override {
    const std::uint64_t n = std::min<std::uint64_t>(left.size(), total_ - next_);
    for (std::uint64_t i = 0; i < n; ++i) {
      left[i] = static_cast<float>(next_ + i + 1);
      right[i] = -left[i];
    }
    next_ += n;
    return {n, next_ == total_};
  }

 private:
  std::uint64_t total_;
  std::uint64_t next_ = 0;
};

struct WindowCase {
  const char* name;
  std::uint8_t state;
  bool drain_to_end;
  std::uint64_t drain_limit;
  std::uint64_t start;
  std::uint64_t end;
  std::uint64_t played;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class WindowedReader : public testing::TestWithParam<WindowCase> {};

TEST_P(WindowedReader, PlaysExactlyTheWindow) {
  const WindowCase& c = GetParam();
  constexpr std::uint64_t kTotal = 1500;
  auto started = audio_device::render_ahead_start(std::make_unique<CountingSource>(kTotal),
                                                  {kBlock, 4}, std::nullopt, kStartWait);
  ASSERT_TRUE(started.has_value());
  auto window = std::make_shared<RenderAheadWindow>();
  window->state = c.state;
  window->drain_to_end = c.drain_to_end ? 1 : 0;
  window->drain_limit = c.drain_limit;
  WindowedRenderAheadReader reader{std::move(started->consumer), window, c.start, c.end};

  std::vector<float> played;
  std::vector<float> left(kBlock), right(kBlock);
  for (int chunk = 0; chunk < 8; ++chunk) {
    // The worker keeps its lead ahead of what the reader consumed.
    ASSERT_TRUE(wait_for([&] {
      const auto status = reader.consumer.status();
      return status.produced_frames >= std::min(status.consumer_cursor + kBlock, kTotal);
    }));
    render_ahead_consumer_render(reader, left, right);
    for (std::size_t i = 0; i < kBlock; ++i) EXPECT_EQ(right[i], -left[i]);
    played.insert(played.end(), left.begin(), left.end());
  }
  for (std::size_t i = 0; i < played.size(); ++i) {
    const float expected = i < c.played ? static_cast<float>(i + 1) : 0.0f;
    ASSERT_EQ(played[i], expected) << "frame " << i;
  }
  EXPECT_EQ(reader.start, c.start + c.played);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowedReader,
    testing::Values(WindowCase{"play_to_the_end", 0, false, 0, 0, 1000, 1000},
                    WindowCase{"window_with_offset_start", 0, false, 0, 500, 1700, 1200},
                    WindowCase{"drain_to_a_limit", 3, false, 600, 0, 1000, 600},
                    WindowCase{"drain_bounded_by_production", 3, false, 100000, 0, 1000, 1500},
                    WindowCase{"silent", 1, false, 0, 0, 1000, 0},
                    WindowCase{"held", 2, false, 0, 0, 1000, 0},
                    WindowCase{"empty_window_drained_to_end", 0, true, 0, 700, 700, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace veltrane::synth
