// Where every queued action goes, by its kind's route: the design edits,
// the factory sounds and undo and redo are applied here; the other kinds go
// to the handler that owns them. A kind whose handler is still to come
// reports "{action} is not available in this build" with the action's name
// and drops the action.
#pragma once

#include <string>
#include <string_view>

namespace veltrane::ui {
class Context;
}

namespace veltrane::app {

// Named only; app/state/app_action.hpp defines it.
struct AppAction;

struct AppState;

inline constexpr std::string_view kSoundChangedText = "The sound changed; make this edit again";
inline constexpr std::string_view kDesignUpdatedText = "Design updated";
inline constexpr std::string_view kFactorySoundLoadedSuffix =
    " · Undo returns to your previous design";
inline constexpr std::string_view kNotAvailableSuffix = " is not available in this build";

// Sets "{name} is not available in this build".
void report_unavailable_action(AppState& state, const AppAction& action);

// Applies one action of any kind but 0 (the shell's own) and no action.
void dispatch_app_action(AppState& state, AppAction action, ui::Context& context);

}  // namespace veltrane::app
