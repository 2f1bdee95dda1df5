// The `PatchTracks` snapshot of new programs for running modular tracks.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "core/synth/compile/program_patch.hpp"
#include "core/synth/project/recording/replacement_recording.hpp"

namespace veltrane::synth {
namespace {

// One past the largest track index, 255. Track 4294967296 cast straight to 32 bits would become 0
// and pass for the first track; clamped to 256 first, it stays out of range.
constexpr std::uint64_t kBeyondLastTrack = 256;

ModularParamChange saved_control(const AuthoredControlUpdate& update) {
  return std::visit(
      [](const auto& u) -> ModularParamChange {
        using T = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<T, AuthoredControlUpdate::Parameter32>) {
          return ParameterChange{{u.node, u.parameter}, u.value};
        } else if constexpr (std::is_same_v<T, AuthoredControlUpdate::Parameter64>) {
          return ParameterChange64{{u.node, u.parameter}, u.value};
        } else if constexpr (std::is_same_v<T, AuthoredControlUpdate::Macro32>) {
          return MacroChange{u.macro, u.value};
        } else {
          // This branch takes whatever alternative is left, so a new kind of update that also has
          // `macro` and `value` would land here unnoticed.
          return MacroChange64{u.macro, u.value};
        }
      },
      update.update);
}

}  // namespace

// One bad patch refuses the whole request, and nothing is kept of the patches before it.
// `timeline.sources`, `controls` and `tracks` each gain one element per patch, so index i means
// the same patch in all three; a step that skipped a patch in only one of them would pair controls
// with the wrong track.
SceneResult<SharedSnapshot> build_mapping_replacement(std::uint32_t sample_rate,
                                                      std::span<const TrackPatch> patches) {
  const auto invalid = [] { return tl::unexpected(SceneError::of(SceneError::Kind::InvalidFile)); };
  SceneTimeline timeline;
  std::vector<TrackControls> controls;
  std::vector<std::uint32_t> tracks;
  timeline.sources.reserve(patches.size());
  controls.reserve(patches.size());
  tracks.reserve(patches.size());
  for (const TrackPatch& patch : patches) {
    // The source is tested before its program is read through it; the steps below dereference both
    // programs.
    if (!patch.installed_source || !patch.installed_source->program || !patch.program) {
      return invalid();
    }
    if (!check_rebind_wiring(*patch.installed_source->program, *patch.program)) return invalid();
    // The values the new program holds, parameters first, then macros.
    auto continuation = derive_program_rebind(patch.installed_source->program, patch.program);
    if (!continuation) return invalid();
    TrackControls track;
    track.controls.reserve(continuation->updates.size());
    for (const AuthoredControlUpdate& update : continuation->updates) {
      track.controls.push_back(saved_control(update));
    }
    controls.push_back(std::move(track));
    // The patch is only borrowed through a const span, so the scene source gets a clone and the
    // caller's program stays available for installing.
    timeline.sources.push_back(
        make_scene_source(ModularSceneSource(program_patch(*patch.program), patch.program.clone()),
                          patch.voices, 1.0f, std::nullopt));
    // A track beyond the largest index must stay beyond it once narrowed.
    tracks.push_back(static_cast<std::uint32_t>(std::min(patch.track, kBeyondLastTrack)));
  }
  auto scene = encode_scene_document(sample_rate, timeline, SceneEngineSettings{});
  // Unlike the `InvalidFile` refusals above, the encoder's own error is passed on unchanged.
  if (!scene) return tl::unexpected(std::move(scene.error()));
  return snapshot_patch_tracks(tracks, std::make_shared<const ColdScene>(std::move(*scene)),
                               std::move(controls));
}

}  // namespace veltrane::synth
