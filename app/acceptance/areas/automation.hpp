// The automation acceptance area. The create run reads an independent
// reference folder (an automation document and the project a separate build
// baked from it), derives the project that moving the reference curve's
// first point to -80 must produce, and drives the headless program's
// Automation window: the typed value applied as a background edit, a save,
// undo and redo back to the saved bytes, a drag of the point, a lane
// removal and its undo, and the WAV and compiled exports, each compared
// byte for byte. The replay, in a later process, opens the saved authoring
// and proves its PCM, its bytes and its compiled project unchanged.
#pragma once

#include <filesystem>
#include <string_view>
#include <tl/expected.hpp>

#include "app/acceptance/acceptance_error.hpp"
#include "core/json/value.hpp"

namespace veltrane::app {

struct HeadlessApp;

inline constexpr std::string_view kAutomationMarkersText = "reference markers";
inline constexpr std::string_view kAutomationNoFineText = "reference new-generation fine";
inline constexpr std::string_view kAutomationCommandDiffersText = "reference command differs";
inline constexpr std::string_view kAutomationUnappliedSavedText = "unapplied draft was saved";
inline constexpr std::string_view kAutomationNoAuthoringText = "authoring unavailable";
inline constexpr std::string_view kAutomationWrongCommandText =
    "UI curve changed the wrong command/generation or baseline";
inline constexpr std::string_view kAutomationUndoLostText = "undo lost original curves/savepoint";
inline constexpr std::string_view kAutomationUndoUnavailableText = "undo unavailable";
inline constexpr std::string_view kAutomationRedoText = "redo did not return to saved curves";
inline constexpr std::string_view kAutomationClippedText = "curve vertex is clipped";
inline constexpr std::string_view kAutomationDragUnavailableText = "drag unavailable";
inline constexpr std::string_view kAutomationDragText = "actual curve drag did not alter point";
inline constexpr std::string_view kAutomationRemoveUnavailableText = "remove unavailable";
inline constexpr std::string_view kAutomationRemovalText = "lane removal failed";
inline constexpr std::string_view kAutomationRestoreText =
    "history did not restore exact saved authoring bytes";
inline constexpr std::string_view kAutomationRestoreUnavailableText = "restore unavailable";
inline constexpr std::string_view kAutomationExportText =
    "compiled export changed project or authoring file binding";
inline constexpr std::string_view kAutomationTimedOutText = "performance task timed out";
// A stored file whose bytes differ from the digest the record keeps: the
// file's name followed by this text.
inline constexpr std::string_view kAutomationDigestText = " digest changed";
inline constexpr std::string_view kAutomationLoadedUnavailableText = "loaded authoring unavailable";
inline constexpr std::string_view kAutomationReplayDiffersText =
    "fresh process changed curves or PCM";

// Each returns the record it wrote; nothing is printed.
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_automation_create(
    const std::filesystem::path& folder, const std::filesystem::path& reference, bool small);
tl::expected<json::Value, acceptance::AcceptanceError> acceptance_automation_replay(
    const std::filesystem::path& folder);

// Runs frames until the program's performance task ends (30 s at most),
// then settles: a loaded performance is success, none the status line's
// text.
acceptance::AcceptanceResult await_performance_task(HeadlessApp& app);

}  // namespace veltrane::app
