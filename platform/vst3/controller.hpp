// The edit controller and what it offers beside parameters: units, MIDI
// mapping and note expressions, with the host's component handler.
#pragma once

#include <cstddef>

#include "platform/vst3/plugin_base.hpp"

namespace veltrane::vst3 {

// Defines the binary contract through which a host reads and sets parameters, units and note
// expressions, and through which the plug-in reports edits back. Lists are walked by index, a
// count first and then one info structure per index; later calls mostly use the id found in that
// structure. Parameter values cross as normalized numbers, with methods that convert to and from
// plain ones. Traffic the other way runs through the handler given to setComponentHandler.
// Structure layouts and method order are fixed by the ABI, so a virtual method can't be inserted
// or moved.
class IPlugView;
class IComponentHandler;

// The three strings are inline UTF-16 arrays of 256 bytes each, so text and terminator together
// must fit in 128 units.
struct ParameterInfo {
  static constexpr int32 kNoFlags = 0;
  static constexpr int32 kCanAutomate = 1 << 0;
  static constexpr int32 kIsReadOnly = 1 << 1;
  static constexpr int32 kIsWrapAround = 1 << 2;
  static constexpr int32 kIsList = 1 << 3;
  static constexpr int32 kIsHidden = 1 << 4;
  // Bits 5 to 14 are skipped. The values are part of the ABI and can't be packed together.
  static constexpr int32 kIsProgramChange = 1 << 15;
  static constexpr int32 kIsBypass = 1 << 16;

  // Names the parameter in automation and in saved projects, so it has to stay stable even when
  // its index changes.
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  // Zero means continuous; n gives n + 1 positions. With 3, plain steps 0, 1, 2 and 3 sit at
  // normalized 0, 1/3, 2/3 and 1.
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};
// The members before the 8-byte default take 4 + 3 * 256 + 4 = 776 bytes, a multiple of 8, so no
// padding is needed; 8 + 4 + 4 more give 792. A changed member stops the build here instead of
// shifting memory the host reads.
static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8);
static_assert(offsetof(ParameterInfo, id) == 0 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// IComponentHandler::restartComponent flags.
inline constexpr int32 kReloadComponent = 1 << 0;
// Each flag is its own bit, so several changes fit in one restartComponent call:
// kParamValuesChanged | kLatencyChanged is 4 + 8 = 12.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// Compare a view name by content, not by pointer, because the host passes its own copy of the
// text.
inline constexpr const char* kEditorViewType = "editor";

// FUnknown takes vtable slots 0 to 2 and IPluginBase 3 and 4, so setComponentState is slot 5.
class IEditController : public IPluginBase {
 public:
  // Receives the state saved by the processing half, so the controller can match it; setState and
  // getState carry the controller's own data.
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
  // No buffer length is passed. By VST3 convention the buffer is a String128, so write at most 128
  // units including the terminator.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, TChar* string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  // The host already knows this value, so reporting it again through performEdit would echo the
  // change.
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  // Keeping the pointer after the call takes an addRef, matched by a release when it is replaced
  // or dropped.
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  // The caller receives a reference it must release, or null when there is no view of that name.
  virtual IPlugView* createView(FIDString name) = 0;
};

// Derives from FUnknown and not from IEditController, so a host reaches it through queryInterface
// with its own identifier.
class IEditController2 : public FUnknown {
 public:
  virtual tresult setKnobMode(int32 mode) = 0;
  // With onlyCheck set, the call only asks whether help exists and must not open it.
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IComponentHandler : public FUnknown {
 public:
  // Opens a gesture: beginEdit, any number of performEdit calls, then endEdit, all with the same
  // id, so the host can record one automation pass.
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  virtual tresult restartComponent(int32 flags) = 0;
};

class IComponentHandler2 : public FUnknown {
 public:
  virtual tresult setDirty(TBool state) = 0;
  virtual tresult requestOpenEditor(FIDString name) = 0;
  // Pairs with finishGroupEdit; edits made between the two belong together.
  virtual tresult startGroupEdit() = 0;
  virtual tresult finishGroupEdit() = 0;
};

class IMidiMapping : public FUnknown {
 public:
  // The controller number goes past the 127 of plain MIDI: 128 is aftertouch and 129 pitch bend.
  // Read `id` only when the result reports success.
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                              CtrlNumber midiControllerNumber, ParamID* id) = 0;
};

struct UnitInfo {
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};
static_assert(sizeof(UnitInfo) == 268 && alignof(UnitInfo) == 4);
static_assert(offsetof(UnitInfo, id) == 0 && offsetof(UnitInfo, parentUnitId) == 4 &&
              offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);

struct ProgramListInfo {
  ProgramListID id;
  String128 name;
  int32 programCount;
};
static_assert(sizeof(ProgramListInfo) == 264 && alignof(ProgramListInfo) == 4);
static_assert(offsetof(ProgramListInfo, id) == 0 && offsetof(ProgramListInfo, name) == 4 &&
              offsetof(ProgramListInfo, programCount) == 260);

class IUnitInfo : public FUnknown {
 public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo* info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo* info) = 0;
  // Takes the list's id, not its index, while programIndex runs from 0 to programCount - 1.
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, TChar* name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                 TChar* attributeValue) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                      TChar* name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                               UnitID* unitId) = 0;
  // The first argument is a program list id when programIndex is zero or more, and a unit id when
  // it is negative.
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

