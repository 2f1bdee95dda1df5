#include "platform/audio/rtaudio_host.hpp"

#include <RtAudio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iostream>
#include <mutex>
#include <streambuf>

#include "platform/audio/backend_messages.hpp"
#include "platform/audio/null_device.hpp"

namespace veltrane::audio {
namespace {

constexpr std::uint32_t kFallbackRate = 48000;
// Buffers a PulseAudio stream keeps queued at the server. Left to the server,
// it queues a quarter of a second and writes none of that down as latency; four
// buffers play smoothly and give a known latency.
constexpr unsigned kPulseQueuedBuffers = 4;

std::optional<RtAudioFormat> rtaudio_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return RTAUDIO_SINT8;
    case SampleFormat::I16:
      return RTAUDIO_SINT16;
    case SampleFormat::I32:
      return RTAUDIO_SINT32;
    case SampleFormat::F32:
      return RTAUDIO_FLOAT32;
    case SampleFormat::F64:
      return RTAUDIO_FLOAT64;
    default:
      return std::nullopt;
  }
}

constexpr SampleFormat kOfferedFormats[] = {SampleFormat::F32, SampleFormat::I32, SampleFormat::I16,
                                            SampleFormat::I8, SampleFormat::F64};

class DiscardingBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// Probing a backend that is absent (no card, no sound server) makes the
// system library (ALSA) and RtAudio's constructor print their findings on
// standard error before warnings can be switched off; the layer reports a
// missing device as a value instead. The system library's messages are
// dropped for good, RtAudio's only while it probes (it writes them to
// std::cerr, which nothing else here uses).
class QuietProbe {
 public:
  QuietProbe() : lock_(mutex()) {
    silence_system_audio_messages();
    saved_ = std::cerr.rdbuf(&discard());
  }
  ~QuietProbe() { std::cerr.rdbuf(saved_); }
  QuietProbe(const QuietProbe&) = delete;
  QuietProbe& operator=(const QuietProbe&) = delete;

 private:
  static std::recursive_mutex& mutex() {
    static std::recursive_mutex lock;
    return lock;
  }
  static DiscardingBuffer& discard() {
    static DiscardingBuffer buffer;
    return buffer;
  }
  std::lock_guard<std::recursive_mutex> lock_;
  std::streambuf* saved_ = nullptr;
};

std::unique_ptr<RtAudio> make_rtaudio(RtAudio::Api api = RtAudio::UNSPECIFIED) {
  QuietProbe quiet;
  auto rtaudio = std::make_unique<RtAudio>(api);
  rtaudio->showWarnings(false);
  return rtaudio;
}

// RtAudio's error callback carries no user pointer, so each stream claims a
// slot here and passes that slot's own function. A slot holds the stream
// that receives its errors; the table is small because a process plays
// through one or two streams at a time.
class RtAudioStream;
constexpr std::size_t kErrorSlots = 8;
std::mutex g_slots_lock;
std::array<std::atomic<RtAudioStream*>, kErrorSlots> g_slots{};

void route_error(std::size_t slot, RtAudioError::Type type, const std::string& text);

template <std::size_t Slot>
void error_trampoline(RtAudioError::Type type, const std::string& text) {
  route_error(Slot, type, text);
}

template <std::size_t... Slots>
constexpr std::array<RtAudioErrorCallback, kErrorSlots> make_trampolines(
    std::index_sequence<Slots...>) {
  return {&error_trampoline<Slots>...};
}
constexpr auto kTrampolines = make_trampolines(std::make_index_sequence<kErrorSlots>{});

class RtAudioStream : public OutputStream {
 public:
  RtAudioStream(const StreamRequest& request, DataCallback data, ErrorCallback error)
      : request_(request), data_(std::move(data)), error_(std::move(error)) {}

  ~RtAudioStream() override {
    if (rtaudio_) {
      operating_.store(true);
      try {
        if (rtaudio_->isStreamRunning()) rtaudio_->stopStream();
        if (rtaudio_->isStreamOpen()) rtaudio_->closeStream();
      } catch (const RtAudioError&) {
        // Dropping cannot fail; the device is gone either way.
      }
      rtaudio_.reset();
    }
    release_slot();
  }

