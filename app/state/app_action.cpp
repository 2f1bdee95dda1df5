#include "app/state/app_action.hpp"

#include <utility>

namespace veltrane::app {

AppAction app_action(AppActionKind kind) { return AppAction{kind, std::monostate{}}; }

AppAction labelled_design_action(std::string label, sound::DesignEdit edit,
                                 std::uint64_t base_revision) {
  return AppAction{AppActionKind::LabelledDesignEdit,
                   LabelledDesignEditPayload{std::move(label), std::move(edit), base_revision}};
}

AppAction labelled_edit_list_action(std::string label, std::vector<sound::DesignEdit> edits,
                                    std::optional<std::uint64_t> gesture_stamp) {
  return AppAction{AppActionKind::LabelledEditList,
                   LabelledEditListPayload{std::move(label), std::move(edits), gesture_stamp}};
}

AppAction gesture_stamped_action(std::optional<std::uint64_t> gesture_stamp) {
  return AppAction{AppActionKind::GestureStamped, GestureStampPayload{gesture_stamp}};
}

AppAction midi_routing_action(MidiRoutingPayload routing) {
  return AppAction{AppActionKind::SetMidiRouting, routing};
}

std::optional<std::uint64_t> app_action_gesture_stamp(const AppAction& action) noexcept {
  if (const auto* list = std::get_if<LabelledEditListPayload>(&action.payload)) {
    return list->gesture_stamp;
  }
  if (const auto* stamped = std::get_if<GestureStampPayload>(&action.payload)) {
    return stamped->gesture_stamp;
  }
  return std::nullopt;
}

}  // namespace veltrane::app
