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

// Converts a wire voice choice to the runtime's form. Newest is the fallback when the choice holds
// neither a slot nor an identified note.
synth::VoiceProbe voice_to_runtime(const bridge::ObservedVoice& voice) {
  if (const auto* slot = std::get_if<bridge::ObservedVoice::Slot>(&voice.kind)) {
    return {synth::VoiceProbe::Slot{slot->slot}};
  }
  if (const auto* note = std::get_if<bridge::ObservedVoice::Identified>(&voice.kind)) {
    return {synth::VoiceProbe::Identified{note->note}};
  }
  return {synth::VoiceProbe::Newest{}};
}

// The inverse of voice_to_runtime, so a selection reported back to the editor names the same voice
// it asked for.
bridge::ObservedVoice voice_from_runtime(const synth::VoiceProbe& voice) {
  if (const auto* slot = std::get_if<synth::VoiceProbe::Slot>(&voice.probe)) {
    return {bridge::ObservedVoice::Slot{slot->index}};
  }
  if (const auto* note = std::get_if<synth::VoiceProbe::Identified>(&voice.probe)) {
    return {bridge::ObservedVoice::Identified{note->id}};
  }
  return {bridge::ObservedVoice::Newest{}};
}

// The runtime's targets become the wire probe's taps; serve_observation makes the opposite
// conversion when it builds a ProbeRequest.
bridge::ObservationProbe probe_from_runtime(const synth::ProbeRequest& request) {
  return bridge::ObservationProbe{voice_from_runtime(request.voice), request.targets};
}

// Maps a runtime error to a wire reason by the position of its variant alternative. The order of
// the alternatives in ObservationError and ProbeRefusal must therefore match the order of
// ObservedFailureReason. A probe refusal at index 2, for example, becomes reason 11 + 2 = 13.
ObservedFailure failure_from(const synth::ObservationError& error) {
  ObservedFailure failure;
  const std::size_t index = error.kind.index();
  if (const auto* probe = std::get_if<synth::ObservationError::Probe>(&error.kind)) {
    // The capture's own reasons follow the source's eleven.
    failure.reason = static_cast<ObservedFailureReason>(11 + probe->refusal.kind.index());
    if (const auto* tap = std::get_if<synth::ProbeRefusal::UnknownTap>(&probe->refusal.kind)) {
      // The wire index is one byte, so a larger tap index saturates: 300 is sent as 255 instead of
      // wrapping to 44.
      failure.index = static_cast<std::uint8_t>(std::min<std::uint32_t>(tap->index, 0xFF));
    }
    return failure;
  }
  failure.reason = static_cast<ObservedFailureReason>(index);
  // Only these two errors carry figures: a rate mismatch fills both expected and actual, a changed
  // graph only actual. Other kinds leave the fields at their defaults.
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

// Gives a number's bit pattern in the width the receiver is told to expect, or nothing when the
// number is absent. With `wide` false, a binary32 0.5 gives 0x3F000000; with `wide` true it gives
// 0x3FE0000000000000.
std::optional<std::uint64_t> observed_number_bits(const synth::ProbeNumber& number, bool wide) {
  switch (number.width) {
    case synth::ProbeWidth::Absent:
      return std::nullopt;
    case synth::ProbeWidth::Binary32:
      if (wide) return std::bit_cast<std::uint64_t>(number.value);
      return std::bit_cast<std::uint32_t>(static_cast<float>(number.value));
    case synth::ProbeWidth::Binary64:
      break;
  }
  return std::bit_cast<std::uint64_t>(number.value);
}

// A parameter's base and target are the host's authored and effective
// values in the width it holds them; binary32 ones travel as their 32-bit
// patterns, as does the processor's own binary32 copy.
std::variant<ObservedSample, ObservedFailure> sample_from(const synth::ProbeAnswer<double>& answer,
                                                          const bridge::ObservationProbe& probe) {
  // An answer without an activation names no started note.
  if (answer.activation == 0) return ObservedFailure{ObservedFailureReason::awaiting_render};
  ObservedSample sample;
  // The cap keeps the cast within 0 to 2, so an oversampling of 4 yields the same quality as 2.
  sample.quality =
      static_cast<synth::RenderQuality>(std::min<std::uint8_t>(answer.oversampling, 2));
  sample.slot = static_cast<std::uint8_t>(answer.voice);
  // Keeps the low seven bits, so the pitch sent lies in 0 to 127.
  sample.pitch = static_cast<std::uint8_t>(answer.note & 0x7F);
  sample.note_id = answer.note_id;
  sample.activation = answer.activation;
  sample.releasing = answer.releasing;
  for (std::size_t i = 0; i < bridge::kObservationTaps; ++i) {
    const auto& tap = probe.taps[i].target;
    // Skipping an empty tap leaves its entry in sample.values at the default. Entries are not
    // packed together, so index i refers to the same tap in the probe and in the sample.
    if (std::holds_alternative<synth::ProbeTarget::None>(tap)) continue;
    const synth::ProbeTapDetail& detail = answer.details[i];
    ObservedValue value;
    // The current value travels as a 64-bit pattern whatever the parameter's own width; `wide`
    // below describes only the base and target.
    value.current_bits64 = std::bit_cast<std::uint64_t>(answer.values[i]);
    value.precision = bridge::ObservedPrecision::binary64;
    if (std::holds_alternative<synth::ProbeTarget::Parameter>(tap)) {
      // One flag covers both numbers: if either is binary64, the other is widened too, so the base
      // and target patterns can be read in one format.
      value.wide = detail.base.width == synth::ProbeWidth::Binary64 ||
                   detail.target.width == synth::ProbeWidth::Binary64;
      value.base_bits = observed_number_bits(detail.base, value.wide);
      value.target_bits = observed_number_bits(detail.target, value.wide);
      // Present only where the node's processor takes the parameter in
      // binary32: the copy it holds.
      if (detail.processor_snapshot) {
        value.processor_snapshot_bits32 = std::bit_cast<std::uint32_t>(*detail.processor_snapshot);
      }
    }
    sample.values[i] = value;
  }
  return sample;
}

}  // namespace

