/*
 * Keeps a bounded run of packets that belong to one observation. push_signal_snapshot asks
 * same_observation, and through it same_voice_source, whether a packet continues the run, and
 * empties the deque first when it does not; signal_history_list copies the run out.
 */
#include "engine/session/signals_history.hpp"

#include <variant>

namespace veltrane::engine {
namespace {

// The sampled voice: its slot, note identity and activation. A new note in
// the same slot is another source, whose values do not continue the plot.
bool same_voice_source(const synth::ObservationPacket& a, const synth::ObservationPacket& b) {
  const auto* x = std::get_if<synth::ProbeAnswer<double>>(&a.body);
  const auto* y = std::get_if<synth::ProbeAnswer<double>>(&b.body);
  // True only when both are null: two packets without a probe answer match each other, but never
  // one that has an answer.
  if (x == nullptr || y == nullptr) return x == y;
  return x->voice == y->voice && x->note_id == y->note_id && x->activation == y->activation;
}

bool same_observation(const synth::ObservationPacket& a, const synth::ObservationPacket& b) {
  return a.tag == b.tag && a.request == b.request && a.track == b.track &&
         a.selection.track == b.selection.track &&
         a.selection.generation == b.selection.generation &&
         a.selection.probe == b.selection.probe && a.generation == b.generation &&
         a.sample_rate == b.sample_rate && same_voice_source(a, b);
}

}  // namespace

tl::expected<void, synth::ObservationError> push_signal_snapshot(SignalsHistory& history,
                                                                 const ObservedPacket& packet) {
  if (const auto* error = std::get_if<synth::ObservationError>(&packet.packet.body)) {
    history.packets_.clear();
    return tl::unexpected(*error);
  }
  if (!history.packets_.empty()) {
    // Refers into the deque, so it must not be read once the history is cleared.
    const synth::ObservationPacket& newest = history.packets_.back().packet;
    if (!same_observation(newest, packet.packet) || packet.packet.frame < newest.frame) {
      // With the newest at frame 960, a packet at 959 starts over, one at 960 is ignored and one
      // at 961 is appended.
      history.packets_.clear();
    } else if (packet.packet.frame == newest.frame) {
      return {};
    }
  }
  // At 256 packets the oldest goes first, so the size never exceeds the limit.
  if (history.packets_.size() >= kSignalsHistoryPackets) history.packets_.pop_front();
  history.packets_.push_back(packet);
  return {};
}

std::vector<ObservedPacket> signal_history_list(const SignalsHistory& history) {
  return std::vector<ObservedPacket>(history.packets_.begin(), history.packets_.end());
}

bool observation_snapshots_equal(const ObservationSnapshot& a, const ObservationSnapshot& b) {
  return a.replay == b.replay && a.extra == b.extra;
}

}  // namespace veltrane::engine
