// Where every queued action goes: the design edits, the factory sounds and
// undo and redo are applied here; the other kinds go to the handler that
// owns them. A handler this build does not have yet reports "{action} is not
// available in this build" with the action's name and drops the action.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/program/state/app_state.hpp"
#include "app/state/app_action.hpp"

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

inline constexpr std::string_view kSoundChangedText = "The sound changed; make this edit again";
inline constexpr std::string_view kDesignUpdatedText = "Design updated";
inline constexpr std::string_view kFactorySoundLoadedSuffix =
    " · Undo returns to your previous design";
inline constexpr std::string_view kNotAvailableSuffix = " is not available in this build";

// One interface per handler, told apart by its tag; each takes the action
// by value.
template <class Tag>
class AppActionHandler {
 public:
  virtual ~AppActionHandler() = default;
  virtual void apply(AppState& state, AppAction action, ui::Context& context) = 0;
  // True while the handler only reports that it is missing.
  virtual bool is_seam() const noexcept { return false; }
};

// Kinds 3 to 16.
using LibraryDialogActions = AppActionHandler<struct LibraryDialogTag>;
// Kinds 17 to 19.
using VariationActions = AppActionHandler<struct VariationTag>;
// Kinds 20, 32 to 36 and 48 to 51.
using SoundFileActions = AppActionHandler<struct SoundFileTag>;
// Kind 52.
using BundleExportActions = AppActionHandler<struct BundleExportTag>;
// Kinds 23 and 24.
using SourceImportActions = AppActionHandler<struct SourceImportTag>;
// Kinds 53 to 67.
using PerformanceActions = AppActionHandler<struct PerformanceTag>;
// Kinds 1 and 37 to 45.
using EngineInputActions = AppActionHandler<struct EngineInputTag>;
// Kinds 46 and 47.
using CloseActions = AppActionHandler<struct CloseTag>;
// Kind 21 and, once its revision holds, 22: the background design job.
using DesignJobActions = AppActionHandler<struct DesignJobTag>;

struct AppActionHandlers {
  std::shared_ptr<LibraryDialogActions> library;
  std::shared_ptr<VariationActions> variations;
  std::shared_ptr<SoundFileActions> sound_files;
  std::shared_ptr<BundleExportActions> bundle_export;
  std::shared_ptr<SourceImportActions> source_import;
  std::shared_ptr<PerformanceActions> performance;
  std::shared_ptr<EngineInputActions> engine_input;
  std::shared_ptr<CloseActions> close;
  std::shared_ptr<DesignJobActions> design_job;
};

// Every handler as the seam that reports it is missing.
AppActionHandlers seam_app_action_handlers();

// Sets "{name} is not available in this build".
void report_unavailable_action(AppState& state, const AppAction& action);

// Applies one action of any kind but 0 and 2 (the shell's own). Kind bytes
// past the last are an internal error.
void dispatch_app_action(AppState& state, AppAction action, ui::Context& context);

// True when `kind` goes to a handler that is still a seam in `state`.
bool app_action_kind_is_seam(const AppState& state, std::uint8_t kind);

}  // namespace veltrane::app