  // `api` is the one the device was listed by: device numbers mean nothing
  // to another API.
  tl::expected<void, AudioLayerError> open(RtAudio::Api api, unsigned device_id,
                                           RtAudioFormat format) {
    {
      std::lock_guard lock(g_slots_lock);
      for (std::size_t i = 0; i < kErrorSlots; ++i) {
        if (g_slots[i].load() == nullptr) {
          g_slots[i].store(this);
          slot_ = i;
          break;
        }
      }
    }
    if (slot_ == kNoSlot) return tl::unexpected(AudioLayerError{"too many open RtAudio streams"});
    return operate([&] {
      QuietProbe quiet;
      rtaudio_ = make_rtaudio(api);
      RtAudio::StreamParameters parameters;
      parameters.deviceId = device_id;
      parameters.nChannels = request_.channels;
      RtAudio::StreamOptions options;
      options.streamName = "Veltrane";
      if (api == RtAudio::LINUX_PULSE) options.numberOfBuffers = kPulseQueuedBuffers;
      unsigned frames = request_.buffer_frames.value_or(0);
      rtaudio_->openStream(&parameters, nullptr, format, request_.sample_rate, &frames,
                           &RtAudioStream::on_data, this, &options, kTrampolines[slot_]);
      frames_ = frames;
      long latency = rtaudio_->getStreamLatency();
      // The PulseAudio backend reports none. The server asks for a buffer
      // once one has left its queue, so a buffer waits behind the rest.
      if (latency <= 0 && api == RtAudio::LINUX_PULSE) {
        latency = static_cast<long>(frames) * (kPulseQueuedBuffers - 1);
        steady_playback_ = true;
      }
      if (latency > 0) {
        latency_frames_ = static_cast<std::uint32_t>(std::min<long>(latency, 1L << 30));
        latency_seconds_ = static_cast<double>(latency) / request_.sample_rate;
      }
      // ALSA and JACK play each buffer as they ask for it; PulseAudio first
      // fills its queue at the server, which may then wait a while before it
      // plays, so only the callbacks' pace shows when it does.
      paced_from_start_ = api != RtAudio::LINUX_PULSE;
    });
  }

  StreamTiming timing() const override {
    return StreamTiming{frames_, latency_frames_, paced_from_start_};
  }

  tl::expected<void, AudioLayerError> start() override {
    return operate([&] { rtaudio_->startStream(); });
  }

  void on_error(RtAudioError::Type type, const std::string& text) {
    if (type == RtAudioError::WARNING || type == RtAudioError::DEBUG_WARNING) return;
    // While the owner is opening or starting, an error belongs to that call.
    if (operating_.load()) {
      if (operation_error_.empty()) operation_error_ = text.empty() ? "RtAudio error" : text;
      return;
    }
    if (!error_) return;
    error_(type == RtAudioError::INVALID_DEVICE || type == RtAudioError::NO_DEVICES_FOUND
               ? StreamFault::DeviceNotAvailable
               : StreamFault::BackendSpecific,
           text);
  }

 private:
  static constexpr std::size_t kNoSlot = kErrorSlots;

  static int on_data(void* output, void*, unsigned frames, double, RtAudioStreamStatus,
                     void* user) {
    auto& self = *static_cast<RtAudioStream*>(user);
    const base::HostInstant now = base::monotonic_now();
    std::optional<base::HostInstant> playback;
    if (self.steady_playback_) {
      playback = self.steady_playback(now, frames);
    } else if (self.latency_seconds_ > 0.0) {
      playback = base::add_seconds(now, self.latency_seconds_);
    }
    self.data_(
        DeviceBuffer{self.request_.format, output, std::size_t{frames} * self.request_.channels},
        CallbackInfo{now, playback});
    return 0;
  }

  // A server that plays its queue at the stream's rate hears frame f at
  // origin + f / rate + latency, whenever the callback that wrote it ran: a
  // callback that came late says nothing about when its frames play. The
  // origin is the earliest any callback allows, so late callbacks do not
  // move it; one more than a buffer later than that means the server stopped
  // playing for a while (it starts late, or ran dry), and the origin follows.
  base::HostInstant steady_playback(base::HostInstant now, unsigned frames) {
    const double rate = std::max(request_.sample_rate, 1u);
    const double now_seconds =
        static_cast<double>(now.seconds) + static_cast<double>(now.nanoseconds) * 1e-9;
    const double origin = now_seconds - static_cast<double>(written_frames_) / rate;
    if (!origin_known_ || origin > origin_seconds_ + static_cast<double>(frames) / rate) {
      origin_seconds_ = origin;
      origin_known_ = true;
    } else {
      origin_seconds_ = std::min(origin_seconds_, origin);
    }
    const double ahead = origin_seconds_ + static_cast<double>(written_frames_) / rate +
                         latency_seconds_ - now_seconds;
    written_frames_ += frames;
    return base::add_seconds(now, std::max(ahead, 0.0)).value_or(now);
  }

