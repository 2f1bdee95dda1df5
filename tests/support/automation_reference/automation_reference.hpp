// An independent reference for the automation acceptance area, made from the
// core codecs alone: a warm-poly take on track 0 with three saved graph
// replacements (the third at frame 512) and a recorded change of node 1's
// fine tuning to 71 at frame 512, baked under one lane whose first point
// produces exactly that change. "reference.kzproject" is the bake and
// "authoring.kzauto" the automation document that embeds it with the lane.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "core/synth/automation/automation_model.hpp"
#include "core/synth/project/document/performance_project.hpp"

namespace veltrane::test {

inline constexpr std::uint64_t kReferenceFrame = 512;
inline constexpr float kReferenceValue = 71.0f;
inline constexpr float kEditedValue = -80.0f;

struct AutomationReference {
  synth::PerformanceProject reference;
  synth::AutomationLane lane;
  std::uint32_t quantum = 1;
  std::vector<std::uint8_t> reference_bytes;
  std::vector<std::uint8_t> authoring_bytes;
};

// The lane's target: node 1's fine tuning on track 0 after its third
// replacement.
synth::LaneAddress reference_lane_address();

// The reference at `rate`, checked: the authoring bakes to the reference
// byte for byte, and the lane's first point at -80 changes the reference's
// one command at frame 512 and nothing else.
// Otherwise the failed check's text.
tl::expected<AutomationReference, std::string> make_automation_reference(std::uint32_t rate);

// The reference baked from `recorded` under `lane`, with the same checks.
tl::expected<AutomationReference, std::string> automation_reference_from(
    const synth::PerformanceProject& recorded, synth::AutomationLane lane, std::uint32_t quantum);

// The same checks of a reference made elsewhere.
tl::expected<void, std::string> check_automation_reference(const AutomationReference& made);

// Writes "authoring.kzauto" and "reference.kzproject" as new files into
// `folder` (made if missing); nothing when the reference fails its checks.
tl::expected<void, std::string> write_automation_reference(const std::filesystem::path& folder,
                                                           std::uint32_t rate);

}  // namespace veltrane::test
