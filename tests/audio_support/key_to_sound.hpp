// Key presses through the engine service on a real output, timed from the
// press to the first sounding frame as the device will play it: a wrapper
// around any audio host watches each buffer the device is given and, once a
// key was pressed, takes the first frame above the noise floor and the
// buffer's playback instant (the callback's, plus what the device says it
// queues).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "engine/session/session_state.hpp"
#include "platform/audio/audio_device.hpp"

namespace veltrane::test {

// Shared by the wrapper and the presses; written on the device's thread
// without locks or allocation.
struct OnsetWatch {
  // Monotonic nanoseconds of the press; 0: no key is down.
  std::atomic<std::uint64_t> pressed_nanos{0};
  // Monotonic nanoseconds at which the first sounding frame plays; 0: none yet.
  std::atomic<std::uint64_t> onset_nanos{0};
  std::atomic<std::uint64_t> callbacks{0};
  // Frames the device was given from the onset on.
  std::atomic<std::uint64_t> frames_since_onset{0};
  // Frames given to the device so far, at the press, and the frame of the onset.
  std::atomic<std::uint64_t> written_frames{0};
  std::atomic<std::uint64_t> pressed_frame{0};
  std::atomic<std::uint64_t> onset_frame{0};
  // Monotonic nanoseconds of the last callback, and the longest time between
  // two callbacks from the onset on: how long the device's thread waited.
  std::atomic<std::uint64_t> last_callback_nanos{0};
  std::atomic<std::uint64_t> longest_callback_gap_nanos{0};
};

// The devices of `inner`, each stream's buffers watched by `watch`.
std::shared_ptr<audio::AudioHost> watched_host(std::shared_ptr<audio::AudioHost> inner,
                                               std::shared_ptr<OnsetWatch> watch);

struct KeyPressOptions {
  // Presses of key 60, each held `held` of device frames from its first
  // sounding one (so a loaded machine stretches the run, not the note), and
  // followed by `rest`.
  std::size_t presses = 1;
  std::chrono::milliseconds held{1000};
  std::chrono::milliseconds rest{1200};
  // Presses the first key as soon as the session is asked for, while its
  // output opens, as a key that starts audio does.
  bool press_while_opening = false;
  // Runs once the session says audio runs, before the first press (a
  // recorder connecting to the program's ports); its text fails the run.
  std::function<std::optional<std::string>()> before_presses;
};

struct KeyPresses {
  // Every status text the session showed, in order.
  std::vector<std::string> statuses;
  // The state when audio first ran, and just before the session finished.
  engine::PlaybackSessionState running;
  engine::PlaybackSessionState last;
  // Press to first sounding frame, in seconds, per press that sounded, and
  // in frames: from the last frame given to the device before the press to
  // the first sounding one (what the key waited for inside the program).
  std::vector<double> key_to_sound;
  std::vector<std::uint64_t> key_to_sound_frames;
  // Per press that sounded, the frames the device had been given from the
  // first sounding one when the release was sent: past `held`, the waiting
  // thread woke late and the note sounds that much longer.
  std::vector<std::uint64_t> release_after_frames;
  // The longest a 1 ms sleep took while the keys were played: how loaded
  // the machine was.
  std::chrono::microseconds worst_wake{0};
  // The longest time between two of the device's callbacks while the note
  // sounded.
  std::chrono::microseconds longest_callback_gap{0};
  bool stopped_cleanly = false;
};

// Opens a live session of the base patch on `host` (wrapped by the caller
// with `watched_host` around the same `watch`), presses the key as asked,
// finishes the session and waits until it stopped. The text says what did
// not happen.
tl::expected<KeyPresses, std::string> press_keys(const std::shared_ptr<audio::AudioHost>& host,
                                                 const std::shared_ptr<OnsetWatch>& watch,
                                                 const KeyPressOptions& options);

// From the first to the last 1 ms window of a recording whose peak reaches a
// tenth of its loudest.
struct LoudPart {
  std::size_t begin = 0;
  std::size_t end = 0;
  float peak = 0.0f;
  // Windows inside the part whose peak stays below 1/1000 of full scale.
  std::size_t silent_windows = 0;
  double seconds(std::uint32_t rate) const {
    return static_cast<double>(end - begin) / static_cast<double>(rate);
  }
};
std::optional<LoudPart> loud_part(const std::vector<float>& samples, std::uint32_t rate);

}  // namespace veltrane::test
