/*
 * Builds small performances and tempo maps for tests and lets a performance project act as the
 * automation half of a tempo file. A project is made through the real scene encoder and take
 * validator, and the two with_ functions then change one scene field on a copy without validating
 * again. The automation object encodes its project on request, and the reader decodes such bytes
 * back into an equivalent object. Errors of the project codec cross that border as text.
 */
#include "tests/synth/tempo_map/tempo_test_support.hpp"

#include <memory>
#include <utility>

namespace veltrane::synth::tempo_test {

// Each step takes value() directly, so arguments must describe a valid scene and take. The sample
// rate goes into both the scene and the take, which keeps them in agreement.
PerformanceProject project(std::vector<TimedCommand> commands, std::uint64_t end_frame,
                           std::optional<SceneMusicalStart> start, std::uint32_t sample_rate) {
  SceneTimeline timeline;
  timeline.sources.push_back(make_scene_source(FmConfig{}, 0, 1.0f, std::nullopt));
  timeline.musical_start = start;
  auto scene = std::make_shared<const ColdScene>(
      encode_scene_document(sample_rate, timeline, SceneEngineSettings{}).value());
  std::vector<RecordedCommand> recorded;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // The index serves as the command's sequence number, so commands on the same frame keep the
    // order in which the caller listed them.
    recorded.push_back({std::move(commands[i].command), commands[i].frame, i});
  }
  // Taken before the call because recorded is moved from in the same argument list.
  const std::uint64_t count = recorded.size();
  auto take = validate_recorded_take({0, end_frame, count, count, sample_rate, 0, true},
                                     std::move(recorded))
                  .value();
  return assemble_validated_performance_project(std::move(scene), std::move(take), std::nullopt)
      .value();
}

PerformanceProject with_sample_rate(const PerformanceProject& project, std::uint32_t rate) {
  // The scene is shared and const, so it is copied, changed and put behind a new pointer; the
  // project passed in stays as it was. Only the scene's rate changes, and the take keeps the rate
  // it was validated with.
  ColdScene scene = *project.cold_scene;
  scene.sample_rate = rate;
  PerformanceProject changed = project;
  changed.cold_scene = std::make_shared<const ColdScene>(std::move(scene));
  return changed;
}

PerformanceProject with_musical_start(const PerformanceProject& project, SceneMusicalStart start) {
  ColdScene scene = *project.cold_scene;
  scene.timeline.musical_start = start;
  PerformanceProject changed = project;
  changed.cold_scene = std::make_shared<const ColdScene>(std::move(scene));
  return changed;
}

// Nothing is checked here, which lets tests build maps that must be refused, such as one with a
// quantum of 0 or with 4097 points.
TempoAutomation tempo_map(std::vector<rhythm::TempoPoint> points, std::uint32_t quantum) {
  TempoAutomation automation;
  automation.points = std::move(points);
  automation.sampling.quantum_frames = quantum;
  return automation;
}

// Keeps the order of the take and skips other kinds of command. The times are copied, so the
// result may outlive the project.
std::vector<TimedMusicalTime> musical_times(const PerformanceProject& project) {
  std::vector<TimedMusicalTime> times;
  for (const RecordedCommand& command : project.take->commands()) {
    if (const auto* time = std::get_if<MusicalTime>(&command.command)) {
      times.push_back({command.frame, *time});
    }
  }
  return times;
}

namespace {

class ProjectAutomation final : public TempoFileAutomation {
 public:
  explicit ProjectAutomation(PerformanceProject project) : project_(std::move(project)) {}

  // Encodes anew on each call and turns a codec error into its text, the only error form this
  // interface carries.
  tl::expected<std::vector<std::uint8_t>, std::string> encode_automation_file() const override {
    auto bytes = encode_performance_project(project_);
    if (!bytes) return tl::unexpected(fmt_performance_project_error(bytes.error()));
    return std::move(*bytes);
  }
  // Refers to the object's own member, so the reference is valid only while the automation object
  // lives.
  const PerformanceProject& automated_performance() const override { return project_; }

 private:
  PerformanceProject project_;
};

}  // namespace

SharedTempoFileAutomation project_automation(PerformanceProject project) {
  return std::make_shared<const ProjectAutomation>(std::move(project));
}

// The returned function captures nothing, so it can be kept and called repeatedly. Each call
// decodes into the caller's budget pool and gives a new automation object, or the codec's error as
// text.
TempoFileAutomationReader project_automation_reader() {
  return
      [](std::span<const std::uint8_t> bytes, const std::shared_ptr<storage::SynthesisBudget>& pool)
          -> tl::expected<SharedTempoFileAutomation, std::string> {
        auto project = decode_performance_project(bytes, pool);
        if (!project) return tl::unexpected(fmt_performance_project_error(project.error()));
        return project_automation(std::move(*project));
      };
}

}  // namespace veltrane::synth::tempo_test
