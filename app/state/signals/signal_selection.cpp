/*
 * Keeps the list of watched parameters and turns a selection into the probe the engine is asked to
 * observe. A toggle edits the live selection, and the probes built before and after it tell
 * whether a new request is due. Nothing here calls the engine; the outcome is left in the state
 * the caller passes in.
 */
#include "app/state/signals/signal_selection.hpp"

#include <algorithm>

#include "app/state/shell/view_state.hpp"

namespace veltrane::app {

bool is_parameter_watched(const SignalSelection& selection, const synth::ParameterKey& key) {
  return std::find(selection.watched.begin(), selection.watched.end(), key) !=
         selection.watched.end();
}

std::optional<std::string_view> watch_signal_parameter(SignalSelection& selection,
                                                       const synth::ParameterKey& key) {
  // Both flags are set ahead of the limit check, so a refused ninth key still switches the
  // selection to watched parameters.
  selection.changed = true;
  selection.watching_parameters = true;
  const auto found = std::find(selection.watched.begin(), selection.watched.end(), key);
  if (found != selection.watched.end()) {
    selection.watched.erase(found);
    return std::nullopt;
  }
  // Removal was tried first, so a key in a full list can still be toggled off.
  if (selection.watched.size() >= kMaxWatchedSignals) return kWatchLimitNotice;
  selection.watched.push_back(key);
  return std::nullopt;
}

std::optional<ObservationSelection> probe_from_signal_selection(const SignalSelection& selection,
                                                                bool window_open) {
  if (!window_open) return std::nullopt;
  ObservationSelection out;
  bool any = false;
  if (selection.watching_parameters) {
    for (std::size_t i = 0; i < selection.watched.size() && i < synth::kProbeTargets; ++i) {
      out.probe.targets[i].target = synth::ProbeTarget::Parameter{selection.watched[i]};
      any = true;
    }
  } else {
    if (!selection.module) return std::nullopt;
    for (std::size_t i = 0; i < selection.outputs.size() && i < synth::kProbeTargets; ++i) {
      out.probe.targets[i].target =
          synth::ProbeTarget::NodeOutput{*selection.module, selection.outputs[i]};
      any = true;
    }
  }
  if (!any) return std::nullopt;
  out.probe.voice = selection.voice;
  out.track = selection.track;
  return out;
}

bool toggle_watched_parameter(LiveSignalsState& signals, ShellViewState& views,
                              const synth::ParameterKey& key) {
  // Both probes are built as if the window were open, so that opening it does not count as a
  // change. A ninth key refused while parameters are already watched gives equal probes and
  // returns false.
  const auto before = probe_from_signal_selection(signals.live, true);
  views.signals_open = true;
  signals.last_observation.reset();
  signals.live.filter.clear();
  synth::write_parameter_name(key.parameter, signals.live.filter);
  signals.notice = std::string(watch_signal_parameter(signals.live, key).value_or(""));
  const auto after = probe_from_signal_selection(signals.live, true);
  if (before == after) return false;
  signals.probe_changed = true;
  return true;
}

}  // namespace veltrane::app
