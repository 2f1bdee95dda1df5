// Scene schema versions: the patch schema each holds, the writer's choice and
// the content gate.
#include <algorithm>

#include "core/synth/patch/patch_gates.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::synth {
namespace {

bool any_scene_node(const Patch& patch, bool (*test)(const NodeSpec&)) {
  return std::any_of(patch.nodes.begin(), patch.nodes.end(), test);
}

// The lowest patch-schema equivalent whose scene schema can hold the patch.
// The patch's sample assets and play mode are not gated by the scene.
std::uint32_t required_patch_equivalent(const Patch& patch) {
  using N = NodeSpec;
  // Tests run from the highest version to the lowest and the first hit returns, so the result is
  // the highest version the patch needs. With the tests above it passing, a patch with a changed
  // filter_numerics and a macro id of 9 gets 42 and never reaches the macro test for 29. A new
  // test must keep this descending order, or a lower answer would hide a higher one.
  if (any_scene_node(patch, [](const N& n) { return n.fm_numerics != NodeNumerics::Original; })) {
    return 46;
  }
  if (any_scene_node(patch,
                     [](const N& n) { return n.oscillator_precision != NodeNumerics::Original; })) {
    return 45;
  }
  if (patch.mapping_precision != NumericPrecision::LegacyF32) return 44;
  if (any_scene_node(patch,
                     [](const N& n) { return n.function_numerics != NodeNumerics::Original; })) {
    return 43;
  }
  if (any_scene_node(patch,
                     [](const N& n) { return n.filter_numerics != NodeNumerics::Original; })) {
    return 42;
  }
  if (patch.target_precision != NumericPrecision::LegacyF32) return 41;
  if (patch.parameter_precision != NumericPrecision::LegacyF32) return 40;
  for (std::uint32_t version = 39; version >= 31; --version) {
    if (patch_uses_schema_feature(patch, version)) return version;
  }
  if (std::any_of(patch.macros.begin(), patch.macros.end(),
                  [](const MacroSpec& macro) { return macro.id > 7; })) {
    return 29;
  }
  if (any_scene_node(patch, [](const N& n) { return n.stochastic_identity.has_value(); })) {
    return 28;
  }
  for (std::uint32_t version = 27; version >= 15; --version) {
    if (patch_uses_schema_feature(patch, version)) return version;
  }
  // No gated feature is in use. 0 is below the equivalent of every supported scene schema, so the
  // gate lets the patch through.
  return 0;
}

bool work_budget_has_late_counters(const SceneEngineSettings& settings) {
  if (!settings.work_budget) return false;
  const auto& limits = settings.work_budget->limits;
  return limits[8] || limits[9] || limits[10];
}

}  // namespace

std::uint32_t scene_schema_patch_equivalent(std::uint32_t scene_schema) noexcept {
  if (scene_schema < kSceneOldestSchema || scene_schema > kSceneNewestSchema) return 0;
  // Scene 24 maps to 28 and scene 25 to 30, which also covers 29, so the offset grows from 4 to 5:
  // scene 26 gives 31. The 0 returned above means an unsupported schema.
  if (scene_schema <= 24) return scene_schema + 4;
  if (scene_schema == 25) return 30;
  return scene_schema + 5;
}

std::uint32_t choose_scene_schema(const SceneTimeline& timeline,
                                  const SceneEngineSettings& settings) noexcept {
  // This goes by the schema_version each patch declares, while the gate below goes by the features
  // found in the patch. Without modular sources it stays 0 and schema 23 is chosen.
  std::uint32_t highest = 0;
  for (const SceneSource& source : timeline.sources) {
    if (const auto* modular = std::get_if<ModularSceneSource>(&source.settings)) {
      highest = std::max(highest, modular->patch.schema_version);
    }
  }
  std::uint32_t schema = 23;
  if (highest == 28) {
    schema = 24;
  } else if (highest == 29 || highest == 30) {
    schema = 25;
  } else if (highest >= 31) {
    // Reverses the offset of 5, so 31 gives 26. The clamp comes first, so a patch version above
    // the newest known one cannot raise the result further.
    schema = std::min(highest, kNewestSchemaVersion) - 5;
  }
  // This can only raise the choice: 23 becomes 28, while 30 stays 30.
  if (work_budget_has_late_counters(settings)) schema = std::max<std::uint32_t>(schema, 28);
  return schema;
}

SceneResult<void> gate_scene_schema_content(std::uint32_t scene_schema,
                                            const SceneTimeline& timeline) {
  const std::uint32_t equivalent = scene_schema_patch_equivalent(scene_schema);
  if (equivalent == 0) return tl::unexpected(SceneError::of(SceneError::Kind::UnsupportedVersion));
  for (const SceneSource& source : timeline.sources) {
    const auto* modular = std::get_if<ModularSceneSource>(&source.settings);
    if (modular && required_patch_equivalent(modular->patch) > equivalent) {
      return tl::unexpected(SceneError::of(SceneError::Kind::UnsupportedVersion));
    }
  }
  return {};
}

}  // namespace veltrane::synth
