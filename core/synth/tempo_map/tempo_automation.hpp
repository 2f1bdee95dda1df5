// The authored tempo map of a performance and its bake: a validated list of
// tempo points turned into musical-time commands of the performance's
// timeline, placed at every tempo point, at every existing musical-time
// command and every quantum of frames while the tempo moves, so the engine's
// clock follows the map without knowing it. Runs off the audio thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/rhythm/clock/tempo_map.hpp"
#include "core/synth/project/document/performance_project.hpp"
#include "core/synth/tempo_map/musical_time_error.hpp"

namespace veltrane::synth {

inline constexpr std::uint32_t kTempoAutomationVersion = 1;
// Positions lie in [-2^53, 2^53] quarter notes.
inline constexpr double kMaxQuarterNotes = 9007199254740992.0;
inline constexpr double kMaxTempoBpm = 1000000.0;
inline constexpr std::uint32_t kMinTempoSampleRate = 8000;
inline constexpr std::uint32_t kMaxTempoSampleRate = 384000;

struct TempoSampling {
  // Spacing of sampled commands while the tempo moves; one or more.
  std::uint32_t quantum_frames = 256;
  friend bool operator==(const TempoSampling&, const TempoSampling&) = default;
};

struct TempoAutomation {
  std::uint32_t schema_version = kTempoAutomationVersion;
  std::vector<rhythm::TempoPoint> points;
  TempoSampling sampling;
  friend bool operator==(const TempoAutomation&, const TempoAutomation&) = default;
};

// The tempo map the points build, owned by the caller, or the first failed
// check: version, quantum, the map itself, then each point's position and
// tempo ranges.
MusicalTimeResult<rhythm::TempoMap> validate_tempo_automation(const TempoAutomation& automation);
// The same checks; the record comes back unchanged when it passes.
MusicalTimeResult<TempoAutomation> tempo_automation_validated(TempoAutomation automation);

// A new project whose timeline carries the map as musical-time commands;
// `project` is never changed and nothing partial is returned.
MusicalTimeResult<PerformanceProject> tempo_bake_musical_time(const TempoAutomation& automation,
                                                              const PerformanceProject& project);

}  // namespace veltrane::synth