inline constexpr NoteExpressionTypeID kVolumeTypeID = 0;
inline constexpr NoteExpressionTypeID kPanTypeID = 1;
inline constexpr NoteExpressionTypeID kTuningTypeID = 2;
inline constexpr NoteExpressionTypeID kVibratoTypeID = 3;
inline constexpr NoteExpressionTypeID kExpressionTypeID = 4;
inline constexpr NoteExpressionTypeID kBrightnessTypeID = 5;
inline constexpr NoteExpressionTypeID kTextTypeID = 6;
inline constexpr NoteExpressionTypeID kPhonemeTypeID = 7;
// Plug-in-defined expression types take their ids from this range, clear of the predefined ones
// above.
inline constexpr NoteExpressionTypeID kCustomStart = 100000;
inline constexpr NoteExpressionTypeID kCustomEnd = 200000;
inline constexpr NoteExpressionTypeID kInvalidTypeID = 0xFFFFFFFFu;

struct NoteExpressionValueDescription {
  NoteExpressionValue defaultValue;
  NoteExpressionValue minimum;
  NoteExpressionValue maximum;
  int32 stepCount;
};
// Three 8-byte values and a 4-byte count make 28 bytes; 4 bytes of tail padding round that to 32.
static_assert(sizeof(NoteExpressionValueDescription) == 32 &&
              alignof(NoteExpressionValueDescription) == 8);
static_assert(offsetof(NoteExpressionValueDescription, defaultValue) == 0 &&
              offsetof(NoteExpressionValueDescription, minimum) == 8 &&
              offsetof(NoteExpressionValueDescription, maximum) == 16 &&
              offsetof(NoteExpressionValueDescription, stepCount) == 24);

struct NoteExpressionTypeInfo {
  static constexpr int32 kIsBipolar = 1 << 0;
  static constexpr int32 kIsOneShot = 1 << 1;
  static constexpr int32 kIsAbsolute = 1 << 2;
  // Tells whether associatedParameterId means anything. A flag is needed because 0 is itself a
  // usable parameter id.
  static constexpr int32 kAssociatedParameterIDValid = 1 << 3;

  NoteExpressionTypeID typeId;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 unitId;
  NoteExpressionValueDescription valueDesc;
  ParamID associatedParameterId;
  int32 flags;
};
// The description needs 8-byte alignment and starts at 776 without padding; 776 + 32 + 4 + 4 =
// 816.
static_assert(sizeof(NoteExpressionTypeInfo) == 816 && alignof(NoteExpressionTypeInfo) == 8);
static_assert(offsetof(NoteExpressionTypeInfo, typeId) == 0 &&
              offsetof(NoteExpressionTypeInfo, title) == 4 &&
              offsetof(NoteExpressionTypeInfo, shortTitle) == 260 &&
              offsetof(NoteExpressionTypeInfo, units) == 516 &&
              offsetof(NoteExpressionTypeInfo, unitId) == 772 &&
              offsetof(NoteExpressionTypeInfo, valueDesc) == 776 &&
              offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808 &&
              offsetof(NoteExpressionTypeInfo, flags) == 812);

class INoteExpressionController : public FUnknown {
 public:
  virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
  virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                        NoteExpressionTypeInfo* info) = 0;
  virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel,
                                                 NoteExpressionTypeID id,
                                                 NoteExpressionValue valueNormalized,
                                                 TChar* string) = 0;
  // The text is const here, unlike in getParamValueByString, so an override must keep that
  // difference to match.
  virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel,
                                                 NoteExpressionTypeID id, const TChar* string,
                                                 NoteExpressionValue* valueNormalized) = 0;
};

}  // namespace veltrane::vst3
