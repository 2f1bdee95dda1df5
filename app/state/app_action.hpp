// The queued user edits and commands of the program: every view appends
// `AppAction` values to its frame output, and the shell applies them in one
// place after the frame. The kind is one byte; 68 stands for no action.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/sound/edit/design_edit.hpp"

namespace veltrane::app {

// The kinds this build queues or orders; the byte values are fixed, and a
// later action layer may add kinds between them.
enum class AppActionKind : std::uint8_t {
  ReplaceSavedSettings = 0,
  CloseWindow = 2,
  ChooseLibraryFolderAndSave = 3,
  RefreshLibrary = 4,
  ImportPreset = 12,
  ExportPreset = 13,
  TrashPreset = 14,
  GenerateVariations = 17,
  NewSound = 20,
  LabelledDesignEdit = 21,
  LabelledEditList = 25,
  GestureStamped = 27,
  Undo = 30,
  Redo = 31,
  Save = 32,
  SaveAs = 33,
  OpenSoundFile = 34,
  RefreshPatchJson = 35,
  SetMidiRouting = 40,
  SetObservationSource = 42,
  SelectObservedOutput = 43,
  ExportPreview = 51,
  None = 68,
};

// Kind 21: one design edit made against the document revision it saw.
struct LabelledDesignEditPayload {
  std::string label;
  sound::DesignEdit edit;
  std::uint64_t base_revision = 0;
  friend bool operator==(const LabelledDesignEditPayload&,
                         const LabelledDesignEditPayload&) = default;
};

// Kind 25: edits applied as one step; the stamp ties the steps of one
// pointer gesture together.
struct LabelledEditListPayload {
  std::string label;
  std::vector<sound::DesignEdit> edits;
  std::optional<std::uint64_t> gesture_stamp;
  friend bool operator==(const LabelledEditListPayload&, const LabelledEditListPayload&) = default;
};

// Kind 27.
struct GestureStampPayload {
  std::optional<std::uint64_t> gesture_stamp;
  friend bool operator==(const GestureStampPayload&, const GestureStampPayload&) = default;
};

// Kind 40: mode 0 disabled, 1 one channel (first value the 0-based channel),
// 2 MPE (the lower and upper member counts).
struct MidiRoutingPayload {
  std::uint8_t mode = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  friend bool operator==(const MidiRoutingPayload&, const MidiRoutingPayload&) = default;
};

struct AppAction {
  AppActionKind kind = AppActionKind::None;
  std::variant<std::monostate, LabelledDesignEditPayload, LabelledEditListPayload,
               GestureStampPayload, MidiRoutingPayload>
      payload;

  std::uint8_t kind_byte() const noexcept { return static_cast<std::uint8_t>(kind); }
  bool is_none() const noexcept { return kind == AppActionKind::None; }

  // Field-wise: the kind and the whole payload.
  friend bool operator==(const AppAction&, const AppAction&) = default;
};

// An action of a kind without payload.
AppAction app_action(AppActionKind kind);
AppAction labelled_design_action(std::string label, sound::DesignEdit edit,
                                 std::uint64_t base_revision);
AppAction labelled_edit_list_action(std::string label, std::vector<sound::DesignEdit> edits,
                                    std::optional<std::uint64_t> gesture_stamp);
AppAction gesture_stamped_action(std::optional<std::uint64_t> gesture_stamp);
AppAction midi_routing_action(MidiRoutingPayload routing);

// The pointer-gesture stamp an action carries (kinds 25 and 27), if any.
std::optional<std::uint64_t> app_action_gesture_stamp(const AppAction& action) noexcept;

}  // namespace veltrane::app
