// Small performances to bake and a stand-in automation document for the
// tempo file: the automated performance saved as its project file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/synth/tempo_map/tempo_file.hpp"

namespace veltrane::synth::tempo_test {

// "ok" or the error's text.
template <class T>
std::string outcome(const MusicalTimeResult<T>& result) {
  return result ? std::string("ok") : fmt_musical_clock_error(result.error());
}

struct TimedCommand {
  std::uint64_t frame = 0;
  EngineCommand command;
};

// One FM track; the take ends at `end_frame`.
PerformanceProject project(std::vector<TimedCommand> commands, std::uint64_t end_frame,
                           std::optional<SceneMusicalStart> start = std::nullopt,
                           std::uint32_t sample_rate = 48000);
// The same project claiming another sample rate, for rates the scene writer
// itself refuses.
PerformanceProject with_sample_rate(const PerformanceProject& project, std::uint32_t rate);

PerformanceProject with_musical_start(const PerformanceProject& project, SceneMusicalStart start);

TempoAutomation tempo_map(std::vector<rhythm::TempoPoint> points, std::uint32_t quantum = 256);

// The musical-time commands of a project, with their frames.
struct TimedMusicalTime {
  std::uint64_t frame = 0;
  MusicalTime time;
};
std::vector<TimedMusicalTime> musical_times(const PerformanceProject& project);

SharedTempoFileAutomation project_automation(PerformanceProject project);
// Reads the stand-in automation file.
TempoFileAutomationReader project_automation_reader();

}  // namespace veltrane::synth::tempo_test
