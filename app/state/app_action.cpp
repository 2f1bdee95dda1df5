/*
 * Checks the kind table at compile time, then builds, names and compares actions. A builder packs
 * its arguments into the record of one kind and hands it to make_app_action, which emplaces it at
 * the index equal to that kind; app_action starts from a run-time kind instead and goes through a
 * table with one function per index. The variant index is thus the sole record of the kind, and
 * the assertions at the top keep enum, rows and names aligned with it.
 */
#include "app/state/app_action.hpp"

#include <bit>
#include <type_traits>
#include <utility>

#include "core/base/internal_error.hpp"
#include "core/sound/edit/design_edit.hpp"
#include "core/sound/performance/performance_edit_session.hpp"

namespace veltrane::app {
namespace {

using Kind = AppActionKind;

// AppActionRowOf looks a row up by position, so the row count alone is not enough: with the rows
// of Undo (30) and Redo (31) swapped there would still be 68, but kind 30 would report the name
// "Redo".
static_assert(app_action_detail::in_kind_order(std::make_index_sequence<kAppActionKindCount>{}),
              "the rows of AppActionTable are listed in kind order");

// The rows that carry a payload, and the record each carries.
template <Kind K, class Body>
constexpr bool carries = std::is_same_v<typename AppActionRowOf<K>::Payload, Body>;
static_assert(carries<Kind::ApplyClockSettings, ClockSettingsPayload>);
static_assert(carries<Kind::EditDesignInBackground, DesignEditBatchPayload>);
static_assert(carries<Kind::EditDesignInBackgroundGuarded, GuardedEditBatchPayload>);
static_assert(carries<Kind::EditDesignNow, LabelledEditListPayload>);
static_assert(carries<Kind::EditDesignNowGuarded, GuardedEditBatchPayload>);
static_assert(carries<Kind::SetParametersNow, ControlValuesPayload>);
static_assert(carries<Kind::SetParametersNowGuarded, GuardedControlValuesPayload>);
static_assert(carries<Kind::LoadFactorySound, FactorySoundPayload>);
static_assert(carries<Kind::ApplyMidiRouting, MidiRoutingPayload>);
static_assert(carries<Kind::SendMidiRequest, MidiRequestPayload>);
static_assert(carries<Kind::SetObservationSource, ObservationSourcePayload>);
static_assert(carries<Kind::SelectObservedOutput, ObservedOutputPayload>);
static_assert(carries<Kind::AuditionNote, LiveKeyPayload>);
static_assert(carries<Kind::PlayKeyboardKey, LiveKeyPayload>);
static_assert(carries<Kind::Undo, NoPayload>);
static_assert(carries<Kind::EditPerformanceCurves, PerformanceCurveEditsPayload>);
static_assert(carries<Kind::SelectCurveLane, CurveLanePayload>);

// An empty name is refused because app_action_kind_name returns one for None. The inner loop
// starts at a + 1, so each pair is compared once and no name meets itself.
constexpr bool names_are_distinct() {
  for (std::size_t a = 0; a < kAppActionNames.size(); ++a) {
    if (kAppActionNames[a].empty()) return false;
    for (std::size_t b = a + 1; b < kAppActionNames.size(); ++b) {
      if (kAppActionNames[a] == kAppActionNames[b]) return false;
    }
  }
  return true;
}
static_assert(names_are_distinct());
static_assert(app_action_kind_name(Kind::NoteSettingsReplacement) == "NoteSettingsReplacement");
static_assert(app_action_kind_name(Kind::ExportPluginBundle) == "ExportPluginBundle");
static_assert(app_action_kind_name(Kind::RecordPerformance) == "RecordPerformance");
static_assert(app_action_kind_name(Kind::SelectCurveLane) == "SelectCurveLane");
static_assert(app_action_kind_name(Kind::None).empty());

using Maker = AppAction (*)();

// Each index gets its own captureless lambda, and the unary plus turns these distinct closure
// types into the one pointer type the array holds.
template <std::size_t... I>
constexpr std::array<Maker, sizeof...(I)> makers(std::index_sequence<I...>) {
  return {+[]() {
    using Payload = std::variant_alternative_t<I, AppActionPayloads>;
    AppAction action;
    // A payload without a default constructor still gets an entry, which throws when called;
    // leaving it out would shift the later entries away from their kinds.
    if constexpr (std::is_default_constructible_v<Payload>) {
      action.payload.template emplace<I>();
    } else {
      // A guarded batch needs the transaction it was made in.
      throw base::InternalError("app action kind " + std::to_string(I) + " needs its payload");
    }
    return action;
  }...};
}

// By kind byte, 0 to 68 (no action).
constexpr std::array<Maker, kAppActionKindCount + 1> kMakers =
    makers(std::make_index_sequence<kAppActionKindCount + 1>{});

}  // namespace

// The moves stay as the payloads' own: they never throw, so an action list
// that grows moves its actions.
static_assert(std::is_nothrow_move_constructible_v<AppActionPayloads>);
static_assert(std::is_nothrow_move_assignable_v<AppActionPayloads>);

// The variant's own default would hold alternative 0, making a fresh action a
// NoteSettingsReplacement; index 68 is the None payload.
AppAction::AppAction() : payload(std::in_place_index<kAppActionKindCount>) {}
AppAction::AppAction(const AppAction& other) = default;
AppAction::AppAction(AppAction&& other) noexcept = default;
AppAction& AppAction::operator=(const AppAction& other) = default;
AppAction& AppAction::operator=(AppAction&& other) noexcept = default;
AppAction::~AppAction() = default;

// The variant compares its index as well as the value, so Undo and Redo differ though both carry
// NoPayload.
bool operator==(const AppAction& a, const AppAction& b) { return a.payload == b.payload; }

std::string app_action_name(std::uint8_t kind) {
  return std::string(app_action_kind_name(static_cast<AppActionKind>(kind)));
}

AppAction app_action(AppActionKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  // kMakers has 69 entries: 68 gives an action that is none, 69 and above throw. The test must
  // come before the lookup below, which relies on it for its range.
  if (index >= kMakers.size()) {
    throw base::InternalError("unknown app action kind " + std::to_string(index));
  }
  return kMakers[index]();
}

AppAction labelled_edit_list_action(std::string label, std::vector<sound::DesignEdit> edits,
                                    std::optional<std::uint64_t> gesture_stamp) {
  return make_app_action<Kind::EditDesignNow>({std::move(label), std::move(edits), gesture_stamp});
}

AppAction gesture_stamped_action(std::optional<std::uint64_t> gesture_stamp) {
  // Fields go by position: label, values, merge key, stamp. The last two have the same type, so
  // swapping them would compile and turn the stamp into a merge key.
  return make_app_action<Kind::SetParametersNow>({{}, {}, std::nullopt, gesture_stamp});
}

AppAction midi_routing_action(MidiRoutingPayload routing) {
  return make_app_action<Kind::ApplyMidiRouting>(routing);
}

AppAction factory_sound_action(std::uint8_t index) {
  return make_app_action<Kind::LoadFactorySound>({index});
}

AppAction library_folder_choice_action(bool then_save) {
  return make_app_action<Kind::ChooseLibraryFolder>({then_save});
}

AppAction select_library_preset_action(std::string name, bool in_trash) {
  return make_app_action<Kind::SelectLibraryPreset>({std::move(name), in_trash});
}

AppAction clock_settings_action(ClockSettingsPayload clock) {
  return make_app_action<Kind::ApplyClockSettings>(clock);
}

AppAction midi_request_action(MidiRequestPayload request) {
  return make_app_action<Kind::SendMidiRequest>(std::move(request));
}

AppAction observation_source_action(std::optional<ObservationRecord> source) {
  return make_app_action<Kind::SetObservationSource>({std::move(source)});
}

AppAction observed_output_action(std::uint64_t document_revision,
                                 std::optional<ObservationRecord> selection) {
  return make_app_action<Kind::SelectObservedOutput>({document_revision, std::move(selection)});
}

AppAction audition_note_action(bool pressed) {
  // Kind 44 has no key of its own, so 0 only fills the shared record; the kind keeps it apart from
  // keyboard key 0.
  return make_app_action<Kind::AuditionNote>({0, pressed});
}

AppAction keyboard_key_action(std::uint8_t key, bool pressed) {
  return make_app_action<Kind::PlayKeyboardKey>({key, pressed});
}

AppAction design_edit_batch_action(std::string label, std::vector<sound::DesignEdit> edits) {
  return make_app_action<Kind::EditDesignInBackground>({std::move(label), std::move(edits)});
}

AppAction performance_curve_edits_action(std::string label,
                                         std::vector<sound::PerformanceEdit> edits) {
  return make_app_action<Kind::EditPerformanceCurves>({std::move(label), std::move(edits)});
}

AppAction curve_lane_action(std::uint64_t lane) {
  return make_app_action<Kind::SelectCurveLane>({lane});
}

// The kind arrives at run time but make_app_action takes it as a template argument, so the switch
// bridges the two. Both cases carry the same record under different variant indexes.
AppAction guarded_edit_batch_action(AppActionKind kind, std::uint64_t base_revision,
                                    std::string label, std::vector<sound::DesignEdit> edits,
                                    sound::SoundEditTransaction transaction) {
  GuardedEditBatchPayload body{base_revision, std::move(label), std::move(edits),
                               std::move(transaction)};
  switch (kind) {
    case Kind::EditDesignInBackgroundGuarded:
      return make_app_action<Kind::EditDesignInBackgroundGuarded>(std::move(body));
    case Kind::EditDesignNowGuarded:
      return make_app_action<Kind::EditDesignNowGuarded>(std::move(body));
    default:
      throw base::InternalError("not a guarded edit batch: app action kind " +
                                std::to_string(static_cast<int>(kind)));
  }
}

AppAction control_values_action(std::string label, std::vector<ControlValue> values,
                                std::optional<std::uint64_t> merge_key) {
  // The stamp starts empty; app_action_gesture_stamp_slot gives access to fill it in afterwards.
  return make_app_action<Kind::SetParametersNow>(
      {std::move(label), std::move(values), merge_key, std::nullopt});
}

AppAction guarded_control_values_action(std::uint64_t base_revision, std::string label,
                                        std::vector<ControlValue> values,
                                        sound::SoundEditTransaction transaction) {
  return make_app_action<Kind::SetParametersNowGuarded>(
      {base_revision, std::move(label), std::move(values), std::move(transaction)});
}

// Documents are matched through identity() rather than with their own ==. The base_revision here
// is the transaction's; the guarded payloads compare their own separately.
bool same_sound_transaction(const sound::SoundEditTransaction& a,
                            const sound::SoundEditTransaction& b) noexcept {
  return a.label == b.label && a.session_token == b.session_token &&
         a.base_revision == b.base_revision && a.document.identity() == b.document.identity() &&
         a.allocations == b.allocations && a.base_reservations == b.base_reservations &&
         a.resource_pool == b.resource_pool;
}

// The value is compared by its bits: for a floating-point value, a NaN then equals its own copy,
// which == would deny, and 0.0 differs from -0.0.
bool operator==(const ControlValue& a, const ControlValue& b) noexcept {
  return a.kind == b.kind && a.index == b.index &&
         std::bit_cast<std::uint64_t>(a.value) == std::bit_cast<std::uint64_t>(b.value) &&
         a.effect_node == b.effect_node && a.parameter == b.parameter;
}

// Null means the kind has no stamp at all, while a pointer to an empty optional means one can
// still be set. The pointer leads into the action's payload, so it must not be used after the
// action is destroyed or given another kind.
std::optional<std::uint64_t>* app_action_gesture_stamp_slot(AppAction& action) noexcept {
  switch (action.kind()) {
    case Kind::EditDesignNow:
      return &app_action_payload<Kind::EditDesignNow>(action).gesture_stamp;
    case Kind::SetParametersNow:
      return &app_action_payload<Kind::SetParametersNow>(action).gesture_stamp;
    default:
      return nullptr;
  }
}

// Returns a copy, and here nullopt covers both a kind without a stamp and an unstamped action of
// kind 25 or 27. A kind that gains a stamp needs a case in this switch and in the slot's. Each
// case reads the payload of the kind just matched, so std::get cannot throw.
std::optional<std::uint64_t> app_action_gesture_stamp(const AppAction& action) noexcept {
  switch (action.kind()) {
    case Kind::EditDesignNow:
      return app_action_payload<Kind::EditDesignNow>(action).gesture_stamp;
    case Kind::SetParametersNow:
      return app_action_payload<Kind::SetParametersNow>(action).gesture_stamp;
    default:
      return std::nullopt;
  }
}

}  // namespace veltrane::app
