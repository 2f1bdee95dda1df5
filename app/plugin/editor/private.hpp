// Private parameter authoring: dragging a parameter or macro that has no
// host parameter. Its values go to the processor as live control values
// while the drag lasts; one local history entry is made once the host is
// seen holding the last one.
#pragma once

#include <cstdint>

#include "app/plugin/editor/coordinator.hpp"

namespace veltrane::plugin {

inline constexpr std::string_view kUnsupportedGestureText = "unsupported private authored gesture";
inline constexpr std::string_view kHostBoundText = "host-bound controls require host gestures";
inline constexpr std::string_view kNeedsLiveGestureText =
    "private parameter requires a live gesture";
inline constexpr std::string_view kAuthoringBaselineLabel = "Authoring baseline";

editor::SessionResult<void> private_gesture_begin(EditorCoordinator& coordinator,
                                                  std::uint64_t token,
                                                  const synth_host::Target& target);
editor::SessionResult<void> private_parameter_change(EditorCoordinator& coordinator,
                                                     std::uint64_t token,
                                                     const editor::PhysicalControl& value);
// The user let go: a gesture that changed nothing leaves nothing behind.
editor::SessionResult<void> private_gesture_end(EditorCoordinator& coordinator, std::uint64_t token,
                                                const synth_host::Target& target);
// Drops the gesture of `token` unless it already ended (or `force`).
void private_gesture_cancel(EditorCoordinator& coordinator, std::uint64_t token, bool force);

}  // namespace veltrane::plugin
