// What the hosted workbench asks of the editor during a frame, applied after
// it: parameter gestures (to the host when the control is automated, else as
// the session's private gesture), document edits, undo and redo, and the
// Live signals pane's Watch requests. Also the gesture tracker of the hosted
// parameter rows. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "app/plugin/controller/gesture_registry.hpp"
#include "app/plugin/editor/queue.hpp"
#include "app/plugin/editor/watch.hpp"
#include "app/workbench/edits/workbench_edits.hpp"
#include "core/synth_host/host_state/state.hpp"
#include "core/synth_host/runtime/live_mirror.hpp"
#include "engine/editor/baseline.hpp"

namespace veltrane::sound {
struct SoundEditSession;
}

namespace veltrane::plugin::view {

inline constexpr std::string_view kNeedsLiveGestureText = "parameter edit requires a live gesture";

struct ViewInput {
  struct BeginGesture {
    synth_host::Target target;
  };
  // The value in the control's own precision.
  struct SetValue {
    editor::PhysicalControl value;
  };
  struct EndGesture {
    synth_host::Target target;
  };
  struct Watch {
    WatchRequest request;
    // Whether this view wants live signals at all.
    bool wanted = false;
  };
  struct Edit {
    DocumentEdit edit;
  };
  std::variant<BeginGesture, SetValue, EndGesture, Watch, Edit> kind;
};

// A gesture the host began for this view: the target as the view named it
// and the controller's token (none when the host refused it).
struct LiveHostGesture {
  synth_host::Target target;
  std::optional<GestureToken> token;
};

// The one open gesture of a panel. It stays open while the control is held,
// so a drag is one begin, a value per changed frame and one end; a begin
// for another control closes it first.
struct HostedGestureTracker {
  std::optional<synth_host::Target> open;
};

void hosted_parameter_gesture_begin(HostedGestureTracker& tracker, std::vector<ViewInput>& inputs,
                                    const synth_host::Target& target);
void hosted_parameter_gesture_end(HostedGestureTracker& tracker, std::vector<ViewInput>& inputs,
                                  const synth_host::Target& target);

// The workbench's target of a continuous adjustment; none for what the host
// cannot name.
std::optional<synth_host::Target> hosted_gesture_target(const workbench::GestureTarget& target);
// A control value of the workbench as the physical value the session sends.
std::optional<editor::PhysicalControl> hosted_control_value(const app::ControlValue& value);

// The frame's workbench intents in order as view inputs. Gesture brackets
// go through the tracker; a batch of control values outside a gesture is one
// document edit; `session` gives the revision an edit was made against.
std::vector<ViewInput> hosted_view_inputs(std::vector<workbench::WorkbenchIntent> intents,
                                          HostedGestureTracker& tracker,
                                          const sound::SoundEditSession* session);

}  // namespace veltrane::plugin::view
