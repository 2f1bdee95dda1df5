// The processor's answers to live-signal requests: a snapshot of what the
// runtime's capture holds, after applying a new selection for an observe
// whose expected session is the latest admitted one.
#include <array>
#include <bit>
#include <span>

#include "app/plugin/bridge/codec/observation_wire.hpp"
#include "app/plugin/processor/processor_core.hpp"
#include "core/synth_host/runtime/host_runtime.hpp"

namespace veltrane::plugin {
namespace {

using bridge::ObservedFailure;
using bridge::ObservedFailureReason;
using bridge::ObservedSample;
using bridge::ObservedValue;

constexpr std::uint64_t kNoResetEpoch = ~std::uint64_t{0};

ObservedFailure failure_from(const synth::ObservationError& error) {
  ObservedFailure failure;
  const std::size_t index = error.kind.index();
  if (const auto* probe = std::get_if<synth::ObservationError::Probe>(&error.kind)) {
    // The capture's own reasons follow the source's eleven.
    failure.reason = static_cast<ObservedFailureReason>(11 + probe->refusal.kind.index());
    if (const auto* tap = std::get_if<synth::ProbeRefusal::UnknownTap>(&probe->refusal.kind)) {
      failure.index = static_cast<std::uint8_t>(std::min<std::uint32_t>(tap->index, 0xFF));
    }
    return failure;
  }
  failure.reason = static_cast<ObservedFailureReason>(index);
  if (const auto* mismatch =
          std::get_if<synth::ObservationError::SampleRateMismatch>(&error.kind)) {
    failure.expected = mismatch->expected;
    failure.actual = mismatch->actual;
  } else if (const auto* changed =
                 std::get_if<synth::ObservationError::GraphChanged>(&error.kind)) {
    failure.actual = changed->actual;
  }
  return failure;
}

// The runtime samples in binary64; a parameter's base and target are the
// value it reads, as the capture holds no separate ones.
ObservedSample sample_from(const synth::ProbeAnswer<double>& answer,
                           const bridge::ObservationProbe& probe) {
  ObservedSample sample;
  sample.quality =
      static_cast<synth::RenderQuality>(std::min<std::uint8_t>(answer.oversampling, 2));
  sample.slot = static_cast<std::uint8_t>(answer.voice);
  sample.pitch = static_cast<std::uint8_t>(answer.note & 0x7F);
  // The capture carries the voice's pool place, not its activation: the
  // place plus one stands for it, never 0.
  sample.activation = answer.voice + 1;
  for (std::size_t i = 0; i < bridge::kObservationTaps; ++i) {
    const auto& tap = probe.taps[i].target;
    if (std::holds_alternative<synth::ProbeTarget::None>(tap)) continue;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(answer.values[i]);
    ObservedValue value;
    value.current_bits64 = bits;
    value.precision = bridge::ObservedPrecision::binary64;
    if (std::holds_alternative<synth::ProbeTarget::Parameter>(tap)) {
      value.wide = true;
      value.base_bits = bits;
      value.target_bits = bits;
    }
    sample.values[i] = value;
  }
  return sample;
}

}  // namespace

bridge::ObservationSnapshot ProcessorCore::observation_snapshot() {
  std::array<synth::ObservationPacket, synth_host::kObservationReportPackets> packets{};
  const synth_host::ObservationReport report =
      synth_host::observation_state_read(owner_, std::span(packets));
  bridge::ObservationSnapshot snapshot;
  snapshot.stream = report.stream;
  snapshot.latest_admitted = report.latest;
  snapshot.ticket = report.ticket;
  snapshot.token = report.requests;
  snapshot.applied_token = report.applied;
  if (negotiated_rate_) snapshot.host_rate_bits64 = std::bit_cast<std::uint64_t>(*negotiated_rate_);
  if (report.selection) {
    snapshot.selection = bridge::ObservationProbe{observed_voice_, report.selection->targets};
  }
  snapshot.rate = report.rate;
  snapshot.dropped = report.dropped;
  snapshot.closed = report.unavailable;
  snapshot.status = synth_host::session_status_read(owner_);
  for (std::size_t i = 0; i < report.count; ++i) {
    const synth::ObservationPacket& packet = packets[i];
    // Captured before any selection was sent: nothing the editor asked for.
    if (packet.request == 0) continue;
    bridge::ObservedPacket wire;
    wire.session = report.stream;
    wire.reset_epoch = kNoResetEpoch;
    wire.token = packet.request;
    wire.frame = packet.frame;
    wire.rate = packet.sample_rate;
    wire.track = packet.track;
    wire.generation = packet.generation.value_or(0);
    wire.probe = bridge::ObservationProbe{observed_voice_, packet.selection.probe.targets};
    if (const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.body)) {
      wire.result = sample_from(*answer, wire.probe);
    } else {
      wire.result = failure_from(std::get<synth::ObservationError>(packet.body));
    }
    snapshot.packets.push_back(std::move(wire));
  }
  return snapshot;
}

std::optional<std::string> ProcessorCore::serve_observation(std::string_view payload) {
  auto intent = bridge::observation_request_decode(payload);
  if (!intent) return std::nullopt;
  const auto refusal = [](bridge::EditorRefusal refusal) {
    return bridge::editor_refusal_payload(refusal);
  };
  if (control_lock_.poisoned()) return refusal(bridge::EditorRefusal::invalid);
  auto guard = control_lock_.lock();
  if (const auto* observe = std::get_if<bridge::ObservationIntent::Observe>(&intent->kind)) {
    if (observe->expected != synth_host::session_status_read(owner_).latest_admitted) {
      return refusal(bridge::EditorRefusal::stale_host);
    }
    std::optional<synth::ProbeRequest> selection;
    if (observe->probe) selection = synth::ProbeRequest{observe->probe->taps};
    auto selected =
        synth_host::observation_select(owner_, observe->expected, observe->ticket, selection);
    if (!selected) return refusal(bridge::EditorRefusal::rejected);
    if (observe->probe) observed_voice_ = observe->probe->voice;
  }
  auto encoded = bridge::observation_response_encode(observation_snapshot());
  if (!encoded) return refusal(bridge::EditorRefusal::invalid);
  return std::move(*encoded);
}

}  // namespace veltrane::plugin
