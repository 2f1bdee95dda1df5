// A small recorded performance to open, edit and save, the edits the
// tests draw and the text of a failed outcome.
#pragma once

#include <string>

#include "engine/performance/performance_tasks.hpp"
#include "tests/synth/automation/automation_fixture.hpp"

namespace veltrane::engine::performance_test {

using namespace synth::automation_test;

// Two sources and two commands, at 5 and 50, give a take with something to compare after a round
// trip.
inline synth::PerformanceProject small_project() {
  return project_of(scene_of({warm_source(), fm_source()}),
                    take_of({{5, modular(0, synth::ParameterChange{cutoff_key(), 1000.0f})},
                             {50, synth::engine_command::MasterGain{0.5f}}},
                            1000));
}

// One linear segment from 100 at 0 to 400 at 40, on the same cutoff that small_project changes at
// 5. It turns compiled content into curves.
inline sound::PerformanceEdit cutoff_lane_edit() {
  return sound::PerformanceEdit{sound::PerformanceEdit::SetLane{
      std::nullopt, lane_of(0, 0, synth::AutomationTarget::parameter(cutoff_key()),
                            {p32(0, 100.0f, synth::AutomationCurve::Linear), p32(40, 400.0f)})}};
}

// The tempo falls linearly from 120 at 0.0 to 90 at 16.0. Applying it raises the content to the
// tempo kind.
inline sound::PerformanceEdit tempo_edit() {
  return sound::PerformanceEdit{sound::PerformanceEdit::SetTempo{synth::TempoAutomation{
      1,
      {{0.0, 120.0, rhythm::TempoCurve::Linear}, {16.0, 90.0, rhythm::TempoCurve::Step}},
      {256}}}};
}

// Any other outcome gives its variant index in angle brackets, so a failed comparison shows what
// came instead.
inline std::string failure_of(const PerformanceTaskOutcome& outcome) {
  const auto* failed = std::get_if<PerformanceTaskOutcome::Failed>(&outcome.kind);
  return failed ? failed->message : "<kind " + std::to_string(outcome.kind.index()) + ">";
}

}  // namespace veltrane::engine::performance_test