// Reads owner_ and negotiated_rate_ without locking, so the caller must hold control_lock_, as
// serve_observation does. The packets are read into a fixed array, then filtered and converted one
// by one.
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
  // The host's rate as it was negotiated, before setup_processing narrowed it to a float; it stays
  // unset until a setup has succeeded.
  if (negotiated_rate_) snapshot.host_rate_bits64 = std::bit_cast<std::uint64_t>(*negotiated_rate_);
  if (report.selection) snapshot.selection = probe_from_runtime(*report.selection);
  snapshot.rate = report.rate;
  snapshot.dropped = report.dropped;
  snapshot.closed = report.unavailable;
  snapshot.status = synth_host::session_status_read(owner_);
  // Only the first report.count entries were filled; the rest of the array is still
  // default-initialised.
  for (std::size_t i = 0; i < report.count; ++i) {
    const synth::ObservationPacket& packet = packets[i];
    // Captured before any selection was sent: nothing the editor asked for.
    if (packet.request == 0) continue;
    // Only the sessions from the capture's own to the latest admitted one
    // are reported; the capture never tags another, so this drops nothing.
    const synth_host::SessionRevision session{packet.tag.session_owner, packet.tag.session_number};
    // Both ends are included: with the stream at session 3 and the latest at 5, sessions 3, 4 and
    // 5 pass, while 2 and 6 are skipped.
    if (session.owner != report.latest.owner || session.number < report.stream.number ||
        session.number > report.latest.number) {
      continue;
    }
    bridge::ObservedPacket wire;
    wire.session = session;
    wire.reset_epoch = packet.tag.reset_epoch;
    wire.token = packet.request;
    wire.frame = packet.frame;
    wire.rate = packet.sample_rate;
    wire.track = packet.track;
    wire.generation = packet.generation.value_or(0);
    // Must be set before the result, because sample_from reads the taps of this converted probe to
    // decide which values to fill.
    wire.probe = probe_from_runtime(packet.selection.probe);
    if (const auto* answer = std::get_if<synth::ProbeAnswer<double>>(&packet.body)) {
      wire.result = sample_from(*answer, wire.probe);
    } else {
      wire.result = failure_from(std::get<synth::ObservationError>(packet.body));
    }
    snapshot.packets.push_back(std::move(wire));
  }
  return snapshot;
}

// Answers one request payload. Only a payload that does not decode gives nullopt; later failures
// come back as an encoded refusal. An Observe intent changes the selection first, and any other
// intent goes straight to the snapshot.
std::optional<std::string> ProcessorCore::serve_observation(std::string_view payload) {
  auto intent = bridge::observation_request_decode(payload);
  if (!intent) return std::nullopt;
  const auto refusal = [](bridge::EditorRefusal refusal) {
    return bridge::editor_refusal_payload(refusal);
  };
  // Checked before locking, so a control lock poisoned by an earlier error is answered with a
  // refusal.
  if (control_lock_.poisoned()) return refusal(bridge::EditorRefusal::invalid);
  auto guard = control_lock_.lock();
  if (const auto* observe = std::get_if<bridge::ObservationIntent::Observe>(&intent->kind)) {
    // The request was made against a particular session. If another has been admitted since, it is
    // refused before the selection is touched. The status is read directly because
    // session_status() would take control_lock_ again.
    if (observe->expected != synth_host::session_status_read(owner_).latest_admitted) {
      return refusal(bridge::EditorRefusal::stale_host);
    }
    // Stays empty when the intent has no probe, and is passed on in that form.
    std::optional<synth::ProbeRequest> selection;
    if (observe->probe) {
      selection =
          synth::ProbeRequest{observe->probe->taps, voice_to_runtime(observe->probe->voice)};
    }
    auto selected =
        synth_host::observation_select(owner_, observe->expected, observe->ticket, selection);
    if (!selected) return refusal(bridge::EditorRefusal::rejected);
  }
  // Encoded under the same guard as the selection, so no other holder of control_lock_ can change
  // the session between the two.
  auto encoded = bridge::observation_response_encode(observation_snapshot());
  if (!encoded) return refusal(bridge::EditorRefusal::invalid);
  return std::move(*encoded);
}

}  // namespace veltrane::plugin
