/*
 * Opens the audio output on a worker thread while the starting thread waits on a channel for the
 * outcome. The worker picks the device and its format, has the render source prepared, builds and
 * starts the stream, then reports Ready or Failed. On success it keeps the stream on its own stack
 * and blocks until the handle sends a stop. The handle must send that stop before it joins,
 * because the join ends only when the worker has let the stream go.
 */
#include "engine/output/output_worker.hpp"

#include <algorithm>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "engine/output/startup_channel.hpp"
#include "platform/thread/named_thread.hpp"

namespace veltrane::engine::output {
namespace {

struct Failed {
  AudioOutputError error;
};
struct Ready {
  OutputStreamInfo info;
};
// These two messages bracket the prepare call; the starter stops counting its budget between them.
struct PreparationStarted {};
struct PreparationFinished {};
using OutputStartMessage = std::variant<Failed, Ready, PreparationStarted, PreparationFinished>;
using Readiness = Rendezvous<OutputStartMessage>;

struct OpenedStream {
  std::unique_ptr<audio::OutputStream> stream;
  OutputStreamInfo info;
};

// Each call makes a new callback over the same handover, so a second attempt can still play the
// prepared output if the first attempt's callback never ran.
tl::expected<std::unique_ptr<audio::OutputStream>, AudioDeviceError> build_stream(
    audio::OutputDevice& device, const audio::StreamRequest& request,
    const std::shared_ptr<OutputHandover>& handover, std::uint32_t stream_sample_rate,
    const std::shared_ptr<OutputStreamStatus>& status) {
  // The callback can hold a move-only render state, so the closure keeps it by shared pointer;
  // copies of the closure then share one callback.
  auto callback = std::make_shared<OutputCallback>(handover, stream_sample_rate, status);
  auto built = device.build_output_stream(
      request,
      [callback](const audio::DeviceBuffer& buffer, const audio::CallbackInfo& info) {
        (*callback)(buffer, info);
      },
      [status](audio::StreamFault fault, const std::string&) {
        // Relaxed order is enough because the byte stands alone and announces no other data. A
        // later fault overwrites an earlier one.
        status->status.store(fault == audio::StreamFault::DeviceNotAvailable ? kStatusDeviceGone
                                                                             : kStatusBackendError,
                             std::memory_order_relaxed);
      });
  if (!built) return tl::unexpected(stream_error(built.error().text));
  return std::move(*built);
}

// Polls about once a millisecond. Only the deadline gives false; a stream that has already
// reported a fault gives true, so start-up succeeds and the fault shows up through
// output_failure_text.
bool wait_for_delivery(const OutputStreamStatus& status) {
  const auto until = std::chrono::steady_clock::now() + kDeliveryWait;
  while (!status.delivering.load(std::memory_order_acquire)) {
    // A stream that failed will not deliver; its status tells the session.
    if (status.status.load(std::memory_order_relaxed) != 0) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The order matters: rate, channels and buffer size are settled first because prepare builds for
// them, and the stream comes last because its callback needs the prepared output.
tl::expected<OpenedStream, AudioOutputError> open_output_stream(
    audio::AudioHost& host, const OutputStreamRequest& request, const PrepareOutput& prepare,
    const std::shared_ptr<OutputStreamStatus>& status, Readiness::Sender& readiness) {
  auto device = find_output_device(host, request.device_name);
  if (!device) return tl::unexpected(device.error());
  std::string display_name;
  if (auto name = (*device)->name()) {
    display_name = std::move(*name);
  } else {
    // A device that cannot tell its name is still usable, so the requested name, or "default",
    // stands in for it.
    display_name = request.device_name.value_or("default");
  }
  auto config = choose_output_config(**device, request.sample_rate);
  if (!config) return tl::unexpected(config.error());
  const std::uint32_t frames = negotiate_buffer_frames(request.buffer_frames, config->buffer_size);
  const std::uint16_t channels = std::max<std::uint16_t>(config->channels, 1);
  // The rate here is the negotiated one and may differ from the request, so prepare has to go by
  // this value.
  OutputStreamInfo info{display_name, config->sample_rate, frames, channels};

  const AudioOutputError unawaited = stream_error("output startup is no longer being awaited");
  // A failed send means the starter has given up, so the worker leaves before it spends time on
  // preparation.
  if (!readiness.send(PreparationStarted{})) return tl::unexpected(unawaited);
  auto prepared = prepare(info);
  if (!prepared) return tl::unexpected(prepared.error());
  if (!readiness.send(PreparationFinished{})) return tl::unexpected(unawaited);

  // The prepared output is moved only once; both stream attempts below share this handover.
  auto handover = make_output_handover(std::move(*prepared), frames, config->channels,
                                       config->sample_rate, request.raise_priority);
  audio::StreamRequest stream_request{config->channels, config->sample_rate, config->format,
                                      frames};
  auto stream = build_stream(**device, stream_request, handover, config->sample_rate, status);
  if (!stream) {
    // Copied now because the second attempt overwrites `stream`, and the final text quotes both
    // failures.
    const AudioDeviceError fixed = stream.error();
    // Without a fixed size the backend chooses its own buffer, while the handover keeps the
    // negotiated frames.
    stream_request.buffer_frames.reset();
    stream = build_stream(**device, stream_request, handover, config->sample_rate, status);
    if (!stream) {
      return tl::unexpected(
          stream_error("output stream failed with fixed buffer (" + fmt_audio_device_error(fixed) +
                       "); default buffer also failed: " + fmt_audio_device_error(stream.error())));
    }
  }
  if (auto started = (*stream)->start(); !started) {
    stream->reset();
    return tl::unexpected(
        stream_error("could not start the output stream: " + started.error().text));
  }
  const audio::StreamTiming timing = (*stream)->timing();
  // A backend reporting 0 does not know its size, so the negotiated one stands. If 512 was
  // negotiated and the device reports 1024, buffer_frames stays 512 and device_buffer_frames
  // becomes 1024.
  info.device_buffer_frames = timing.buffer_frames != 0 ? timing.buffer_frames : frames;
  info.device_latency_frames = timing.latency_frames;
  // A stream runs once its device plays: a key pressed from then on is heard
  // from its first frame. A backend that fills a queue before it plays shows
  // that only by calling back at its playing pace.
  if (!timing.paced_from_start && !wait_for_delivery(*status)) {
    stream->reset();
    return tl::unexpected(stream_error(
        "the output stream started but its device took no audio at its playing pace within " +
        std::to_string(kDeliveryWait.count()) + " ms"));
  }
  return OpenedStream{std::move(*stream), std::move(info)};
}

// `opened` lives in this function, so the stream is both opened and destroyed on the worker
// thread.
void output_worker_main(const std::shared_ptr<audio::AudioHost>& host,
                        const OutputStreamRequest& request, const PrepareOutput& prepare,
                        Readiness::Sender& readiness, StopSignal& stop,
                        const std::shared_ptr<OutputStreamStatus>& status) {
  std::optional<tl::expected<OpenedStream, AudioOutputError>> opened;
  try {
    opened.emplace(open_output_stream(*host, request, prepare, status, readiness));
  } catch (const std::bad_alloc&) {
    // Memory ran out while opening: the worker ends without a final
    // message, which the starter reports as a worker that exited early.
    return;
  }
  if (!*opened) {
    readiness.send(Failed{std::move(opened->error())});
    return;
  }
  // A starter that gave up is not waiting: the stream is dropped at once.
  if (!readiness.send(Ready{(*opened)->info})) return;
  // Returning from this wait destroys the stream, so output lasts exactly as long as the wait.
  stop.wait();
}

}  // namespace

// The thread must be joined before this is destroyed, since destroying a joinable std::thread ends
// the program.
struct OutputHandle::Worker {
  std::shared_ptr<StopSignal> stop;
  std::thread thread;
};

OutputHandle::OutputHandle(std::unique_ptr<Worker> worker,
                           std::shared_ptr<OutputStreamStatus> status,
                           std::unique_ptr<OutputStreamInfo> info)
    : worker_(std::move(worker)), status_(std::move(status)), info_(std::move(info)) {}
OutputHandle::OutputHandle(OutputHandle&&) noexcept = default;
// Stops its own output before taking over the other's; replacing a worker whose thread is still
// joinable would terminate the program.
OutputHandle& OutputHandle::operator=(OutputHandle&& other) noexcept {
  if (this != &other) {
    stop();
    worker_ = std::move(other.worker_);
    status_ = std::move(other.status_);
    info_ = std::move(other.info_);
  }
  return *this;
}
OutputHandle::~OutputHandle() { stop(); }

// Blocks until the worker has dropped its stream. A second call, or one on a moved-from handle,
// finds no worker and does nothing.
void OutputHandle::stop() {
  if (!worker_) return;
  worker_->stop->send();
  if (worker_->thread.joinable()) worker_->thread.join();
  worker_.reset();
}

// The handle comes by value, so the caller gives it up; its destructor calls stop again and finds
// nothing left to do.
void stop_output(OutputHandle handle) { handle.stop(); }

std::optional<std::string> output_failure_text(const OutputHandle& handle) {
  return output_status_text(handle.status()->status.load(std::memory_order_relaxed));
}

// The budget covers only time outside preparation. With 5000 ms, a device search of 300 ms leaves
// 4700 ms for building and starting the stream, even if preparation took 20 s in between.
tl::expected<OutputHandle, AudioOutputError> spawn_output_worker(
    std::shared_ptr<audio::AudioHost> host, OutputStreamRequest request, PrepareOutput prepare,
    OutputStartOptions options) {
  auto [sender, receiver] = Readiness::make();
  auto stop = std::make_shared<StopSignal>();
  auto status = std::make_shared<OutputStreamStatus>();
  std::thread thread;
  try {
    // The sender moves into the thread's closure and the starter keeps none, so a worker that ends
    // without a final message is noticed by the receive below.
    thread = thread::start_named_thread(
        kOutputWorkerThreadName,
        [host = std::move(host), request = std::move(request), prepare = std::move(prepare),
         sender = std::move(sender), stop,
         status]() mutable { output_worker_main(host, request, prepare, sender, *stop, status); });
  } catch (const std::system_error& error) {
    return tl::unexpected(stream_error("could not spawn output worker: " + error.code().message()));
  }

  using Clock = std::chrono::steady_clock;
  Clock::duration remaining = options.budget;
  bool preparing = false;
  for (;;) {
    const Clock::time_point began = Clock::now();
    // No timeout is passed during preparation, so the starter then waits as long as prepare takes.
    auto [message, failure] =
        receiver.receive(preparing ? std::nullopt : std::optional<Clock::duration>(remaining));
    // Capped at what is left: with 40 ms remaining and a wait of 45 ms the budget becomes 0, not
    // negative.
    if (!preparing) remaining -= std::min(remaining, Clock::now() - began);
    if (!message) {
      if (failure == ReceiveFailure::Timeout) {
        // The worker keeps only shared references; its next send fails once
        // the receiver is gone, and it drops whatever it opened.
        thread.detach();
        // Joining here could block on a slow device call, hence the detach; the stop releases a
        // worker that still reaches its final wait.
        stop->send();
        return tl::unexpected(AudioDeviceError{StartTimeout{static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(options.budget).count())}});
      }
      thread.join();
      return tl::unexpected(stream_error("output worker exited before the stream became ready"));
    }
    if (std::holds_alternative<PreparationStarted>(*message)) {
      preparing = true;
    } else if (std::holds_alternative<PreparationFinished>(*message)) {
      preparing = false;
    } else if (auto* ready = std::get_if<Ready>(&*message)) {
      // From here the handle owns the thread, and releasing the handle stops and joins it.
      auto worker =
          std::make_unique<OutputHandle::Worker>(OutputHandle::Worker{stop, std::move(thread)});
      return OutputHandle(std::move(worker), std::move(status),
                          std::make_unique<OutputStreamInfo>(std::move(ready->info)));
    } else {
      // Failed is the worker's last message and it returns right after, so this join is short.
      thread.join();
      return tl::unexpected(std::move(std::get<Failed>(*message).error));
    }
  }
}

tl::expected<OutputHandle, AudioOutputError> start_output(std::shared_ptr<audio::AudioHost> host,
                                                          OutputStreamRequest request,
                                                          PrepareOutput prepare,
                                                          OutputStartOptions options) {
  return spawn_output_worker(std::move(host), std::move(request), std::move(prepare), options);
}

// The first device whose name matches exactly wins. Otherwise the error lists the first eight
// readable names, so eleven such devices show eight.
tl::expected<std::shared_ptr<audio::OutputDevice>, AudioDeviceError> find_output_device(
    audio::AudioHost& host, const std::optional<std::string>& name) {
  if (!name) {
    auto device = host.default_output_device();
    if (!device) return tl::unexpected(device_error("no default output device available"));
    return device;
  }
  auto devices = host.output_devices();
  if (!devices) {
    return tl::unexpected(
        device_error("could not enumerate output devices: " + devices.error().text));
  }
  std::string others;
  std::size_t listed = 0;
  for (auto& device : *devices) {
    auto device_name = device->name();
    // A device with an unreadable name can be neither matched nor listed, but it does not end the
    // search.
    if (!device_name) continue;
    if (*device_name == *name) return device;
    if (listed < kListedDeviceNames) {
      if (listed > 0) others += ", ";
      others += *device_name;
      ++listed;
    }
  }
  std::string text = "output device not found: " + *name;
  if (listed > 0) text += "; available output devices: " + others;
  return tl::unexpected(device_error(std::move(text)));
}

// A rate the device does not offer is no error: the default config comes back with its own rate.
// For 44100 on a stereo 48000 default, a stereo range covering 44100 beats an earlier mono one of
// the same format.
tl::expected<audio::StreamConfig, AudioDeviceError> choose_output_config(
    const audio::OutputDevice& device, std::optional<std::uint32_t> sample_rate) {
  auto fallback = device.default_output_config();
  if (!fallback) {
    return tl::unexpected(
        device_error("could not read the default output format: " + fallback.error().text));
  }
  if (!sample_rate || *sample_rate == fallback->sample_rate) return *fallback;
  auto ranges = device.supported_output_configs();
  if (!ranges) return *fallback;
  const audio::SupportedConfigRange* chosen = nullptr;
  for (const auto& range : *ranges) {
    if (*sample_rate < range.min_sample_rate || *sample_rate > range.max_sample_rate) continue;
    if (range.channels == fallback->channels && range.format == fallback->format) {
      chosen = &range;
      break;
    }
    // Keeps the first range that covers the rate, in case no later one also matches the default's
    // channels and format.
    if (chosen == nullptr) chosen = &range;
  }
  if (chosen == nullptr) return *fallback;
  return audio::StreamConfig{chosen->channels, *sample_rate, chosen->format, chosen->buffer_size};
}

// Without a device range, 0 gives 512, 8 gives 16 and 20000 gives 16384. The device's range is
// applied last and wins: 512 against 1024 to 4096 gives 1024.
std::uint32_t negotiate_buffer_frames(std::uint32_t requested,
                                      const std::optional<audio::BufferSizeRange>& range) {
  std::uint32_t frames = requested == 0 ? kDefaultBufferFrames
                                        : std::clamp(requested, kMinBufferFrames, kMaxBufferFrames);
  // A range of 0 to 0 carries no limits and is ignored.
  if (range && (range->min != 0 || range->max != 0)) {
    // Sorting the ends keeps std::clamp valid if the device reports them swapped, and the floor of
    // 1 rules out an empty buffer: 0 to 256 becomes 1 to 256.
    const std::uint32_t low = std::max(1u, std::min(range->min, range->max));
    const std::uint32_t high = std::max(range->min, range->max);
    frames = std::clamp(frames, low, high);
  }
  return frames;
}

}  // namespace veltrane::engine::output
