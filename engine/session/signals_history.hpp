// The recent packets of one observation, oldest first, as the live signals
// view plots them: each packet that continues the observation is appended,
// one of another observation (or one that went back in time) starts it over,
// and at most 256 are kept.
#pragma once

#include <cstddef>
#include <deque>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/engine/observation/output_observation.hpp"
#include "engine/session/observation_records.hpp"

namespace veltrane::engine {

inline constexpr std::size_t kSignalsHistoryPackets = 256;

class SignalsHistory {
 public:
  bool empty() const noexcept { return packets_.empty(); }
  std::size_t size() const noexcept { return packets_.size(); }
  void clear() noexcept { packets_.clear(); }
  const ObservedPacket& newest() const { return packets_.back(); }

 private:
  friend tl::expected<void, synth::ObservationError> push_signal_snapshot(SignalsHistory&,
                                                                          const ObservedPacket&);
  friend std::vector<ObservedPacket> signal_history_list(const SignalsHistory&);
  std::deque<ObservedPacket> packets_;
};

// A failed packet empties the history and gives back its error. Otherwise
// the packet continues the history when it belongs to the same observation
// (the render that captured it, the selection and request it answers, the
// track's generation and the rate) at a frame no earlier than the newest;
// the same frame again is ignored.
tl::expected<void, synth::ObservationError> push_signal_snapshot(SignalsHistory& history,
                                                                 const ObservedPacket& packet);

// Oldest first.
std::vector<ObservedPacket> signal_history_list(const SignalsHistory& history);

// Two snapshots describe the same replay: both without one, or both for the
// same document revision (the parts the followers keep empty included).
bool observation_snapshots_equal(const ObservationSnapshot& a, const ObservationSnapshot& b);

}  // namespace veltrane::engine