  // Runs an RtAudio call with its failures turned into the layer's error,
  // whether RtAudio throws them or hands them to the error callback.
  template <class Call>
  tl::expected<void, AudioLayerError> operate(Call&& call) {
    operation_error_.clear();
    operating_.store(true);
    std::string failure;
    try {
      call();
    } catch (const RtAudioError& error) {
      failure = error.getMessage();
    } catch (const std::exception& error) {
      failure = error.what();
    }
    operating_.store(false);
    if (failure.empty()) failure = operation_error_;
    if (!failure.empty()) return tl::unexpected(AudioLayerError{failure});
    return {};
  }

  void release_slot() {
    if (slot_ == kNoSlot) return;
    std::lock_guard lock(g_slots_lock);
    g_slots[slot_].store(nullptr);
    slot_ = kNoSlot;
  }

  StreamRequest request_;
  DataCallback data_;
  ErrorCallback error_;
  std::unique_ptr<RtAudio> rtaudio_;
  std::size_t slot_ = kNoSlot;
  unsigned frames_ = 0;
  std::uint32_t latency_frames_ = 0;
  bool paced_from_start_ = false;
  double latency_seconds_ = 0.0;
  // The stream-thread state of `steady_playback`.
  bool steady_playback_ = false;
  bool origin_known_ = false;
  double origin_seconds_ = 0.0;
  std::uint64_t written_frames_ = 0;
  std::atomic<bool> operating_{false};
  std::string operation_error_;
};

void route_error(std::size_t slot, RtAudioError::Type type, const std::string& text) {
  if (RtAudioStream* stream = g_slots[slot].load()) stream->on_error(type, text);
}

class RtAudioDevice : public OutputDevice {
 public:
  RtAudioDevice(RtAudio::Api api, unsigned id, RtAudio::DeviceInfo info)
      : api_(api), id_(id), info_(std::move(info)) {}

  tl::expected<std::string, AudioLayerError> name() const override {
    if (!info_.probed) return tl::unexpected(AudioLayerError{"the device was not probed"});
    return info_.name;
  }

  tl::expected<StreamConfig, AudioLayerError> default_output_config() const override {
    if (info_.outputChannels == 0) {
      return tl::unexpected(AudioLayerError{"the device has no output channels"});
    }
    return StreamConfig{channels(), preferred_rate(), SampleFormat::F32, std::nullopt};
  }

  tl::expected<std::vector<SupportedConfigRange>, AudioLayerError> supported_output_configs()
      const override {
    std::vector<SupportedConfigRange> ranges;
    // RtAudio converts between its formats itself, so each is offered at
    // every rate the device lists.
    for (SampleFormat format : kOfferedFormats) {
      for (unsigned rate : info_.sampleRates) {
        ranges.push_back({channels(), rate, rate, format, std::nullopt});
      }
    }
    return ranges;
  }

  tl::expected<std::unique_ptr<OutputStream>, AudioLayerError> build_output_stream(
      const StreamRequest& request, DataCallback data, ErrorCallback error) override {
    const auto format = rtaudio_format(request.format);
    if (!format) {
      return tl::unexpected(
          AudioLayerError{std::string("RtAudio does not offer the sample format ") +
                          sample_format_name(request.format)});
    }
    auto stream = std::make_unique<RtAudioStream>(request, std::move(data), std::move(error));
    if (auto opened = stream->open(api_, id_, *format); !opened)
      return tl::unexpected(opened.error());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }

 private:
  std::uint16_t channels() const {
    return static_cast<std::uint16_t>(std::min(info_.outputChannels, 2u));
  }
  std::uint32_t preferred_rate() const {
    if (info_.preferredSampleRate != 0) return info_.preferredSampleRate;
    if (!info_.sampleRates.empty()) return info_.sampleRates.front();
    return kFallbackRate;
  }

  RtAudio::Api api_;
  unsigned id_;
  RtAudio::DeviceInfo info_;
};

class RtAudioHost : public AudioHost {
 public:
  explicit RtAudioHost(RtAudio::Api api = RtAudio::UNSPECIFIED) : api_(api) {}

