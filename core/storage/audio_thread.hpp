// Marks the audio thread, so that storage handles can refuse to be released
// (which frees memory and takes the budget's lock) where that is forbidden.
#pragma once

namespace veltrane::storage {

// While alive, the constructing thread counts as the audio thread. The device
// callback opens one around each block; scopes nest. Cheap enough for every
// callback: it touches one thread-local counter.
class AudioThreadScope {
 public:
  AudioThreadScope() noexcept;
  ~AudioThreadScope();
  AudioThreadScope(const AudioThreadScope&) = delete;
  AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

// True inside an `AudioThreadScope` on this thread.
bool on_audio_thread() noexcept;

}  // namespace veltrane::storage
