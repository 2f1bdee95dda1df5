#include "app/state/app_action.hpp"

#include <array>
#include <bit>
#include <string_view>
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

AppAction clock_settings_action(ClockSettingsPayload clock) {
  return AppAction{AppActionKind::ApplyClockSettings, clock};
}

AppAction midi_request_action(MidiRequestPayload request) {
  return AppAction{AppActionKind::SendMidiRequest, std::move(request)};
}

AppAction observation_source_action(std::optional<ObservationRecord> source) {
  return AppAction{AppActionKind::SetObservationSource,
                   ObservationSourcePayload{std::move(source)}};
}

AppAction observed_output_action(std::uint64_t document_revision,
                                 std::optional<ObservationRecord> selection) {
  return AppAction{AppActionKind::SelectObservedOutput,
                   ObservedOutputPayload{document_revision, std::move(selection)}};
}

AppAction audition_note_action(bool pressed) {
  return AppAction{AppActionKind::AuditionNote, LiveKeyPayload{0, pressed}};
}

AppAction keyboard_key_action(std::uint8_t key, bool pressed) {
  return AppAction{AppActionKind::PlayKeyboardKey, LiveKeyPayload{key, pressed}};
}

AppAction design_edit_batch_action(std::string label, std::vector<sound::DesignEdit> edits) {
  return AppAction{AppActionKind::EditDesignInBackground,
                   DesignEditBatchPayload{std::move(label), std::move(edits)}};
}

AppAction guarded_edit_batch_action(AppActionKind kind, std::uint64_t base_revision,
                                    std::string label, std::vector<sound::DesignEdit> edits,
                                    sound::SoundEditTransaction transaction) {
  return AppAction{kind, GuardedEditBatchPayload{base_revision, std::move(label), std::move(edits),
                                                 std::move(transaction)}};
}

AppAction control_values_action(std::string label, std::vector<ControlValue> values,
                                std::optional<std::uint64_t> merge_key) {
  return AppAction{AppActionKind::SetParametersNow,
                   ControlValuesPayload{std::move(label), std::move(values), merge_key}};
}

AppAction guarded_control_values_action(std::uint64_t base_revision, std::string label,
                                        std::vector<ControlValue> values,
                                        sound::SoundEditTransaction transaction) {
  return AppAction{AppActionKind::SetParametersNowGuarded,
                   GuardedControlValuesPayload{base_revision, std::move(label), std::move(values),
                                               std::move(transaction)}};
}

bool same_sound_transaction(const sound::SoundEditTransaction& a,
                            const sound::SoundEditTransaction& b) noexcept {
  return a.label == b.label && a.session_token == b.session_token &&
         a.base_revision == b.base_revision && a.document.identity() == b.document.identity() &&
         a.allocations == b.allocations && a.base_reservations == b.base_reservations &&
         a.resource_pool == b.resource_pool;
}

bool operator==(const ControlValue& a, const ControlValue& b) noexcept {
  return a.kind == b.kind && a.index == b.index &&
         std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
         a.effect_node == b.effect_node && a.parameter == b.parameter;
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

namespace {

// By kind byte, 0 to 52.
constexpr std::array<std::string_view, 53> kAppActionNames{"NoteSettingsReplacement",
                                                           "ApplyClockSettings",
                                                           "RequestWindowClose",
                                                           "ChooseLibraryFolder",
                                                           "RefreshLibrary",
                                                           "SelectLibraryPreset",
                                                           "SaveSoundToLibrary",
                                                           "SaveCandidateToLibrary",
                                                           "SavePresetMetadata",
                                                           "ApplyLibraryPreset",
                                                           "ExportPresetPreview",
                                                           "RestorePresetRecipe",
                                                           "ImportPresetFile",
                                                           "ExportPresetFile",
                                                           "TrashLibraryPreset",
                                                           "RevertPresetMetadata",
                                                           "LeavePresetMetadata",
                                                           "GenerateVariations",
                                                           "ApplyVariationCandidate",
                                                           "ExportCandidatePreview",
                                                           "NewSound",
                                                           "EditDesignInBackground",
                                                           "EditDesignInBackgroundGuarded",
                                                           "ImportSourceFile",
                                                           "ImportScalaTuning",
                                                           "EditDesignNow",
                                                           "EditDesignNowGuarded",
                                                           "SetParametersNow",
                                                           "SetParametersNowGuarded",
                                                           "LoadFactorySound",
                                                           "Undo",
                                                           "Redo",
                                                           "SaveSound",
                                                           "SaveSoundAs",
                                                           "OpenSound",
                                                           "RefreshPatchJson",
                                                           "ApplyPatchJson",
                                                           "StartAudio",
                                                           "FinishAudioSession",
                                                           "StopAudio",
                                                           "ApplyMidiRouting",
                                                           "SendMidiRequest",
                                                           "SetObservationSource",
                                                           "SelectObservedOutput",
                                                           "AuditionNote",
                                                           "PlayKeyboardKey",
                                                           "DiscardAndClose",
                                                           "KeepEditing",
                                                           "DiscardAndOpen",
                                                           "SaveAndOpen",
                                                           "CancelOpen",
                                                           "ExportPreviewWav",
                                                           "ExportPluginBundle"};

}  // namespace

std::string app_action_name(std::uint8_t kind) {
  if (kind < kAppActionNames.size()) return std::string(kAppActionNames[kind]);
  if (kind < kAppActionKindCount) return "PerformanceAction" + std::to_string(kind);
  return {};
}

AppAction factory_sound_action(std::uint8_t index) {
  return AppAction{AppActionKind::LoadFactorySound, FactorySoundPayload{index}};
}

}  // namespace veltrane::app
