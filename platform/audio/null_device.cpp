/*
 * Plays audio into nothing. The host builds one device and, if asked, one capture store, and hands
 * that store to the device, which passes it to each stream it builds. A started stream runs its
 * own thread: it waits for the next deadline, has the data callback fill the buffer, then lets the
 * store copy the samples as floats. The store's atomic sample count publishes those samples to
 * readers, and destroying the stream joins the thread.
 */
#include "platform/audio/null_device.hpp"

#include <chrono>
#include <thread>

#include "platform/thread/named_thread.hpp"

namespace veltrane::audio {
namespace {

// Reads a device sample back at full scale, the inverse of the callback's
// conversion up to its rounding.
float sample_value(const DeviceBuffer& buffer, std::size_t index) noexcept {
  const void* data = buffer.data;
  switch (buffer.format) {
    case SampleFormat::I8:
      return static_cast<const std::int8_t*>(data)[index] * 0x1p-7f;
    case SampleFormat::I16:
      return static_cast<const std::int16_t*>(data)[index] * 0x1p-15f;
    case SampleFormat::I32:
      // A 32-bit sample has more digits than a float holds, so the scaling is done in double and
      // rounded on the final cast.
      return static_cast<float>(static_cast<const std::int32_t*>(data)[index] * 0x1p-31);
    case SampleFormat::I64:
      return static_cast<float>(static_cast<double>(static_cast<const std::int64_t*>(data)[index]) *
                                0x1p-63);
    case SampleFormat::U8:
      // Unsigned formats are centred on half their range: 128 gives 128 / 128 - 1 = 0, and 0 gives
      // -1.
      return static_cast<const std::uint8_t*>(data)[index] * 0x1p-7f - 1.0f;
    case SampleFormat::U16:
      return static_cast<const std::uint16_t*>(data)[index] * 0x1p-15f - 1.0f;
    case SampleFormat::U32:
      return static_cast<float>(static_cast<const std::uint32_t*>(data)[index] * 0x1p-31 - 1.0);
    case SampleFormat::U64:
      return static_cast<float>(
          static_cast<double>(static_cast<const std::uint64_t*>(data)[index]) * 0x1p-63 - 1.0);
    case SampleFormat::F32:
      return static_cast<const float*>(data)[index];
    case SampleFormat::F64:
      return static_cast<float>(static_cast<const double*>(data)[index]);
  }
  // Reached only if the format holds a value outside the cases above; it reads as silence.
  return 0.0f;
}

class NullStream : public OutputStream {
 public:
  NullStream(const StreamRequest& request, bool unpaced, std::shared_ptr<NullCapture> capture,
             DataCallback data)
      : request_(request),
        frames_(request.buffer_frames.value_or(kDefaultFrames)),
        unpaced_(unpaced),
        capture_(std::move(capture)),
        data_(std::move(data)),
        storage_((std::size_t{frames_} * std::max<std::uint16_t>(request.channels, 1) *
                      sample_bytes(request.format) +
                  7) /
                 8) {}

  // The thread uses this object's members, so it must be joined before they go. The flag is
  // checked once per pass, so this can block for the rest of a period plus one callback.
  ~NullStream() override {
    running_.store(false, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
  }

  // Plays from the first buffer on, each once the one before has played out.
  StreamTiming timing() const override { return StreamTiming{frames_, frames_, true}; }

  tl::expected<void, AudioLayerError> start() override {
    // A second start succeeds without touching the running thread.
    if (thread_.joinable()) return {};
    if (capture_) capture_->begin(request_.sample_rate);
    // Set before the thread exists; otherwise its loop could see false and end at once.
    running_.store(true, std::memory_order_relaxed);
    try {
      thread_ = thread::start_named_thread(kNullDeviceThreadName, [this] { run(); });
    } catch (const std::system_error& error) {
      // The thread handle stays empty after a failure, so start can be called again.
      running_.store(false, std::memory_order_relaxed);
      return tl::unexpected(AudioLayerError{error.code().message()});
    }
    return {};
  }

 private:
  static constexpr std::uint32_t kDefaultFrames = 512;

  void run() {
    const DeviceBuffer buffer{request_.format, storage_.data(),
                              std::size_t{frames_} * std::max<std::uint16_t>(request_.channels, 1)};
    // 512 frames at 48000 Hz give about 10.67 ms.
    const double period = static_cast<double>(frames_) / std::max(request_.sample_rate, 1u);
    const auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(period));
    auto next = std::chrono::steady_clock::now();
    while (running_.load(std::memory_order_relaxed)) {
      if (!unpaced_) {
        // Deadlines advance by a fixed step from the first one, not from when the callback
        // returned, so a late callback does not shift the later ones; missed buffers follow
        // without a wait until the schedule is met.
        std::this_thread::sleep_until(next);
        next += step;
      }
      const base::HostInstant now = base::monotonic_now();
      // The buffer starts playing once the one before it has played out.
      data_(buffer, CallbackInfo{now, base::add_seconds(now, period)});
      // Runs after the callback has filled the buffer and before the next pass reuses it.
      if (capture_) capture_->keep(buffer);
    }
  }

