/*
 * Measures how long a key press takes to become sound, and finds the loud part of a recording. The
 * watched host wraps each device, and the wrapped device puts its own callback around the
 * stream's, so every buffer is inspected right after it was filled. `press_keys` runs a whole
 * session on such a host: it publishes a press through the shared atomics of `OnsetWatch`, waits
 * until the callback has counted enough frames, reads the onset back and releases the key. The
 * caller must give `press_keys` the same watch that the host was wrapped with, or no onset is ever
 * seen.
 */
#include "tests/audio_support/key_to_sound.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "core/base/host_instant.hpp"
#include "core/fx/graph/effect_document.hpp"
#include "core/sound/sealed_sound_document.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth/compile/compile_patch.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "engine/service/engine_client.hpp"
#include "engine/worker/service_start.hpp"
#include "tests/audio_support/forwarding_device.hpp"

namespace veltrane::test {
namespace {

using Clock = std::chrono::steady_clock;
// `loud_part` uses this twice: a recording that never reaches it has no loud part, and a window
// below it counts as silent.
constexpr float kSoundingLevel = 1e-3f;
// The note's first frames rise from silence; the first one above this is
// where it begins.
constexpr float kOnsetLevel = 1e-6f;
// The press and the release must name the same key, or the note would be left held.
constexpr std::uint8_t kKey = 60;
constexpr float kVelocity = 0.8f;

// Joins both parts into one count, so that instants can be kept in a single atomic: 2 s and 5 ns
// become 2000000005.
std::uint64_t nanos_of(base::HostInstant instant) {
  return instant.seconds * 1000000000ull + instant.nanoseconds;
}

class WatchedDevice : public ForwardingOutputDevice {
 public:
  WatchedDevice(std::shared_ptr<audio::OutputDevice> inner, std::shared_ptr<OnsetWatch> watch)
      : ForwardingOutputDevice(std::move(inner)), watch_(std::move(watch)) {}
  tl::expected<std::unique_ptr<audio::OutputStream>, audio::AudioLayerError> build_output_stream(
      const audio::StreamRequest& request, audio::DataCallback data,
      audio::ErrorCallback error) override {
    // The callback runs long after this call, so it captures these values and not the request. At
    // least one channel is assumed because the callback divides by the count.
    const std::uint32_t rate = request.sample_rate;
    const std::uint16_t channels = std::max<std::uint16_t>(request.channels, 1);
    const bool floats = request.format == audio::SampleFormat::F32;
    return inner_->build_output_stream(
        request,
        [data = std::move(data), watch = watch_, rate, channels, floats](
            const audio::DeviceBuffer& buffer, const audio::CallbackInfo& info) {
          // The real callback goes first: the buffer holds the sound to inspect only after it
          // returns.
          data(buffer, info);
          watch->callbacks.fetch_add(1, std::memory_order_relaxed);
          const auto now = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                  .count());
          // A previous time of 0 marks the first callback, which has no gap before it.
          const std::uint64_t previous =
              watch->last_callback_nanos.exchange(now, std::memory_order_relaxed);
          if (previous != 0 && watch->onset_nanos.load(std::memory_order_relaxed) != 0 &&
              now - previous > watch->longest_callback_gap_nanos.load(std::memory_order_relaxed)) {
            watch->longest_callback_gap_nanos.store(now - previous, std::memory_order_relaxed);
          }
          // `samples` counts all channels together, so 1024 samples of a stereo stream are 512
          // frames. `before` is the index of this buffer's first frame in all that was written.
          const std::uint64_t before =
              watch->written_frames.fetch_add(buffer.samples / channels, std::memory_order_acq_rel);
          // Once the onset is known the samples are no longer scanned; whole buffers are counted
          // until the next press clears it.
          if (watch->onset_nanos.load(std::memory_order_relaxed) != 0) {
            watch->frames_since_onset.fetch_add(buffer.samples / channels,
                                                std::memory_order_relaxed);
            return;
          }
          // The acquire pairs with the release in `press`: whoever sees the press time also sees
          // the cleared onset. Buffers of another sample format are not scanned, so such a stream
          // gives no onset.
          if (!floats || watch->pressed_nanos.load(std::memory_order_acquire) == 0) return;
          const auto* samples = static_cast<const float*>(buffer.data);
          for (std::size_t i = 0; i < buffer.samples; ++i) {
            if (std::fabs(samples[i]) < kOnsetLevel) continue;
            // Not every device reports when the buffer will play; the callback's own instant
            // stands in then.
            const std::uint64_t played = nanos_of(info.playback.value_or(info.callback));
            // Time from the start of the buffer to the sounding frame. Sample 481 of a stereo
            // buffer is in frame 240, which at 48000 Hz plays 5000000 ns after the first.
            const double offset = static_cast<double>(i / channels) * 1e9 / std::max(rate, 1u);
            // Stored before `onset_nanos`, whose release publishes it: a reader that acquires a
            // nonzero onset time also finds the matching frame.
            watch->onset_frame.store(before + i / channels, std::memory_order_relaxed);
            watch->onset_nanos.store(played + static_cast<std::uint64_t>(offset),
                                     std::memory_order_release);
            return;
          }
        },
        std::move(error));
  }

