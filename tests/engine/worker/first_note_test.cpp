// The whole path: the engine service opens a live session of the base patch
// on a paced null device, a key is pressed and released through the live
// input channel, and the session is finished. What the device was given is
// then checked against the note's expected pitch.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "engine/output/captured_wav.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/session/session_state.hpp"
#include "engine/worker/service_start.hpp"
#include "tests/audio_support/forwarding_device.hpp"
#include "tests/engine/service/service_fixture.hpp"
#include "tests/support/allocation_counter.hpp"
#include "tests/support/poll_until.hpp"

namespace veltrane::engine {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kRate = 48000;

// Counts what the device's data callback allocates and frees, callback by
// callback, on the device's own thread.
struct CallbackAllocations {
  // Set once the test's status watcher has read "Opening audio output".
  std::atomic<bool> opening_seen{false};
  std::atomic<std::size_t> callbacks{0};
  std::atomic<std::size_t> touched{0};
};

class CountingDevice : public veltrane::test::ForwardingOutputDevice {
 public:
  CountingDevice(std::shared_ptr<audio::OutputDevice> inner,
                 std::shared_ptr<CallbackAllocations> counts)
      : ForwardingOutputDevice(std::move(inner)), counts_(std::move(counts)) {}
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    // A real device takes a while to open; this one stays opening until the
    // status watcher has read so, however long a loaded machine keeps the
    // watcher from running.
    (void)veltrane::test::poll_within([this] { return counts_->opening_seen.load(); },
                                      std::chrono::seconds(30));
    auto counts = counts_;
    return inner_->build_output_stream(
        request,
        [data = std::move(data), counts](const audio::DeviceBuffer& buffer,
                                         const audio::CallbackInfo& info) {
          std::size_t touched = 0;
          {
            veltrane::test::AllocationCounter counter;
            data(buffer, info);
            touched = counter.allocations() + counter.frees();
          }
          counts->touched.fetch_add(touched);
          counts->callbacks.fetch_add(1);
        },
        std::move(error));
  }

 private:
  std::shared_ptr<CallbackAllocations> counts_;
};

class CountingHost : public audio::AudioHost {
 public:
  CountingHost(std::shared_ptr<audio::NullAudioHost> inner,
               std::shared_ptr<CallbackAllocations> counts)
      : inner_(std::move(inner)),
        device_(
            std::make_shared<CountingDevice>(inner_->default_output_device(), std::move(counts))) {}
  std::shared_ptr<audio::OutputDevice> default_output_device() override { return device_; }
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override {
    return std::vector<std::shared_ptr<audio::OutputDevice>>{device_};
  }

 private:
  std::shared_ptr<audio::NullAudioHost> inner_;
  std::shared_ptr<audio::OutputDevice> device_;
};

double peak(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
  double largest = 0.0;
  for (std::size_t i = begin; i < std::min(end, samples.size()); ++i) {
    largest = std::max(largest, static_cast<double>(std::fabs(samples[i])));
  }
  return largest;
}

// Power of one frequency over a Hann-windowed stretch.
double power_at(const std::vector<float>& samples, std::size_t begin, std::size_t count,
                double frequency) {
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                               static_cast<double>(count - 1));
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / kRate;
    const double x = samples[begin + i] * window;
    re += x * std::cos(phase);
    im += x * std::sin(phase);
  }
  return re * re + im * im;
}

void wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  (void)veltrane::test::poll_within(done, limit);
}

