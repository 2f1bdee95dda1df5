/*
 * Drives the output worker from start to stop against a scripted host, with the test itself
 * playing the device by calling the stream's data and error callbacks. start_output hands a
 * preparation step to a worker thread and returns only when the stream is ready, has failed or has
 * used up its time. The cases cover the negotiated values, readiness, the fallback to a default
 * buffer, the error texts, time-outs and a worker that dies. The last one tests the channel over
 * which worker and starter meet.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "engine/output/output_worker.hpp"
#include "engine/output/startup_channel.hpp"
#include "platform/thread/named_thread.hpp"
#include "tests/audio_support/fake_audio_host.hpp"
#include "tests/engine/output/test_sources.hpp"
#include "tests/support/poll_until.hpp"
#include "tests/support/scheduling_watch.hpp"

namespace veltrane::engine::output {
namespace {

using namespace std::chrono_literals;
using veltrane::test::FakeAudioHost;
using veltrane::test::FakeDeviceScript;
using veltrane::test::FakeStreamRecord;

// Fills in a name only where the script has none, so a test can still choose its own. The script
// is taken by value, which leaves the caller's copy unnamed.
std::shared_ptr<FakeAudioHost> host_with(FakeDeviceScript script) {
  auto host = std::make_shared<FakeAudioHost>();
  if (!script.name) script.name = "Fake Card";
  host->devices.push_back(std::move(script));
  return host;
}

// Builds a preparation step whose source plays value on the left and its negative on the right, so
// swapped channels show. The lambda copies the thread_name pointer and not the string, so the
// string must live until the preparation has run. A delay makes the preparation slow on purpose.
PrepareOutput constant_source(float value, std::string* thread_name = nullptr,
                              std::chrono::milliseconds delay = 0ms) {
  return [=](const OutputStreamInfo&) -> tl::expected<PreparedOutput, AudioOutputError> {
    // Preparation runs on the worker thread, so this records the worker's name and not the
    // caller's.
    if (thread_name) *thread_name = thread::current_thread_name();
    std::this_thread::sleep_for(delay);
    return PreparedOutput{std::make_unique<test::ScriptedSource>(
        [=](std::size_t) { return value; }, [=](std::size_t) { return -value; })};
  };
}

std::string error_text(const tl::expected<OutputHandle, AudioOutputError>& result) {
  return result ? std::string("started") : fmt_audio_output_error(result.error());
}

// Waits for a condition another thread brings about, at most half a minute
// beside the time a loaded machine kept the threads waiting.
template <class Condition>
bool eventually(Condition condition) {
  return veltrane::test::poll_within(condition, 30s);
}

TEST(OutputWorker, StartsPlaysAndStopsOnItsOwnNamedThread) {
  auto host = host_with({});
  std::string worker_name;
  auto handle = start_output(host, OutputStreamRequest{std::nullopt, std::nullopt, 0, false},
                             constant_source(0.25f, &worker_name));
  ASSERT_TRUE(handle) << error_text(handle);
  // Fifteen characters, the most a Linux thread name can hold.
  EXPECT_EQ(worker_name, "dader-ivar outp");
  EXPECT_EQ(handle->info().device_name, "Fake Card");
  EXPECT_EQ(handle->info().sample_rate, 48000u);
  EXPECT_EQ(handle->info().buffer_frames, 512u);
  EXPECT_EQ(handle->info().channels, 2u);

  auto streams = host->streams();
  // One stream means the build with a fixed buffer worked and no fallback was tried.
  ASSERT_EQ(streams.size(), 1u);
  const std::shared_ptr<FakeStreamRecord> stream = streams[0];
  EXPECT_TRUE(stream->started);
  EXPECT_EQ(stream->request.buffer_frames, 512u);
  // Eight samples are four stereo frames, far fewer than the 512 negotiated, so the callback must
  // also serve a short buffer.
  std::vector<float> out(8);
  stream->data(audio::DeviceBuffer{audio::SampleFormat::F32, out.data(), out.size()},
               audio::CallbackInfo{base::monotonic_now(), std::nullopt});
  EXPECT_EQ(out, (std::vector<float>{0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f, 0.25f, -0.25f}));

  // No fault gives no text. Each later fault changes the text at once, and the backend's own
  // words, such as those about the xrun, do not appear in it.
  EXPECT_EQ(output_failure_text(*handle), std::nullopt);
  stream->error(audio::StreamFault::BackendSpecific, "xrun storm");
  EXPECT_EQ(output_failure_text(*handle), "audio output backend reported a stream error");
  stream->error(audio::StreamFault::DeviceNotAvailable, "unplugged");
  EXPECT_EQ(output_failure_text(*handle), "audio output device is no longer available");

  // Stopping, not an error callback, is what drops the stream: it is still held after both faults.
  EXPECT_FALSE(stream->dropped);
  stop_output(std::move(*handle));
  EXPECT_TRUE(stream->dropped);
}

// The stream info carries what the started stream settled on: its own
// buffer when it names one (else the negotiated frames) and its latency.
TEST(OutputWorker, InfoCarriesTheDevicesOwnBufferAndLatency) {
  // A timing whose first number is 0 names no buffer, so the negotiated 512 is reported. The true
  // flag lets the start finish without any callback, unlike the paced case below.
  const struct {
    audio::StreamTiming timing;
    std::uint32_t buffer_frames;
    std::uint32_t latency_frames;
  } cases[] = {
      {{0, 0, true}, 512, 0},
      {{1024, 2048, true}, 1024, 2048},
      {{256, 768, true}, 256, 768},
  };
  for (const auto& c : cases) {
    FakeDeviceScript script;
    script.timing = c.timing;
    auto handle = start_output(host_with(script), {}, constant_source(0.5f));
    ASSERT_TRUE(handle) << error_text(handle);
    // The render chunk stays at the negotiated 512 even where the device settles on 1024 or 256;
    // only the device's own fields change.
    EXPECT_EQ(handle->info().buffer_frames, 512u);
    EXPECT_EQ(handle->info().device_buffer_frames, c.buffer_frames);
    EXPECT_EQ(handle->info().device_latency_frames, c.latency_frames);
  }
}

// A stream that fills a server's queue before it plays is ready only once
// its callbacks come at the playing pace: the queue taken at once is not
// enough, two callbacks a buffer apart are.
TEST(OutputWorker, AStreamThatQueuesFirstIsReadyOnceItsCallbacksArePaced) {
  FakeDeviceScript script;
  // A buffer of 512 frames and a latency of 1536, three buffers. The false flag makes the start
  // wait for paced callbacks.
  script.timing = audio::StreamTiming{512, 1536, false};
  auto host = host_with(script);
  // start_output blocks until the stream is ready, and here that depends on callbacks this test
  // makes, so it has to run on another thread.
  auto started =
      std::async(std::launch::async, [&] { return start_output(host, {}, constant_source(0.5f)); });
  // The empty check comes first because the stream list has no element until the worker has built
  // the stream.
  ASSERT_TRUE(eventually([&] { return !host->streams().empty() && host->streams()[0]->started; }));
  const std::shared_ptr<FakeStreamRecord> stream = host->streams()[0];
  std::vector<float> out(1024);
  const audio::DeviceBuffer buffer{audio::SampleFormat::F32, out.data(), out.size()};
  // The callback times are made up, not measured, so the pacing seen by the worker does not depend
  // on how fast this test runs.
  const auto call_at = [&](std::uint32_t micros) {
    stream->data(buffer, audio::CallbackInfo{base::HostInstant{50, micros * 1000}, std::nullopt});
  };
  // Four callbacks 10 microseconds apart look like a queue being filled, since one buffer lasts
  // over ten milliseconds.
  for (std::uint32_t micros : {0u, 10u, 20u, 30u}) call_at(micros);
  EXPECT_EQ(started.wait_for(100ms), std::future_status::timeout);
  call_at(300000);
  // 512 frames at 48000 a second last 10.667 ms, exactly the step from 300000 to 310667
  // microseconds. The callback before it follows a long gap and serves as the start of that step.
  call_at(310667);
  ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
  auto handle = started.get();
  ASSERT_TRUE(handle) << error_text(handle);
  EXPECT_EQ(handle->info().device_latency_frames, 1536u);
}

// The stream request keeps the device's 0 channels, while rendering works with at least one, so
// the two numbers differ on purpose.
TEST(OutputWorker, DeviceWithoutChannelsIsRequestedAsReportedAndRendersOneChannel) {
  FakeDeviceScript script;
  script.default_config.channels = 0;
  auto host = host_with(script);
  auto handle = start_output(host, {}, constant_source(0.5f));
  ASSERT_TRUE(handle) << error_text(handle);
  EXPECT_EQ(handle->info().channels, 1u);
  EXPECT_EQ(host->streams()[0]->request.channels, 0u);
}

TEST(OutputWorker, FixedBufferFailureFallsBackToTheDefaultBuffer) {
  FakeDeviceScript script;
  script.fixed_build_error = "period size refused";
  auto host = host_with(script);
  auto handle = start_output(host, OutputStreamRequest{std::nullopt, std::nullopt, 256, false},
                             constant_source(0.5f));
  ASSERT_TRUE(handle) << error_text(handle);
  auto streams = host->streams();
  // The refused attempt leaves a record too: first the fixed 256 frames, then a request without a
  // size.
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0]->request.buffer_frames, 256u);
  EXPECT_EQ(streams[1]->request.buffer_frames, std::nullopt);
  EXPECT_TRUE(streams[1]->started);
  // Rendering still goes in chunks of the negotiated frames.
  EXPECT_EQ(handle->info().buffer_frames, 256u);
}

// Each case breaks the start at another step, and the text tells which one. When both builds fail,
// the message holds both reasons, the fixed one in parentheses and the default one at the end.
TEST(OutputWorker, StartUpFailuresCarryTheirTexts) {
  struct Case {
    const char* name;
    FakeDeviceScript script;
    OutputStreamRequest request;
    PrepareOutput prepare;
    std::string text;
  };
  FakeDeviceScript both;
  both.fixed_build_error = "fixed refused";
  both.default_build_error = "default refused";
  // Here the stream is built before the start fails, so the worker has a stream to give up.
  FakeDeviceScript start;
  start.start_error = "device busy";
  std::vector<Case> cases;
  cases.push_back({"both builds fail",
                   both,
                   {},
                   constant_source(0.f),
                   "audio stream error: output stream failed with fixed buffer (audio stream "
                   "error: fixed refused); default buffer also failed: audio stream error: "
                   "default refused"});
  cases.push_back({"start fails",
                   start,
                   {},
                   constant_source(0.f),
                   "audio stream error: could not start the output stream: device busy"});
  cases.push_back({"no such device",
                   {},
                   OutputStreamRequest{"Other", std::nullopt, 0, false},
                   constant_source(0.f),
                   "audio device error: output device not found: Other; available output "
                   "devices: Fake Card"});
  cases.push_back({"preparation fails",
                   {},
                   {},
                   [](const OutputStreamInfo&) -> tl::expected<PreparedOutput, AudioOutputError> {
                     return tl::unexpected(PreparationFailure{"unsupported sample rate: 7"});
                   },
                   "unsupported sample rate: 7"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = host_with(c.script);
    EXPECT_EQ(error_text(start_output(host, c.request, c.prepare)), c.text);
    // No failed start may leave a stream open. Where the device was never found, the loop has
    // nothing to check.
    for (const auto& stream : host->streams()) EXPECT_TRUE(stream->dropped);
  }
}

TEST(OutputWorker, TimeOutCountsOnlyOutsidePreparation) {
  const OutputStartOptions short_budget{100ms};
  // Preparation three times the budget still starts. The rest of the start
  // (the worker's thread, the device, the hand-over) takes far less than the
  // budget unless the machine keeps the threads waiting for a CPU.
  // A worker that timed out goes on alone, so what it touches is shared.
  auto prepared_in = std::make_shared<std::atomic<std::int64_t>>(0);
  // Created before the clock is read, so it watches the whole start.
  const veltrane::test::SchedulingWatch watch;
  const auto began = std::chrono::steady_clock::now();
  auto slow_preparation = start_output(
      host_with({}), {},
      [prepared_in, slow = constant_source(0.f, nullptr, 300ms)](const OutputStreamInfo& info) {
        // The preparation is timed from inside because a sleep of 300 ms may take longer on a busy
        // machine.
        const auto preparing = std::chrono::steady_clock::now();
        auto prepared = slow(info);
        prepared_in->store((std::chrono::steady_clock::now() - preparing).count());
        return prepared;
      },
      short_budget);
  // With 320 ms in all and 305 ms spent preparing, 15 ms count against the budget of 100 ms.
  const auto outside = std::chrono::steady_clock::now() - began -
                       std::chrono::steady_clock::duration(prepared_in->load());
  // Only a failed start looks for an excuse. Without one the check below reports the failure.
  if (!slow_preparation) {
    if (auto busy = watch.excuse(outside, short_budget.budget)) GTEST_SKIP() << *busy;
  }
  EXPECT_TRUE(slow_preparation) << error_text(slow_preparation);

  // A device that takes longer than the budget times out; the late worker
  // then finds nobody waiting and drops the stream it has just started.
  FakeDeviceScript slow_device;
  // A build of 300 ms outlasts the 100 ms budget, and unlike preparation it is counted.
  slow_device.build_delay = 300ms;
  auto host = host_with(slow_device);
  EXPECT_EQ(error_text(start_output(host, {}, constant_source(0.f), short_budget)),
            "audio stream start timed out after 100 ms");
  // start_output has already returned while the worker is still building, so the stream appears
  // and is dropped only later.
  ASSERT_TRUE(eventually([&] {
    auto streams = host->streams();
    return !streams.empty() && streams[0]->dropped;
  }));
  EXPECT_TRUE(host->streams()[0]->started);
}

TEST(OutputWorker, WorkerEndingWithoutAFinalMessageIsReportedAndJoined) {
  auto host = host_with({});
  auto result = start_output(
      host, {}, [](const OutputStreamInfo&) -> tl::expected<PreparedOutput, AudioOutputError> {
        // The exception leaves the preparation before any result is sent, so the starter can learn
        // of it only from the worker's end.
        throw std::bad_alloc();
      });
  EXPECT_EQ(error_text(result),
            "audio stream error: output worker exited before the stream became ready");
  // Preparation comes before the stream is built, so nothing was opened.
  EXPECT_TRUE(host->streams().empty());
}

TEST(StartupChannel, SendsMeetTheReceiverOrFailWithoutIt) {
  using Channel = Rendezvous<int>;
  {
    auto [sender, receiver] = Channel::make();
    // The sender moves into the thread, so it is destroyed when the thread ends. Sending needs its
    // own thread because it meets the receiver.
    std::thread worker([s = std::move(sender)]() mutable { EXPECT_TRUE(s.send(7)); });
    auto [value, failure] = receiver.receive(30s);
    EXPECT_EQ(value, 7);
    // Joining first makes sure the sender is gone. The next receive has no time limit and returns
    // only because of that.
    worker.join();
    // The sender is gone: a worker that ended without a final message.
    auto [none, why] = receiver.receive(std::nullopt);
    EXPECT_FALSE(none);
    EXPECT_EQ(why, ReceiveFailure::Disconnected);
  }
  {
    // The sender stays alive here, so the receive runs into its limit instead of seeing a lost
    // partner.
    auto [sender, receiver] = Channel::make();
    auto [none, why] = receiver.receive(20ms);
    EXPECT_FALSE(none);
    EXPECT_EQ(why, ReceiveFailure::Timeout);
    { Channel::Receiver gone = std::move(receiver); }
    // The receiver was destroyed at the end of the inner braces, so the send must fail rather than
    // wait.
    EXPECT_FALSE(sender.send(1));
  }
}

}  // namespace
}  // namespace veltrane::engine::output
