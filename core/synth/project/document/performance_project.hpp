// A compiled performance in memory: the cold scene it starts from, the take
// of engine commands and the saved graph replacements. It exists only
// assembled and validated; reading a ".kzproj", composing after a live
// recording and recomposing with added commands all end in the same check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <variant>
#include <vector>

#include "core/fx/graph/effect_graph_error.hpp"
#include "core/synth/engine/effects/effect_controls.hpp"
#include "core/synth/engine/observation/output_observation.hpp"
#include "core/synth/engine/recording/recorded_take.hpp"
#include "core/synth/engine/replacement/track/track_replacement_error.hpp"
#include "core/synth/project/document/composer_merge.hpp"
#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/snapshot/replacement_snapshot.hpp"
#include "core/synth/sources/program_source_queries.hpp"

namespace veltrane::synth {

struct PerformanceProjectError {
  struct InvalidFile {};
  struct UnsupportedVersion {};
  struct TooLarge {};
  struct BaselineMismatch {};
  struct Scene {
    SceneError error;
  };
  struct Effects {
    fx::EffectGraphError error;
  };
  struct EffectControls {
    EffectControlError error;
  };
  struct Recording {
    RecordingError error;
  };
  struct Replacement {
    TrackReplacementError error;
  };
  // An offline worker's failure, by its message.
  struct Background {
    std::string message;
  };
  struct Observation {
    ObservationError error;
  };
  std::variant<InvalidFile, UnsupportedVersion, TooLarge, BaselineMismatch, Scene, Effects,
               EffectControls, Recording, Replacement, Background, Observation>
      kind;

  template <class K>
  bool is() const noexcept {
    return std::holds_alternative<K>(kind);
  }
};

std::string fmt_performance_project_error(const PerformanceProjectError& error);

template <class T>
using ProjectResult = tl::expected<T, PerformanceProjectError>;

// The replacement commit stream a take and its timeline were collected from,
// and the commits matched to it.
using ReplacementBinding = std::pair<std::uint64_t, std::uint64_t>;

struct SavedGraphReplacement {
  SharedSnapshot snapshot;
  std::uint64_t frame = 0;
  std::uint64_t command_index = 0;
};

struct ReplacementTimeline {
  std::optional<ReplacementBinding> binding;
  std::vector<SavedGraphReplacement> entries;
};

struct PerformanceProject {
  std::shared_ptr<const ColdScene> cold_scene;
  std::shared_ptr<const RecordedTake> take;
  std::shared_ptr<const ReplacementTimeline> timeline;
};

ProjectResult<void> validate_performance_project(const ColdScene& scene, const RecordedTake& take,
                                                 const ReplacementTimeline* timeline);
ProjectResult<PerformanceProject> assemble_validated_performance_project(
    std::shared_ptr<const ColdScene> scene, RecordedTake take,
    std::optional<ReplacementTimeline> timeline);
// After a live recording: the take's binding and the timeline's must agree
// when replacements were committed; the take is marked as replaced.
ProjectResult<PerformanceProject> compose_performance_project(
    std::shared_ptr<const ColdScene> scene, RecordedTake take,
    std::optional<ReplacementBinding> take_binding, ReplacementTimeline timeline);

ProjectResult<std::vector<std::uint8_t>> encode_performance_project(
    const PerformanceProject& project);
// Scenes are decoded into `pool` when given, into ordinary memory otherwise.
ProjectResult<PerformanceProject> decode_performance_project(
    std::span<const std::uint8_t> bytes,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// Builds a new take from a project: take commands removed, commands added
// at chosen frames, then everything validated again.
struct PerformanceComposer {
  std::shared_ptr<const PerformanceProject> base;
  // One flag per take command; the caller marks removals and keeps the live
  // count plus the added count within the take limit.
  std::vector<bool> removed;
  std::uint64_t live_base_count = 0;
  std::vector<ComposedCommand> added;
  bool changed = false;
};

PerformanceComposer open_performance_composer(std::shared_ptr<const PerformanceProject> project);
void composer_remove_command(PerformanceComposer& composer, std::size_t index);
// FrameOutOfRange past the take's end; TooLarge once the composer holds the
// take limit.
tl::expected<void, RecordingError> composer_add_command(PerformanceComposer& composer,
                                                        std::uint64_t frame,
                                                        const EngineCommand& command);
// Merges with a key the caller computed itself.
tl::expected<void, RecordingError> composer_add_keyed_command(PerformanceComposer& composer,
                                                              std::uint64_t frame,
                                                              std::uint64_t order_key,
                                                              const EngineCommand& command);
// The new project holds a copy of the base's cold scene; given a pool, the
// copy's tracks are admitted to it (`copy_cold_scene`).
ProjectResult<PerformanceProject> compose_performance_timeline(
    const PerformanceComposer& composer,
    const std::shared_ptr<storage::SynthesisBudget>& scene_pool = nullptr);

// Whether every prepared asset of the project's scenes (the cold scene's
// sources, then those of each saved replacement's scene) belongs to `pool`:
// `SameGeneration`, or the first source's weaker answer.
PreparedAssetMatch verify_scene_assets_admitted(
    const PerformanceProject& project, const std::shared_ptr<storage::SynthesisBudget>& pool);

}  // namespace veltrane::synth
