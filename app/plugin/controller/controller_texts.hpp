// The fixed texts of the controller's refusals.
#pragma once

#include <string_view>

namespace veltrane::plugin::texts {

inline constexpr std::string_view kControllerNotInitialized = "controller is not initialized";
inline constexpr std::string_view kControllerLockPoisoned = "controller lock poisoned";
inline constexpr std::string_view kControllerModelLockPoisoned = "controller model lock poisoned";
inline constexpr std::string_view kHandlerLockPoisoned = "host handler lock poisoned";
inline constexpr std::string_view kHostCallInProgress =
    "parameter host callback is already in progress";
inline constexpr std::string_view kWrongThread =
    "parameter gestures require the initialized host UI thread";
inline constexpr std::string_view kNoComponentHandler = "the host has no component handler";
inline constexpr std::string_view kTargetNotBound = "target is not bound to host automation";
inline constexpr std::string_view kGestureActive = "parameter already has an active gesture";
inline constexpr std::string_view kStaleGesture = "stale or foreign parameter gesture";
inline constexpr std::string_view kOutsideDomain =
    "physical parameter is outside its descriptor domain";
inline constexpr std::string_view kHostRejectedBegin = "host rejected beginEdit";
inline constexpr std::string_view kHostRejectedPerform = "host rejected performEdit";
inline constexpr std::string_view kHostRejectedEnd = "host rejected endEdit";
inline constexpr std::string_view kIdentitiesExhausted = "editor revision identities exhausted";
inline constexpr std::string_view kInvalidHostStateStream =
    "Invalid or incomplete host state stream";

}  // namespace veltrane::plugin::texts
