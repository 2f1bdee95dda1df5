// Small performances to automate: the warm modular patch on track 0 and an
// FM instrument on track 1, a take of recorded control changes, and
// optionally saved replacements of track 0.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/synth/automation/automation_model.hpp"
#include "core/synth/presets/graph_presets.hpp"
#include "core/synth/project/document/project_file.hpp"
#include "tests/synth/project/scene/scene_test_support.hpp"

namespace veltrane::synth::automation_test {

inline SceneSource warm_source() {
  return make_scene_source(scene_test::compiled_source(build_preset_modular_warm_poly()), 0, 1.0f,
                           std::nullopt);
}

inline SceneSource fm_source() { return make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt); }

// A performance's scene takes replacements; a replacement's own scene has
// no engine settings.
inline std::shared_ptr<const ColdScene> scene_of(std::vector<SceneSource> sources,
                                                 std::uint32_t rate = 48000,
                                                 bool takes_replacements = true) {
  SceneTimeline timeline;
  timeline.sources = std::move(sources);
  SceneEngineSettings settings;
  if (takes_replacements) settings.replacement = ReplacementSetup{4, 0.0f};
  return std::make_shared<const ColdScene>(encode_scene_document(rate, timeline, settings).value());
}

inline engine_command::Params modular(std::uint8_t track, ModularParamChange change) {
  return engine_command::Params{track, InstrumentParams{change}};
}

// Commands in frame order; a take from 0 to `end`. A take with saved
// replacements carries the replaced status.
inline RecordedTake take_of(std::vector<std::pair<std::uint64_t, EngineCommand>> commands,
                            std::uint64_t end = 1000, std::uint32_t rate = 48000,
                            std::uint32_t status = 0) {
  std::vector<RecordedCommand> recorded;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    recorded.push_back({commands[i].second, commands[i].first, i});
  }
  const std::uint64_t count = recorded.size();
  return validate_recorded_take({0, end, count, count, rate, status, true}, std::move(recorded))
      .value();
}

inline PerformanceProject project_of(std::shared_ptr<const ColdScene> scene, RecordedTake take,
                                     std::optional<ReplacementTimeline> timeline = std::nullopt) {
  auto project = assemble_validated_performance_project(std::move(scene), std::move(take),
                                                        std::move(timeline));
  if (!project) {
    throw std::runtime_error("fixture project: " + fmt_performance_project_error(project.error()));
  }
  return std::move(*project);
}

// Track 0 replaced by a fresh warm patch at `frame`, before command `index`.
inline SavedGraphReplacement warm_replacement(std::uint64_t frame, std::uint64_t index) {
  const std::vector<std::uint32_t> tracks{0};
  return {snapshot_source_tracks(tracks, scene_of({warm_source()}, 48000, false)).value(), frame,
          index};
}

inline ParameterKey cutoff_key() { return {4, ParameterId::fixed(ParameterKind::Cutoff)}; }
inline ParameterKey decay_key() { return {5, ParameterId::fixed(ParameterKind::Decay)}; }

inline AutomationPoint p32(std::uint64_t frame, float value,
                           AutomationCurve curve = AutomationCurve::Step) {
  return {frame, AutomationValue::binary32(value), curve};
}
inline AutomationPoint p64(std::uint64_t frame, double value,
                           AutomationCurve curve = AutomationCurve::Step) {
  return {frame, AutomationValue::binary64(value), curve};
}

inline AutomationLane lane_of(std::uint8_t track, std::uint64_t generation, AutomationTarget target,
                              std::vector<AutomationPoint> points) {
  return {{track, generation, target}, std::move(points)};
}

inline AutomationError::Kind error_kind(const AutomationError& error) { return error.kind; }

}  // namespace veltrane::synth::automation_test
