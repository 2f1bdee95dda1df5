// The queued user edits and commands of the program: every view appends
// `AppAction` values to its frame output, and the shell applies them in one
// place after the frame. Each kind has one row below (name, route, payload);
// an action's kind is the index of its payload in the variant, so a kind
// and a payload of another kind cannot meet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/actions/control_values.hpp"
#include "app/state/actions/design_edit_payloads.hpp"
#include "app/state/actions/observation_payloads.hpp"
#include "app/state/actions/performance_payloads.hpp"
#include "app/state/actions/source_import_payload.hpp"

namespace veltrane::app {

// The kinds of queued action, by their fixed byte values; None (68) is no
// action at all.
enum class AppActionKind : std::uint8_t {
  NoteSettingsReplacement = 0,
  ApplyClockSettings = 1,
  RequestWindowClose = 2,
  ChooseLibraryFolder = 3,
  RefreshLibrary = 4,
  SelectLibraryPreset = 5,
  SaveSoundToLibrary = 6,
  SaveCandidateToLibrary = 7,
  SavePresetMetadata = 8,
  ApplyLibraryPreset = 9,
  ExportPresetPreview = 10,
  RestorePresetRecipe = 11,
  ImportPresetFile = 12,
  ExportPresetFile = 13,
  TrashLibraryPreset = 14,
  RevertPresetMetadata = 15,
  LeavePresetMetadata = 16,
  GenerateVariations = 17,
  ApplyVariationCandidate = 18,
  ExportCandidatePreview = 19,
  NewSound = 20,
  EditDesignInBackground = 21,
  EditDesignInBackgroundGuarded = 22,
  ImportSourceFile = 23,
  ImportScalaTuning = 24,
  EditDesignNow = 25,
  EditDesignNowGuarded = 26,
  SetParametersNow = 27,
  SetParametersNowGuarded = 28,
  LoadFactorySound = 29,
  Undo = 30,
  Redo = 31,
  SaveSound = 32,
  SaveSoundAs = 33,
  OpenSound = 34,
  RefreshPatchJson = 35,
  ApplyPatchJson = 36,
  StartAudio = 37,
  FinishAudioSession = 38,
  StopAudio = 39,
  ApplyMidiRouting = 40,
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
  ExportPreviewWav = 51,
  ExportPluginBundle = 52,
  RecordPerformance = 53,
  OpenPerformance = 54,
  SavePerformance = 55,
  ReplayPerformance = 56,
  ExportPerformanceWav = 57,
  DiscardAndContinue = 58,
  KeepWorking = 59,
  EditPerformanceCurves = 60,
  UndoPerformanceEdit = 61,
  RedoPerformanceEdit = 62,
  ExportCompiledPerformance = 63,
  DiscardCurveDraft = 64,
  ApplyCurveDraft = 65,
  ShowSavedControls = 66,
  SelectCurveLane = 67,
  None = 68,
};

inline constexpr std::uint8_t kAppActionKindCount = 68;

// Where the dispatcher sends a kind. `Later`: its handler is not part of
// the program yet, and the action only reports "{name} is not available in
// this build".
enum class AppActionRoute : std::uint8_t {
  Shell,         // applied by the shell itself before dispatch
  InPlace,       // the design edits, factory sounds, undo and redo
  DesignJob,     // the background design job
  EngineInput,   // the engine service and live input
  Close,         // the close protocol and the saves it waits for
  SoundFiles,    // creating and opening sounds, the patch JSON and the preview
  Library,       // the library's operations and dialogs
  Performance,   // the performances and their curves
  PluginBundle,  // the plug-in bundle export
  Sources,       // the source and tuning imports
  Variations,    // generating, applying and exporting variations
  Later,
};

// The payload of a kind that carries none.
struct NoPayload {
  friend bool operator==(const NoPayload&, const NoPayload&) = default;
};

// Kind 40: mode 0 disabled, 1 one channel (first value the 0-based channel),
// 2 MPE (the lower and upper member counts).
struct MidiRoutingPayload {
  std::uint8_t mode = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  friend bool operator==(const MidiRoutingPayload&, const MidiRoutingPayload&) = default;
};

// Kind 3: `then_save` when the Sound menu's "Save sound…" asked for a
// folder first; a successful choice then opens the "Save sound" dialog.
struct LibraryFolderChoicePayload {
  bool then_save = false;
  friend bool operator==(const LibraryFolderChoicePayload&,
                         const LibraryFolderChoicePayload&) = default;
};

// Kind 5: a library sound by its file's name and folder (library or trash).
struct LibraryIdentityPayload {
  std::string name;
  bool in_trash = false;
  friend bool operator==(const LibraryIdentityPayload&, const LibraryIdentityPayload&) = default;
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
  // Pauses (false) or resumes (true) the clock; absent keeps it.
  std::optional<bool> running;
  friend bool operator==(const ClockSettingsPayload&, const ClockSettingsPayload&) = default;
};

// Kind 41: connect to the named port, refresh the port list, or disconnect.
struct MidiRequestPayload {
  enum class Request : std::uint8_t { Connect, Refresh, Disconnect };
  Request request = Request::Refresh;
  std::string port_id;
  friend bool operator==(const MidiRequestPayload&, const MidiRequestPayload&) = default;
};

// Kinds 44 (no key) and 45.
struct LiveKeyPayload {
  std::uint8_t key = 0;
  bool pressed = false;
  friend bool operator==(const LiveKeyPayload&, const LiveKeyPayload&) = default;
};

// A kind's name as text, fixed at compile time.
template <std::size_t N>
struct AppActionName {
  char text[N]{};
  // Implicit, so that a row names its kind with a plain literal.
  constexpr AppActionName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// One row of the kind table: the kind, its name, where it goes and what it
// carries.
template <AppActionKind K, AppActionName Name, AppActionRoute R, class Body = NoPayload>
struct AppActionRow {
  static constexpr AppActionKind kind = K;
  static constexpr std::string_view name = Name.view();
  static constexpr AppActionRoute route = R;
  using Payload = Body;
};

// Every kind, in kind order (checked where the names are defined). A
// handler still to come keeps its kinds on `Later` until it lands, and a
// kind whose payload comes with that handler carries none until then.
using AppActionTable = std::tuple<
    AppActionRow<AppActionKind::NoteSettingsReplacement, "NoteSettingsReplacement",
                 AppActionRoute::Shell>,
    AppActionRow<AppActionKind::ApplyClockSettings, "ApplyClockSettings",
                 AppActionRoute::EngineInput, ClockSettingsPayload>,
    AppActionRow<AppActionKind::RequestWindowClose, "RequestWindowClose", AppActionRoute::Close>,
    // The library dialogs.
    AppActionRow<AppActionKind::ChooseLibraryFolder, "ChooseLibraryFolder", AppActionRoute::Library,
                 LibraryFolderChoicePayload>,
    AppActionRow<AppActionKind::RefreshLibrary, "RefreshLibrary", AppActionRoute::Library>,
    AppActionRow<AppActionKind::SelectLibraryPreset, "SelectLibraryPreset", AppActionRoute::Library,
                 LibraryIdentityPayload>,
    AppActionRow<AppActionKind::SaveSoundToLibrary, "SaveSoundToLibrary", AppActionRoute::Library>,
    AppActionRow<AppActionKind::SaveCandidateToLibrary, "SaveCandidateToLibrary",
                 AppActionRoute::Library>,
    AppActionRow<AppActionKind::SavePresetMetadata, "SavePresetMetadata", AppActionRoute::Library>,
    AppActionRow<AppActionKind::ApplyLibraryPreset, "ApplyLibraryPreset", AppActionRoute::Library>,
    AppActionRow<AppActionKind::ExportPresetPreview, "ExportPresetPreview",
                 AppActionRoute::Library>,
    AppActionRow<AppActionKind::RestorePresetRecipe, "RestorePresetRecipe",
                 AppActionRoute::Library>,
    AppActionRow<AppActionKind::ImportPresetFile, "ImportPresetFile", AppActionRoute::Library>,
    AppActionRow<AppActionKind::ExportPresetFile, "ExportPresetFile", AppActionRoute::Library>,
    AppActionRow<AppActionKind::TrashLibraryPreset, "TrashLibraryPreset", AppActionRoute::Library>,
    AppActionRow<AppActionKind::RevertPresetMetadata, "RevertPresetMetadata",
                 AppActionRoute::Library>,
    AppActionRow<AppActionKind::LeavePresetMetadata, "LeavePresetMetadata",
                 AppActionRoute::Library>,
    // The variations.
    AppActionRow<AppActionKind::GenerateVariations, "GenerateVariations",
                 AppActionRoute::Variations>,
    AppActionRow<AppActionKind::ApplyVariationCandidate, "ApplyVariationCandidate",
                 AppActionRoute::Variations>,
    AppActionRow<AppActionKind::ExportCandidatePreview, "ExportCandidatePreview",
                 AppActionRoute::Variations>,
    // The sound files.
    AppActionRow<AppActionKind::NewSound, "NewSound", AppActionRoute::SoundFiles>,
    // The design edits.
    AppActionRow<AppActionKind::EditDesignInBackground, "EditDesignInBackground",
                 AppActionRoute::DesignJob, DesignEditBatchPayload>,
    AppActionRow<AppActionKind::EditDesignInBackgroundGuarded, "EditDesignInBackgroundGuarded",
                 AppActionRoute::InPlace, GuardedEditBatchPayload>,
    // The source and tuning imports.
    AppActionRow<AppActionKind::ImportSourceFile, "ImportSourceFile", AppActionRoute::Sources,
                 SourceImportPayload>,
    AppActionRow<AppActionKind::ImportScalaTuning, "ImportScalaTuning", AppActionRoute::Sources>,
    AppActionRow<AppActionKind::EditDesignNow, "EditDesignNow", AppActionRoute::InPlace,
                 LabelledEditListPayload>,
    AppActionRow<AppActionKind::EditDesignNowGuarded, "EditDesignNowGuarded",
                 AppActionRoute::InPlace, GuardedEditBatchPayload>,
    AppActionRow<AppActionKind::SetParametersNow, "SetParametersNow", AppActionRoute::InPlace,
                 ControlValuesPayload>,
    AppActionRow<AppActionKind::SetParametersNowGuarded, "SetParametersNowGuarded",
                 AppActionRoute::InPlace, GuardedControlValuesPayload>,
    AppActionRow<AppActionKind::LoadFactorySound, "LoadFactorySound", AppActionRoute::InPlace,
                 FactorySoundPayload>,
    AppActionRow<AppActionKind::Undo, "Undo", AppActionRoute::InPlace>,
    AppActionRow<AppActionKind::Redo, "Redo", AppActionRoute::InPlace>,
    AppActionRow<AppActionKind::SaveSound, "SaveSound", AppActionRoute::Close>,
    AppActionRow<AppActionKind::SaveSoundAs, "SaveSoundAs", AppActionRoute::Close>,
    // The sound files.
    AppActionRow<AppActionKind::OpenSound, "OpenSound", AppActionRoute::SoundFiles>,
    AppActionRow<AppActionKind::RefreshPatchJson, "RefreshPatchJson", AppActionRoute::SoundFiles>,
    AppActionRow<AppActionKind::ApplyPatchJson, "ApplyPatchJson", AppActionRoute::SoundFiles>,
    // The engine and live input.
    AppActionRow<AppActionKind::StartAudio, "StartAudio", AppActionRoute::EngineInput>,
    AppActionRow<AppActionKind::FinishAudioSession, "FinishAudioSession",
                 AppActionRoute::EngineInput>,
    AppActionRow<AppActionKind::StopAudio, "StopAudio", AppActionRoute::EngineInput>,
    AppActionRow<AppActionKind::ApplyMidiRouting, "ApplyMidiRouting", AppActionRoute::EngineInput,
                 MidiRoutingPayload>,
    AppActionRow<AppActionKind::SendMidiRequest, "SendMidiRequest", AppActionRoute::EngineInput,
                 MidiRequestPayload>,
    AppActionRow<AppActionKind::SetObservationSource, "SetObservationSource",
                 AppActionRoute::EngineInput, ObservationSourcePayload>,
    AppActionRow<AppActionKind::SelectObservedOutput, "SelectObservedOutput",
                 AppActionRoute::EngineInput, ObservedOutputPayload>,
    AppActionRow<AppActionKind::AuditionNote, "AuditionNote", AppActionRoute::EngineInput,
                 LiveKeyPayload>,
    AppActionRow<AppActionKind::PlayKeyboardKey, "PlayKeyboardKey", AppActionRoute::EngineInput,
                 LiveKeyPayload>,
    // The close protocol.
    AppActionRow<AppActionKind::DiscardAndClose, "DiscardAndClose", AppActionRoute::Close>,
    AppActionRow<AppActionKind::KeepEditing, "KeepEditing", AppActionRoute::Close>,
    // The sound files and the open protocol.
    AppActionRow<AppActionKind::DiscardAndOpen, "DiscardAndOpen", AppActionRoute::SoundFiles>,
    AppActionRow<AppActionKind::SaveAndOpen, "SaveAndOpen", AppActionRoute::SoundFiles>,
    AppActionRow<AppActionKind::CancelOpen, "CancelOpen", AppActionRoute::SoundFiles>,
    AppActionRow<AppActionKind::ExportPreviewWav, "ExportPreviewWav", AppActionRoute::SoundFiles>,
    // The plug-in bundle export.
    AppActionRow<AppActionKind::ExportPluginBundle, "ExportPluginBundle",
                 AppActionRoute::PluginBundle>,
    // The performances and their automation.
    AppActionRow<AppActionKind::RecordPerformance, "RecordPerformance",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::OpenPerformance, "OpenPerformance", AppActionRoute::Performance>,
    AppActionRow<AppActionKind::SavePerformance, "SavePerformance", AppActionRoute::Performance>,
    AppActionRow<AppActionKind::ReplayPerformance, "ReplayPerformance",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::ExportPerformanceWav, "ExportPerformanceWav",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::DiscardAndContinue, "DiscardAndContinue",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::KeepWorking, "KeepWorking", AppActionRoute::Performance>,
    AppActionRow<AppActionKind::EditPerformanceCurves, "EditPerformanceCurves",
                 AppActionRoute::Performance, PerformanceCurveEditsPayload>,
    AppActionRow<AppActionKind::UndoPerformanceEdit, "UndoPerformanceEdit",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::RedoPerformanceEdit, "RedoPerformanceEdit",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::ExportCompiledPerformance, "ExportCompiledPerformance",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::DiscardCurveDraft, "DiscardCurveDraft",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::ApplyCurveDraft, "ApplyCurveDraft", AppActionRoute::Performance>,
    AppActionRow<AppActionKind::ShowSavedControls, "ShowSavedControls",
                 AppActionRoute::Performance>,
    AppActionRow<AppActionKind::SelectCurveLane, "SelectCurveLane", AppActionRoute::Performance,
                 CurveLanePayload>>;

static_assert(std::tuple_size_v<AppActionTable> == kAppActionKindCount);

template <AppActionKind K>
using AppActionRowOf = std::tuple_element_t<static_cast<std::size_t>(K), AppActionTable>;

// The payload of one kind: its row's record, as a type of its own so that
// the payload names the kind.
template <AppActionKind K>
struct AppActionPayload : AppActionRowOf<K>::Payload {
  friend bool operator==(const AppActionPayload&, const AppActionPayload&) = default;
};
template <>
struct AppActionPayload<AppActionKind::None> {
  friend bool operator==(const AppActionPayload&, const AppActionPayload&) = default;
};

namespace app_action_detail {
template <std::size_t... I>
std::variant<AppActionPayload<static_cast<AppActionKind>(I)>...> payloads(
    std::index_sequence<I...>);

template <std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> names(std::index_sequence<I...>) {
  return {std::tuple_element_t<I, AppActionTable>::name...};
}
template <std::size_t... I>
constexpr std::array<AppActionRoute, sizeof...(I)> routes(std::index_sequence<I...>) {
  return {std::tuple_element_t<I, AppActionTable>::route...};
}
template <std::size_t... I>
constexpr bool in_kind_order(std::index_sequence<I...>) {
  return ((std::tuple_element_t<I, AppActionTable>::kind == static_cast<AppActionKind>(I)) && ...);
}
}  // namespace app_action_detail

// Alternative `k` is the payload of kind `k`; the last is no action.
using AppActionPayloads =
    decltype(app_action_detail::payloads(std::make_index_sequence<kAppActionKindCount + 1>{}));

inline constexpr std::array<std::string_view, kAppActionKindCount> kAppActionNames =
    app_action_detail::names(std::make_index_sequence<kAppActionKindCount>{});
inline constexpr std::array<AppActionRoute, kAppActionKindCount> kAppActionRoutes =
    app_action_detail::routes(std::make_index_sequence<kAppActionKindCount>{});

// The kind's name as status texts show it ("LoadFactorySound"); empty for
// no action.
constexpr std::string_view app_action_kind_name(AppActionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kAppActionNames.size() ? kAppActionNames[index] : std::string_view{};
}
// No action is the shell's: it does nothing.
constexpr AppActionRoute app_action_route(AppActionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kAppActionRoutes.size() ? kAppActionRoutes[index] : AppActionRoute::Shell;
}

// The same name by kind byte; empty past the last kind.
std::string app_action_name(std::uint8_t kind);

struct AppAction {
  // No action until a kind is emplaced (set by the constructor, in
  // app_action.cpp: an initializer here would have every includer compile
  // the destruction of each payload).
  AppActionPayloads payload;

