// The audio processor's payload: the instance's budget, the host runtime
// split into its control side (behind the blocking control lock) and its
// render side with the output scope writer (behind the render lock, which
// the audio thread only ever tries), and the flags and numbers the host's
// setup calls leave. The methods here are the bodies of the processor's
// interface methods; the COM faces check arguments and guard them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "app/plugin/bridge/codec/editor_requests.hpp"
#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/bridge/codec/render_diagnostic_wire.hpp"
#include "app/plugin/bridge/transport/endpoint.hpp"
#include "app/plugin/com/poison_mutex.hpp"
#include "app/plugin/processor/pending_host_values.hpp"
#include "core/audio_device/scope/output_scope.hpp"
#include "core/storage/synthesis_budget.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"
#include "core/synth_host/runtime/mapping_handoff.hpp"
#include "platform/vst3/component.hpp"
#include "platform/vst3/message.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kControlLockPoisonedText = "host authoring lock poisoned";
inline constexpr std::string_view kRenderLockPoisonedText = "host render lock poisoned";

// Synthesis budget of one instance.
inline constexpr std::uint64_t kInstanceBudgetBytes = 536870912;
inline constexpr std::uint64_t kInstanceBudgetAllocations = 1000000;
// The setup a processor starts with, before the host negotiates one.
inline constexpr std::uint64_t kInitialMaxBlock = 2048;
inline constexpr std::uint32_t kInitialSampleRate = 48000;
// The runtime's own latency, to which the output effects' is added: every
// sound the compiler accepts is quick enough to be delayed to it.
inline constexpr std::uint32_t kRuntimeFixedLatency = 89;
// kNeedProjectTimeMusic | kNeedTempo | kNeedTransportState.
inline constexpr vst3::uint32 kProcessContextRequirements = 1092;

// What a processor is built from, made before the object exists.
struct ProcessorParts {
  std::shared_ptr<storage::SynthesisBudget> budget;
  synth_host::HostRuntime runtime;
  audio_device::OutputScopeEnds scope;
  // The server end of the editor bridge, sharing the instance's budget.
  std::unique_ptr<bridge::BridgeEndpoint> endpoint;
};

// Budget, initial sound, its host state, the runtime at 2048 frames and
// 48 kHz, the output scope and the bridge endpoint; none when any step fails
// (what was built is let go).
std::optional<ProcessorParts> processor_parts_build();

class ProcessorCore {
 public:
  explicit ProcessorCore(ProcessorParts parts);
  ~ProcessorCore();
  ProcessorCore(const ProcessorCore&) = delete;
  ProcessorCore& operator=(const ProcessorCore&) = delete;

  // IPluginBase.
  vst3::tresult initialize(vst3::FUnknown* context);
  vst3::tresult terminate();

  // IComponent.
  vst3::tresult set_active(bool state);
  vst3::tresult set_state(vst3::IBStream* stream);
  vst3::tresult get_state(vst3::IBStream* stream);

  // IAudioProcessor.
  vst3::uint32 latency_samples() const noexcept;

  // IConnectionPoint: the editor bridge's server end.
  vst3::tresult connect(vst3::IConnectionPoint* other);
  vst3::tresult disconnect(vst3::IConnectionPoint* other);
  vst3::tresult notify(vst3::IMessage* message);
  // The answer payload of one editor request payload; never a failure.
  std::string serve_request(std::string_view payload);
  bridge::EditorResult<bridge::EditorOutcome> serve_editor_request(std::string_view payload);
  bridge::EditorResult<bridge::EditorOutcome> serve_document_edit(
      const bridge::RequestWire& request);
  // The answer to a live-signal request; none when the payload is not one.
  std::optional<std::string> serve_observation(std::string_view payload);
  // What the capture holds now. Control lock held.
  bridge::ObservationSnapshot observation_snapshot();
  // The mapping change of an admit whose candidate only changes the running
  // program's mapping; none when it needs a new document. Control lock held.
  std::optional<synth_host::MappingChange> mapping_only_change(
      const synth::SharedProgram& candidate, const synth::Patch& patch,
      const fx::EffectDocument& effects);
  // The render-diagnostic answer, or its failure; under the diagnostic lock.
  bridge::RenderDiagnosticResult<std::string> serve_render_diagnostics();
  vst3::tresult setup_processing(const vst3::ProcessSetup& setup);
  vst3::tresult set_processing(bool state);
  vst3::tresult process(vst3::ProcessData& data) noexcept;

  // For tests and the benchmark.
  bool active() const noexcept { return active_.load(std::memory_order_relaxed); }
  bool processing() const noexcept { return processing_.load(std::memory_order_relaxed); }
  std::int64_t max_block() const noexcept { return max_block_.load(std::memory_order_relaxed); }
  std::uint32_t rounded_rate() const noexcept {
    return rounded_rate_.load(std::memory_order_relaxed);
  }
  std::optional<double> negotiated_rate();
  synth_host::SessionStatus session_status();
  synth_host::AuthoringRevision authoring_revision();
  const std::shared_ptr<storage::SynthesisBudget>& budget() const noexcept { return budget_; }
  audio_device::OutputScopeReader& scope_reader() noexcept { return scope_reader_; }
  PoisonMutex& render_lock() noexcept { return render_lock_; }
  PoisonMutex& control_lock() noexcept { return control_lock_; }
  bridge::BridgeEndpoint& endpoint() noexcept { return *endpoint_; }

 private:
  // After the runtime took a new session: its own latency and that of the
  // output effects `output_latency`. Control lock held.
  void store_latency(std::uint64_t output_latency) noexcept;
  // The host's changes in a block the runtime took have arrived.
  void settle_host_values(const synth_host::HostBlockInput& input) noexcept;

  std::shared_ptr<storage::SynthesisBudget> budget_;

  PoisonMutex control_lock_{kControlLockPoisonedText};
  std::optional<double> negotiated_rate_;  // control lock
  synth_host::RuntimeOwner owner_;         // control lock

  PoisonMutex render_lock_{kRenderLockPoisonedText};
  synth_host::RuntimeRenderer renderer_;          // render lock
  audio_device::OutputScopeWriter scope_writer_;  // render lock
  audio_device::OutputScopeReader scope_reader_;  // diagnostic lock while serving

  // Taken before the control lock, never inside it.
  PoisonMutex diagnostic_lock_{bridge::kDiagnosticLockPoisonedText};
  bridge::RenderDiagnosticWindow diagnostic_window_;  // diagnostic lock

  // Written on control threads, read by process: plain flags and numbers.
  std::atomic<std::uint32_t> rounded_rate_{kInitialSampleRate};
  std::atomic<std::uint32_t> output_latency_{0};
  std::atomic<std::uint32_t> runtime_latency_{kRuntimeFixedLatency};
  PendingHostValues pending_values_;
  std::atomic<std::int64_t> max_block_{static_cast<std::int64_t>(kInitialMaxBlock)};
  std::atomic<bool> active_{false};
  std::atomic<bool> processing_{false};

  std::unique_ptr<bridge::BridgeEndpoint> endpoint_;
};

}  // namespace veltrane::plugin
