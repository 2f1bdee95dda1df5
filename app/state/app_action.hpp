// The queued user edits and commands of the program: every view appends
// `AppAction` values to its frame output, and the shell applies them in one
// place after the frame. The kind is one byte; 68 stands for no action.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/sound/edit/design_edit.hpp"
#include "core/sound/session/sound_edit_session.hpp"
#include "core/synth/instruments/source/probe.hpp"

namespace veltrane::app {

// The kinds this build queues or orders; the byte values are fixed, and a
// later action layer may add kinds between them.
enum class AppActionKind : std::uint8_t {
  ReplaceSavedSettings = 0,
  NoteSettingsReplacement = ReplaceSavedSettings,
  ApplyClockSettings = 1,
  CloseWindow = 2,
  RequestWindowClose = CloseWindow,
  ChooseLibraryFolderAndSave = 3,
  ChooseLibraryFolder = ChooseLibraryFolderAndSave,
  RefreshLibrary = 4,
  SelectLibraryPreset = 5,
  SaveSoundToLibrary = 6,
  SaveCandidateToLibrary = 7,
  SavePresetMetadata = 8,
  ApplyLibraryPreset = 9,
  ExportPresetPreview = 10,
  RestorePresetRecipe = 11,
  ImportPreset = 12,
  ImportPresetFile = ImportPreset,
  ExportPreset = 13,
  ExportPresetFile = ExportPreset,
  TrashPreset = 14,
  TrashLibraryPreset = TrashPreset,
  RevertPresetMetadata = 15,
  LeavePresetMetadata = 16,
  GenerateVariations = 17,
  ApplyVariationCandidate = 18,
  ExportCandidatePreview = 19,
  NewSound = 20,
  LabelledDesignEdit = 21,
  // The workbench's name for kind 21 when it carries a list of edits.
  EditDesignInBackground = LabelledDesignEdit,
  EditDesignInBackgroundGuarded = 22,
  ImportSourceFile = 23,
  ImportScalaTuning = 24,
  LabelledEditList = 25,
  EditDesignNow = LabelledEditList,
  EditDesignNowGuarded = 26,
  GestureStamped = 27,
  // The workbench's name for kind 27 when it carries control values.
  SetParametersNow = GestureStamped,
  SetParametersNowGuarded = 28,
  LoadFactorySound = 29,
  Undo = 30,
  Redo = 31,
  Save = 32,
  SaveSound = Save,
  SaveAs = 33,
  SaveSoundAs = SaveAs,
  OpenSoundFile = 34,
  OpenSound = OpenSoundFile,
  RefreshPatchJson = 35,
  ApplyPatchJson = 36,
  StartAudio = 37,
  FinishAudioSession = 38,
  StopAudio = 39,
  SetMidiRouting = 40,
  ApplyMidiRouting = SetMidiRouting,
  SendMidiRequest = 41,
  SetObservationSource = 42,
  SelectObservedOutput = 43,
  AuditionNote = 44,
  PlayKeyboardKey = 45,
  DiscardAndClose = 46,
  KeepEditing = 47,
  DiscardAndOpen = 48,
  SaveAndOpen = 49,
  CancelOpen = 50,
  ExportPreview = 51,
  ExportPreviewWav = ExportPreview,
  ExportPluginBundle = 52,
  // Kinds 53 to 67: the performance and automation actions.
  FirstPerformanceAction = 53,
  LastPerformanceAction = 67,
  None = 68,
};

inline constexpr std::uint8_t kAppActionKindCount = 68;

// The kind's name as status texts show it ("LoadFactorySound"); kinds 53 to
// 67 read "PerformanceAction" and the kind byte. Empty past the last kind.
std::string app_action_name(std::uint8_t kind);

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

// Kind 21 as the workbench queues it: a batch run as one background job,
// with no revision check.
struct DesignEditBatchPayload {
  std::string label;
  std::vector<sound::DesignEdit> edits;
  friend bool operator==(const DesignEditBatchPayload&, const DesignEditBatchPayload&) = default;
};

// Whether two transactions start from the same session state under the same
// label: what makes two queued guarded actions the same action.
bool same_sound_transaction(const sound::SoundEditTransaction& a,
                            const sound::SoundEditTransaction& b) noexcept;

// Kinds 22 and 26: applied only while the document revision still equals
// `base_revision` and `transaction` is current.
struct GuardedEditBatchPayload {
  std::uint64_t base_revision = 0;
  std::string label;
  std::vector<sound::DesignEdit> edits;
  sound::SoundEditTransaction transaction;
  friend bool operator==(const GuardedEditBatchPayload& a, const GuardedEditBatchPayload& b) {
    return a.base_revision == b.base_revision && a.label == b.label && a.edits == b.edits &&
           same_sound_transaction(a.transaction, b.transaction);
  }
};

// One new value of a sound control. Kind 2: macro `index` in single
// precision (the value is that f32, widened exactly); 3: the same in double
// precision; 4: parameter `parameter` of the output effect `effect_node`.
struct ControlValue {
  std::uint8_t kind = 0;
  std::uint32_t index = 0;
  double value = 0.0;
  std::uint32_t effect_node = 0;
  std::uint8_t parameter = 0;
  // By bits, so -0 and 0 are two values and a NaN equals itself.
  friend bool operator==(const ControlValue& a, const ControlValue& b) noexcept;
};

// Kind 27 as the workbench queues it: consecutive commits with the same
// merge key fold into one history step.
struct ControlValuesPayload {
  std::string label;
  std::vector<ControlValue> values;
  std::optional<std::uint64_t> merge_key;
  friend bool operator==(const ControlValuesPayload&, const ControlValuesPayload&) = default;
};

// Kind 28: the values under their own label, without a merge key, guarded
// as kinds 22 and 26 are.
struct GuardedControlValuesPayload {
  std::uint64_t base_revision = 0;
  std::string label;
  std::vector<ControlValue> values;
  sound::SoundEditTransaction transaction;
  friend bool operator==(const GuardedControlValuesPayload& a,
                         const GuardedControlValuesPayload& b) {
    return a.base_revision == b.base_revision && a.label == b.label && a.values == b.values &&
           same_sound_transaction(a.transaction, b.transaction);
  }
};

// Kind 40: mode 0 disabled, 1 one channel (first value the 0-based channel),
// 2 MPE (the lower and upper member counts).
struct MidiRoutingPayload {
  std::uint8_t mode = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  friend bool operator==(const MidiRoutingPayload&, const MidiRoutingPayload&) = default;
};

// Kind 29.
struct FactorySoundPayload {
  std::uint8_t index = 0;
  friend bool operator==(const FactorySoundPayload&, const FactorySoundPayload&) = default;
};

// Kind 1: the musical clock's new position and tempo; an absent value is
// left as it is.
struct ClockSettingsPayload {
  std::optional<double> quarter_notes;
  std::optional<double> tempo_bpm;
  friend bool operator==(const ClockSettingsPayload&, const ClockSettingsPayload&) = default;
};

// Kind 41: connect to the named port, refresh the port list, or disconnect.
struct MidiRequestPayload {
  enum class Request : std::uint8_t { Connect, Refresh, Disconnect };
  Request request = Request::Refresh;
  std::string port_id;
  friend bool operator==(const MidiRequestPayload&, const MidiRequestPayload&) = default;
};

// What to observe of the playing sound: up to eight taps on one track of
// the named document (kind 0 plain, 1 with one data byte, 2 with one 64-bit
// value); a replay names a key instead of a document.
struct ObservationRecord {
  std::uint8_t kind = 0;
  std::uint64_t data = 0;
  std::array<synth::ProbeTarget, synth::kProbeTargets> taps{};
  std::uint8_t track = 0;
  std::shared_ptr<const sound::SealedSoundDocument> document;
  std::uint64_t key = 0;
  friend bool operator==(const ObservationRecord&, const ObservationRecord&) = default;
};

// Kind 42; none clears the source.
struct ObservationSourcePayload {
  std::optional<ObservationRecord> source;
  friend bool operator==(const ObservationSourcePayload&,
                         const ObservationSourcePayload&) = default;
};

// Kind 43: the output of the replay observing `document_revision`; none
// clears the selection.
struct ObservedOutputPayload {
  std::uint64_t document_revision = 0;
  std::optional<ObservationRecord> selection;
  friend bool operator==(const ObservedOutputPayload&, const ObservedOutputPayload&) = default;
};

// Kinds 44 (no key) and 45.
struct LiveKeyPayload {
  std::uint8_t key = 0;
  bool pressed = false;
  friend bool operator==(const LiveKeyPayload&, const LiveKeyPayload&) = default;
};

struct AppAction {
  AppActionKind kind = AppActionKind::None;
  std::variant<std::monostate, LabelledDesignEditPayload, LabelledEditListPayload,
               GestureStampPayload, MidiRoutingPayload, DesignEditBatchPayload,
               GuardedEditBatchPayload, ControlValuesPayload, GuardedControlValuesPayload,
               FactorySoundPayload, ClockSettingsPayload, MidiRequestPayload,
               ObservationSourcePayload, ObservedOutputPayload, LiveKeyPayload>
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
AppAction factory_sound_action(std::uint8_t index);
AppAction clock_settings_action(ClockSettingsPayload clock);
AppAction midi_request_action(MidiRequestPayload request);
AppAction observation_source_action(std::optional<ObservationRecord> source);
AppAction observed_output_action(std::uint64_t document_revision,
                                 std::optional<ObservationRecord> selection);
AppAction audition_note_action(bool pressed);
AppAction keyboard_key_action(std::uint8_t key, bool pressed);
AppAction design_edit_batch_action(std::string label, std::vector<sound::DesignEdit> edits);
// `kind` is EditDesignInBackgroundGuarded or EditDesignNowGuarded.
AppAction guarded_edit_batch_action(AppActionKind kind, std::uint64_t base_revision,
                                    std::string label, std::vector<sound::DesignEdit> edits,
                                    sound::SoundEditTransaction transaction);
AppAction control_values_action(std::string label, std::vector<ControlValue> values,
                                std::optional<std::uint64_t> merge_key);
AppAction guarded_control_values_action(std::uint64_t base_revision, std::string label,
                                        std::vector<ControlValue> values,
                                        sound::SoundEditTransaction transaction);

// The pointer-gesture stamp an action carries (kinds 25 and 27), if any.
std::optional<std::uint64_t> app_action_gesture_stamp(const AppAction& action) noexcept;

}  // namespace veltrane::app
