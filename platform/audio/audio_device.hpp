// The audio output layer: devices with names, their default configuration
// and supported ranges, and output streams that call back with interleaved
// buffers in one of ten sample formats. RtAudio and the null device are its
// backends; nothing above this layer knows either exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/base/host_instant.hpp"

namespace veltrane::audio {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

inline constexpr SampleFormat kSampleFormats[] = {
    SampleFormat::I8,  SampleFormat::I16, SampleFormat::I32, SampleFormat::I64, SampleFormat::U8,
    SampleFormat::U16, SampleFormat::U32, SampleFormat::U64, SampleFormat::F32, SampleFormat::F64};

std::size_t sample_bytes(SampleFormat format) noexcept;
const char* sample_format_name(SampleFormat format) noexcept;

struct CallbackInfo {
  // When the callback was entered.
  base::HostInstant callback;
  // When the buffer's first frame is expected to be heard, when the backend knows.
  std::optional<base::HostInstant> playback;
};

// The interleaved device buffer of one callback: `samples` values of `format`.
struct DeviceBuffer {
  SampleFormat format = SampleFormat::F32;
  void* data = nullptr;
  std::size_t samples = 0;
};

struct BufferSizeRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  friend bool operator==(BufferSizeRange, BufferSizeRange) = default;
};

struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  // None when the device does not say.
  std::optional<BufferSizeRange> buffer_size;
};

struct SupportedConfigRange {
  std::uint16_t channels = 0;
  std::uint32_t min_sample_rate = 0;
  std::uint32_t max_sample_rate = 0;
  SampleFormat format = SampleFormat::F32;
  std::optional<BufferSizeRange> buffer_size;
};

struct StreamRequest {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
  // A fixed number of frames per callback, or none for the device's default.
  std::optional<std::uint32_t> buffer_frames;
};

// A library's failure, with its own description.
struct AudioLayerError {
  std::string text;
};

enum class StreamFault : std::uint8_t {
  // The device went away.
  DeviceNotAvailable,
  // Anything else the backend reports about a running stream.
  BackendSpecific,
};

// Both run on the backend's stream thread.
using DataCallback = std::function<void(const DeviceBuffer&, const CallbackInfo&)>;
using ErrorCallback = std::function<void(StreamFault, const std::string& description)>;

// What an opened stream settled on with its device.
struct StreamTiming {
  // Frames per callback the device asked for; 0 when it does not say.
  std::uint32_t buffer_frames = 0;
  // Frames between a buffer's callback and its first frame being heard, as
  // far as the backend can tell (its own report, or what it was asked to
  // keep queued); 0 when it cannot.
  std::uint32_t latency_frames = 0;
  // False for a backend that takes the first buffers before it plays any
  // (a sound server filling its queue): only callbacks coming at the
  // device's pace show that it delivers.
  bool paced_from_start = true;
};

// Dropping a stream stops the device; it is dropped on the thread that owns it.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual tl::expected<void, AudioLayerError> start() = 0;
  // Known once the stream is built.
  virtual StreamTiming timing() const { return {}; }
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual tl::expected<std::string, AudioLayerError> name() const = 0;
  virtual tl::expected<StreamConfig, AudioLayerError> default_output_config() const = 0;
  virtual tl::expected<std::vector<SupportedConfigRange>, AudioLayerError>
  supported_output_configs() const = 0;
  virtual tl::expected<std::unique_ptr<OutputStream>, AudioLayerError> build_output_stream(
      const StreamRequest& request, DataCallback data, ErrorCallback error) = 0;
};

// One output device as a listing shows it: the backend that lists it, its
// name, channels, default rate, the rates it offers, and the buffer it
// settles on for the program's default request (0 frames when it cannot be
// opened to ask).
struct OutputDeviceListing {
  std::string backend;
  std::string name;
  std::uint16_t channels = 0;
  std::uint32_t default_rate = 0;
  std::vector<std::uint32_t> rates;
  bool is_default = false;
  StreamTiming default_buffer;
  // Why the device could not be opened to ask for its buffer.
  std::optional<std::string> open_error;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // None when the system has no default output device.
  virtual std::shared_ptr<OutputDevice> default_output_device() = 0;
  // Devices able to play, in the backend's order.
  virtual tl::expected<std::vector<std::shared_ptr<OutputDevice>>, AudioLayerError>
  output_devices() = 0;
};

// Every output device of every backend this build has, with its defaults;
// the requested buffer is what the program asks a device for by default.
std::vector<OutputDeviceListing> list_output_devices(std::uint32_t requested_buffer_frames);

// RtAudio when it lists an output device; otherwise the null device, so
// machines without sound hardware still run.
std::shared_ptr<AudioHost> default_audio_host();

}  // namespace veltrane::audio
