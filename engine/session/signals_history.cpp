#include "engine/session/signals_history.hpp"

#include <variant>

namespace veltrane::engine {
namespace {

bool same_observation(const synth::ObservationPacket& a, const synth::ObservationPacket& b) {
  return a.tag == b.tag && a.request == b.request && a.track == b.track &&
         a.selection.track == b.selection.track &&
         a.selection.generation == b.selection.generation &&
         a.selection.probe == b.selection.probe && a.generation == b.generation &&
         a.sample_rate == b.sample_rate;
}

}  // namespace

tl::expected<void, synth::ObservationError> push_signal_snapshot(SignalsHistory& history,
                                                                 const ObservedPacket& packet) {
  if (const auto* error = std::get_if<synth::ObservationError>(&packet.packet.body)) {
    history.packets_.clear();
    return tl::unexpected(*error);
  }
  if (!history.packets_.empty()) {
    const synth::ObservationPacket& newest = history.packets_.back().packet;
    if (!same_observation(newest, packet.packet) || packet.packet.frame < newest.frame) {
      history.packets_.clear();
    } else if (packet.packet.frame == newest.frame) {
      return {};
    }
  }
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