 private:
  std::shared_ptr<OnsetWatch> watch_;
};

// Gives out wrapped devices both as the default and in the list, so a stream is watched whichever
// way its device was found.
class WatchedHost : public audio::AudioHost {
 public:
  WatchedHost(std::shared_ptr<audio::AudioHost> inner, std::shared_ptr<OnsetWatch> watch)
      : inner_(std::move(inner)), watch_(std::move(watch)) {}
  std::shared_ptr<audio::OutputDevice> default_output_device() override {
    auto device = inner_->default_output_device();
    if (!device) return nullptr;
    return std::make_shared<WatchedDevice>(std::move(device), watch_);
  }
  tl::expected<std::vector<std::shared_ptr<audio::OutputDevice>>, audio::AudioLayerError>
  output_devices() override {
    auto devices = inner_->output_devices();
    if (!devices) return devices;
    for (auto& device : *devices) device = std::make_shared<WatchedDevice>(device, watch_);
    return devices;
  }

 private:
  std::shared_ptr<audio::AudioHost> inner_;
  std::shared_ptr<OnsetWatch> watch_;
};

// Sleeps of 1 ms in a loop on its own thread; keeps the longest.
class WakeProbe {
 public:
  WakeProbe()
      : thread_([this] {
          while (running_.load()) {
            const auto began = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const auto took =
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - began);
            // Only this thread writes `worst_`, so a separate load and store lose no value.
            if (took > worst_.load()) worst_.store(took);
          }
        }) {}
  ~WakeProbe() {
    // Cleared before the join, which would otherwise wait forever; the loop notices after the
    // sleep it is in.
    running_.store(false);
    thread_.join();
  }
  std::chrono::microseconds worst() const { return worst_.load(); }

 private:
  std::atomic<bool> running_{true};
  std::atomic<std::chrono::microseconds> worst_{std::chrono::microseconds(0)};
  // Declared last: members are initialised in order, and the thread reads the two above as soon as
  // it starts.
  std::thread thread_;
};

// Asks `done` before looking at the clock, so a condition that already holds succeeds even with a
// limit of zero.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

std::shared_ptr<audio::AudioHost> watched_host(std::shared_ptr<audio::AudioHost> inner,
                                               std::shared_ptr<OnsetWatch> watch) {
  return std::make_shared<WatchedHost>(std::move(inner), std::move(watch));
}

