/*
 * Turns the Live signals client's view into the snapshot the window draws. live_signals_snapshot
 * settles the status first; only the packet status lets it convert the newest packet and attach
 * the history. The history converts one packet for each call to at, out of the ring it shares with
 * the client, so the ring is not copied. Numbers arrive as bit patterns and become doubles here.
 */
#include "app/plugin/editor/signals_snapshot.hpp"

#include <bit>
#include <cstdint>
#include <utility>
#include <variant>

namespace veltrane::plugin {
namespace {

// The current value is read as binary64 whatever the value's width, unlike its base and target.
double current_of(const bridge::ObservedValue& value) noexcept {
  return std::bit_cast<double>(value.current_bits64);
}

// A wide value's base and target are binary64 bits, a narrow one's binary32.
std::optional<double> bound_of(const bridge::ObservedValue& value,
                               const std::optional<std::uint64_t>& bits) noexcept {
  // An absent bound stays absent, so it cannot be taken for a bound of 0.
  if (!bits) return std::nullopt;
  if (value.wide) return std::bit_cast<double>(*bits);
  // A narrow bound sits in the low 32 bits: 0x3F800000 gives 1.0 here, but read as binary64 it
  // would be almost zero.
  return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(*bits)));
}

// Gives the power of two, not the factor: 0, 1 and 2 for X1, X2 and X4.
std::uint8_t multiplier_of(synth::RenderQuality quality) noexcept {
  switch (quality) {
    case synth::RenderQuality::X1:
      return 0;
    case synth::RenderQuality::X2:
      return 1;
    case synth::RenderQuality::X4:
      break;
  }
  return 2;
}

// Empty when the packet's result is not a sample, even while the status says that packets are
// shown.
std::optional<app::SignalsPacket> packet_of(const bridge::ObservedPacket& packet) {
  const auto* sample = std::get_if<bridge::ObservedSample>(&packet.result);
  if (sample == nullptr) return std::nullopt;
  app::SignalsPacket shown;
  shown.rate = static_cast<double>(packet.rate);
  shown.rate_multiplier = multiplier_of(sample->quality);
  shown.source_frame = packet.frame;
  shown.generation = packet.generation;
  shown.slot = sample->slot;
  shown.note = sample->pitch;
  shown.identity = sample->note_id;
  shown.activation = sample->activation;
  shown.releasing = sample->releasing;
  for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
    const synth::ProbeTarget& tap = packet.probe.taps[i];
    // A tap without a target is skipped but keeps its place, so index i means the same tap in the
    // probe, the values and the result.
    if (std::holds_alternative<synth::ProbeTarget::None>(tap.target)) continue;
    app::SignalTapEntry entry;
    entry.tap = tap;
    entry.parameter = std::holds_alternative<synth::ProbeTarget::Parameter>(tap.target);
    if (const auto& value = sample->values[i]) {
      entry.value = current_of(*value);
      entry.binary64 = value->precision == bridge::ObservedPrecision::binary64;
      entry.base = bound_of(*value, value->base_bits);
      entry.target = bound_of(*value, value->target_bits);
    }
    shown.taps[i] = std::move(entry);
  }
  return shown;
}

}  // namespace

// Index 0 is the oldest packet. No ring or an index past the end gives a default entry; a packet
// without a sample gives only its frame.
app::SignalHistoryEntry RingSignalHistory::at(std::size_t index) const noexcept {
  app::SignalHistoryEntry entry;
  if (!ring_ || index >= ring_->size()) return entry;
  const bridge::ObservedPacket& packet = (*ring_)[index];
  entry.frame = packet.frame;
  if (const auto* sample = std::get_if<bridge::ObservedSample>(&packet.result)) {
    bool wide = false;
    for (std::size_t i = 0; i < synth::kProbeTargets; ++i) {
      if (const auto& value = sample->values[i]) {
        entry.samples[i] = current_of(*value);
        // One binary64 value marks the whole entry as binary64.
        wide = wide || value->precision == bridge::ObservedPrecision::binary64;
      }
    }
    entry.binary64 = wide;
  }
  return entry;
}

app::LiveSignalsSnapshot live_signals_snapshot(
    const LiveSignalsView& view, std::shared_ptr<const sound::SealedSoundDocument> document) {
  app::LiveSignalsSnapshot snapshot;
  snapshot.status = view.status;
  const bool packets = view.ring && !view.ring->empty();
  // Status 0 with an empty ring becomes waiting for a block, while 13 stays 13 and shows no packet
  // even if the ring has some.
  if (view.status < kSignalsAudioStopped) {
    snapshot.status = packets ? app::kSignalsPacket : app::kSignalsWaitingForBlock;
  }
  if (snapshot.status == kSignalsFailed) snapshot.error_text.assign(view.status_text);
  if (packets && snapshot.status == app::kSignalsPacket) {
    snapshot.packet = packet_of(view.ring->back());
    snapshot.history = std::make_shared<const RingSignalHistory>(view.ring);
  }
  if (view.source) snapshot.dropped = view.source->dropped;
  if (view.selection.probe) {
    app::ObservationRecord record;
    const bridge::ObservedVoice& voice = view.selection.probe->voice;
    record.kind = observation_voice_kind(voice);
    if (const auto* slot = std::get_if<bridge::ObservedVoice::Slot>(&voice.kind)) {
      record.data = slot->slot;
    } else if (const auto* note = std::get_if<bridge::ObservedVoice::Identified>(&voice.kind)) {
      record.data = note->note;
    }
    record.taps = view.selection.probe->taps;
    // Copied, because the pointer itself is moved into the snapshot's source below.
    record.document = document;
    record.key = view.selection.identity;
    snapshot.selection = std::move(record);
  }
  snapshot.source = std::move(document);
  return snapshot;
}

}  // namespace veltrane::plugin
