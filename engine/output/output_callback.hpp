// The device callback: takes over the prepared output once, estimates when
// each buffer will be heard, renders planar stereo in chunks of the
// negotiated frames and writes it interleaved in the device's format. It
// never locks, waits, allocates or frees.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/audio_device/scope/output_scope.hpp"
#include "core/storage/audio_boundary.hpp"
#include "core/synth/engine/output/prepared_output.hpp"
#include "platform/audio/audio_device.hpp"

namespace veltrane::engine::output {

// What the callback plays: the render source, and the scope's writer fed
// with every rendered chunk when the scope is open.
struct PreparedOutput {
  std::unique_ptr<synth::RenderSource> source;
  std::optional<audio_device::OutputScopeWriter> scope = std::nullopt;
};

// What one callback closure owns once it took the prepared output.
struct RenderState {
  PreparedOutput prepared;
  std::vector<float> left;
  std::vector<float> right;
  std::uint64_t channels = 1;
  std::uint64_t chunk_frames = 0;
  std::uint32_t promote_pending = 0;
  std::uint32_t buffer_frames = 0;
  std::uint32_t sample_rate = 0;
};

// Passes the prepared output from the worker to whichever callback closure
// runs first; shared by the worker and every closure.
struct OutputHandover {
  RenderState state;
  std::atomic<std::uint8_t> taken{0};
};

std::shared_ptr<OutputHandover> make_output_handover(PreparedOutput prepared,
                                                     std::uint32_t buffer_frames,
                                                     std::uint16_t channels,
                                                     std::uint32_t sample_rate,
                                                     bool raise_priority);

// Written by the stream's error callback (status byte) and the callback's
// boundary (an internal error's text); read by the control side.
struct OutputStreamStatus {
  std::atomic<std::uint8_t> status{0};
  storage::AudioFaultSlot faults;
  // Set by the callback once the device takes buffers at its playing pace
  // (see DeliveryWatch); never cleared.
  std::atomic<bool> delivering{false};
};

// Tells when a device has begun to play from the times of its callbacks: a
// device that plays as it asks calls back once per buffer from the start; a
// sound server takes its queue's worth at once, back to back, and may then
// wait before it plays. A callback that comes at least half a buffer after
// the one before had to wait for room, so frames are leaving the queue; the
// device delivers once two such callbacks come in a row (a server just
// starting may still take a second buffer at once).
inline constexpr std::uint32_t kPacedCallbacksToDeliver = 2;
struct DeliveryWatch {
  std::uint64_t last_nanos = 0;
  // Paced callbacks in a row so far.
  std::uint32_t paced = 0;
  bool started = false;
  bool delivering = false;
};

// One callback of `frames` frames at `callback`; true from the callback on
// which the device is seen to deliver.
bool watch_delivery(DeliveryWatch& watch, base::HostInstant callback, std::uint64_t frames,
                    std::uint32_t sample_rate) noexcept;

class OutputCallback {
 public:
  OutputCallback(std::shared_ptr<OutputHandover> handover, std::uint32_t stream_sample_rate,
                 std::shared_ptr<OutputStreamStatus> status)
      : handover_(std::move(handover)),
        stream_sample_rate_(stream_sample_rate),
        status_(std::move(status)),
        channels_(std::max<std::uint64_t>(handover_->state.channels, 1)) {}

  void operator()(const audio::DeviceBuffer& buffer, const audio::CallbackInfo& info) noexcept;

  bool holds_render_state() const noexcept { return state_.has_value(); }

 private:
  std::optional<RenderState> state_;
  std::shared_ptr<OutputHandover> handover_;
  std::uint32_t stream_sample_rate_;
  std::shared_ptr<OutputStreamStatus> status_;
  std::uint64_t channels_;
  DeliveryWatch delivery_;
};

// The buffer's playback estimate: now plus the device's playback lead when
// that lead is known, not negative and at most 2 s.
std::optional<base::HostInstant> driver_playback_estimate(base::HostInstant now,
                                                          const audio::CallbackInfo& info);

void fill_device_buffer(const audio::DeviceBuffer& buffer, RenderState& state,
                        std::optional<base::HostInstant> estimate,
                        std::uint32_t stream_sample_rate);

void write_silence(const audio::DeviceBuffer& buffer) noexcept;

// Once per thread: real-time priority for the calling thread; a refusal is
// recorded for the control side, never reported here.
void promote_audio_thread_priority(std::uint32_t buffer_frames, std::uint32_t sample_rate) noexcept;

}  // namespace veltrane::engine::output
