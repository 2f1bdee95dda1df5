/*
 * Runs the output path against the null device, which takes sound without hardware and keeps what
 * it was given for comparison. A test starts an output with a scripted source, waits until enough
 * frames were captured, stops the output and then compares the capture sample by sample. The
 * remaining cases check that a thread is promoted to real-time priority only once and that a
 * machine without sound devices gets the null device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <thread>

#include "engine/output/captured_wav.hpp"
#include "engine/output/output_worker.hpp"
#include "platform/audio/null_device.hpp"
#include "platform/audio/thread_priority.hpp"
#include "platform/thread/named_thread.hpp"
#include "tests/engine/output/test_sources.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine::output {
namespace {

using namespace std::chrono_literals;

// A 440 Hz tone at 48000 frames a second. The same function feeds the source and checks the
// capture, so the two can be compared for exact equality.
float sine(std::size_t frame, double amplitude) {
  return static_cast<float>(
      amplitude * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(frame) / 48000.0));
}

// Waits until the device has taken `frames`, at most half a minute beside
// the time a loaded machine kept the threads waiting.
void wait_for_frames(const audio::NullCapture& capture, std::uint64_t frames) {
  (void)veltrane::test::poll_within([&] { return capture.frames() >= frames; }, 30s);
}

// Plays a sine through the null device in real time and compares what the
// device was given with the sine itself.
TEST(NullOutput, SineEndToEndWithCapture) {
  // 4800 frames are 20 buffers of 240. With the first taken at once, 19 waits of 5 ms remain, 95
  // ms in all, just above the 90 ms bound checked below.
  constexpr std::uint64_t kFrames = 4800;
  audio::NullDeviceOptions options;
  options.capture_frames = kFrames;
  auto host = std::make_shared<audio::NullAudioHost>(options);
  std::string callback_thread;
  // Taken before the start, so a slow start-up can only lengthen the measured time and never
  // breaks the lower bound.
  const auto began = std::chrono::steady_clock::now();
  auto handle =
      start_output(host, OutputStreamRequest{std::nullopt, std::nullopt, 240, true},
                   [&](const OutputStreamInfo&) -> tl::expected<PreparedOutput, AudioOutputError> {
                     return PreparedOutput{std::make_unique<test::ScriptedSource>(
                         [&](std::size_t i) {
                           // Frame 0 is asked for once, so the name is written a single time, on
                           // the callback's thread. The test reads it only after stop_output.
                           if (i == 0) callback_thread = thread::current_thread_name();
                           return sine(i, 0.5);
                         },
                         [](std::size_t i) { return sine(i, -0.25); })};
                   });
  ASSERT_TRUE(handle) << fmt_audio_output_error(handle.error());
  EXPECT_EQ(handle->info().device_name, "null output");
  EXPECT_EQ(handle->info().buffer_frames, 240u);
  // The capture is held by its own pointer because the handle is given away to stop_output before
  // the samples are read.
  auto capture = host->capture();
  // A wait that runs out is not reported here; the sample count checked after the stop shows it.
  wait_for_frames(*capture, kFrames);
  // Twenty buffers of 5 ms, the first at once: paced on the clock, not faster.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 90ms);
  stop_output(std::move(*handle));
  EXPECT_EQ(callback_thread, "vt-null-output");

  const pcm::PcmBuffer got = captured_pcm(capture->captured());
  ASSERT_EQ(got.samples.size(), 2 * kFrames);
  EXPECT_EQ(got.sample_rate, 48000u);
  for (std::size_t i = 0; i < kFrames; ++i) {
    // Samples are interleaved, left at 2i and right at 2i + 1. The channels differ in sign and
    // size, so swapped channels would fail.
    ASSERT_EQ(got.samples[2 * i], sine(i, 0.5)) << "frame " << i;
    ASSERT_EQ(got.samples[2 * i + 1], sine(i, -0.25)) << "frame " << i;
  }
  const auto path = std::filesystem::temp_directory_path() / "vt_null_capture.wav";
  ASSERT_TRUE(write_captured_wav(path, capture->captured()));
  // 4800 frames of two four-byte samples are 38400 bytes, so the file has 38468.
  EXPECT_EQ(std::filesystem::file_size(path), 68 + kFrames * 2 * 4);
  std::filesystem::remove(path);

  // The callback asked for real-time priority once; a refusal leaves one
  // line for the control side, otherwise nothing.
  if (auto notice = audio::take_priority_refusal_notice()) {
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(notice->rfind("audio runs at normal priority: ", 0), 0u) << *notice;
  }
}

// Both values must survive the trip through 8 bits exactly. In steps of 1/128 around the midpoint
// 128, 0.5 is code 192 and -1.0 is code 0.
TEST(NullOutput, UnsignedFormatIsCapturedAtFullScale) {
  audio::NullDeviceOptions options;
  options.format = audio::SampleFormat::U8;
  options.unpaced = true;
  options.capture_frames = 64;
  auto host = std::make_shared<audio::NullAudioHost>(options);
  auto handle =
      start_output(host, OutputStreamRequest{std::nullopt, std::nullopt, 16, false},
                   [](const OutputStreamInfo&) -> tl::expected<PreparedOutput, AudioOutputError> {
                     return PreparedOutput{std::make_unique<test::ScriptedSource>(
                         [](std::size_t) { return 0.5f; }, [](std::size_t) { return -1.0f; })};
                   });
  ASSERT_TRUE(handle);
  wait_for_frames(*host->capture(), 64);
  stop_output(std::move(*handle));
  const auto got = captured_pcm(host->capture()->captured());
  ASSERT_EQ(got.samples.size(), 128u);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(got.samples[2 * i], 0.5f);
    EXPECT_EQ(got.samples[2 * i + 1], -1.0f);
  }
}

TEST(AudioPriority, SecondRequestOnTheSameThreadDoesNotRegisterAgain) {
  // Priority belongs to the thread that asks, so a thread of its own keeps the test runner's
  // priority as it was.
  std::thread([] {
    const auto first = audio::promote_current_thread(256, 48000);
    promote_audio_thread_priority(256, 48000);
    if (first == audio::PriorityOutcome::Refused) {
      // Nothing to compare: the system refuses real-time here.
      audio::take_priority_refusal_notice();
      return;
    }
    // Once real-time, a thread counts as granted.
    EXPECT_EQ(audio::promote_current_thread(256, 48000), audio::PriorityOutcome::AlreadyRealTime);
  }).join();
}

TEST(DefaultAudioHost, WithoutOutputDevicesItIsTheNullDevice) {
  auto host = audio::default_audio_host();
  ASSERT_TRUE(host);
  auto devices = host->output_devices();
  ASSERT_TRUE(devices);
  ASSERT_FALSE(devices->empty());
  // Which host comes back depends on the machine, so the concrete type decides whether the name
  // can be checked.
  if (dynamic_cast<audio::NullAudioHost*>(host.get()) == nullptr) {
    GTEST_SKIP() << "this machine has a sound device: " << *(*devices)[0]->name();
  }
  EXPECT_EQ(*(*devices)[0]->name(), "null output");
}

}  // namespace
}  // namespace veltrane::engine::output
