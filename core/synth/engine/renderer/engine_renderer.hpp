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
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/sync/swap_slot.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/commands/engine_command.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/render/render_block.hpp"
#include "core/synth/engine/renderer/render_diagnostics.hpp"
#include "core/synth/engine/schedule/command_scheduler.hpp"

namespace veltrane::synth {

inline constexpr std::uint64_t kCallbackCommandBudget = 256;
inline constexpr std::uint64_t kLiveCommandBatch = 64;
inline constexpr std::uint64_t kPlaybackUpdateReturnCapacity = 8;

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

struct SourceProgram;
struct SourceProgramSlot;
struct SourceProgramStatus;

// The source programs' shared state byte: 0 while running, else the code of
// the refusal that stopped them (1 event capacity, 2 cursor commit, 3
// external command).
std::uint8_t source_program_state(const SourceProgramStatus& status) noexcept;

// Lets the render-ahead form look at the worker that runs it; set by
// whoever started the worker once the start succeeded. The worker handle
// joins the thread before it goes away, so the pointer stays valid for as
// long as the renderer can read it.
struct RenderAheadLink {
  std::atomic<const audio_device::RenderAheadWorker*> worker{nullptr};
};

using RendererClock = base::HostInstant (*)() noexcept;

// What the prepared output hands the renderer when it assembles it.
struct EngineRendererParts {
  SynthEngine engine;
  CommandScheduler scheduler;
  std::shared_ptr<sync::SpscRing<EngineCommand>> live_commands;
  sync::SwapSlotAudio<PlaybackUpdate> playback_updates;
  std::shared_ptr<RenderTiming> timing;
  // Present exactly when source programs are enabled for the output: the
  // policy words handed to their shared state.
  std::optional<std::array<std::uint64_t, 2>> source_program_policy;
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
  BlockOutcome render(std::span<float> left, std::span<float> right);
  // The render-ahead worker's form.
  RenderAheadBlock render_ahead(std::span<float> left, std::span<float> right);

  // Stored by the caller before each render: when the block's first frame
  // will be heard.
  void set_pending_playback_time(std::optional<base::HostInstant> time) noexcept {
    pending_playback_time_ = time;
  }

  // Set up before rendering starts (control side).
  void install_recorder(RecorderWriter writer);
  void install_frame_clock(audio_device::FrameClockPublisher publisher);
  std::optional<audio_device::FrameClockPublisher> take_frame_clock();
  void install_render_diagnostics(RenderDiagnosticsPublisher publisher);
  void install_observation(ObservationSource source);
  // Installs a source program between callbacks (source programs only): its
  // tracks become reserved, outside updates and commands may no longer
  // touch them, and its release commands are applied. `program` then holds
  // the program it replaced. Fails with the binding's text.
  tl::expected<void, std::string> install_source_program(std::unique_ptr<SourceProgram>& program,
                                                         std::uint64_t block_frames);
  // Shared with the control side; null without source programs.
  const std::shared_ptr<SourceProgramStatus>& source_program_status() const noexcept {
    return source_program_status_;
  }
  void set_render_ahead(std::shared_ptr<RenderAheadLink> link, bool voice_workers);
  // ORs bits into the recorder's status word, when there is a recorder.
  void set_recorder_status(std::uint32_t bits) noexcept {
    if (recorder_) recorder_->set_status(bits);
  }
  // The time source of the render timing; the monotonic clock by default.
  void set_clock(RendererClock clock) noexcept { clock_ = clock; }

  SynthEngine& engine() noexcept { return engine_; }
  const SynthEngine& engine() const noexcept { return engine_; }
  const CommandScheduler& scheduler() const noexcept { return scheduler_; }
  std::uint64_t live_batch_count() const noexcept { return live_batches_; }
  const std::shared_ptr<RenderTiming>& timing() const noexcept { return timing_; }

 private:
  BlockOutcome render_steps(std::span<float> left, std::span<float> right, bool staged);
  void take_playback_update(std::uint32_t& status) noexcept;
  std::uint64_t take_live_commands(std::uint64_t start, std::uint64_t used_before,
                                   bool& refused) noexcept;
  BlockOutcome render_scheduled(std::span<float> left, std::span<float> right, std::uint64_t budget,
                                std::span<const TimedCommand> events, bool staged, bool& refused);
  BlockOutcome refusal_outcome(std::uint8_t code, std::uint64_t completed,
                               std::uint64_t committed) const noexcept;
  void stop_source_programs(std::uint8_t refusal) noexcept;
  bool command_admitted(const EngineCommand& command) const noexcept;
  void publish_telemetry(std::uint64_t start, std::uint64_t frames, const BlockOutcome& outcome,
                         base::HostInstant began,
                         std::optional<base::HostInstant> playback) noexcept;
  bool render_ahead_trouble() const noexcept;

  std::unique_ptr<SourceProgramSlot> slot_;
  std::shared_ptr<SourceProgramStatus> source_program_status_;
  // The slot's reservations as the replacement commit reads them.
  std::bitset<256> commit_reservations_;
  std::optional<RenderDiagnosticsPublisher> diagnostics_;
  sync::SwapSlotAudio<PlaybackUpdate> playback_updates_;
  std::optional<RecorderWriter> recorder_;
  std::optional<base::HostInstant> pending_playback_time_;
  SynthEngine engine_;
  std::uint64_t live_batches_ = 0;
  std::shared_ptr<sync::SpscRing<EngineCommand>> live_commands_;
  std::shared_ptr<RenderTiming> timing_;
  std::optional<audio_device::FrameClockPublisher> frame_clock_;
  std::optional<ObservationSource> observation_;
  CommandScheduler scheduler_;
  std::shared_ptr<RenderAheadLink> render_ahead_;
  bool render_ahead_voice_workers_ = false;
  RendererClock clock_ = &base::monotonic_now;
  std::array<EngineCommand, kLiveCommandBatch> live_buffer_{};
  std::array<TimedCommand, kCallbackCommandBudget> merged_{};
  std::array<bool, kCallbackCommandBudget> from_source_{};
  std::array<bool, kCallbackCommandBudget> refused_due_{};
  std::array<TimedCommand, kCallbackCommandBudget> events_{};
};

// The number of live batches one callback may take for a ring capacity.
std::uint64_t live_command_batch_count(std::uint64_t ring_capacity) noexcept;

// "instrument render failed", then the voice, node and lane when known, then
// the cause.
std::string render_fault_text(const SourceFault& fault);

}  // namespace veltrane::synth
