// The engine renderer: the device path's entry into a running engine. Once
// per callback it takes the pending playback update, the commands of a
// replacement commit, the source program's block, live commands and due
// scheduled commands (at most 256 commands in all), renders the block and
// publishes what the control side watches: render diagnostics, the frame
// clock anchor, an observation packet and the render timing.
//
// Threads: built on a control thread, then owned by the thread that renders
// (the device callback or the render-ahead worker). Rendering never waits,
// allocates or frees.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/sync/swap_slot.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/renderer/render_diagnostics.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kCallbackCommandBudget = 256;
inline constexpr std::uint64_t kLiveCommandBatch = 64;
inline constexpr std::uint64_t kPlaybackUpdateReturnCapacity = 8;
inline constexpr std::size_t kReservableTracks = 256;

// Bits the renderer ORs into a command recorder's status word.
namespace renderer_status {
inline constexpr std::uint32_t kPlaybackUpdate = 0x02;
inline constexpr std::uint32_t kInputRefused = 0x40;
}  // namespace renderer_status

// Shared with the control side; the words are relaxed atomics, so a reader
// may see the two durations from different callbacks.
struct RenderTiming {
  std::atomic<std::uint32_t> elapsed_micros{0};
  std::atomic<std::uint32_t> block_micros{0};
  std::atomic<std::uint32_t> overruns{0};
};

// The source programs' shared state: 0 while running; once a refusal
// stopped them, the code of that refusal (1 event capacity, 2 cursor
// commit, 3 external command), for good.
struct SourceProgramOutputState {
  std::atomic<std::uint8_t> state{0};
  std::array<std::uint64_t, 2> policy{};
};

namespace source_program_state {
inline constexpr std::uint8_t kRunning = 0;
inline constexpr std::uint8_t kEventCapacity = 1;
inline constexpr std::uint8_t kCursorCommit = 2;
inline constexpr std::uint8_t kExternalCommand = 3;
}  // namespace source_program_state

// Lets the render-ahead form look at the worker that runs it; set by
// whoever started the worker once the start succeeded. The worker handle
// joins the thread before it goes away, so the pointer stays valid for as
// long as the renderer can read it.
struct RenderAheadLink {
  std::atomic<const audio_device::RenderAheadWorker*> worker{nullptr};
};

using RendererClock = audio_device::HostInstant (*)() noexcept;

// What the prepared output hands the renderer when it assembles it.
struct EngineRendererParts {
  SynthEngine engine;
  CommandScheduler scheduler;
  std::shared_ptr<sync::SpscRing<EngineCommand>> live_commands;
  sync::SwapSlotAudio<PlaybackUpdate> playback_updates;
  std::shared_ptr<RenderTiming> timing;
  // Present exactly when source programs are enabled for the output.
  std::shared_ptr<SourceProgramOutputState> source_programs;
};

struct RenderAheadBlock {
  std::uint64_t completed = 0;
  bool abnormal = false;
};

class EngineRenderer {
 public:
  explicit EngineRenderer(EngineRendererParts parts);
  EngineRenderer(EngineRenderer&&) = delete;
  EngineRenderer& operator=(EngineRenderer&&) = delete;
  ~EngineRenderer();

  // Renders min(left.size(), right.size()) frames; writes nothing past the
  // outcome's completed frames.
  BlockOutcome render(std::span<float> left, std::span<float> right) noexcept;
  // The render-ahead worker's form.
  RenderAheadBlock render_ahead(std::span<float> left, std::span<float> right) noexcept;

  // Stored by the caller before each render: when the block's first frame
  // will be heard.
  void set_pending_playback_time(std::optional<audio_device::HostInstant> time) noexcept {
    pending_playback_time_ = time;
  }

  // Set up before rendering starts (control side).
  void install_recorder(RecorderWriter writer);
  void install_frame_clock(audio_device::FrameClockPublisher publisher);
  std::optional<audio_device::FrameClockPublisher> take_frame_clock();
  void install_render_diagnostics(RenderDiagnosticsPublisher publisher);
  void set_render_ahead(std::shared_ptr<RenderAheadLink> link, bool voice_workers);
  // The time source of the render timing; the monotonic clock by default.
  void set_clock(RendererClock clock) noexcept { clock_ = clock; }

  SynthEngine& engine() noexcept { return engine_; }
  const SynthEngine& engine() const noexcept { return engine_; }
  const CommandScheduler& scheduler() const noexcept { return scheduler_; }
  std::uint64_t live_batch_count() const noexcept { return live_batches_; }
  bool has_track_reservations() const noexcept { return reservations_.has_value(); }
  const std::shared_ptr<RenderTiming>& timing() const noexcept { return timing_; }

 private:
  struct Steps;

  std::optional<std::array<bool, kReservableTracks>> reservations_;
  std::shared_ptr<SourceProgramOutputState> source_program_state_;
  std::optional<RenderDiagnosticsPublisher> diagnostics_;
  sync::SwapSlotAudio<PlaybackUpdate> playback_updates_;
  std::optional<RecorderWriter> recorder_;
  std::optional<audio_device::HostInstant> pending_playback_time_;
  SynthEngine engine_;
  std::uint64_t live_batches_ = 0;
  std::shared_ptr<sync::SpscRing<EngineCommand>> live_commands_;
  std::shared_ptr<RenderTiming> timing_;
  std::optional<audio_device::FrameClockPublisher> frame_clock_;
  CommandScheduler scheduler_;
  std::shared_ptr<RenderAheadLink> render_ahead_;
  bool render_ahead_voice_workers_ = false;
  RendererClock clock_ = &audio_device::monotonic_now;
  std::array<EngineCommand, kLiveCommandBatch> live_buffer_{};
};

// The number of live batches one callback may take for a ring capacity.
std::uint64_t live_command_batch_count(std::uint64_t ring_capacity) noexcept;

inline BlockOutcome engine_renderer_render(EngineRenderer& renderer, std::span<float> left,
                                           std::span<float> right) noexcept {
  return renderer.render(left, right);
}

// "instrument render failed", then the voice, node and lane when known, then
// the cause.
std::string render_fault_text(const SourceFault& fault);

}  // namespace veltrane::synth
