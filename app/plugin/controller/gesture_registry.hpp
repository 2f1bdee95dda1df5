// The live editor gestures on host-automated controls: which slot each one
// drives, through which component handler, and whether a host call for it is
// in flight. One registry per controller, touched on the host UI thread under
// the controller lock; host calls are made with the lock released.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/plugin/com/thread_identity.hpp"
#include "app/plugin/controller/component_handler.hpp"
#include "core/synth_host/host_state/live_control.hpp"

namespace veltrane::plugin {

struct ParameterGesture {
  // The exposed binding the gesture drives: its target, slot and law.
  synth_host::LiveControl binding;
  std::uint64_t owner = 0;
  std::uint64_t id = 0;
  synth_host::Target target;
  SharedComponentHandler handler;
  // No host call for this gesture is in flight.
  bool ready = false;
  // A host or processor value reached the slot during a host call: that
  // call's value is not mirrored.
  bool superseded = false;
};

// What the editor holds for a live gesture.
struct GestureToken {
  std::uint64_t owner = 0;
  std::uint64_t id = 0;
  synth_host::Target target;
  friend bool operator==(const GestureToken&, const GestureToken&) = default;
};

struct ParameterGestureRegistry {
  // Advanced by each drain; absent once it would overflow.
  std::optional<std::uint64_t> generation = 0;
  // Differs between controllers, so a token of another is foreign.
  std::uint64_t owner = 0;
  std::uint64_t next_id = 1;
  // 0 while no host UI thread is bound.
  std::uint64_t ui_thread = 0;
  std::map<std::uint64_t, ParameterGesture> gestures;
};

// A registry with a fresh owner identity and no thread bound.
ParameterGestureRegistry gesture_registry_new();

// Binds the calling thread when none is bound; false when one already is.
bool gesture_bind_ui_thread(ParameterGestureRegistry& registry) noexcept;
ControllerStatus gesture_require_ui_thread(const ParameterGestureRegistry& registry);

// Registers a gesture on `binding` (not yet ready); a copy is returned.
ControllerResult<ParameterGesture> gesture_begin(ParameterGestureRegistry& registry,
                                                 const synth_host::LiveControl& binding,
                                                 SharedComponentHandler handler);
// The gesture the token names, checked on the bound thread.
ControllerResult<ParameterGesture*> gesture_find_live(ParameterGestureRegistry& registry,
                                                      const GestureToken& token);
// Removes and returns the gesture the token names, on any thread.
std::optional<ParameterGesture> gesture_take(ParameterGestureRegistry& registry,
                                             const GestureToken& token);
// Marks the gestures on `slot` whose host call is in flight.
void gesture_mark_superseded(ParameterGestureRegistry& registry, std::uint16_t slot) noexcept;
// Removes every gesture, in identity order, and advances the generation.
std::vector<ParameterGesture> gesture_drain_all(ParameterGestureRegistry& registry);

GestureToken gesture_token(const ParameterGesture& gesture);

// Ends, through each gesture's own handler, those that had begun; counted as
// host calls meanwhile. Call without the controller lock.
void gesture_end_host_edits(std::atomic<std::uint64_t>& host_calls,
                            std::vector<ParameterGesture> gestures);

}  // namespace veltrane::plugin
