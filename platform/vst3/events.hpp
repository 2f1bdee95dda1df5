// A block's note events and parameter automation, as the host hands them in.
#pragma once

#include <cstddef>

#include "platform/vst3/funknown.hpp"

namespace veltrane::vst3 {

// Carries a block's notes and automation between host and plug-in. An event list hands out
// fixed-size Event records by index; the type tag selects the valid union member and sampleOffset
// places the record within the block. Automation travels separately: IParameterChanges gives a
// queue for a parameter, and the queue gives points of offset and value. SysEx bytes and texts
// stay outside the record behind pointers, so copying an Event doesn't copy them. Both sides read
// the same memory, which is why the layouts are asserted.
struct NoteOnEvent {
  int16 channel;
  int16 pitch;
  float tuning;  // cents
  float velocity;
  int32 length;
  int32 noteId;
};
static_assert(sizeof(NoteOnEvent) == 20 && alignof(NoteOnEvent) == 4);
static_assert(offsetof(NoteOnEvent, channel) == 0 && offsetof(NoteOnEvent, pitch) == 2 &&
              offsetof(NoteOnEvent, tuning) == 4 && offsetof(NoteOnEvent, velocity) == 8 &&
              offsetof(NoteOnEvent, length) == 12 && offsetof(NoteOnEvent, noteId) == 16);

// Not a prefix of NoteOnEvent: after channel and pitch the order differs. Velocity is at 4 here
// but at 8 there, and noteId at 8 instead of 16, so reading through the wrong union member gives
// wrong values.
struct NoteOffEvent {
  int16 channel;
  int16 pitch;
  float velocity;
  int32 noteId;
  float tuning;
};
static_assert(sizeof(NoteOffEvent) == 16 && alignof(NoteOffEvent) == 4);
static_assert(offsetof(NoteOffEvent, channel) == 0 && offsetof(NoteOffEvent, pitch) == 2 &&
              offsetof(NoteOffEvent, velocity) == 4 && offsetof(NoteOffEvent, noteId) == 8 &&
              offsetof(NoteOffEvent, tuning) == 12);

struct DataEvent {
  static constexpr uint32 kMidiSysEx = 0;

  uint32 size;
  uint32 type;
  // Points at `size` bytes held elsewhere; code that needs them after the block has to copy the
  // bytes, not just the event.
  const uint8* bytes;
};
// 4 + 4 + 8 = 16 holds only with 8-byte pointers, so a 32-bit build stops here.
static_assert(sizeof(DataEvent) == 16 && alignof(DataEvent) == 8);
static_assert(offsetof(DataEvent, size) == 0 && offsetof(DataEvent, type) == 4 &&
              offsetof(DataEvent, bytes) == 8);

struct PolyPressureEvent {
  int16 channel;
  int16 pitch;
  float pressure;
  int32 noteId;
};
static_assert(sizeof(PolyPressureEvent) == 12 && alignof(PolyPressureEvent) == 4);
static_assert(offsetof(PolyPressureEvent, channel) == 0 &&
              offsetof(PolyPressureEvent, pitch) == 2 &&
              offsetof(PolyPressureEvent, pressure) == 4 &&
              offsetof(PolyPressureEvent, noteId) == 8);

// Refers to a sounding note by noteId alone, with no channel or pitch to fall back on.
struct NoteExpressionValueEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  NoteExpressionValue value;
};
static_assert(sizeof(NoteExpressionValueEvent) == 16 && alignof(NoteExpressionValueEvent) == 8);
static_assert(offsetof(NoteExpressionValueEvent, typeId) == 0 &&
              offsetof(NoteExpressionValueEvent, noteId) == 4 &&
              offsetof(NoteExpressionValueEvent, value) == 8);

struct NoteExpressionTextEvent {
  NoteExpressionTypeID typeId;
  int32 noteId;
  uint32 textLen;
  const TChar* text;
};
// Three 4-byte members end at 12, so 4 bytes of padding put the pointer at 16. At 24 bytes this is
// the largest union member and sets the size of Event.
static_assert(sizeof(NoteExpressionTextEvent) == 24 && alignof(NoteExpressionTextEvent) == 8);
static_assert(offsetof(NoteExpressionTextEvent, typeId) == 0 &&
              offsetof(NoteExpressionTextEvent, noteId) == 4 &&
              offsetof(NoteExpressionTextEvent, textLen) == 8 &&
              offsetof(NoteExpressionTextEvent, text) == 16);

struct ChordEvent {
  int16 root;
  int16 bassNote;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};
// Four 16-bit members fill the first 8 bytes exactly, so the pointer follows without padding.
static_assert(sizeof(ChordEvent) == 16 && alignof(ChordEvent) == 8);
static_assert(offsetof(ChordEvent, root) == 0 && offsetof(ChordEvent, bassNote) == 2 &&
              offsetof(ChordEvent, mask) == 4 && offsetof(ChordEvent, textLen) == 6 &&
              offsetof(ChordEvent, text) == 8);

