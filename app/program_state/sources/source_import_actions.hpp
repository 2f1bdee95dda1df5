// Importing source material and tunings into the current sound: an import
// request from the sources or tuning window becomes a file choice, then one
// background job on the "source-import" lane that reads and checks the file
// and applies it as one design edit; the authoring poll commits its result
// like any design edit. GUI thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/actions/source_import_payload.hpp"
#include "engine/files/source_import.hpp"
#include "platform/desktop/save_dialog.hpp"

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kSourceImportLane = "source-import";
inline constexpr std::string_view kImportSourceLabel = "Import source";
inline constexpr std::string_view kImportBusyText = "A design edit is already being prepared";
inline constexpr std::string_view kPreparingSourceText =
    "Preparing source in the background; further edits will invalidate this result";
inline constexpr std::string_view kSelectScaleTitle = "Select Scala scale";
inline constexpr std::string_view kSelectMappingTitle = "Select keyboard mapping for this scale";

// The import job's request for the window's payload.
engine::SourceImportRequest source_import_request(const SourceImportPayload& payload);

// The open dialog of a request's kind: its filter, no title.
desktop::OpenDialogRequest source_import_dialog_request(const SourceImportPayload& payload);

// Asks for the file of `payload` and starts its import; a cancel does
// nothing, a failure goes to the status line.
void start_source_import_dialog(AppState& state, const SourceImportPayload& payload);

// Asks for a Scala scale, then for its keyboard mapping, and imports both.
void start_scala_import(AppState& state);

// Starts the import of `path` on the lane and says so on the status line;
// the refusal's text while another authoring job runs.
std::optional<std::string> start_source_import_job(AppState& state,
                                                   const std::filesystem::path& path,
                                                   engine::SourceImportRequest request);

// Kinds 23 and 24.
void apply_source_import_action(AppState& state, const AppAction& action);

}  // namespace veltrane::app
