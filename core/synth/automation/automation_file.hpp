// The automation file (".kzauto"): an automation document as one canonical,
// little-endian binary document sealed by a trailing SHA-256 of all the bytes
// before it. It holds the complete performance project file it automates,
// the quantum and the lanes. The writer picks the lowest version that holds
// the document (1: parameter lanes of binary32 values; 2: binary64 values;
// 3: macro lanes; 4: global-control lanes) and the reader accepts only that
// version. Control side only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/synth/automation/automation_bake.hpp"
#include "core/synth/automation/automation_model.hpp"

namespace veltrane::synth {

inline constexpr std::array<std::uint8_t, 8> kAutomationMagic{'K', 'Z', 'A',  'U',
                                                              'T', 'O', '\r', '\n'};
inline constexpr std::uint32_t kAutomationNewestVersion = 4;

// The lowest version that holds the lanes.
std::uint32_t automation_document_version(std::span<const AutomationLane> lanes) noexcept;

// Lanes, points and quantum are written as given; the reader checks them.
AutomationResult<std::vector<std::uint8_t>> encode_automation_document(
    const PerformanceProject& project, std::span<const AutomationLane> lanes,
    std::uint32_t quantum);

// Size, digest, magic, version, structure, canonical version, lane checks,
// then the embedded project (decoded into `pool` when given).
AutomationResult<AutomationDocument> read_automation_document(
    std::span<const std::uint8_t> bytes,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

// Reads the file, then builds its automated performance with the stored
// quantum.
AutomationResult<AutomatedPerformance> open_automation_performance(
    std::span<const std::uint8_t> bytes,
    const std::shared_ptr<storage::SynthesisBudget>& pool = nullptr);

}  // namespace veltrane::synth
