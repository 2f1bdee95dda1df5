// The output worker: a thread of its own that chooses the device,
// negotiates rate, channels and buffer size, has the prepared output built
// for the negotiated rate, builds and starts the device stream and owns it
// until output stops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tl/expected.hpp>

#include "engine/output/output_callback.hpp"
#include "engine/output/output_error.hpp"
#include "platform/audio/audio_device.hpp"

namespace veltrane::engine::output {

inline constexpr const char* kOutputWorkerThreadName = "dader-ivar output worker";
inline constexpr std::uint32_t kDefaultBufferFrames = 512;
inline constexpr std::uint32_t kMinBufferFrames = 16;
inline constexpr std::uint32_t kMaxBufferFrames = 16384;
inline constexpr std::size_t kListedDeviceNames = 8;
inline constexpr std::chrono::milliseconds kStartBudget{5000};
// How long a started stream that fills a queue before it plays may take to
// begin playing; the starter's budget ends the wait first.
inline constexpr std::chrono::milliseconds kDeliveryWait{5000};

struct OutputStreamRequest {
  // None: the system's default output device.
  std::optional<std::string> device_name;
  // None: the device's default rate.
  std::optional<std::uint32_t> sample_rate;
  // 0: no preference.
  std::uint32_t buffer_frames = 0;
  // The first callback raises its thread's priority.
  bool raise_priority = false;
};

struct OutputStreamInfo {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint32_t buffer_frames = 0;
  std::uint16_t channels = 1;
  // What the started stream settled on: the frames of each device callback
  // (the negotiated frames when the device does not say) and the frames
  // between a callback and its sound (0 when the backend cannot tell).
  std::uint32_t device_buffer_frames = 0;
  std::uint32_t device_latency_frames = 0;
};

// Builds the render source for the negotiated stream, on the worker thread.
using PrepareOutput =
    std::function<tl::expected<PreparedOutput, AudioOutputError>(const OutputStreamInfo&)>;

struct OutputStartOptions {
  // How long start-up may take outside preparation.
  std::chrono::steady_clock::duration budget = kStartBudget;
};

// Keeps the worker and its stream alive; releasing it stops output.
class OutputHandle {
 public:
  OutputHandle(OutputHandle&&) noexcept;
  OutputHandle& operator=(OutputHandle&&) noexcept;
  ~OutputHandle();

  const OutputStreamInfo& info() const { return *info_; }
  const std::shared_ptr<OutputStreamStatus>& status() const { return status_; }

 private:
  friend tl::expected<OutputHandle, AudioOutputError> spawn_output_worker(
      std::shared_ptr<audio::AudioHost>, OutputStreamRequest, PrepareOutput, OutputStartOptions);
  friend void stop_output(OutputHandle handle);
  struct Worker;
  OutputHandle(std::unique_ptr<Worker> worker, std::shared_ptr<OutputStreamStatus> status,
               std::unique_ptr<OutputStreamInfo> info);
  void stop();

  std::unique_ptr<Worker> worker_;
  std::shared_ptr<OutputStreamStatus> status_;
  std::unique_ptr<OutputStreamInfo> info_;
};

// Starts the worker and waits until its stream runs or start-up failed.
tl::expected<OutputHandle, AudioOutputError> start_output(std::shared_ptr<audio::AudioHost> host,
                                                          OutputStreamRequest request,
                                                          PrepareOutput prepare,
                                                          OutputStartOptions options = {});
tl::expected<OutputHandle, AudioOutputError> spawn_output_worker(
    std::shared_ptr<audio::AudioHost> host, OutputStreamRequest request, PrepareOutput prepare,
    OutputStartOptions options = {});

// Sends one stop, joins the worker (which drops the stream), releases the handle.
void stop_output(OutputHandle handle);

// The stream status text when there is one.
std::optional<std::string> output_failure_text(const OutputHandle& handle);

// Negotiation steps, each usable on its own.
tl::expected<std::shared_ptr<audio::OutputDevice>, AudioDeviceError> find_output_device(
    audio::AudioHost& host, const std::optional<std::string>& name);
tl::expected<audio::StreamConfig, AudioDeviceError> choose_output_config(
    const audio::OutputDevice& device, std::optional<std::uint32_t> sample_rate);
std::uint32_t negotiate_buffer_frames(std::uint32_t requested,
                                      const std::optional<audio::BufferSizeRange>& range);

}  // namespace veltrane::engine::output
