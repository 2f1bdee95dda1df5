// The performance acceptance area: the create run records the fixture scene
// (notes, live parameter changes and twelve graph changes on the real engine
// path), writes its project and PCM, then opens the project in the headless
// program and lets the Performances panel export a WAV and save the project
// again in the background, proving the bytes and the savepoint unchanged;
// the replay, in a later process, renders and re-encodes the stored project
// and proves both equal to the folder's files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kPerformanceModeText = "expected single or mpe";
inline constexpr std::string_view kPerformanceQualityText = "invalid quality";
inline constexpr std::string_view kPerformanceWorkerTimedOutText =
    "Performance file worker timed out";
inline constexpr std::string_view kPerformanceNoWavText = "Background export did not produce WAV";
inline constexpr std::string_view kPerformanceSaveChangedText =
    "Background save changed project bytes or lost savepoint";
inline constexpr std::string_view kPerformanceArtifactText = "Performance artifact hash differs";
inline constexpr std::string_view kPerformanceReplayDiffersText =
    "Fresh-process performance replay differs";

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_performance_create(
    const std::filesystem::path& folder, std::string_view mode, std::uint32_t rate,
    std::string_view quality);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_performance_replay(
    const std::filesystem::path& folder);

// Runs frames until the program's performance task ends (30 s at most):
// then a loaded performance is success, none the status line's text.
acceptance::AcceptanceResult await_performance_file_task(HeadlessApp& app);

}  // namespace veltrane::app
