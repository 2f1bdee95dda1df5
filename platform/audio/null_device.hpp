// The null output device: a named thread that asks for a buffer every
// buffer ÷ rate seconds on the monotonic clock and, when asked, keeps what it
// was given. It stands in for sound hardware on headless machines and in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/audio_device.hpp"

namespace veltrane::audio {

inline constexpr const char* kNullDeviceName = "null output";
inline constexpr const char* kNullDeviceThreadName = "vt-null-output";

// Whole frames as the device was given them, interleaved, channel 0 first.
struct CapturedAudio {
  std::vector<float> samples;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 0;
};

// What the null device was given, as binary32 (integer formats read back at
// their full scale). The storage is reserved before any stream starts; frames
// beyond it are not kept. Read it only after the stream has been dropped; the
// caller decides what to do with the frames (the engine output writes WAV).
class NullCapture {
 public:
  explicit NullCapture(std::uint64_t capacity_frames, std::uint16_t channels);

  CapturedAudio captured() const;
  std::uint64_t frames() const noexcept;

  // Stream side.
  void begin(std::uint32_t sample_rate) noexcept { sample_rate_ = sample_rate; }
  void keep(const DeviceBuffer& buffer) noexcept;

 private:
  std::uint16_t channels_;
  std::uint32_t sample_rate_ = 0;
  std::vector<float> samples_;
  std::atomic<std::size_t> used_{0};
};

struct NullDeviceOptions {
  std::string name = kNullDeviceName;
  // The default configuration; every format and any rate is also supported.
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
  // Calls back as fast as it can instead of in real time (tests only).
  bool unpaced = false;
  // Frames to keep; none keeps nothing.
  std::optional<std::uint64_t> capture_frames;
};

// A host whose only device is the null device. `capture()` is null unless
// the options asked for one.
class NullAudioHost : public AudioHost {
 public:
  explicit NullAudioHost(NullDeviceOptions options = {});
  std::shared_ptr<OutputDevice> default_output_device() override;
  tl::expected<std::vector<std::shared_ptr<OutputDevice>>, AudioLayerError> output_devices()
      override;
  std::shared_ptr<const NullCapture> capture() const { return capture_; }

 private:
  std::shared_ptr<NullCapture> capture_;
  std::shared_ptr<OutputDevice> device_;
};

}  // namespace veltrane::audio