tl::expected<KeyPresses, std::string> press_keys(const std::shared_ptr<audio::AudioHost>& host,
                                                 const std::shared_ptr<OnsetWatch>& watch,
                                                 const KeyPressOptions& options) {
  // Made on the first call and shared by all later ones in this process.
  static const auto budget = storage::new_synthesis_budget({512ull * 1024 * 1024, 1000000});
  auto program = synth::compile_patch(synth::build_preset_modular_warm_poly(), nullptr, budget);
  if (!program) return tl::unexpected(std::string("the base patch does not compile"));
  auto sound = sound::seal_sound_document(std::move(*program), fx::effect_document_passthrough());
  if (!sound) return tl::unexpected(std::string("the base patch does not seal"));

  KeyPresses result;
  std::optional<std::string> failure;
  {
    engine::EngineServiceHandles service = engine::start_engine_service(budget, {host, {}});
    const engine::EngineClient client(service);
    std::atomic<bool> watching{true};
    // Polls the status and keeps a text only when it differs from the one before. Until the join
    // below, `result.statuses` belongs to this thread and nothing else may touch it.
    std::thread watcher([&] {
      while (watching.load()) {
        const std::string text = client.snapshot_session_state().status_text;
        if (result.statuses.empty() || result.statuses.back() != text) {
          result.statuses.push_back(text);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const auto state = [&] { return client.snapshot_session_state(); };
    // A session that is still opening does not run audio either; only the pending transition tells
    // it from a stopped one.
    const auto stopped = [&] {
      const engine::PlaybackSessionState now = state();
      return !now.audio_running && !now.transition_pending;
    };
    // The order matters: the callback looks for an onset as soon as `pressed_nanos` is set, so the
    // old onset and counts are cleared first and the time is published last. The time is taken
    // before the event is sent, so handing it over is part of the measured delay.
    const auto press = [&] {
      watch->onset_nanos.store(0);
      watch->frames_since_onset.store(0);
      watch->pressed_frame.store(watch->written_frames.load());
      watch->pressed_nanos.store(nanos_of(base::monotonic_now()), std::memory_order_release);
      return client.push_live_input_event(
          synth::engine_command::Note{0, {synth::NoteCommand::NoteOn{kKey, 0.0f, kVelocity}}});
    };
    // Remembers a press made while the output opened, so that the loop below does not send the
    // first one twice.
    bool pressed_first = false;
    if (!client.start_playback_session(*sound, 1, false)) {
      failure = "the session did not start";
    } else if (options.press_while_opening && !(pressed_first = press())) {
      failure = "the key press was refused";
    } else if (!wait_until([&] { return state().audio_running || stopped(); },
                           std::chrono::milliseconds(15000)) ||
               !state().audio_running) {
      // The wait also ends when the session stops by itself, so an output that fails to open is
      // reported without waiting out the 15 seconds.
      failure = "audio did not run: " + state().status_text;
    } else {
      result.running = state();
      if (options.before_presses) failure = options.before_presses();
    }
    if (!failure) {
      WakeProbe probe;
      using synth::NoteCommand;
      for (std::size_t i = 0; i < options.presses && !failure; ++i) {
        if (!(i == 0 && pressed_first) && !press()) {
          failure = "the key press was refused";
          break;
        }
        // The hold is counted in frames the device took: 1000 ms at 48000 Hz are 48000 frames.
        const auto held_frames = static_cast<std::uint64_t>(
            std::chrono::duration<double>(options.held).count() * result.running.sample_rate);
        // The result is not needed: a press that never sounds is released after the limit, and its
        // onset of 0 keeps it out of the results.
        wait_until([&] { return watch->frames_since_onset.load() >= held_frames; },
                   options.held + std::chrono::milliseconds(5000));
        result.longest_callback_gap =
            std::max(result.longest_callback_gap,
                     std::chrono::microseconds(watch->longest_callback_gap_nanos.load() / 1000));
        // Ends the search for an onset, so that a sound arriving during the rest is not taken for
        // this press.
        const std::uint64_t pressed = watch->pressed_nanos.exchange(0);
        const std::uint64_t onset = watch->onset_nanos.load(std::memory_order_acquire);
        if (onset != 0) {
          // Converted before subtracting, since an onset earlier than the press would wrap around
          // as unsigned. 12000000 ns apart gives 0.012 s.
          result.key_to_sound.push_back(
              (static_cast<double>(onset) - static_cast<double>(pressed)) * 1e-9);
          const std::uint64_t from = watch->pressed_frame.load();
          const std::uint64_t to = watch->onset_frame.load();
          result.key_to_sound_frames.push_back(to >= from ? to - from : 0);
          result.release_after_frames.push_back(watch->frames_since_onset.load());
        }
        if (!client.push_live_input_event(
                synth::engine_command::Note{0, {NoteCommand::NoteOff{kKey}}})) {
          failure = "the key release was refused";
        }
        std::this_thread::sleep_for(options.rest);
      }
      result.worst_wake = probe.worst();
      result.last = state();
    }
    // Reached after a failure too, so that the session is finished before the service goes away.
    client.finish_audio_session(*sound, 1);
    // The state and the status text are awaited in turn, each for up to 10 seconds; if the first
    // does not come, the second is not tried.
    result.stopped_cleanly = wait_until(stopped, std::chrono::milliseconds(10000)) &&
                             wait_until([&] { return state().status_text == "Audio stopped"; },
                                        std::chrono::milliseconds(10000));
    // The thread uses `client` and `result`, so it must have ended before the list is read below
    // and the block is left.
    watching.store(false);
    watcher.join();
    // The text may have changed after the thread's last poll; this adds the final one if it is not
    // there yet.
    const std::string last = state().status_text;
    if (result.statuses.empty() || result.statuses.back() != last) result.statuses.push_back(last);
  }
  if (failure) return tl::unexpected(std::move(*failure));
  return result;
}

std::optional<LoudPart> loud_part(const std::vector<float>& samples, std::uint32_t rate) {
  // Samples in 1 ms, rounded down: 44 at 44100 Hz. At least 1, or the loops below would never
  // advance at rates under 1000.
  const std::size_t step = std::max<std::size_t>(rate / 1000, 1);
  const std::size_t window = 10 * step;
  float loudest = 0.0f;
  for (float sample : samples) loudest = std::max(loudest, std::fabs(sample));
  // Covers an empty recording as well, whose loudest sample stays 0.
  if (loudest < kSoundingLevel) return std::nullopt;
  const auto peak_of = [&](std::size_t begin, std::size_t length) {
    float peak = 0.0f;
    for (std::size_t i = begin; i < std::min(begin + length, samples.size()); ++i) {
      peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
  };
  LoudPart part;
  part.peak = loudest;
  bool found = false;
  for (std::size_t begin = 0; begin < samples.size(); begin += step) {
    // With a loudest sample of 0.5, steps peaking below 0.05 are passed over. Quiet steps between
    // two loud ones still lie inside the part, since only its two ends are moved.
    if (peak_of(begin, step) < loudest * 0.1f) continue;
    if (!found) part.begin = begin;
    found = true;
    part.end = std::min(begin + step, samples.size());
  }
  // Only whole windows are judged: a part of 1680 samples at 48000 Hz has three of 480, and the
  // last 240 samples are left out.
  for (std::size_t begin = part.begin; begin + window <= part.end; begin += window) {
    if (peak_of(begin, window) < kSoundingLevel) ++part.silent_windows;
  }
  return part;
}

}  // namespace veltrane::test
