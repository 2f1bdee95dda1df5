// What the live signals window watches: per source (live audio and replay)
// a selection of one module's outputs or of up to eight parameters, the
// voice and the track to follow, and the probe the engine is asked to
// observe for it. Watching never edits the design. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/signals/signal_snapshot.hpp"
#include "core/synth/instruments/source/probe.hpp"
#include "core/synth/kinds/parameter_id.hpp"

namespace veltrane::app {

struct ShellViewState;

inline constexpr std::size_t kMaxWatchedSignals = 8;
inline constexpr std::string_view kWatchLimitNotice =
    "Eight parameters are watched. Remove one before adding another.";

struct SignalSelection {
  // In the order they were added, at most eight.
  std::vector<synth::ParameterKey> watched;
  // Set by every watch toggle.
  bool changed = false;
  // The watched module's output ports, at most eight.
  std::vector<std::uint8_t> outputs;
  // The parameter search text of the window.
  std::string filter;
  std::optional<synth::NodeId> module;
  synth::VoiceProbe voice;
  // Watched parameters instead of module outputs.
  bool watching_parameters = false;
  // 0 keyboard, 1 MIDI lower, 2 MIDI upper; a saved track's index in replay.
  std::uint8_t track = 0;
};

// What the engine is asked to observe.
struct ObservationSelection {
  synth::ProbeRequest probe;
  std::uint8_t track = 0;
  friend bool operator==(const ObservationSelection&, const ObservationSelection&) = default;
};

// The live signals window's state besides its open flag.
struct LiveSignalsState {
  SignalSelection live;
  SignalSelection replay;
  // Set whenever the probe changed; the window clears it while closed.
  bool probe_changed = false;
  // The last answer of the engine; none until it answers.
  std::optional<synth::ProbeAnswer<double>> last_observation;
  // Shown under the selectors.
  std::string notice;
  // The snapshot "Freeze display" holds.
  std::optional<LiveSignalsSnapshot> frozen;
  // The saved performance source the replay selection belongs to.
  std::optional<std::uint64_t> saved_source;
  // A hosted editor's user changed the selection taken over from the host.
  bool detached = false;
};

// Same node and equal parameter key (the index counts for families only).
bool is_parameter_watched(const SignalSelection& selection, const synth::ParameterKey& key);

// Toggles `key` in the watch list and switches to watched parameters; a
// ninth key is refused with kWatchLimitNotice, otherwise none.
std::optional<std::string_view> watch_signal_parameter(SignalSelection& selection,
                                                       const synth::ParameterKey& key);

// None while the window is closed or nothing is to be observed.
std::optional<ObservationSelection> probe_from_signal_selection(const SignalSelection& selection,
                                                                bool window_open);

// The parameter actions' watch entry: opens the signals window, drops the
// last observation, filters for the parameter's name and toggles it in the
// live selection, the notice showing a refusal. Whether the probe changed.
bool toggle_watched_parameter(LiveSignalsState& signals, ShellViewState& views,
                              const synth::ParameterKey& key);

}  // namespace veltrane::app