TEST(FirstNote, BasePatchPlaysKey60OnANullDevice) {
  auto counts = std::make_shared<CallbackAllocations>();
  audio::NullDeviceOptions options;
  options.sample_rate = kRate;
  // Room for every frame of a run a loaded machine stretches.
  options.capture_frames = 30 * kRate;
  auto null_host = std::make_shared<audio::NullAudioHost>(options);
  auto host = std::make_shared<CountingHost>(null_host, counts);

  std::vector<std::string> statuses;
  std::uint64_t missed_frames = 0;
  std::uint64_t held_frames = 0;
  {
    EngineServiceHandles service = start_engine_service(test::test_budget(), {host, {}});
    const EngineClient client(service);
    const sound::SealedSoundDocument sound = test::base_sound();
    // Records every status text the interface would show.
    struct Watcher {
      std::atomic<bool> watching{true};
      std::thread thread;
      ~Watcher() {
        watching.store(false);
        if (thread.joinable()) thread.join();
      }
    } watcher;
    watcher.thread = std::thread([&] {
      while (watcher.watching.load()) {
        const std::string text = client.snapshot_session_state().status_text;
        if (statuses.empty() || statuses.back() != text) statuses.push_back(text);
        if (text == "Opening audio output") counts->opening_seen.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    auto state = [&] { return client.snapshot_session_state(); };
    ASSERT_TRUE(client.start_playback_session(sound, 1, false));
    wait_until([&] { return state().audio_running; }, std::chrono::seconds(30));
    ASSERT_TRUE(state().audio_running) << state().status_text;

    // Some silence first, then the key for half a second, then its release.
    // Time is counted in frames the device has taken, not on the wall clock,
    // so a slow machine stretches the run instead of squeezing the note.
    const std::shared_ptr<const audio::NullCapture> capture = null_host->capture();
    const auto frames_after = [&](std::uint64_t from, std::uint64_t count) {
      wait_until([&] { return capture->frames() >= from + count; }, std::chrono::seconds(30));
      return capture->frames();
    };
    // Frames the device asked for while the renderer was behind (it is given
    // silence then), from just before the key on.
    const auto missed = [&] {
      const PlaybackSessionState now = state();
      return now.buffer ? now.buffer->counters[2] : 0u;
    };
    const std::uint64_t lead_in = frames_after(0, kRate * 3 / 20);
    const std::uint64_t missed_before = missed();
    using synth::NoteCommand;
    ASSERT_TRUE(client.push_live_input_event(
        synth::engine_command::Note{0, {NoteCommand::NoteOn{60, 0.0f, 0.8f}}}));
    const std::uint64_t pressed = capture->frames();
    const std::uint64_t held_to = frames_after(lead_in, kRate / 2);
    ASSERT_TRUE(
        client.push_live_input_event(synth::engine_command::Note{0, {NoteCommand::NoteOff{60}}}));
    // A test thread kept from the CPU after the half second holds the key
    // longer: the release is looked for where the device then was.
    held_frames = capture->frames() - pressed;
    frames_after(held_to, kRate * 7 / 10);
    ASSERT_TRUE(state().buffer.has_value());
    missed_frames = missed() - missed_before;

    client.finish_audio_session(sound, 1);
    // A pass already under way may still describe the running session once
    // before it takes the finish request: wait for the session to be gone.
    wait_until(
        [&] {
          const PlaybackSessionState now = state();
          return !now.audio_running && !now.transition_pending;
        },
        std::chrono::seconds(30));
    wait_until([&] { return state().status_text == "Audio stopped"; }, std::chrono::seconds(30));
    watcher.watching.store(false);
    watcher.thread.join();
    // The watcher polls, so a loaded machine can keep it from the last text.
    const std::string last = state().status_text;
    if (statuses.empty() || statuses.back() != last) statuses.push_back(last);
  }

  // Opening, running and stopped, in that order (finishing may show between).
  std::vector<std::string> expected{"Opening audio output", "Audio running", "Audio stopped"};
  auto next = expected.begin();
  for (const std::string& text : statuses) {
    if (next != expected.end() && text == *next) ++next;
  }
  EXPECT_EQ(next, expected.end()) << ::testing::PrintToString(statuses);
  EXPECT_EQ(statuses.back(), "Audio stopped");

  EXPECT_GT(counts->callbacks.load(), 10u);
  EXPECT_EQ(counts->touched.load(), 0u);

  const pcm::PcmBuffer captured = output::captured_pcm(null_host->capture()->captured());
  ASSERT_EQ(pcm::channel_count(captured.layout), 2u);
  ASSERT_EQ(captured.arrangement, pcm::SampleArrangement::Interleaved);
  std::vector<float> left;
  for (std::size_t i = 0; i < captured.samples.size(); i += 2) left.push_back(captured.samples[i]);
  ASSERT_GT(left.size(), kRate);

  // A machine that cannot render this patch in real time (a sanitizer build
  // under load) hands the device gaps of silence: the sound is then no
  // measure of the pitch, and saying so is better than a false failure.
  if (missed_frames > 0) {
    GTEST_SKIP() << "the renderer fell behind the device by " << missed_frames
                 << " frames; the pitch is not checked";
  }

  // Where the note begins: the first clearly audible sample.
  const auto onset =
      std::find_if(left.begin(), left.end(), [](float x) { return std::fabs(x) > 1e-3f; });
  ASSERT_NE(onset, left.end());
  const auto start = static_cast<std::size_t>(onset - left.begin());
  EXPECT_GT(start, kRate / 20) << "no silence before the note";
  EXPECT_EQ(peak(left, 0, start - kRate / 100), 0.0);

  // The held note's fundamental: 440 Hz * 2^(-9/12). The patch plays two
  // saws 7 cents either side of it, whose joint spectrum is symmetric about
  // it: the power-weighted centre over +-40 cents is the fundamental.
  const double reference = 440.0 * std::pow(2.0, -9.0 / 12.0);
  const std::size_t window = kRate * 3 / 10;
  const std::size_t from = start + kRate / 10;
  ASSERT_LE(from + window, left.size());
  double weighted = 0.0;
  double total = 0.0;
  double strongest = 0.0;
  for (int cents = -40; cents <= 40; ++cents) {
    const double p = power_at(left, from, window, reference * std::pow(2.0, cents / 1200.0));
    weighted += p * cents;
    total += p;
    strongest = std::max(strongest, p);
  }
  ASSERT_GT(total, 0.0);
  EXPECT_NEAR(weighted / total, 0.0, 3.0);
  // The note is there, not an octave or a fifth away.
  EXPECT_GT(strongest, 100.0 * power_at(left, from, window, reference / 2.0));
  EXPECT_GT(strongest, 100.0 * power_at(left, from, window, reference * 1.5));

  // After the release it dies away.
  const double held = peak(left, from, from + window);
  const std::size_t release = start + std::max<std::uint64_t>(held_frames, kRate / 2);
  const double tail = peak(left, release + kRate / 2, release + kRate / 2 + kRate / 10);
  EXPECT_GT(held, 0.05);
  EXPECT_LT(tail, held / 10.0);
}

}  // namespace
}  // namespace veltrane::engine