struct ScaleEvent {
  int16 root;
  int16 mask;
  uint16 textLen;
  const TChar* text;
};
// Only three 16-bit members come first, leaving 2 bytes of padding before the pointer at 8.
static_assert(sizeof(ScaleEvent) == 16 && alignof(ScaleEvent) == 8);
static_assert(offsetof(ScaleEvent, root) == 0 && offsetof(ScaleEvent, mask) == 2 &&
              offsetof(ScaleEvent, textLen) == 4 && offsetof(ScaleEvent, text) == 8);

struct LegacyMIDICCOutEvent {
  uint8 controlNumber;
  int8 channel;
  int8 value;
  int8 value2;
};
// Single-byte members give alignment 1, yet inside Event it still starts at 24 like the others.
static_assert(sizeof(LegacyMIDICCOutEvent) == 4 && alignof(LegacyMIDICCOutEvent) == 1);
static_assert(offsetof(LegacyMIDICCOutEvent, controlNumber) == 0 &&
              offsetof(LegacyMIDICCOutEvent, channel) == 1 &&
              offsetof(LegacyMIDICCOutEvent, value) == 2 &&
              offsetof(LegacyMIDICCOutEvent, value2) == 3);

struct Event {
  static constexpr uint16 kIsLive = 1u << 0;
  static constexpr uint16 kUserReserved1 = 1u << 14;
  static constexpr uint16 kUserReserved2 = 1u << 15;

  static constexpr uint16 kNoteOnEvent = 0;
  static constexpr uint16 kNoteOffEvent = 1;
  static constexpr uint16 kDataEvent = 2;
  static constexpr uint16 kPolyPressureEvent = 3;
  static constexpr uint16 kNoteExpressionValueEvent = 4;
  static constexpr uint16 kNoteExpressionTextEvent = 5;
  static constexpr uint16 kChordEvent = 6;
  static constexpr uint16 kScaleEvent = 7;
  // The highest uint16 value, far from the consecutive types 0 to 7, so a table indexed by type
  // needs a separate case for it.
  static constexpr uint16 kLegacyMIDICCOutEvent = 65535;

  int32 busIndex;
  // Counted in samples from the start of the current block, not from the start of the song.
  int32 sampleOffset;
  TQuarterNotes ppqPosition;
  uint16 flags;
  uint16 type;
  // Check `type` before reading: only the member it names holds meaningful data.
  union {
    NoteOnEvent noteOn;
    NoteOffEvent noteOff;
    DataEvent data;
    PolyPressureEvent polyPressure;
    NoteExpressionValueEvent noteExpressionValue;
    NoteExpressionTextEvent noteExpressionText;
    ChordEvent chord;
    ScaleEvent scale;
    LegacyMIDICCOutEvent midiCCOut;
  };
};
// The header ends at 20 and is padded to 24 because some members hold pointers or doubles; 24 + 24
// = 48.
static_assert(sizeof(Event) == 48 && alignof(Event) == 8);
static_assert(offsetof(Event, busIndex) == 0 && offsetof(Event, sampleOffset) == 4 &&
              offsetof(Event, ppqPosition) == 8 && offsetof(Event, flags) == 16 &&
              offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24 &&
              offsetof(Event, noteExpressionText) == 24 && offsetof(Event, midiCCOut) == 24);

// MIDI controller numbers as parameter-mapping keys; the last three exist
// only in legacy controller-out events.
inline constexpr CtrlNumber kCtrlModWheel = 1;
inline constexpr CtrlNumber kCtrlSustainOnOff = 64;
inline constexpr CtrlNumber kCtrlFilterResonance = 74;
inline constexpr CtrlNumber kCtrlAllSoundsOff = 120;
inline constexpr CtrlNumber kCtrlAllNotesOff = 123;
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// A count, not a controller: a table of this size covers 0 to 129. kCtrlProgramChange has the same
// value 130, so it would index one past the end of such a table.
inline constexpr CtrlNumber kCountCtrlNumber = 130;
inline constexpr CtrlNumber kCtrlProgramChange = 130;
inline constexpr CtrlNumber kCtrlPolyPressure = 131;
inline constexpr CtrlNumber kCtrlQuarterFrame = 132;

class IEventList : public FUnknown {
 public:
  virtual int32 getEventCount() = 0;
  // Fills the caller's Event; use it only when the call succeeds.
  virtual tresult getEvent(int32 index, Event* e) = 0;
  virtual tresult addEvent(Event* e) = 0;
};

class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  // Points are ordered by sampleOffset, and the value is normalized. Between two points a smooth
  // parameter is ramped: from 0.0 at sample 0 to 1.0 at sample 64, sample 16 gives 0.25.
  virtual tresult getPoint(int32 index, int32* sampleOffset, ParamValue* value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32* index) = 0;
};

class IParameterChanges : public FUnknown {
 public:
  virtual int32 getParameterCount() = 0;
  // Borrowed: the host keeps the queue; null when `index` is out of range.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  // Returns the queue for this id and writes its position to `index`; the id is passed by pointer,
  // unlike elsewhere.
  virtual IParamValueQueue* addParameterData(const ParamID* id, int32* index) = 0;
};

}  // namespace veltrane::vst3