  std::shared_ptr<OutputDevice> default_output_device() override {
    QuietProbe quiet;
    try {
      auto rtaudio = make_rtaudio(api_);
      if (rtaudio->getDeviceCount() == 0) return nullptr;
      const unsigned id = rtaudio->getDefaultOutputDevice();
      RtAudio::DeviceInfo info = rtaudio->getDeviceInfo(id);
      if (info.outputChannels == 0) return nullptr;
      return std::make_shared<RtAudioDevice>(rtaudio->getCurrentApi(), id, std::move(info));
    } catch (const RtAudioError&) {
      return nullptr;
    }
  }

  tl::expected<std::vector<std::shared_ptr<OutputDevice>>, AudioLayerError> output_devices()
      override {
    QuietProbe quiet;
    try {
      auto rtaudio = make_rtaudio(api_);
      std::vector<std::shared_ptr<OutputDevice>> devices;
      const unsigned count = rtaudio->getDeviceCount();
      for (unsigned id = 0; id < count; ++id) {
        RtAudio::DeviceInfo info;
        try {
          info = rtaudio->getDeviceInfo(id);
        } catch (const RtAudioError&) {
          // A device that cannot be probed is left out, like one without a name.
          continue;
        }
        if (info.outputChannels > 0) {
          devices.push_back(
              std::make_shared<RtAudioDevice>(rtaudio->getCurrentApi(), id, std::move(info)));
        }
      }
      return devices;
    } catch (const RtAudioError& error) {
      return tl::unexpected(AudioLayerError{error.getMessage()});
    }
  }

 private:
  RtAudio::Api api_;
};

// The buffer and latency a device settles on for a request of `frames`, asked
// by opening a stream that never starts.
tl::expected<StreamTiming, AudioLayerError> probe_default_buffer(RtAudioDevice& device,
                                                                 std::uint32_t frames) {
  auto config = device.default_output_config();
  if (!config) return tl::unexpected(config.error());
  StreamRequest request{config->channels, config->sample_rate, SampleFormat::F32, frames};
  auto stream = device.build_output_stream(
      request, [](const DeviceBuffer&, const CallbackInfo&) {},
      [](StreamFault, const std::string&) {});
  if (!stream) return tl::unexpected(stream.error());
  return (*stream)->timing();
}

}  // namespace

std::shared_ptr<AudioHost> rtaudio_host() { return std::make_shared<RtAudioHost>(); }

std::shared_ptr<AudioHost> rtaudio_host(const std::string& backend) {
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    if (RtAudio::getApiName(api) == backend) return std::make_shared<RtAudioHost>(api);
  }
  return nullptr;
}

std::vector<OutputDeviceListing> list_output_devices(std::uint32_t requested_buffer_frames) {
  std::vector<OutputDeviceListing> listings;
  std::vector<RtAudio::Api> apis;
  RtAudio::getCompiledApi(apis);
  for (RtAudio::Api api : apis) {
    QuietProbe quiet;
    std::vector<std::pair<unsigned, RtAudio::DeviceInfo>> found;
    unsigned default_id = 0;
    try {
      auto rtaudio = make_rtaudio(api);
      const unsigned count = rtaudio->getDeviceCount();
      if (count == 0) continue;
      default_id = rtaudio->getDefaultOutputDevice();
      for (unsigned id = 0; id < count; ++id) {
        try {
          RtAudio::DeviceInfo info = rtaudio->getDeviceInfo(id);
          if (info.probed && info.outputChannels > 0) found.emplace_back(id, std::move(info));
        } catch (const RtAudioError&) {
          // Left out, as the device list leaves it out.
        }
      }
    } catch (const RtAudioError&) {
      continue;
    }
    for (auto& [id, info] : found) {
      OutputDeviceListing listing;
      listing.backend = RtAudio::getApiName(api);
      listing.name = info.name;
      listing.channels = static_cast<std::uint16_t>(std::min(info.outputChannels, 0xFFFFu));
      listing.rates.assign(info.sampleRates.begin(), info.sampleRates.end());
      listing.is_default = id == default_id;
      RtAudioDevice device(api, id, info);
      if (auto config = device.default_output_config()) listing.default_rate = config->sample_rate;
      if (auto timing = probe_default_buffer(device, requested_buffer_frames)) {
        listing.default_buffer = *timing;
      } else {
        listing.open_error = timing.error().text;
      }
      listings.push_back(std::move(listing));
    }
  }
  return listings;
}

std::shared_ptr<AudioHost> default_audio_host() {
  if (auto host = rtaudio_host()) {
    auto devices = host->output_devices();
    if (devices && !devices->empty()) return host;
  }
  return std::make_shared<NullAudioHost>();
}

}  // namespace veltrane::audio