  AppActionKind kind() const noexcept { return static_cast<AppActionKind>(payload.index()); }
  std::uint8_t kind_byte() const noexcept { return static_cast<std::uint8_t>(payload.index()); }
  bool is_none() const noexcept { return payload.index() == kAppActionKindCount; }

  // Copied, moved, destroyed and compared in app_action.cpp: inline, every
  // unit that handles an action would compile the visit of all the kinds.
  AppAction();
  AppAction(const AppAction& other);
  AppAction(AppAction&& other) noexcept;
  AppAction& operator=(const AppAction& other);
  AppAction& operator=(AppAction&& other) noexcept;
  ~AppAction();

  // Field-wise: the kind and the whole payload.
  friend bool operator==(const AppAction& a, const AppAction& b);
};

// The payload of an action known to be of kind `K`.
template <AppActionKind K>
AppActionPayload<K>& app_action_payload(AppAction& action) {
  return std::get<static_cast<std::size_t>(K)>(action.payload);
}
template <AppActionKind K>
const AppActionPayload<K>& app_action_payload(const AppAction& action) {
  return std::get<static_cast<std::size_t>(K)>(action.payload);
}

// An action of kind `K` carrying `body`.
template <AppActionKind K>
AppAction make_app_action(typename AppActionRowOf<K>::Payload body) {
  AppAction action;
  action.payload.template emplace<static_cast<std::size_t>(K)>(
      AppActionPayload<K>{std::move(body)});
  return action;
}

// An action of `kind` with its payload's initial value; a kind byte past
// no action (68) is an internal error.
AppAction app_action(AppActionKind kind);
AppAction labelled_edit_list_action(std::string label, std::vector<sound::DesignEdit> edits,
                                    std::optional<std::uint64_t> gesture_stamp);
// Kind 27 with the stamp alone.
AppAction gesture_stamped_action(std::optional<std::uint64_t> gesture_stamp);
AppAction midi_routing_action(MidiRoutingPayload routing);
AppAction factory_sound_action(std::uint8_t index);
AppAction library_folder_choice_action(bool then_save);
AppAction select_library_preset_action(std::string name, bool in_trash);
AppAction clock_settings_action(ClockSettingsPayload clock);
AppAction midi_request_action(MidiRequestPayload request);
AppAction observation_source_action(std::optional<ObservationRecord> source);
AppAction observed_output_action(std::uint64_t document_revision,
                                 std::optional<ObservationRecord> selection);
AppAction audition_note_action(bool pressed);
AppAction keyboard_key_action(std::uint8_t key, bool pressed);
AppAction design_edit_batch_action(std::string label, std::vector<sound::DesignEdit> edits);
AppAction performance_curve_edits_action(std::string label,
                                         std::vector<sound::PerformanceEdit> edits);
AppAction curve_lane_action(std::uint64_t lane);
// `kind` is EditDesignInBackgroundGuarded or EditDesignNowGuarded; any
// other is an internal error.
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
// The same stamp to replace; none for the other kinds.
std::optional<std::uint64_t>* app_action_gesture_stamp_slot(AppAction& action) noexcept;

}  // namespace veltrane::app
