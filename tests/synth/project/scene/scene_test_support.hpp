// Scenes for the scene document's tests, fuzz seeds and benchmark: patches
// from the fixtures, samples, and a table of scenes covering every kind of
// content.
#pragma once

#include <string>
#include <vector>

#include "core/synth/project/scene/scene.hpp"
#include "core/synth/project/scene/scene_external_assets.hpp"

namespace veltrane::synth::scene_test {

Patch fixture_patch(const std::string& name);
// The warm polyphonic preset, declaring `schema`.
Patch warm(std::uint32_t schema);
ModularSceneSource compiled_source(Patch patch);
// A distinct sample with the same content.
SceneSample copy_of(const StereoSamplePcm& sample);
SceneSample planar_sample(std::size_t frames, std::uint32_t rate, float seed);

struct SceneCase {
  std::string name;
  SceneTimeline timeline;
  SceneEngineSettings settings;
  std::uint32_t expected_schema = 23;
};

// An FM source playing two notes under a master `gain` effect.
SceneCase fm_gain_scene();
// One scene per kind of content.
std::vector<SceneCase> scene_cases();

}  // namespace veltrane::synth::scene_test
