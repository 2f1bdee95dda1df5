// The watch lists of the live signals window: the toggle, the limit of
// eight, the probe built from a selection and when the toggle reports that
// the probe changed.
#include "app/state/signals/signal_selection.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/state/shell/view_state.hpp"

namespace veltrane::app {
namespace {

synth::ParameterKey key(synth::NodeId node,
                        synth::ParameterKind kind = synth::ParameterKind::Fine) {
  return {node, synth::ParameterId::fixed(kind)};
}

TEST(SignalSelection, WatchingTogglesAndANinthIsRefused) {
  SignalSelection selection;
  for (synth::NodeId node = 1; node <= 8; ++node) {
    EXPECT_FALSE(watch_signal_parameter(selection, key(node)).has_value());
  }
  EXPECT_TRUE(selection.watching_parameters);
  EXPECT_EQ(watch_signal_parameter(selection, key(9)), kWatchLimitNotice);
  EXPECT_EQ(selection.watched.size(), 8u);
  EXPECT_FALSE(is_parameter_watched(selection, key(9)));
  // One of the eight goes again, in place of a refusal.
  EXPECT_FALSE(watch_signal_parameter(selection, key(3)).has_value());
  EXPECT_EQ(selection.watched.size(), 7u);
  EXPECT_FALSE(is_parameter_watched(selection, key(3)));
  EXPECT_EQ(selection.watched[2], key(4)) << "order kept";
  // The same kind on another node is another parameter.
  EXPECT_FALSE(is_parameter_watched(selection, key(1, synth::ParameterKind::Phase)));
}

TEST(SignalSelection, TheProbeTakesTheSourcesFirstEight) {
  SignalSelection selection;
  EXPECT_FALSE(probe_from_signal_selection(selection, true).has_value()) << "nothing watched";
  selection.module = 4;
  selection.outputs = {0, 2};
  selection.track = 2;
  EXPECT_FALSE(probe_from_signal_selection(selection, false).has_value()) << "window closed";
  const auto outputs = probe_from_signal_selection(selection, true);
  ASSERT_TRUE(outputs.has_value());
  EXPECT_EQ(outputs->track, 2);
  EXPECT_EQ(outputs->probe.targets[1].target,
            (decltype(outputs->probe.targets[1].target){synth::ProbeTarget::NodeOutput{4, 2}}));
  EXPECT_EQ(outputs->probe.targets[2].target,
            (decltype(outputs->probe.targets[2].target){synth::ProbeTarget::None{}}));
  selection.module.reset();
  EXPECT_FALSE(probe_from_signal_selection(selection, true).has_value()) << "no module";
}

TEST(SignalSelection, TheToggleOpensTheWindowAndReportsAProbeChange) {
  LiveSignalsState signals;
  ShellViewState views;
  signals.last_observation.emplace();
  EXPECT_TRUE(toggle_watched_parameter(signals, views, key(1)));
  EXPECT_TRUE(views.signals_open);
  EXPECT_FALSE(signals.last_observation.has_value());
  EXPECT_EQ(signals.live.filter, "fine");
  EXPECT_TRUE(signals.notice.empty());
  EXPECT_TRUE(signals.probe_changed);
  for (synth::NodeId node = 2; node <= 8; ++node)
    toggle_watched_parameter(signals, views, key(node));
  signals.probe_changed = false;
  // A refused ninth leaves the probe as it was and says why.
  EXPECT_FALSE(toggle_watched_parameter(signals, views, key(9, synth::ParameterKind::Phase)));
  EXPECT_EQ(signals.notice, kWatchLimitNotice);
  EXPECT_EQ(signals.live.filter, "phase");
  EXPECT_FALSE(signals.probe_changed);
  // Unwatching clears the notice.
  EXPECT_TRUE(toggle_watched_parameter(signals, views, key(1)));
  EXPECT_TRUE(signals.notice.empty());
}

}  // namespace
}  // namespace veltrane::app
