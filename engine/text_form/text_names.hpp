// The names the engine text form writes for the values of enumerations
// (error kinds, settings options), one table per enumeration in value order.
// Where documents already store a name for each value, the text form writes
// that name capitalised ("highest_key" as HighestKey) from the same table.
#pragma once

#include "core/audio_device/clock/frame_clock.hpp"
#include "core/base/enum_names.hpp"
#include "core/fx/graph/effect_graph_error.hpp"
#include "core/json/error.hpp"
#include "core/sound/preset/sound_design_error.hpp"
#include "core/storage/storage_size.hpp"
#include "core/synth/engine/engine/engine.hpp"
#include "core/synth/engine/engine/offline_workers.hpp"
#include "core/synth/engine/recording/recording_error.hpp"
#include "core/synth/engine/schedule/schedule_channel.hpp"
#include "core/synth/instruments/settings/model_configs.hpp"
#include "core/synth/kinds/node_option_names.hpp"
#include "core/synth/patch/patch_document_error.hpp"
#include "core/synth/performance/global_control_names.hpp"
#include "core/synth/project/scene/scene.hpp"

namespace veltrane::engine {

// Maps enumeration values to the names the text form prints, through one specialisation of
// TextNames per enumeration. text_name picks the specialisation from the argument's type and looks
// the value up in its kNames. The primary template has no definition, so an enumeration without a
// table fails to compile instead of printing a number. Error kinds spell their names out here,
// while most settings options borrow the table that documents use.
template <class E>
struct TextNames;

// write_field calls this for each enumeration field of a record, so a new enumeration in a written
// record needs a TextNames specialisation first.
template <class E>
std::string_view text_name(E value) {
  // The lookup goes by value, so names must stand in the order of the enumerators. Swapping two
  // names in a table still compiles, but prints each value under the other's name.
  return base::enum_name(TextNames<E>::kNames, value);
}

// ---- error kinds ----

template <>
struct TextNames<json::ErrorKind> {
  // The fifth name, ExpectedColon, belongs to the fifth enumerator. An enumerator added in the
  // middle needs its name at the same place, or the names after it shift by one.
  static constexpr auto kNames = base::enum_names<json::ErrorKind>(
      "EofWhileParsingList", "EofWhileParsingObject", "EofWhileParsingString",
      "EofWhileParsingValue", "ExpectedColon", "ExpectedListCommaOrEnd", "ExpectedObjectCommaOrEnd",
      "ExpectedIdent", "ExpectedValue", "InvalidEscape", "InvalidNumber", "NumberOutOfRange",
      "InvalidUnicodeCodePoint", "ControlCharacterInString", "KeyMustBeAString", "TrailingComma",
      "TrailingCharacters", "RecursionLimitExceeded", "InvalidType", "InvalidValue",
      "InvalidLength", "UnknownVariant", "UnknownField", "MissingField", "DuplicateField", "Custom",
      "Write");
};
template <>
struct TextNames<storage::StorageLayoutError> {
  // This error is the enumeration itself, with no payload beside it, so the name says all there is
  // to say.
  static constexpr auto kNames =
      base::enum_names<storage::StorageLayoutError>("InvalidShape", "CapacityOverflow");
};
template <>
struct TextNames<fx::EffectGraphError::Kind> {
  // Names only the kind. The error is a larger type with its own write_text overload, which is the
  // place for any payload.
  static constexpr auto kNames = base::enum_names<fx::EffectGraphError::Kind>(
      "Storage", "Resource", "Invalid", "TooLarge", "UnsupportedVersion", "InvalidSampleRate",
      "UnequalChannels");
};
template <>
struct TextNames<synth::SceneError::Kind> {
  // InvalidSampleRate, TooLarge and UnsupportedVersion also occur in the effect graph and
  // recording tables. The name alone does not tell which enumeration it came from.
  static constexpr auto kNames = base::enum_names<synth::SceneError::Kind>(
      "InvalidSampleRate", "TooLarge", "InvalidFile", "UnsupportedVersion", "MissingExternalAsset",
      "AssetMismatch", "UnsupportedSource", "InvalidDescription", "Policy", "Io");
};
template <>
struct TextNames<synth::RecordingError> {
  // Unlike a scene error, a recording error is a plain enumeration passed by value, and it never
  // carries a cause.
  static constexpr auto kNames = base::enum_names<synth::RecordingError>(
      "InvalidSampleRate", "InvalidCapacity", "StillRecording", "UnreadCommands", "InvalidTake",
      "IncompleteTake", "TooLarge", "InvalidFile", "UnsupportedVersion", "SampleRateMismatch",
      "FrameOutOfRange", "ReplayCapacity", "ReplacementRefused", "RenderFault");
};
template <>
struct TextNames<synth::ScheduledCommandError> {
  // Disconnected is also a frame clock name, so the two errors read alike once written.
  static constexpr auto kNames = base::enum_names<synth::ScheduledCommandError>(
      "QueueFull", "ProducerBusy", "Disconnected", "OrderExhausted", "EpochExhausted",
      "BatchTooLarge", "BatchFrameMismatch", "ReceiptCapacityFull", "EmptyTrackedBatch");
};
// The clock's publisher disconnection is written as the observation
// error's Disconnected.
template <>
struct TextNames<audio_device::FrameClockError> {
  static constexpr auto kNames = base::enum_names<audio_device::FrameClockError>(
      "InvalidSampleRate", "InvalidPolicy", "NotReady", "Disconnected", "Busy", "InvalidAnchor",
      "CounterExhausted", "PlaybackUnavailable", "StaleObservation", "FutureObservation",
      "HorizonExceeded", "FrameOutOfRange", "InstantOutOfRange");
};
template <>
struct TextNames<synth::EngineBuildError::Kind> {
  // Several kinds, such as TrackReplacement and EffectGraph, share their subject with an error
  // type that has its own write_text overload.
  static constexpr auto kNames = base::enum_names<synth::EngineBuildError::Kind>(
      "TrackReplacement", "InvalidMusicalTime", "EffectGraph", "MpeInput", "Work",
      "SynthesisStorage");
};
template <>
struct TextNames<sound::CandidateError> {
  // These names are short because they are read inside the text of a variation or creation error.
  static constexpr auto kNames =
      base::enum_names<sound::CandidateError>("Missing", "Count", "Budget");
};
template <>
struct TextNames<synth::OfflineError::Kind> {
  static constexpr auto kNames =
      base::enum_names<synth::OfflineError::Kind>("Workers", "InvalidThreads", "AlreadyRendering");
};
template <>
struct TextNames<synth::SpectralPartialField> {
  static constexpr auto kNames =
      base::enum_names<synth::SpectralPartialField>("Ratio", "Level", "Phase");
};

// ---- settings options ----

template <>
struct TextNames<synth::GlobalControlId> {
  // A reference to the converted table, not a second copy. Renaming a control in
  // kGlobalControlNames therefore changes both the stored name and the text form, and anything
  // that compares the printed text has to follow.
  static constexpr const auto& kNames = base::PascalCaseNames<synth::kGlobalControlNames>::kNames;
};
template <>
struct TextNames<synth::NotePriority> {
  // Follows kNotePriorityNames, so a new priority is named there and needs no edit here.
  static constexpr const auto& kNames = base::PascalCaseNames<synth::kNotePriorityNames>::kNames;
};
template <>
struct TextNames<synth::LegatoVelocity> {
  // The order is that of kLegatoVelocityNames, which must match the enumerators for documents and
  // text form alike.
  static constexpr const auto& kNames = base::PascalCaseNames<synth::kLegatoVelocityNames>::kNames;
};
template <>
struct TextNames<synth::GlideApplication> {
  // The source table is a template argument, so it has to be a compile-time constant.
  static constexpr const auto& kNames =
      base::PascalCaseNames<synth::kGlideApplicationNames>::kNames;
};
template <>
struct TextNames<synth::Waveform> {
  // The source here is the OptionNames specialisation for Waveform, not a free-standing table as
  // for the options above.
  static constexpr const auto& kNames =
      base::PascalCaseNames<synth::OptionNames<synth::Waveform>::kNames>::kNames;
};
template <>
struct TextNames<synth::FmAlgorithm> {
  // Spelled out here, so these names do not follow a change to any stored document name.
  static constexpr auto kNames = base::enum_names<synth::FmAlgorithm>(
      "Stack4", "DualMod", "TwoPairs", "TripleMod", "PairPlusTwo", "FourVoices");
};
template <>
struct TextNames<synth::LoopMode> {
  // Off is also what a glide without a law prints; the field name before it tells the two apart.
  static constexpr auto kNames = base::enum_names<synth::LoopMode>("Off", "Forward");
};

}  // namespace veltrane::engine
