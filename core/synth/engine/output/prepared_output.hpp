// The prepared output: a built engine turned into the render source that
// the device callback calls, either the live engine renderer or a reader of
// the render-ahead worker's ring, together with the control-side ends
// through which the program feeds and watches it.
//
// Threads: `build_prepared_output` on the output worker thread; the render
// source on the device callback thread; `describe_output_failure` on the
// engine service's thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <variant>

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/audio_device/render_ahead/render_ahead.hpp"
#include "core/audio_device/scope/output_scope.hpp"
#include "core/sync/spsc_ring.hpp"
#include "core/sync/swap_slot.hpp"
#include "core/synth/engine/apply/apply_command.hpp"
#include "core/synth/engine/handoff/effect_handoff.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/engine/output/output_configuration.hpp"
#include "core/synth/engine/recording/command_recorder.hpp"
#include "core/synth/engine/renderer/engine_renderer.hpp"
#include "core/synth/engine/renderer/render_diagnostics.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"

namespace veltrane::synth {

// Defined with the replacement commit; users of the handle include it.
struct ReplacementProducer;

inline constexpr std::uint64_t kDefaultCommandCapacity = 1024;
inline constexpr std::uint64_t kMaxCommandCapacity = 16384;
inline constexpr std::uint64_t kOutputDiagnosticsCapacity = 8;
inline constexpr std::uint64_t kEffectHandoffCapacity = 8;
inline constexpr std::uint64_t kMaxOfflineWorkers = 16;

// The scene an engine was instantiated from; passed through untouched.
struct SceneBinding {
  std::uint64_t scene = 0;
  std::uint64_t revision = 0;
};

// The output start error: a message text, or the scope's refusal.
struct OutputStartError {
  struct Message {
    std::string text;
  };
  std::variant<Message, audio_device::ScopeError> kind;
  std::string text() const;
};

// A render-ahead consumer that plays only a window of the stream
// (previews and replays).
struct RenderAheadWindow {
  // 0 play to the window's end; 1 and 2 silent; 3 drain.
  std::atomic<std::uint8_t> state{0};
  std::atomic<std::uint8_t> drain_to_end{0};
  std::atomic<std::uint64_t> drain_limit{0};
};

namespace render_window {
inline constexpr std::uint8_t kPlay = 0;
inline constexpr std::uint8_t kSilent = 1;
inline constexpr std::uint8_t kHeld = 2;
inline constexpr std::uint8_t kDrain = 3;
}  // namespace render_window

struct WindowedRenderAheadReader {
  audio_device::RenderAheadConsumer consumer;
  std::shared_ptr<RenderAheadWindow> window;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// What the device callback renders from: the live engine renderer, the
// render-ahead worker's ring, or a test's scripted signal.
class RenderSource {
 public:
  virtual ~RenderSource() = default;
  // Stored before each render: when the chunk's first frame will be heard.
  virtual void set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept = 0;
  // Fills every frame of both slices (equally long).
  virtual void render(std::span<float> left, std::span<float> right) = 0;
};

class LiveRenderSource final : public RenderSource {
 public:
  explicit LiveRenderSource(std::unique_ptr<EngineRenderer> live) : renderer(std::move(live)) {}
  void set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept override;
  void render(std::span<float> left, std::span<float> right) override;

  std::unique_ptr<EngineRenderer> renderer;
};

class RenderAheadRenderSource final : public RenderSource {
 public:
  explicit RenderAheadRenderSource(audio_device::RenderAheadConsumer ahead)
      : consumer(std::move(ahead)) {}
  void set_playback_estimate(std::optional<base::HostInstant> estimate) noexcept override;
  void render(std::span<float> left, std::span<float> right) override;

  audio_device::RenderAheadConsumer consumer;
};

// The control-side ends of a prepared output. Releasing it releases each
// handle; the recorder's first marks the recording finished.
struct OutputControl {
  std::shared_ptr<sync::SpscRing<EngineCommand>> live_commands;
  ScheduleProducer schedule;
  sync::SwapSlotControl<PlaybackUpdate> playback_updates;
  std::optional<EffectHandoffHandle> effect_handoff;
  // Present when the engine takes track replacements.
  std::shared_ptr<ReplacementProducer> replacement;
  std::optional<audio_device::FrameClockObserver> frame_clock;
  std::optional<CommandRecorder> recorder;
  // The store of replacement snapshots and the recorder's stream of the
  // replacements committed from it.
  std::shared_ptr<ReplacementRecordingView> replacement_recording;
  std::optional<ReplacementStream> replacement_stream;
  std::optional<ObservationHandle> observation;
  RenderDiagnosticsReader diagnostics;
  std::optional<audio_device::OutputScopeReader> scope;
  std::shared_ptr<SourceProgramStatus> source_programs;
  std::shared_ptr<RenderTiming> timing;
  std::shared_ptr<EngineTelemetry> telemetry;
  // Declared last so that the worker is stopped and joined first.
  std::unique_ptr<audio_device::RenderAheadWorker> render_ahead;
};

struct PreparedOutput {
  std::unique_ptr<RenderSource> source;
  // The device callback's writer of the scope, when the scope was asked for.
  std::optional<audio_device::OutputScopeWriter> scope_writer;
  OutputControl control;
  std::optional<SceneBinding> scene_binding;
};

tl::expected<PreparedOutput, OutputStartError> build_prepared_output(
    SynthEngine engine, std::optional<SceneBinding> scene_binding, std::uint32_t sample_rate,
    const OutputConfiguration& configuration, bool scope, std::uint32_t scope_sample_rate);

// The renderer, then silence from the completed frames to each slice's end.
BlockOutcome live_engine_render(EngineRenderer& renderer, std::span<float> left,
                                std::span<float> right);

void render_ahead_consumer_render(WindowedRenderAheadReader& reader, std::span<float> left,
                                  std::span<float> right) noexcept;

std::optional<std::string> describe_output_failure(const OutputControl& control);

struct RenderAheadWorkersError {
  enum class Kind : std::uint8_t { InvalidSettings, WorkerCount, Provisioning };
  Kind kind = Kind::InvalidSettings;
  std::string message;
};

tl::expected<void, RenderAheadWorkersError> prepare_render_ahead_workers(
    const OutputConfiguration::RenderAhead& settings, SynthEngine& engine);

}  // namespace veltrane::synth