  StreamRequest request_;
  // Must stay declared above the storage, whose size is computed from it.
  std::uint32_t frames_;
  bool unpaced_;
  std::shared_ptr<NullCapture> capture_;
  DataCallback data_;
  // Held as 64-bit words so the start is aligned for the widest sample format; the byte count is
  // rounded up to whole words, so 9 bytes take 2.
  std::vector<std::uint64_t> storage_;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class NullDevice : public OutputDevice {
 public:
  NullDevice(NullDeviceOptions options, std::shared_ptr<NullCapture> capture)
      : options_(std::move(options)), capture_(std::move(capture)) {}

  tl::expected<std::string, AudioLayerError> name() const override { return options_.name; }

  tl::expected<StreamConfig, AudioLayerError> default_output_config() const override {
    return StreamConfig{options_.channels, options_.sample_rate, options_.format,
                        BufferSizeRange{16, 16384}};
  }

  tl::expected<std::vector<SupportedConfigRange>, AudioLayerError> supported_output_configs()
      const override {
    std::vector<SupportedConfigRange> ranges;
    for (SampleFormat format : kSampleFormats) {
      ranges.push_back({options_.channels, 8000, 384000, format, BufferSizeRange{16, 16384}});
    }
    return ranges;
  }

  // The error callback is dropped: this stream has no failures to report once built.
  tl::expected<std::unique_ptr<OutputStream>, AudioLayerError> build_output_stream(
      const StreamRequest& request, DataCallback data, ErrorCallback) override {
    if (request.channels == 0 || request.sample_rate == 0) {
      return tl::unexpected(AudioLayerError{"the null device needs channels and a rate"});
    }
    // The store splits its samples into frames by the device's channel count, so another count
    // would misplace channels.
    if (capture_ && request.channels != options_.channels) {
      return tl::unexpected(AudioLayerError{"the null device captures its default channels only"});
    }
    return std::make_unique<NullStream>(request, options_.unpaced, capture_, std::move(data));
  }

 private:
  NullDeviceOptions options_;
  std::shared_ptr<NullCapture> capture_;
};

}  // namespace

NullCapture::NullCapture(std::uint64_t capacity_frames, std::uint16_t channels)
    : channels_(std::max<std::uint16_t>(channels, 1)) {
  // Allocated here so that keeping samples never allocates on the stream thread.
  samples_.resize(capacity_frames * channels_);
}

void NullCapture::keep(const DeviceBuffer& buffer) noexcept {
  std::size_t used = used_.load(std::memory_order_relaxed);
  // Clamps to the room left: with space for 2000 samples, buffers of 1024 store 1024, then 976,
  // then none.
  const std::size_t take = std::min(buffer.samples, samples_.size() - used);
  for (std::size_t i = 0; i < take; ++i) samples_[used + i] = sample_value(buffer, i);
  // Release makes the samples written above visible to a reader that loads the count with acquire.
  used_.store(used + take, std::memory_order_release);
}

std::uint64_t NullCapture::frames() const noexcept {
  return used_.load(std::memory_order_acquire) / channels_;
}

CapturedAudio NullCapture::captured() const {
  const std::size_t used = used_.load(std::memory_order_acquire);
  // Drops a trailing partial frame: 5 samples in 2 channels yield 4.
  const std::size_t whole = used - used % channels_;
  return CapturedAudio{std::vector<float>(samples_.begin(), samples_.begin() + whole), channels_,
                       sample_rate_};
}

NullAudioHost::NullAudioHost(NullDeviceOptions options) {
  if (options.capture_frames) {
    // Reads the options before they are moved into the device below.
    capture_ = std::make_shared<NullCapture>(*options.capture_frames, options.channels);
  }
  device_ = std::make_shared<NullDevice>(std::move(options), capture_);
}

std::shared_ptr<OutputDevice> NullAudioHost::default_output_device() { return device_; }

tl::expected<std::vector<std::shared_ptr<OutputDevice>>, AudioLayerError>
NullAudioHost::output_devices() {
  return std::vector<std::shared_ptr<OutputDevice>>{device_};
}

}  // namespace veltrane::audio
